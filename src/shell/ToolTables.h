#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillvane
{

// The tools of the timeline and of the piano roll with their keys, names and one-line help, read
// by the menus, the keyboard handling, the shortcut reference and the tool help. Nothing writes
// them. The help texts are shown as they stand (the Workspace replaces "Option-drag" with the
// modifier of the platform when it shows them).

struct TimelineToolInfo
{
    std::int32_t code; // 0-9, the row's place in key order
    char digit;        // digit key that selects the tool
    const char* name;
    const char* help;
    bool audioOnly; // the tool works only on audio tracks
    char letter;    // lower-case letter key, or 0 for none
};

// clang-format off
inline constexpr std::array<TimelineToolInfo, 10> timelineTools { {
    { 0, '1', "Select", "Move clip bodies; trim edges. Audio clips also have fade, gain and repeat handles.", false, 0 },
    { 1, '2', "Move", "Drag clip bodies to move them. Option-drag makes a copy.", false, 'v' },
    { 2, '3', "Trim", "Drag the nearest clip edge to change its visible source window.", false, 't' },
    { 3, '4', "Fade", "Shape an audio clip's entrance or exit. Drag near the desired fade side.", true, 'f' },
    { 4, '5', "Scissors / Split", "Preview the cut line, then click inside a clip to split it at the pointer.", false, 'b' },
    { 5, '6', "Erase", "Click a clip to remove its placement. Undo restores it.", false, 0 },
    { 6, '7', "Slip source", "Move audio inside a clip while keeping its timeline position and duration.", true, 0 },
    { 7, '8', "Clip gain", "Drag vertically to adjust audio clip gain before channel processing.", true, 'g' },
    { 8, '9', "Loop / Repeat", "Drag right to repeat an audio clip's source.", true, 'r' },
    { 9, '0', "Time stretch", "Drag an audio clip edge to change duration while preserving pitch.", true, 0 },
} };
// clang-format on

// The Workspace numbers its timeline tools 1-10 in the order they were introduced, not in key
// order: the tool number of a table code (any other code gives 1, Select), and the main-menu
// command that selects it.
[[nodiscard]] constexpr int timelineToolNumber(int code) noexcept
{
    constexpr std::array<int, 10> numbers { 1, 6, 2, 3, 4, 5, 7, 8, 9, 10 };
    return code >= 0 && code < 10 ? numbers[static_cast<std::size_t>(code)] : 1;
}

inline constexpr int firstTimelineToolCommand = 9000;

[[nodiscard]] constexpr int timelineToolCommand(int code) noexcept
{
    return firstTimelineToolCommand + timelineToolNumber(code);
}

struct PianoToolInfo
{
    std::int32_t id; // 1-6
    char digit;
    char letter; // lower-case letter key, or 0 for none
    const char* name;
    const char* help;
};

// clang-format off
inline constexpr std::array<PianoToolInfo, 6> pianoTools { {
    { 1, '1', 'v', "Select", "Drag empty space to select. Drag notes to move, or their right edge to resize." },
    { 2, '2', 'd', "Draw", "Click to add a note; drag right while adding to set its length. Drag existing notes to move them." },
    { 3, '3', 'e', "Erase", "Click a note, or drag across notes, to remove them. Locked notes stay." },
    { 4, '4', 't', "Length", "Drag a note left or right to change its length." },
    { 5, '5', 0, "Velocity", "Drag a note up or down to change its velocity." },
    { 6, '6', 'b', "Paint", "Drag across the grid to paint repeated notes at the snap value." },
} };
// clang-format on

// The keys of a row as menus and the shortcut reference show them: the digit alone, or the digit,
// " / " and the letter in upper case ("2 / V").
[[nodiscard]] std::string timelineToolKeyText(const TimelineToolInfo& tool);
[[nodiscard]] std::string pianoToolKeyText(const PianoToolInfo& tool);

} // namespace quillvane
