#include "workspace/panels/SidePanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Each test gets four visible components. ScopedJuceInitialiser_GUI is declared first, so it is
// constructed before them and destroyed after them.
class SidePanelLayoutTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    std::array<juce::Component, 4> parts;

    void SetUp() override
    {
        for (auto& part : parts)
            part.setVisible(true);
    }
};

TEST_F(SidePanelLayoutTest, RowsWrapWhenTheNextItemWouldPassTheRightEdge)
{
    const int bottom =
        layoutWrappedRow({ { &parts[0], 100 }, { &parts[1], 100 }, { &parts[2], 100 } }, 10, 0, 250, 20);
    EXPECT_EQ(parts[0].getBounds(), juce::Rectangle<int>(10, 0, 100, 20));
    EXPECT_EQ(parts[1].getBounds(), juce::Rectangle<int>(116, 0, 100, 20));
    EXPECT_EQ(parts[2].getBounds(), juce::Rectangle<int>(10, 26, 100, 20));
    EXPECT_EQ(bottom, 46);
}

TEST_F(SidePanelLayoutTest, HiddenItemsTakeNoSpaceAndWideItemsShrinkInPlace)
{
    parts[1].setVisible(false);
    parts[1].setBounds(1, 2, 3, 4);
    int bottom =
        layoutWrappedRow({ { &parts[0], 100 }, { &parts[1], 100 }, { &parts[2], 100 } }, 10, 5, 250, 20);
    EXPECT_EQ(parts[2].getBounds(), juce::Rectangle<int>(116, 5, 100, 20));
    EXPECT_EQ(parts[1].getBounds(), juce::Rectangle<int>(1, 2, 3, 4));
    EXPECT_EQ(bottom, 25);

    // A lone item wider than the 250-pixel row is cut to exactly that width.
    bottom = layoutWrappedRow({ { &parts[3], 300 } }, 10, 0, 250, 20);
    EXPECT_EQ(parts[3].getBounds(), juce::Rectangle<int>(10, 0, 250, 20));
    EXPECT_EQ(bottom, 20);

    // After an item, a too-wide one starts its own row and shrinks there.
    bottom = layoutWrappedRow({ { &parts[0], 40 }, { &parts[3], 300 } }, 0, 0, 250, 20);
    EXPECT_EQ(parts[3].getBounds(), juce::Rectangle<int>(0, 26, 250, 20));
    EXPECT_EQ(bottom, 46);

    // An empty list still reports a full row height: 7 + 20 = 27.
    EXPECT_EQ(layoutWrappedRow({}, 10, 7, 250, 20), 27);
}

TEST(TickAxis, SnapsHalfAwayFromZeroAndStaysOnTheAxis)
{
    // The axis maps x 10 to tick 100 and x 1010 to tick 1100, one tick per pixel. So x 269 gives
    // 100 + 259 = 359, which snaps down to 240 on a 240 grid.
    const TickAxis axis { 10.0, 1000.0, 100, 1100 };
    struct Case
    {
        float x;
        std::int64_t grid;
        std::int64_t expected;
    };
    const Case cases[] = {
        { 269.0f, 240, 240 },   // raw 359
        { 270.0f, 240, 480 },   // raw 360: half rounds up
        { 0.0f, 240, 100 },     // left of the axis
        { 5000.0f, 240, 1100 }, // right of it
        { 10.0f, 240, 100 },
        { 510.0f, 0, 600 }, // grids below 2 snap to single ticks
        { 510.4f, 1, 600 },
        { std::numeric_limits<float>::quiet_NaN(), 240, 100 },
        { std::numeric_limits<float>::infinity(), 240, 1100 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(axis.tickAt(c.x, c.grid), c.expected) << c.x << " grid " << c.grid;

    // Negative ticks round half away from zero too.
    const TickAxis negative { 0.0, 100.0, -1000, 0 };
    EXPECT_EQ(negative.tickAt(40.0f, 200), -600); // raw -600
    EXPECT_EQ(negative.tickAt(45.0f, 100), -600); // raw -550
}

TEST(ToJuceString, DecodesTheWholeTextAsUtf8)
{
    const std::string text = "Caf\xC3\xA9 \xE2\x80\x94 b\xC3\xA4ss";
    const juce::String decoded = toJuceString(text);
    // The text holds multibyte sequences, so 11 is a count of characters, below its byte count.
    // Converting back yields the same bytes.
    EXPECT_EQ(decoded.length(), 11);
    EXPECT_EQ(decoded.toStdString(), text);
    EXPECT_TRUE(toJuceString({}).isEmpty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
