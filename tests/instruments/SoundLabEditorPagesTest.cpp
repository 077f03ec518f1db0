// The Vuzuz Odi editor's size for any display, and which parameters each of its pages shows.

#include "instruments/SoundLabParameters.h"
#include "instruments/editors/SoundLabEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Each case maps a user area (or none) to width, height, minimum and maximum. Every case expects a
// 920 minimum width and a 1440 × 1200 maximum. A 1000 × 700 area gives 920 × 620, and 1100 × 740
// gives 1020 × 660. Both 1920-wide areas give 1100 × 760. With no display the size is 1100 × 720.
TEST(SoundLabEditorPages, SizeFollowsTheUserArea)
{
    struct Case
    {
        std::optional<juce::Rectangle<int>> userArea;
        SoundLabEditorSize expected;
    };
    const Case cases[] {
        { juce::Rectangle<int>(0, 0, 1000, 700), { 920, 620, 920, 620, 1440, 1200 } },
        { juce::Rectangle<int>(0, 40, 1920, 1040), { 1100, 760, 920, 680, 1440, 1200 } },
        { juce::Rectangle<int>(0, 0, 1920, 1080), { 1100, 760, 920, 680, 1440, 1200 } },
        { juce::Rectangle<int>(0, 0, 640, 480), { 920, 600, 920, 600, 1440, 1200 } },
        { juce::Rectangle<int>(0, 0, 1100, 740), { 1020, 660, 920, 660, 1440, 1200 } },
        { std::nullopt, { 1100, 720, 920, 680, 1440, 1200 } },
    };
    for (const Case& size : cases)
    {
        const SoundLabEditorSize got = soundLabEditorSize(size.userArea);
        SCOPED_TRACE(size.userArea ? size.userArea->toString().toStdString() : "no display");
        EXPECT_EQ(got.width, size.expected.width);
        EXPECT_EQ(got.height, size.expected.height);
        EXPECT_EQ(got.minimumWidth, size.expected.minimumWidth);
        EXPECT_EQ(got.minimumHeight, size.expected.minimumHeight);
        EXPECT_EQ(got.maximumWidth, size.expected.maximumWidth);
        EXPECT_EQ(got.maximumHeight, size.expected.maximumHeight);
    }
}

// Keeps the ids of the table rows the page shows, in the table's order, so the lists below are
// order-sensitive.
std::vector<std::string> shown(bool drums, int pad, int group)
{
    std::vector<std::string> ids;
    for (const SoundLabParameterSpec& row : soundLabParameterTable())
        if (soundLabShowsParameter(row.id, drums, pad, group))
            ids.push_back(row.id);
    return ids;
}

TEST(SoundLabEditorPages, DrumPagesShowTheOutputAndTheSelectedPadsRows)
{
    using Ids = std::vector<std::string>;
    EXPECT_EQ(shown(true, 0, 1), (Ids { "output", "pad0.type", "pad0.root", "pad0.fine", "pad0.decay",
                                        "pad0.tone", "pad0.transient", "pad0.drive", "pad0.gain" }));
    // Page 2 of pad 11 shows only its type row, and no output.
    EXPECT_EQ(shown(true, 11, 2), (Ids { "pad11.type" }));
    EXPECT_EQ(shown(true, 1, 3), (Ids { "pad1.root", "pad1.fine", "pad1.pitchDrop", "pad1.pitchDecay" }));
    EXPECT_EQ(shown(true, 15, 4), (Ids { "pad15.tone", "pad15.noise", "pad15.drive" }));
    EXPECT_EQ(shown(true, 3, 5), (Ids { "pad3.decay", "pad3.transient" }));
    EXPECT_EQ(shown(true, 10, 6), (Ids { "output", "pad10.gain", "pad10.pan", "pad10.choke" }));
    // All parameters: the output and the pad's 13 rows; pad 1's rows are not pad 10's or 11's.
    const Ids all = shown(true, 1, 7);
    // 14 rows: the output plus the pad's 13.
    EXPECT_EQ(all.size(), 14U);
    EXPECT_EQ(all.front(), "output");
    EXPECT_EQ(all.back(), "pad1.pitchDecay");
}

TEST(SoundLabEditorPages, MelodicPagesNeverShowPadsOrTheMode)
{
    // The melodic all-parameters page shows 26 rows, and page 1 shows 11.
    EXPECT_EQ(shown(false, 0, 7).size(), 26U);
    EXPECT_EQ(shown(false, 0, 1).size(), 11U);
    for (int group = 1; group <= 7; ++group)
        for (const std::string& id : shown(false, 4, group))
        {
            EXPECT_NE(id, "mode");
            // rfind with position 0 only matches at the start, so this refuses any id beginning
            // with "pad".
            EXPECT_NE(id.rfind("pad", 0), 0U) << id;
        }
    EXPECT_EQ(shown(false, 0, 2),
              (std::vector<std::string> { "wave1", "wave2", "blend", "detune", "sub", "noise", "tone" }));
    // An unknown page shows the mix page.
    EXPECT_EQ(shown(false, 0, 9), shown(false, 0, 6));
    // "mode" is hidden even on the drum all-parameters page, and a pad id without a number is
    // never shown.
    EXPECT_FALSE(soundLabShowsParameter("mode", true, 0, 7));
    EXPECT_FALSE(soundLabShowsParameter("padx.type", true, 0, 7));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
