// The Steps panel in a shown Workspace on a virtual display: the playhead following a looping
// placement, and snapshots of the panel, its overview, a narrow panel and the step menu in
// build/ui-shots/.

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "workspace/support/DisplayShots.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The fixture opens editor panel 5 on track 0 with no clip selected and rebuilds the channel rack.
// setPattern rewrites the focused pattern and its first clip, and shot repaints before
// photographing. Patterns count 3,840 ticks per 4/4 bar, so each of the 16 steps in a bar is 240
// ticks.
class StepsPanelWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        owned->selectedTrackIndex = 0;
        owned->selectedClipId.clear();
        owned->refresh();
        owned->setEditorPanel(5);
        tests::ui::dispatchPendingMessages();
        rack().rebuild();
    }

    void TearDown() override
    {
        // Any popup menu is dismissed and its messages handled before the window and the Workspace
        // are destroyed.
        juce::PopupMenu::dismissAllActiveMenus();
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    Workspace::ChannelRack& rack() { return *owned->channelRack; }

    // The focused pattern becomes `bars` 4/4 bars holding `notes`; its first clip shows all of it,
    // looping when asked.
    void setPattern(std::vector<Note> notes, int bars, bool loop = false)
    {
        Song song = owned->documentSession.song();
        const MidiPattern& pattern = *owned->pianoRoll->focusedPattern();
        // The pattern is replaced using its id and current revision. A 4-bar pattern is 3,840 × 4
        // = 15,360 ticks long.
        replacePatternContent(song, pattern.id, pattern.revision, std::move(notes), {}, 3'840LL * bars);
        auto& clip = song.tracks[static_cast<std::size_t>(owned->selectedTrackIndex)].midiClips.front();
        clip.loop = loop;
        // A looping clip plays the pattern three times, so 4 looping bars give a clip 46,080 ticks
        // long.
        clip.length = loop ? 3'840LL * bars * 3 : 3'840LL * bars;
        // The song end is only ever raised, so it always covers the clip's end.
        song.explicitEndTick = std::max(song.explicitEndTick, clip.start + clip.length);
        // Placements are expanded again after the clip changes, and the rack is then rebuilt from
        // the committed song.
        expandPatternPlacements(song);
        owned->documentSession.commitEdit(std::move(song),
                                          owned->documentSession.captureEditContext({}, false), "");
        owned->refresh();
        rack().rebuild();
    }

    void shot(const juce::String& name)
    {
        // The repaint is dispatched before the snapshot, so the image shows the current state.
        rack().repaint();
        tests::ui::dispatchPendingMessages();
        EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(rack()), name));
    }

    static Note hit(std::int64_t start, int pitch, int velocity, float chance = 1.0f, bool locked = false)
    {
        Note note;
        note.start = start;
        // Each hit lasts 240 ticks, exactly one sixteenth step.
        note.length = 240;
        note.pitch = pitch;
        note.velocity = velocity;
        note.probability = chance;
        note.locked = locked;
        return note;
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
};

