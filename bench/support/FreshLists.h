#pragma once

#include "document/model/Song.h"

#include <vector>

namespace quillvane::bench
{

// An equal song whose lists share no buffer with the original: results remembered about the
// original's lists (renderings, check findings, measures) do not apply to it, so working on it
// measures the whole work, as for a song seen for the first time.
inline Song withFreshLists(const Song& song)
{
    Song copy = song;
    for (auto& track : copy.tracks)
    {
        track.notes = std::vector<Note>(track.notes.asVector());
        track.controllers = std::vector<ControllerEvent>(track.controllers.asVector());
        track.phrases = std::vector<Phrase>(track.phrases.asVector());
        track.audioClips = std::vector<AudioClip>(track.audioClips.asVector());
        track.midiClips = std::vector<MidiClip>(track.midiClips.asVector());
    }
    for (auto& pattern : copy.patterns)
    {
        pattern.notes = std::vector<Note>(pattern.notes.asVector());
        pattern.controllers = std::vector<ControllerEvent>(pattern.controllers.asVector());
    }
    return copy;
}

} // namespace quillvane::bench
