// The Browser's previews in a shown Workspace: a loop's timing review opened by the Sync button
// and confirmed with the Return key, a factory sound playing on the memory-only device with its
// row showing Stop, and a render parked while the device thread still holds a draft audition.
// Snapshots go to build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/workflow/AuditionTestSupport.h"

#include "workspace/support/DisplayShots.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "support/ScopedTemporaryFolder.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fixture for the preview tests: each test hands its Workspace to show(), and TearDown cancels any
// open review before it destroys the window and then the Workspace.
class BrowserPreviewWindowTest : public tests::AuditionTest
{
protected:
    // ASSERT_NO_FATAL_FAILURE stops the test here when no display is available, before any window
    // is built.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }

    void TearDown() override
    {
        // A timing review left open by a failed test is a modal AlertWindow, so it is cancelled
        // before anything it sits on is destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // Runs the messages the cancellation posts while the Browser and Workspace still exist.
        tests::ui::dispatchPendingMessages();
        // The window was built from *owned and its theme, so it goes before the Workspace.
        window.reset();
        owned.reset();
    }

    // Shows `workspace` with a Browser wide enough for its rows.
    void show(std::unique_ptr<Workspace> workspace)
    {
        // The Workspace is owned by the fixture before the window is made from it, so TearDown can
        // destroy them in the reverse order.
        owned = std::move(workspace);
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        // Lets the Workspace finish its pending job before the layout is changed.
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        // The width only takes effect in the layout once resized() runs on the next line.
        owned->browserWidth = 320;
        owned->resized();
        // Lets the layout and repaints settle before the test starts clicking.
        tests::ui::dispatchPendingMessages();
    }

    Workspace::Browser& browser() { return *owned->browser; }

    // Looks only at the direct children of `root` and returns the first TextButton whose text
    // matches exactly, or nullptr when none does.
    static juce::TextButton* buttonCalled(juce::Component& root, const juce::String& text)
    {
        for (juce::Component* child : root.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    tests::ScopedTemporaryFolder media;
    // Declared before `window`, so even without TearDown the window, declared later, is destroyed
    // first.
    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(BrowserPreviewWindowTest, SyncOpensTheTimingReviewAndReturnPlaysTheReviewedLoop)
{
    // The Workspace is built with true; showDialogsWhenHeadless makes it still show the timing
    // review as a real dialog.
    auto headless = std::make_unique<Workspace>(true);
    headless->showDialogsWhenHeadless = true;
    show(std::move(headless));

    tests::TemporaryDirectory scratch;
    // The tempo in the file name is not used here: the test types the timing as a count of 4/4
    // bars instead.
    const auto loop = scratch.path() / "Break 94 bpm.wav";
    // sox writes 2 seconds of a 94 Hz square wave at volume 0.3, as 44.1 kHz stereo 16-bit; its
    // output is discarded, and a nonzero exit, such as sox missing, fails the test at the next
    // line.
    const std::string command =
        "sox -r 44100 -c 2 -n -b 16 '" + loop.string() + "' synth 2 square 94 vol 0.3 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Setting the folder and then clicking the Files tab starts the listing; the listing arrives
    // later, so the test waits for the single row.
    browser().folder = juce::File(scratch.path().string());
    mouse.click(browser().filesTab);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return browser().getNumRows() == 1; }));
    // x = 60 and half a row height place the press inside the first row.
    mouse.click(browser().list, { 60.0f, browser().list.getRowHeight() * 0.5f });
    ASSERT_EQ(browser().list.getSelectedRow(), 0);

    // The Browser's own timing: 4/4 bars, and the count typed into its field.
    browser().timingUnitChooser.setSelectedId(fourFourBarTiming, juce::sendNotificationSync);
    mouse.click(browser().timingValueBox);
    tests::ui::typeText(browser().timingValueBox, "2", 0);
    // The review opens asynchronously: the test waits first for timingDialog to be set and then
    // for the dialog to be showing.
    mouse.click(browser().syncButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return browser().timingDialog != nullptr; }));
    juce::AlertWindow& dialog = *browser().timingDialog;
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return dialog.isShowing(); }));
    EXPECT_EQ(dialog.getName(), "Loop preview timing");
    // The review starts from the Browser's own fields: the same unit and the "2" typed into the
    // value box.
    EXPECT_EQ(dialog.getComboBoxComponent("Loop timing unit")->getSelectedId(), fourFourBarTiming);
    EXPECT_EQ(dialog.getTextEditor("Source tempo or musical length")->getText(), "2");
    ASSERT_NE(buttonCalled(dialog, "Preview loop"), nullptr);
    ASSERT_NE(buttonCalled(dialog, "Cancel"), nullptr);
    // The display settles before the snapshot, so the image shows the finished dialog.
    tests::settleDisplay();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(dialog), "loop-timing-review.png"));

    // Return confirms what the fields hold.
    mouse.click(*dialog.getTextEditor("Source tempo or musical length"));
    // Empty text with the Return key: only Return is pressed, so the dialog confirms the values
    // its fields already hold.
    tests::ui::typeText(dialog, {}, juce::KeyPress::returnKey);
    // The wait also ends when previewing stops, so a preview that fails to start does not run the
    // wait out; the status line then explains the failure.
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&] { return browser().previews.loopPreview != nullptr || !browser().isPreviewing(); }));
    ASSERT_NE(browser().previews.loopPreview, nullptr) << owned->statusLine.getText();
    // Two 4/4 bars make 2 × 4 = 8 beats, which the assessment shows with three decimals.
    EXPECT_EQ(browser().timingAssessment.getText(), "Reviewed Sync | 8.000 beats");
    // Confirming both closes the review and clears the Browser's pointer to it.
    EXPECT_EQ(browser().timingDialog, nullptr);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(browser()), "browser-sync-loop.png"));
}

