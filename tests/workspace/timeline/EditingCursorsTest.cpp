// The drawn cursors of the editing tools: which kinds have one, and that each drawing puts its
// colours where its design says.

#include "workspace/timeline/EditingCursors.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class EditingCursorsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(EditingCursorsTest, KindsZeroToFiveAreDrawnAndOthersAreTheNormalCursor)
{
    for (int kind = 0; kind <= 5; ++kind)
    {
        const juce::Image image = editingCursorImage(kind);
        ASSERT_TRUE(image.isValid()) << kind;
        EXPECT_EQ(image.getWidth(), 64);
        EXPECT_EQ(image.getHeight(), 64);
        EXPECT_NE(editingCursor(kind), juce::MouseCursor::NormalCursor) << kind;
    }
    for (const int kind : { -1, 6, 100 })
    {
        EXPECT_FALSE(editingCursorImage(kind).isValid()) << kind;
        EXPECT_EQ(editingCursor(kind), juce::MouseCursor::NormalCursor) << kind;
    }
}

TEST_F(EditingCursorsTest, EachDrawingPutsItsColoursWhereItsDesignSays)
{
    struct Probe
    {
        int kind;
        float designX, designY; // in the 32 x 32 design; the image is twice as large
        juce::uint32 argb;
    };
    const std::vector<Probe> probes {
        { 0, 5.3f, 17.7f, 0xffb32f48 },  // the pencil's tip
        { 0, 12.0f, 12.0f, 0xfff4f0e6 }, // its body
        { 0, 28.0f, 28.0f, 0x00000000 }, // clear outside
        { 1, 8.8f, 16.8f, 0xffee8190 },  // the eraser's end
        { 1, 13.0f, 11.0f, 0xfff4f0e6 }, // its body
        { 3, 5.0f, 9.0f, 0xffffffff },   // the white arrow
        { 4, 12.0f, 12.0f, 0xfff4f0e6 }, // the adding pencil's body, without a coloured tip
        { 4, 15.0f, 21.0f, 0xffffffff }, // its plus
        { 5, 11.0f, 11.0f, 0xffffffff }, // the double arrow's shaft
        { 2, 11.0f, 3.5f, 0xffffffff },  // the scissors' cut line
    };
    for (const auto& probe : probes)
    {
        const juce::Image image = editingCursorImage(probe.kind);
        const auto pixel =
            image.getPixelAt(static_cast<int>(probe.designX * 2.0f), static_cast<int>(probe.designY * 2.0f));
        EXPECT_EQ(pixel.getARGB(), probe.argb) << "kind " << probe.kind << " at " << probe.designX << ", "
                                               << probe.designY << ": " << pixel.toDisplayString(true);
    }
    // The pencil with a plus has no red tip where the plain pencil has one.
    EXPECT_NE(editingCursorImage(4).getPixelAt(10, 35).getARGB(), 0xffb32f48u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
