// The loop ruler of a Workspace in a window: a range drawn over the bars, and a new one dragged
// out with the mouse, previewed while the button is held and committed once at release.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class LoopRulerWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // A missing display ends SetUp before any workspace or window is built.
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*workspace, &workspace->theme);
        waitForWorkspaceJob(*workspace);
        // The start page is hidden so that the arrangement and its ruler are what the window
        // shows.
        workspace->showStartPage(false);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        // The window is destroyed before the workspace it shows.
        window.reset();
        workspace.reset();
    }

    // The arrangement: the ruler over the track list and the timeline.
    void shoot(const juce::String& name)
    {
        tests::ui::dispatchPendingMessages();
        // The shot covers the union of the ruler, timeline and track list, so the drawn range is
        // seen above the bars it spans.
        const auto area = workspace->loopRuler->getBounds()
                              .getUnion(workspace->timelineViewport.getBounds())
                              .getUnion(workspace->trackList.getBounds());
        EXPECT_TRUE(tests::ui::saveShot(workspace->createComponentSnapshot(area), name));
    }

    [[nodiscard]] float xOfTick(double tick) const
    {
        // A tick is scaled by the timeline's pixels per tick, minus the horizontal scroll, so
        // presses land on the intended tick even when the view is scrolled.
        return static_cast<float>(tick * workspace->timeline->pixelsPerTick -
                                  workspace->timelineViewport.getViewPositionX());
    }

    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(LoopRulerWindowTest, ARangeDrawnWithTheMouseIsPreviewedThenCommittedOnce)
{
    auto& ruler = *workspace->loopRuler;
    ASSERT_TRUE(ruler.isShowing());
    ASSERT_GT(ruler.getWidth(), 400);
    ASSERT_TRUE(workspace->setTimelineLoop(TimelineLoopRange { 3'840, 11'520 }, std::nullopt));
    shoot("loop-ruler-range.png");

    // The undo count taken now shows that the whole drag adds exactly one step.
    const auto steps = workspace->documentSession.undoStepCount();
    const float y = static_cast<float>(ruler.getHeight()) - 8.0f;
    mouse.press(ruler, { xOfTick(15'360), y });
    mouse.dragTo(ruler, { xOfTick(17'000), y });
    mouse.dragTo(ruler, { xOfTick(23'100), y });
    // While the button is held, the song keeps its old range; only the ruler and the status
    // preview the new one.
    EXPECT_EQ(workspace->documentSession.song().loopRange, (TimelineLoopRange { 3'840, 11'520 }));
    // The end at 23,100 is shown as 23,040. The status reads 15,360 to 23,040 as 5.1.0 to 7.1.0,
    // which implies 3,840 ticks per bar here.
    EXPECT_EQ(ruler.shownRange(), (TimelineLoopRange { 15'360, 23'040 }));
    EXPECT_TRUE(workspace->statusLine.getText().startsWith("Loop: 5.1.0 to 7.1.0 | "));
    shoot("loop-ruler-drag.png");

    mouse.release(ruler, { xOfTick(23'100), y });
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace->documentSession.song().loopRange, (TimelineLoopRange { 15'360, 23'040 }));
    // Release commits the previewed range as one undo step, however many drag moves came before
    // it.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