TEST_F(StepsPanelWindowTest, FollowPlayheadTurnsThePageOfALoopingPlacement)
{
    setPattern({ hit(0, 36, 110) }, 4, true);
    rack().setSize(1'000, 500);
    ASSERT_TRUE(rack().isShowing());
    std::optional<std::int64_t> songTick;
    // The test feeds the playhead through this optional; an empty value means nothing is playing.
    rack().songTickSource = [&] { return songTick; };

    // Tick 4,320 is bar index 1, and 480 / 240 gives step index 2.
    songTick = 3'840 + 480; // bar 2, step 3
    rack().followPlayhead();
    EXPECT_EQ(rack().playingBar, 1) << "its bar button shows it";
    EXPECT_EQ(rack().playingStep, -1) << "bar 2 is not on the page of bar 1";
    EXPECT_EQ(rack().focusedBar, 0) << "Follow playhead is off";

    // With following on, the same tick moves the focused page to bar index 1, and the playing step
    // becomes visible as index 2.
    rack().followPlayheadToggle.setToggleState(true, juce::dontSendNotification);
    rack().followPlayhead();
    EXPECT_EQ(rack().focusedBar, 1);
    EXPECT_EQ(rack().playingBar, 1);
    EXPECT_EQ(rack().playingStep, 2);

    // Tick 30,960 is 30,720 (two 15,360-tick passes) plus 240, so it maps back to bar 0, step 1.
    songTick = 15'360 * 2 + 240; // the third pass of the loop wraps to bar 1, step 2
    rack().followPlayhead();
    EXPECT_EQ(rack().focusedBar, 0);
    EXPECT_EQ(rack().playingStep, 1);

    // Two bars per view at a narrow width: the playing column becomes the first visible one.
    rack().setSize(500, 500);
    // View 2 shows two bars, giving 2 × 16 = 32 steps. Tick 4,120 is bar 1 step 1, which is column
    // 16 + 1 = 17, and at this width that column becomes the first visible one.
    rack().viewChooser.setSelectedId(2, juce::sendNotificationSync);
    ASSERT_EQ(rack().stepCount(), 32);
    ASSERT_EQ(rack().firstVisibleStep, 0);
    songTick = 3'840 + 240;
    rack().followPlayhead();
    EXPECT_EQ(rack().playingStep, 17);
    EXPECT_EQ(rack().firstVisibleStep, 17);

    // With no tick, the playing bar and playing step both go back to -1.
    songTick.reset();
    rack().followPlayhead();
    EXPECT_EQ(rack().playingBar, -1);
    EXPECT_EQ(rack().playingStep, -1);

    rack().showBar(2, true);
    EXPECT_FALSE(rack().followPlayheadToggle.getToggleState()) << "choosing a bar turns following off";
}

TEST_F(StepsPanelWindowTest, NarrowingThePanelKeepsTheFocusedBarInViewUnlessScrolledAway)
{
    setPattern({ hit(0, 36, 110) }, 4, true);
    rack().setSize(1'100, 400);
    rack().viewChooser.setSelectedId(4, juce::sendNotificationSync);
    rack().showBar(3, true);
    const auto focusedBarShown = [this]
    {
        // The columns that fit are counted as the grid width divided by the step width. The check
        // then looks through them, starting at the first visible step, for one that belongs to the
        // focused bar.
        const int visible =
            static_cast<int>(static_cast<float>(rack().gridArea.getWidth()) / rack().stepWidth);
        for (int c = rack().firstVisibleStep;
             c < std::min(rack().stepCount(), rack().firstVisibleStep + visible); ++c)
            if (rack().steps[static_cast<std::size_t>(c)].bar == rack().focusedBar)
                return true;
        return false;
    };
    ASSERT_TRUE(focusedBarShown());

    // Narrowing the panel moves the scroll as needed to keep bar index 3 in view.
    rack().setSize(600, 350);
    EXPECT_TRUE(focusedBarShown()) << "first step " << rack().firstVisibleStep;

    // Scrolled back to the first bar by hand, the next resize leaves the scroll where it is.
    rack().columnScrollBar.setCurrentRangeStart(0.0, juce::sendNotificationSync);
    ASSERT_EQ(rack().firstVisibleStep, 0);
    rack().setSize(560, 350);
    EXPECT_EQ(rack().firstVisibleStep, 0);
}

TEST_F(StepsPanelWindowTest, ThePanelItsOverviewAndANarrowPanel)
{
    std::vector<Note> notes;
    // There are sixteen bars of kicks on each beat with velocities 100, 109, 118 and 127, and
    // pitch 42 on every fourth step from step 2, whose velocities are 40 + (step × 7) % 80, for
    // example 54 at step 2 and 82 at step 6.
    for (int bar = 0; bar < 16; ++bar)
        for (int beat = 0; beat < 4; ++beat)
            notes.push_back(hit(bar * 3'840 + beat * 960, 36, 100 + beat * 9));
    for (int step = 2; step < 16 * 16; step += 4)
        notes.push_back(hit(step * 240, 42, 40 + (step * 7) % 80));
    // Pitch 38 gets one full hit and one with zero chance, pitch 39 gets a locked hit, and pitch
    // 40 gets two hits on the same tick, so unusual cells appear in the shot.
    notes.push_back(hit(960, 38, 127));
    notes.push_back(hit(2'880, 38, 90, 0.0f));
    notes.push_back(hit(1'920, 39, 90, 1.0f, true));
    notes.push_back(hit(480, 40, 70));
    notes.push_back(hit(480, 40, 50));
    setPattern(std::move(notes), 16);
    rack().setSize(1'000, 500);
    // The selection is set before rebuild, so it appears in the shot.
    rack().selectedRow = 38;
    rack().selectedStep = 4;
    rack().rebuild();
    shot("steps-panel.png");

    // View id 1,000 switches the rack to its overview, which the assertion confirms.
    rack().viewChooser.setSelectedId(1'000, juce::sendNotificationSync);
    ASSERT_TRUE(rack().overview);
    shot("steps-overview.png");

    // Back on view 1 and narrowed, the rack is photographed at its narrow layout.
    rack().viewChooser.setSelectedId(1, juce::sendNotificationSync);
    rack().setSize(700, 420);
    shot("steps-narrow.png");
}

TEST_F(StepsPanelWindowTest, ARightClickOnAHitOpensTheStepMenu)
{
    // Dialogs are shown even when headless, so the step menu really opens.
    owned->showDialogsWhenHeadless = true;
    setPattern({ hit(0, 36, 100), hit(960, 36, 100) }, 4);
    rack().setSize(1'000, 500);
    tests::ui::dispatchPendingMessages();
    const auto& rows = rack().rows;
    // The rows are searched for 36, the pitch of both hits, to find the row index.
    const int row = static_cast<int>(std::find(rows.begin(), rows.end(), 36) - rows.begin());
    // Step 4 is tick 4 × 240 = 960, which is where the second hit sits.
    const auto at = rack().stepBounds(row - rack().firstVisibleRow, 4).getCentre();
    const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
    // The display's pointer goes where the click is, as a real right-click leaves it: the menu
    // opens at the mouse.
    juce::Desktop::setMousePosition(rack().localPointToGlobal(at).toInt());
    // The right-button press is sent straight to mouseDown as a synthetic event, at the point the
    // display's pointer was just moved to.
    rack().mouseDown(makeSyntheticMouseEvent(rack(), at, right));
    ASSERT_TRUE(tests::ui::dispatchUntil(tests::popupShowing));
    EXPECT_EQ(rack().selectedStep, 4);
    // The display is settled and then photographed as a whole, so the shot includes the open menu.
    tests::settleDisplay();
    EXPECT_TRUE(tests::photographDisplay("steps-step-menu.png"));
    juce::PopupMenu::dismissAllActiveMenus();
    // After dismissal the test waits until no popup is showing, so none outlives the test.
    EXPECT_TRUE(tests::ui::dispatchUntil([] { return !tests::popupShowing(); }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
