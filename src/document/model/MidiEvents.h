#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

// A MIDI note of a track's performance or of a pattern.
struct Note
{
    std::int64_t start = 0;
    std::int64_t length = 960;
    std::int32_t pitch = 60;
    std::int32_t velocity = 90;
    bool locked = false;  // must survive every content edit unchanged
    std::string regionId; // the clip a performance note was rendered from; empty in a pattern
    std::string id;
    float probability = 1.0f;
    std::int32_t ratchets = 1;
    std::int64_t swingOffset = 0;    // start - swingOffset is the note's grid position
    std::uint32_t variationSeed = 0; // 0 = derived at playback from the song's seed and the note

    bool operator==(const Note&) const = default;
};

struct ControllerEvent
{
    std::int64_t tick = 0;
    std::int32_t controller = 1;
    std::int32_t value = 0;
    std::string regionId;
    std::string id;

    bool operator==(const ControllerEvent&) const = default;
};

// A MIDI region of a track's performance.
struct Phrase
{
    std::int64_t start = 0;
    std::int64_t length = 15'360; // four 4/4 bars
    std::string label;
    std::string regionId;

    bool operator==(const Phrase&) const = default;
};

} // namespace quillvane
