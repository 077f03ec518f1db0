/*
 * Checks pianoPanelLayout, which turns a content rectangle into one rectangle per control, indexed
 * by Slot. A wide flag follows the width and a compact flag follows the height. Together with the
 * remaining inner width, they decide which row the scale commands take, whether the sound buttons
 * get room and which later controls are left empty. The helpers below check that every placed slot
 * lies inside the content with no negative size, and that controls do not overlap. The bar
 * caption, the ruler label and keyboardPanelLayout's four areas are checked with exact numbers.
 */
#include "workspace/pianoroll/PianoPanelLayout.h"
#include "workspace/pianoroll/KeyboardPanelLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using Slot = PianoPanelLayout::Slot;

// Every rectangle of a layout lies inside the content and none is negative.
void expectInside(const PianoPanelLayout& layout, juce::Rectangle<int> content)
{
    // Empty slots may sit anywhere. Only the slots that got room must lie inside the content.
    for (std::size_t i = 0; i < layout.slots.size(); ++i)
    {
        const auto& area = layout.slots[i];
        SCOPED_TRACE(testing::Message() << "slot " << i << " " << area.toString());
        EXPECT_GE(area.getWidth(), 0);
        EXPECT_GE(area.getHeight(), 0);
        if (area.isEmpty())
            continue;
        EXPECT_TRUE(content.contains(area));
    }
}

// Whether two placed controls overlap.
bool overlap(const juce::Rectangle<int>& a, const juce::Rectangle<int>& b)
{
    // An empty rectangle never counts as overlapping, so controls that got no room cannot fail the
    // pairwise check.
    return !a.isEmpty() && !b.isEmpty() && a.intersects(b);
}

TEST(PianoPanelLayoutTest, AWidePanelNumbersItsToolsAndPutsTheScaleCommandsInTheFirstRow)
{
    // The content starts at the origin, so the 4-pixel inner margin puts the inner right edge at
    // 1196 and leaves 1192 inner pixels.
    const juce::Rectangle<int> content(0, 0, 1200, 420);
    const auto layout = pianoPanelLayout(content);
    EXPECT_TRUE(layout.wide);
    EXPECT_FALSE(layout.compact);
    expectInside(layout, content);

    // The tools fill their slots from the inner left edge.
    EXPECT_EQ(layout[Slot::selectTool], juce::Rectangle<int>(4, 4, 60, 24));
    EXPECT_EQ(layout[Slot::drawTool].getX(), 64);
    EXPECT_EQ(layout[Slot::paintTool].getWidth(), 56);
    // From the right: Tools, then Duplicate.
    EXPECT_EQ(layout[Slot::toolsMenu], juce::Rectangle<int>(1196 - 52 + 2, 4, 48, 24));
    EXPECT_EQ(layout[Slot::duplicate].getRight(), 1196 - 52 - 2);
    // Over 931 inner pixels the note length stops at 92 and the scale commands follow it.
    EXPECT_EQ(layout[Slot::noteLength].getWidth(), 88);
    // 1192 inner pixels is more than 931, so the scale commands share the first row at y 4.
    EXPECT_EQ(layout[Slot::snapToScale].getY(), 4);
    EXPECT_EQ(layout[Slot::snapToScale].getX(), layout[Slot::noteLength].getRight() + 4);
    EXPECT_EQ(layout[Slot::randomVelocity].getWidth(), 138);
    EXPECT_GT(layout[Slot::information].getWidth(), 0);

    // Row 2 holds the key controls and the sound buttons; the grid starts below it.
    EXPECT_EQ(layout[Slot::key].getY(), 32);
    EXPECT_EQ(layout[Slot::scale].getWidth(), 128);
    EXPECT_EQ(layout[Slot::addEffect].getRight(), 1196 - 2);
    // The ruler starts after the margin and the 42-pixel keys column, at x 46. It runs to the
    // inner right edge, 1196 - 46 = 1150 wide, and the keys start under it at 60 + 18 = 78.
    EXPECT_EQ(layout[Slot::ruler], juce::Rectangle<int>(46, 60, 1150, 18));
    EXPECT_EQ(layout[Slot::keys].getWidth(), 42);
    EXPECT_EQ(layout[Slot::keys].getY(), 78);
    EXPECT_EQ(layout[Slot::grid].getX(), 46);
    // The bottom row, 24 pixels high from y 396, holds the new-note velocity on the left and the
    // note height on the right. The velocity lane ends on top of it.
    EXPECT_EQ(layout[Slot::velocityLane].getBottom(), 420 - 24);
    EXPECT_EQ(layout[Slot::noteHeight], juce::Rectangle<int>(1196 - 86, 396, 86, 24));
    EXPECT_EQ(layout[Slot::newNoteVelocity], juce::Rectangle<int>(4, 396, 150, 24));
    // Only slots ordered before Slot::ruler are compared pairwise. The ruler and the slots after
    // it in the enum are left out.
    for (int a = 0; a < static_cast<int>(Slot::ruler); ++a)
        for (int b = a + 1; b < static_cast<int>(Slot::ruler); ++b)
            EXPECT_FALSE(
                overlap(layout.slots[static_cast<std::size_t>(a)], layout.slots[static_cast<std::size_t>(b)]))
                << a << " and " << b;
}

TEST(PianoPanelLayoutTest, TheWidthDecidesTheCaptionsAndWhereTheScaleCommandsGo)
{
    // The wide flag switches somewhere between 700 and 768 pixels of content.
    EXPECT_FALSE(pianoPanelLayout({ 0, 0, 700, 400 }).wide);
    EXPECT_TRUE(pianoPanelLayout({ 0, 0, 768, 400 }).wide);

    // 931 inner pixels keep a third row; 932 move the commands up.
    EXPECT_GT(pianoPanelLayout({ 0, 0, 939, 400 })[Slot::snapToScale].getY(), 32 + 28 - 1);
    EXPECT_EQ(pianoPanelLayout({ 0, 0, 940, 400 })[Slot::snapToScale].getY(), 4);
}