TEST_F(BrowserPreviewWindowTest, AStopClosesTheOpenReviewAndTheWorkspaceTakesItDownWhenItGoes)
{
    auto headless = std::make_unique<Workspace>(true);
    headless->showDialogsWhenHeadless = true;
    show(std::move(headless));
    tests::TemporaryDirectory scratch;
    const auto loop = scratch.path() / "loop.wav";
    const std::string command =
        "sox -r 44100 -c 1 -n -b 16 '" + loop.string() + "' synth 1 sine 440 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    browser().folder = juce::File(scratch.path().string());
    mouse.click(browser().filesTab);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return browser().getNumRows() == 1; }));
    browser().list.selectRow(0);

    // Something that silences previews (a project opening, a render) closes the review as
    // cancelled; its late answer changes nothing.
    mouse.click(browser().syncButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return browser().timingDialog != nullptr; }));
    // The SafePointer turns null when the AlertWindow is deleted, so the test can watch it go
    // without holding a dangling pointer.
    juce::Component::SafePointer<juce::AlertWindow> first = browser().timingDialog;
    browser().stopPreview(true);
    // The dialog may be deleted through a posted message, so the test waits for it.
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return first == nullptr; }));
    EXPECT_FALSE(browser().isPreviewing());
    // After the stop the review counts as cancelled, and the assessment asks for a new review
    // instead of showing a tempo.
    EXPECT_EQ(browser().timingAssessment.getText(), "Preview stopped. Review timing for Sync.");

    // A review still open when the Workspace goes goes with it.
    mouse.click(browser().syncButton);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return browser().timingDialog != nullptr; }));
    juce::Component::SafePointer<juce::AlertWindow> second = browser().timingDialog;
    // Destroying the window and then the Workspace takes the open review with them at once:
    // `second` is null before any message is dispatched.
    window.reset();
    owned.reset();
    EXPECT_EQ(second, nullptr);
    tests::ui::dispatchPendingMessages();
    // After the messages run, no modal component is left behind.
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(0), nullptr);
}

TEST_F(BrowserPreviewWindowTest, AFactorySoundPlaysOnTheDeviceAndItsRowOffersStop)
{
    show(makeWorkspace());
    // Row 1 of the sound list is a PresetRow; a nullptr here means the row is not shown or holds
    // another kind of row.
    auto* row = dynamic_cast<Workspace::Browser::PresetRow*>(browser().list.getComponentForRowNumber(1));
    ASSERT_NE(row, nullptr);
    const std::string id = row->presetId();
    mouse.click(*row->previewButton);
    // The click starts the preview asynchronously; the test waits until the preview engine exists.
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return browser().previews.previewEngine != nullptr; }));
    block(); // the device plays a block of it
    tests::ui::dispatchPendingMessages();
    // The row is looked up again because the list may have rebuilt its row components; the same
    // preset id shows that row 1 still holds the same sound.
    row = dynamic_cast<Workspace::Browser::PresetRow*>(browser().list.getComponentForRowNumber(1));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->presetId(), id);
    EXPECT_TRUE(row->previewButton->getButtonText().startsWith(juce::String::fromUTF8("\xe2\x96\xa0 ")));
    // The button's name now offers Stop for this sound instead of a preview.
    EXPECT_TRUE(row->previewButton->getName().startsWith("Stop preview: "));
    EXPECT_TRUE(browser().stopButton.isEnabled());
    EXPECT_TRUE(owned->statusLine.getText().startsWith("Previewing "));
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(browser()), "browser-factory-preview.png"));

    mouse.click(browser().stopButton);
    // The stop takes effect at once, with no messages dispatched in between.
    EXPECT_FALSE(browser().isPreviewing());
    EXPECT_EQ(owned->statusLine.getText(), "Sound preview stopped.");
}

TEST_F(BrowserPreviewWindowTest, ARenderWaitsWhileTheDeviceThreadHoldsTheAudition)
{
    show(makeWorkspace());
    (void)owned->auditionDraft(owned->documentSession.song());
    block(); // the device thread takes the audition
    int works = 0;
    // The job gets a copy of the current song as a shared const Song; the first callback counts
    // how many times the render work runs.
    owned->beginRenderJob(
        "Rendering stereo mix", std::make_shared<const Song>(owned->documentSession.song()),
        [&works] { ++works; }, [] {});
    // With the audition still held, the render is parked as pending instead of starting.
    ASSERT_TRUE(owned->renderPending());
    // A tick shows the job in the status line.
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&]
        { return owned->statusLine.getText().startsWith("Releasing audition for Rendering stereo mix"); }));
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*owned), "render-releasing-audition.png"));

    // With cancellation requested, one poll drops the parked render before its work runs, so
    // `works` stays 0 and no file is written.
    owned->jobCancelRequested = true;
    owned->pollRenderJob();
    EXPECT_FALSE(owned->renderPending());
    EXPECT_EQ(owned->statusLine.getText(),
              "Render cancelled before preparation. Existing files are unchanged.");
    EXPECT_EQ(works, 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
