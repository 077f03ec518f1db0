// The editing tools' cursors on a real display: built once for the whole process however many
// threads ask for them first, and drawn as a musician sees them over the arrangement.

#include "workspace/timeline/EditingCursors.h"

#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <latch>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(EditingCursorsWindowTest, CachedCursorsAreOneObjectPerKindEvenWhenEightThreadsAskFirstTogether)
{
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
    constexpr std::size_t threadCount = 8;
    constexpr int kinds = 8; // -1, 0-5 and 6: the two outside the range share the normal cursor
    std::array<std::array<const juce::MouseCursor*, kinds>, threadCount> seen {};
    std::latch start(static_cast<std::ptrdiff_t>(threadCount));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                start.arrive_and_wait();
                for (int kind = -1; kind <= 6; ++kind)
                    seen[t][static_cast<std::size_t>(kind + 1)] = &cachedEditingCursor(kind);
            });
    for (auto& thread : threads)
        thread.join();

    for (std::size_t t = 0; t < threadCount; ++t)
        for (int kind = -1; kind <= 6; ++kind)
            EXPECT_EQ(seen[t][static_cast<std::size_t>(kind + 1)], &cachedEditingCursor(kind)) << kind;
    EXPECT_EQ(&cachedEditingCursor(-1), &cachedEditingCursor(6));
    EXPECT_EQ(cachedEditingCursor(6), juce::MouseCursor::NormalCursor);
    for (int kind = 0; kind <= 5; ++kind)
    {
        EXPECT_NE(cachedEditingCursor(kind), juce::MouseCursor::NormalCursor) << kind;
        for (int other = kind + 1; other <= 5; ++other)
            EXPECT_NE(&cachedEditingCursor(kind), &cachedEditingCursor(other));
    }
}

TEST(EditingCursorsWindowTest, TheSixDrawingsSideBySide)
{
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
    constexpr int cell = 80;
    juce::Image sheet(juce::Image::ARGB, cell * 6, cell, true);
    {
        juce::Graphics g(sheet);
        // Half the sheet on a dark arrangement, half on a light one: the outline must read on both.
        g.fillAll(juce::Colour(0xff23262e));
        g.setColour(juce::Colour(0xffe9e6df));
        g.fillRect(cell * 3, 0, cell * 3, cell);
        for (int kind = 0; kind <= 5; ++kind)
        {
            const juce::Image picture = editingCursorImage(kind);
            ASSERT_TRUE(picture.isValid()) << kind;
            g.drawImageAt(picture, kind * cell + (cell - picture.getWidth()) / 2,
                          (cell - picture.getHeight()) / 2);
        }
    }
    EXPECT_TRUE(tests::ui::saveShot(sheet, "editing-cursors.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
