#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// One arrangement section. A section with a tick anchor (startTick >= 0) keeps its place when
// meters change; without one it starts at the start of bar startBar.
struct Section
{
    std::string id;
    std::string name;
    std::int32_t kind = 1; // 0 to 6
    std::int32_t startBar = 0;
    std::int32_t bars = 8;
    float energy = 0.6f;
    bool locked = false; // edits that would change material inside are refused
    std::int64_t startTick = -1;
    std::int64_t lengthTicks = 0; // used only while anchored

    bool operator==(const Section&) const = default;
};

// One chord-lane entry; anchored by its tick when that is 0 or more, else at the start of `bar`.
struct Chord
{
    std::int32_t bar = 0;
    std::int32_t rootPitchClass = 0;
    std::string symbol;
    std::vector<std::int32_t> pitches; // MIDI pitches
    std::int64_t tick = -1;

    bool operator==(const Chord&) const = default;
};

struct GenerationRecord
{
    std::string model;
    std::string prompt;
    std::string summary;

    bool operator==(const GenerationRecord&) const = default;
};

struct Marker
{
    std::string id;
    std::string name;
    std::int64_t tick = 0;
    std::uint32_t color = 0; // 24-bit RGB

    bool operator==(const Marker&) const = default;
};

struct TimelineLoopRange
{
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator==(const TimelineLoopRange&) const = default;
};

} // namespace quillvane