TEST(PianoPanelLayoutTest, AShortPanelIsCompactAndDropsTheSoundButtons)
{
    // The content is offset to (10, 20) so that containment is checked away from the origin, down
    // to a 30-pixel strip. Height 214 is the first that is not compact.
    for (const int height : { 213, 150, 30 })
    {
        SCOPED_TRACE(height);
        const juce::Rectangle<int> content(10, 20, 900, height);
        const auto layout = pianoPanelLayout(content);
        EXPECT_TRUE(layout.compact);
        expectInside(layout, content);
        EXPECT_TRUE(layout[Slot::instrument].isEmpty());
        EXPECT_TRUE(layout[Slot::addEffect].isEmpty());
        EXPECT_TRUE(layout[Slot::effects].isEmpty());
    }
    const auto compact = pianoPanelLayout({ 0, 0, 900, 200 });
    // One row under the tools: the scale commands first, then the key controls.
    EXPECT_EQ(compact[Slot::snapToScale].getY(), 32);
    EXPECT_EQ(compact[Slot::key].getY(), 32);
    EXPECT_GT(compact[Slot::key].getX(), compact[Slot::randomVelocity].getRight());
    // The compact layout shrinks the ruler from 18 to 14 pixels and the bottom row from 24 to 20.
    EXPECT_EQ(compact[Slot::ruler].getHeight(), 14);
    EXPECT_EQ(compact[Slot::noteHeight].getHeight(), 20);
    EXPECT_FALSE(pianoPanelLayout({ 0, 0, 900, 214 }).compact);
}

TEST(PianoPanelLayoutTest, ANarrowPanelGivesTheLaterControlsNoWidthAndNoneANegativeOne)
{
    // Down to zero width, every slot still lies inside the content with no negative size.
    for (const int width : { 300, 120, 40, 0 })
    {
        SCOPED_TRACE(width);
        const juce::Rectangle<int> content(0, 0, width, 400);
        const auto layout = pianoPanelLayout(content);
        expectInside(layout, content);
    }
    const auto narrow = pianoPanelLayout({ 0, 0, 300, 400 });
    // 292 inner pixels: five tools fit (48 x 4 + 66), the sixth gets what is left.
    EXPECT_EQ(narrow[Slot::velocityTool].getWidth(), 66);
    EXPECT_EQ(narrow[Slot::paintTool].getWidth(), 292 - 258);
    // Controls of the first row that no longer fit are left empty rather than given a width below
    // zero.
    EXPECT_TRUE(narrow[Slot::toolsMenu].isEmpty());
    EXPECT_TRUE(narrow[Slot::snap].isEmpty());
    EXPECT_TRUE(narrow[Slot::noteLength].isEmpty());
    // Row 2: key, scale, Quantize take 240; the scale guide gets the rest and the sound buttons none.
    EXPECT_EQ(narrow[Slot::scaleGuide].getWidth(), 292 - 240 - 4);
    EXPECT_TRUE(narrow[Slot::instrument].isEmpty());
    EXPECT_TRUE(narrow[Slot::information].isEmpty()) << "not worth reading in 40 pixels";
}

TEST(PianoPanelLayoutTest, CaptionsCountWholeBarsAndTheRulerNamesBarAndBeat)
{
    // A bar is 3,840 ticks. 30,720 ticks is exactly 8 bars, and 36,480 is 9.5, counted as 9 whole
    // bars.
    EXPECT_EQ(pianoBarsCaption(30'720), "8 bars");
    EXPECT_EQ(pianoBarsCaption(36'480), "9 bars");
    // Labels read bar.beat, counted from 1, with 960 ticks per beat. 8,640 is 2 bars (7,680) plus
    // 960, which gives bar 3, beat 2.
    const std::vector<std::pair<std::int64_t, const char*>> labels { { 0, "1.1" },    { 960, "1.2" },
                                                                     { 1920, "1.3" }, { 2880, "1.4" },
                                                                     { 3840, "2.1" }, { 8640, "3.2" } };
    for (const auto& [tick, text] : labels)
        EXPECT_EQ(pianoRulerLabel(tick), text) << tick;
}

TEST(PianoPanelLayoutTest, TheLiveKeyboardPanelGivesANarrowRowToTheRefreshButton)
{
    // The narrow panel at (10, 20) is inset by 8 on each side. Refresh starts at (18, 28) and
    // takes all of the 100 - 16 = 84 pixels, leaving the input none.
    const auto narrow = keyboardPanelLayout({ 10, 20, 100, 230 });
    EXPECT_EQ(narrow.input.getWidth(), 0);
    EXPECT_EQ(narrow.refresh, juce::Rectangle<int>(18, 28, 84, 24));

    // At 720 wide the hint and keys are 708 wide. The input is 599 wide from x 8, followed by a
    // 4-pixel gap and the 101-pixel refresh button at 611. The hint is 38 high from y 34, and the
    // keys run from 72 for 218 - 28 - 38 = 152 pixels.
    const auto wide = keyboardPanelLayout({ 0, 0, 720, 230 });
    EXPECT_EQ(wide.input, juce::Rectangle<int>(8, 8, 708 - 105 - 4, 24));
    EXPECT_EQ(wide.refresh, juce::Rectangle<int>(708 - 105 + 8, 8, 101, 24));
    EXPECT_EQ(wide.hint, juce::Rectangle<int>(6, 34, 708, 38));
    EXPECT_EQ(wide.keys, juce::Rectangle<int>(6, 72, 708, 218 - 28 - 38));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
