#pragma once

// Grooves: repeating timing and accent feels, their files (.plvgroove), and extracting and
// applying them to MIDI notes and audio beat markers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillvane
{

struct GrooveStep
{
    double timingOffset = 0.0; // ticks from the step's grid position; at most half a grid step
    double velocity = 90.0;    // 1-127
    bool useTiming = false;
    bool useAccent = false;

    bool operator==(const GrooveStep&) const = default;
};

// A cycle of musical time divided into evenly spaced grid steps (ticks, 960 per quarter note).
// A default template expects 16 steps and holds none: it is a starting value, not a valid one.
struct GrooveTemplate
{
    std::string name = "New groove";
    std::int64_t cycleTicks = 3840;
    std::int64_t gridTicks = 240;
    std::vector<GrooveStep> steps;

    bool operator==(const GrooveTemplate&) const = default;
};

inline constexpr std::size_t grooveFileByteLimit = 65536;

// std::invalid_argument with the first broken rule's text.
void validateGrooveTemplate(const GrooveTemplate& groove);

// "Straight timing": every step on its grid point, timing on, no accent.
[[nodiscard]] GrooveTemplate makeStraightGroove(std::int64_t cycleTicks, std::int64_t gridTicks);

// The groove file: a header line, the quoted name, cycle/grid/count and one line per step,
// numbers in the classic form whatever the process locale.
[[nodiscard]] std::string serializeGrooveTemplate(const GrooveTemplate& groove);
[[nodiscard]] GrooveTemplate parseGrooveTemplate(const std::string& text);

[[nodiscard]] GrooveTemplate readGrooveTemplateFile(const std::filesystem::path& path);
void writeGrooveTemplateFile(const GrooveTemplate& groove, const std::filesystem::path& path);

} // namespace quillvane
