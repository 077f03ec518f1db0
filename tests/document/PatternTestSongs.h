/*
 * Inline builders the pattern and clip tests use to assemble songs field by field. There are
 * notes, controller events, patterns, clips, MIDI and audio tracks, and a default song with one
 * track. refusalOf runs an edit and returns the text of the std::runtime_error it throws. This
 * lets one test check the message and then go on to check that the song is unchanged.
 */
#pragma once

#include "document/Song.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::test
{

inline Note patternNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string id = {})
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.id = std::move(id);
    return note;
}

inline ControllerEvent controllerEvent(std::int64_t tick, std::int32_t controller, std::int32_t value,
                                       std::string id = {})
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = controller;
    event.value = value;
    event.id = std::move(id);
    return event;
}

inline MidiPattern makePattern(std::string id, std::int64_t length)
{
    MidiPattern pattern;
    pattern.id = std::move(id);
    // The pattern's name copies its id, so a test only has to give one string.
    pattern.name = pattern.id;
    pattern.length = length;
    return pattern;
}

inline MidiClip makeClip(std::string id, std::string patternId, std::int64_t start, std::int64_t length)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.start = start;
    clip.length = length;
    return clip;
}

inline Track midiTrack(std::string id)
{
    Track track;
    track.id = std::move(id);
    track.name = track.id;
    return track;
}

inline Track audioTrack(std::string id)
{
    auto track = midiTrack(std::move(id));
    // An audio track differs from a MIDI track only by trackKind 1. Id and name are built the same
    // way.
    track.trackKind = 1;
    return track;
}

// A 16-bar 4/4 song with one MIDI track "t1" and no patterns.
inline Song patternSong(std::int32_t bars = 16)
{
    Song song;
    song.arrangementBars = bars;
    song.tracks.push_back(midiTrack("t1"));
    return song;
}

// The text of the std::runtime_error the call throws, or "" when it returns.
inline std::string refusalOf(const std::function<void()>& call)
{
    try
    {
        // Only std::runtime_error is caught. Other exceptions, such as the std::invalid_argument
        // the service doubles throw, pass out of refusalOf and fail the test.
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    // An empty string means the call returned, so a refusal whose text is empty would look the
    // same as success.
    return {};
}

} // namespace quillvane::test
