#pragma once

#include "audio/pitch/AudioPitchAnalysis.h"
#include "document/model/ClipRef.h"
#include "document/model/MidiEvents.h"

#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// The enabled regions as MIDI notes in arrangement ticks: timed through the tempo map (or the
// clip's warp map when it follows tempo, mirrored for a reversed clip), cut to the clip, pitched
// at the nearest semitone of the edited pitch (cents and strength folded in), with velocities
// from 35 (silence) to 110 (the loudest region). Sorted by start; an overlapping note shortens
// the one before. The analysis must still match the clip. Refusals are std::invalid_argument.
[[nodiscard]] std::vector<Note> pitchNotesToMidi(const Song& song, int trackIndex, const std::string& clipId,
                                                 const AudioPitchAnalysis& analysis,
                                                 const std::vector<AudioPitchNote>& notes);

// Adds a new "Lead hook" MIDI part named after the clip (" MIDI", or "Recorded melody" for an
// unnamed clip) holding one pattern of those notes, placed over the clip's stretch of the
// arrangement; soloed when another track is soloed, so that it is heard. The audio clip is not
// changed. The song is replaced only at the end; a refusal, a failed edit or a cancel
// (AudioPitchCancelled) leaves it unchanged.
ClipRef createMidiFromPitchNotes(Song& song, int trackIndex, const std::string& clipId,
                                 const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& notes,
                                 const AudioCleanupCallbacks& callbacks);

} // namespace quillvane
