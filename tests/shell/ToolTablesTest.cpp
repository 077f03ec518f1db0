/*
 * Tests the timeline and piano-roll tool tables: each timeline code maps to a Workspace tool
 * number and a command id, key texts combine a digit with an optional capital letter, rows follow
 * key order with unique keys, and the audio-only flags and user-facing texts are pinned.
 */
#include "shell/ToolTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(ToolTables, TableCodesMapToTheWorkspaceToolNumbersAndCommands)
{
    // Indexed by table code: code 1 maps to tool 6, and codes 6 to 9 map to tools 7 to 10, so the
    // command for code 1 is 9000 + 6 = 9006.
    const int numbers[] = { 1, 6, 2, 3, 4, 5, 7, 8, 9, 10 };
    for (int code = 0; code < 10; ++code)
    {
        EXPECT_EQ(timelineToolNumber(code), numbers[code]) << code;
        EXPECT_EQ(timelineToolCommand(code), 9000 + numbers[code]) << code;
    }
    EXPECT_EQ(timelineToolCommand(1), 9006);
    EXPECT_EQ(timelineToolCommand(9), 9010);
    // Any code outside 0 to 9, including the largest int, falls back to tool 1.
    for (const int other : { -1, 10, 42, 2147483647 })
        EXPECT_EQ(timelineToolNumber(other), 1) << other;
    // Compiles only if timelineToolNumber can be evaluated at compile time.
    static_assert(timelineToolNumber(1) == 6, "usable where a constant is needed");
}

TEST(ToolTables, KeyTextsShowTheDigitAndTheCapitalLetter)
{
    // A tool without a letter shows only its digit, as "6"; with one it shows "digit / letter", as
    // "2 / V".
    const char* timelineKeys[] = { "1", "2 / V", "3 / T", "4 / F", "5 / B", "6", "7", "8 / G", "9 / R", "0" };
    for (std::size_t row = 0; row < timelineTools.size(); ++row)
        EXPECT_EQ(timelineToolKeyText(timelineTools[row]), timelineKeys[row]) << timelineTools[row].name;
    const char* pianoKeys[] = { "1 / V", "2 / D", "3 / E", "4 / T", "5", "6 / B" };
    for (std::size_t row = 0; row < pianoTools.size(); ++row)
        EXPECT_EQ(pianoToolKeyText(pianoTools[row]), pianoKeys[row]) << pianoTools[row].name;
}

TEST(ToolTables, RowsAreInKeyOrderWithDistinctKeys)
{
    std::set<char> keys;
    for (std::size_t row = 0; row < timelineTools.size(); ++row)
    {
        const TimelineToolInfo& tool = timelineTools[row];
        EXPECT_EQ(tool.code, static_cast<std::int32_t>(row));
        // Digits and letters share one set, so no key may be bound to two timeline tools.
        EXPECT_TRUE(keys.insert(tool.digit).second) << tool.name;
        if (tool.letter != 0)
        {
            EXPECT_TRUE(keys.insert(tool.letter).second) << tool.name;
        }
    }
    const std::set<std::string> audioOnly { "Fade", "Slip source", "Clip gain", "Loop / Repeat",
                                            "Time stretch" };
    for (const TimelineToolInfo& tool : timelineTools)
        EXPECT_EQ(tool.audioOnly, audioOnly.count(tool.name) == 1) << tool.name;
    // The audio-only tools are exactly the Workspace's tools 3 and 7-10.
    for (const TimelineToolInfo& tool : timelineTools)
    {
        const int number = timelineToolNumber(tool.code);
        // Ties the audio-only flag to Workspace numbers: only tools 3 and 7 to 10.
        EXPECT_EQ(tool.audioOnly, number == 3 || number >= 7) << tool.name;
    }

    // Piano tool ids start at 1 and follow row order.
    for (std::size_t row = 0; row < pianoTools.size(); ++row)
        EXPECT_EQ(pianoTools[row].id, static_cast<std::int32_t>(row + 1));
}

TEST(ToolTables, TextsAreTheOnesUsersRead)
{
    EXPECT_STREQ(timelineTools[1].name, "Move");
    EXPECT_STREQ(timelineTools[1].help, "Drag clip bodies to move them. Option-drag makes a copy.");
    EXPECT_STREQ(timelineTools[4].name, "Scissors / Split");
    EXPECT_STREQ(timelineTools[9].help, "Drag an audio clip edge to change duration while preserving pitch.");
    EXPECT_STREQ(
        pianoTools[1].help,
        "Click to add a note; drag right while adding to set its length. Drag existing notes to move them.");
    EXPECT_STREQ(pianoTools[5].name, "Paint");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
