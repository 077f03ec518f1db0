// The rectangle selection and the Clip menu of the arrangement in a shown window: a rectangle
// dragged with the mouse over clips of three tracks selects them at the release, and a right
// click on one of them opens the Clip menu at the pointer with the whole selection kept. The
// drag and the open menu are photographed into build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/DisplayShots.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A right-click at a point of a shown component, with the display's pointer moved there first so
// that a menu opened at the mouse opens at the click.
void rightClickAt(juce::Component& component, juce::Point<float> position)
{
    juce::Desktop::setMousePosition(component.localPointToGlobal(position.toInt()));
    juce::ComponentPeer* peer = component.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto inPeer = peer->getComponent().getLocalPoint(&component, position);
    auto time = juce::Time::currentTimeMillis() + 1'000;
    const auto send = [&](juce::ModifierKeys modifiers)
    {
        time += 20;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, modifiers,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
    };
    send({});
    send(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    send({});
}

class TimelineSelectionWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        workspace->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*workspace, &workspace->theme);
        waitForWorkspaceJob(*workspace);
        workspace->showStartPage(false);
        tests::ui::dispatchPendingMessages();

        // A few more placements, so the rows show clips at different bars.
        workspace->edit(
            [](Song& song)
            {
                for (const int track : { 1, 2, 3, 4 })
                {
                    const std::string pattern =
                        song.tracks[static_cast<std::size_t>(track)].midiClips.front().patternId;
                    placePattern(song, track, pattern, 15'360 + 1'920 * (track - 1), 3'840, false);
                }
            });
        tests::ui::dispatchPendingMessages();
        desktopWindows = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    void shoot(const juce::String& name)
    {
        tests::ui::dispatchPendingMessages();
        const auto area = workspace->loopRuler->getBounds()
                              .getUnion(workspace->timelineViewport.getBounds())
                              .getUnion(workspace->trackList.getBounds());
        EXPECT_TRUE(tests::ui::saveShot(workspace->createComponentSnapshot(area), name));
    }

    [[nodiscard]] juce::Point<float> at(double tick, int trackIndex, float yInRow = 20.0f) const
    {
        const auto& timeline = *workspace->timeline;
        return { static_cast<float>(tick * static_cast<double>(timeline.pixelsPerTick)),
                 static_cast<float>(timeline.trackRowY(trackIndex)) + yInRow };
    }

    [[nodiscard]] std::set<std::string> selectedTracks() const
    {
        std::set<std::string> tracks;
        for (const auto& ref : workspace->selectedTimelineClips())
            tracks.insert(ref.trackId);
        return tracks;
    }

    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
    int desktopWindows = 0;
};

TEST_F(TimelineSelectionWindowTest, ARectangleDraggedOverThreeTracksSelectsTheirClipsAndTheClipMenuKeepsThem)
{
    auto& timeline = *workspace->timeline;
    ASSERT_TRUE(timeline.isShowing());
    const auto steps = workspace->documentSession.undoStepCount();

    // From empty space on track 3's row, up and left over the later clips of tracks 1 to 3.
    mouse.press(timeline, at(28'000, 3, 30.0f));
    mouse.dragTo(timeline, at(24'000, 2));
    mouse.dragTo(timeline, at(17'000, 1, 12.0f));
    ASSERT_TRUE(timeline.marqueeActive);
    shoot("timeline-marquee.png");
    mouse.release(timeline, at(17'000, 1, 12.0f));
    EXPECT_FALSE(timeline.marqueeActive);
    const auto selected = workspace->selectedTimelineClips();
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selectedTracks().size(), 3u);
    EXPECT_TRUE(workspace->clipSelectionSpansTracks());
    shoot("timeline-marquee-selected.png");

    // A right click on one of them: the Clip menu at the pointer, for the whole selection.
    rightClickAt(timeline, at(16'000, 1));
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    EXPECT_EQ(workspace->selectedTimelineClips(), selected);
    auto* popup = juce::Component::getCurrentlyModalComponent(0);
    ASSERT_NE(popup, nullptr);
    const auto pointer = timeline.localPointToGlobal(at(16'000, 1).toInt());
    // At the pointer, give or take the menu's frame.
    EXPECT_LE(std::abs(popup->getScreenBounds().getX() - pointer.x), 32);
    EXPECT_LE(std::abs(popup->getScreenBounds().getY() - pointer.y), 32);
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("timeline-clip-menu.png"));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&] {
            return !tests::popupShowing() &&
                   juce::Desktop::getInstance().getNumComponents() == desktopWindows;
        }));
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps) << "selecting is not an undo step";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
