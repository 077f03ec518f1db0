// The Piano roll panel on a virtual display: its controls driven as the display delivers input,
// its layout at a wide and a short size, the Random Velocity dialog, with snapshots in
// build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The starter song's track at index 2, which `SetUp` selects so that the piano roll edits its
// pattern.
constexpr int keysTrack = 2;

// The fixture shows the whole workspace with the editor open on panel 1, the piano panel. Dialogs
// are shown even when headless, so their buttons can be clicked.
class PianoPanelWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        workspace->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*workspace, &workspace->theme);
        // Waits for the workspace's job before touching the start page or the selection.
        waitForWorkspaceJob(*workspace);
        workspace->showStartPage(false);
        workspace->selectedTrackIndex = keysTrack;
        workspace->selectedClipId.clear();
        workspace->editorVisible = true;
        workspace->setEditorPanel(1);
        workspace->refresh();
        workspace->resized();
        tests::ui::dispatchPendingMessages();
        ASSERT_TRUE(workspace->pianoPanel.isShowing());
    }

    void TearDown() override
    {
        // Closes any dialog still modal before the window and workspace go, so that no modal
        // component outlives them.
        closeDialogs();
        window.reset();
        workspace.reset();
    }

    // Dismisses every modal window (an error box, a dialog left open) without an answer.
    static void closeDialogs()
    {
        auto& modal = *juce::ModalComponentManager::getInstance();
        // Index 0 is the topmost modal component. Each one is sent out of modal state in turn and
        // messages are run so it leaves, until none remain.
        while (juce::Component* shown = modal.getModalComponent(0))
        {
            shown->exitModalState(0);
            tests::ui::dispatchPendingMessages();
        }
    }

    // Returns null when nothing is modal or the topmost modal component is not an `AlertWindow`.
    [[nodiscard]] static juce::AlertWindow* openDialog()
    {
        return dynamic_cast<juce::AlertWindow*>(
            juce::ModalComponentManager::getInstance()->getModalComponent(0));
    }

    // Searches only the direct children of `root` and returns the first button whose text matches,
    // or null.
    static juce::Button* buttonNamed(juce::Component& root, const juce::String& text)
    {
        for (juce::Component* child : root.getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child);
                button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    [[nodiscard]] const MidiPattern* focused() const { return workspace->pianoRoll->focusedPattern(); }
    [[nodiscard]] std::string status() const { return workspace->statusLine.getText().toStdString(); }

    // Notes of a melody on the focused pattern, as a step of their own; all of them selected.
    void writeMelody()
    {
        Song song = workspace->documentSession.song();
        std::vector<Note> notes;
        for (int i = 0; i < 8; ++i)
        {
            Note note;
            // Worked values: note 1 starts at 480 with pitch 62. Notes 0, 3 and 6 last 720 ticks,
            // the rest 360. Note 2 has velocity 10, and note 5 is locked.
            note.start = i * 480;
            note.length = i % 3 == 0 ? 720 : 360;
            note.pitch = 57 + (i * 5) % 12;
            note.velocity = i == 2 ? 10 : 120;
            note.id = "melody-" + std::to_string(i);
            note.locked = i == 5;
            notes.push_back(note);
        }
        const MidiPattern* pattern = focused();
        replacePatternContent(song, pattern->id, pattern->revision, notes, {}, -1);
        ASSERT_TRUE(workspace->documentSession.commitEdit(
            std::move(song), workspace->documentSession.captureEditContext({}, false), ""));
        workspace->refresh();
        // Stale keys are pruned first so that the selection holds only the eight new notes.
        workspace->pianoRoll->pruneSelection();
        for (const Note& note : notes)
            workspace->pianoRoll->selectedKeys.push_back("event:" + note.id);
    }

    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(PianoPanelWindowTest, TheChoosersAndViewSlidersSetTheEditingDefaultsAndTheView)
{
    Workspace& w = *workspace;
    // The defaults are id 5, "Length 1/16", which is 240 ticks, and Draw mode.
    EXPECT_EQ(w.noteLengthChooser.getSelectedId(), 5);
    EXPECT_EQ(w.noteLengthTicks, 240);
    EXPECT_EQ(w.newNoteVelocity, 100);
    EXPECT_EQ(w.pianoDrawButton.getToggleState(), true);

    // The length chooser by keyboard, from "Length 1/16" up to "Length 1/1" and down to 1/32.
    w.noteLengthChooser.grabKeyboardFocus();
    const std::vector<std::int64_t> upward { 480, 960, 1'920, 3'840 };
    for (const std::int64_t expected : upward)
    {
        // Each Up doubles the length, 240 → 480 → … → 3,840 (1/1). Five Downs from 1/1 reach 120
        // (1/32), id 6, so ids rise as lengths shorten.
        w.noteLengthChooser.keyPressed(juce::KeyPress(juce::KeyPress::upKey));
        tests::ui::dispatchPendingMessages();
        EXPECT_EQ(w.noteLengthTicks, expected);
    }
    for (int i = 0; i < 5; ++i)
        w.noteLengthChooser.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(w.noteLengthChooser.getSelectedId(), 6);
    EXPECT_EQ(w.noteLengthTicks, 120);

    // The grid chooser sets the grid through the timeline's.
    w.pianoSnapChooser.setSelectedId(1);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(w.timelineSnapChooser.getSelectedId(), 1);
    EXPECT_EQ(w.snapTicks, 960);

    // "D" in the key chooser: the song's key becomes 2, as one undo step.
    const auto steps = w.documentSession.undoStepCount();
    // Key ids run one above the key number: id 3 shows "D" and stores key 2, as one undo step.
    w.keyChooser.setSelectedId(3);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(w.keyChooser.getText(), "D");
    EXPECT_EQ(w.documentSession.song().settings.key, 2);
    EXPECT_EQ(w.documentSession.undoStepCount(), steps + 1);

    // The zoom slider clicked: one bar, two with the tick at the left edge kept, 32.
    juce::Slider& zoom = w.pianoZoomSlider;
    ASSERT_TRUE(zoom.isShowing());
    const auto clickZoom = [&](double value) {
        // Clicks the slider at the pixel of `value`, halfway down its height, as a user would.
        mouse.click(zoom, { static_cast<float>(zoom.getPositionOfValue(value)), zoom.getHeight() / 2.0f });
    };
    // View length is 2^value bars of 3,840 ticks: 0 gives 1 bar, 1 gives 2 (7,680), 5 gives 32
    // (122,880).
    clickZoom(0.0);
    EXPECT_EQ(w.pianoViewTicks, 3'840);
    EXPECT_EQ(w.pianoViewCaptionLabel.getText(), "1 bars");
    // Scrolls so tick 1,920 is at the left edge. The check below allows 2 pixels of drift after
    // zooming keeps that tick in place.
    w.pianoViewport.setViewPosition(static_cast<int>(std::lround(1'920.0 * w.pianoRoll->pixelsPerTick)), 0);
    clickZoom(1.0);
    EXPECT_EQ(w.pianoViewTicks, 7'680);
    const double leftTick =
        w.pianoViewport.getViewPositionX() / static_cast<double>(w.pianoRoll->pixelsPerTick);
    EXPECT_NEAR(leftTick, 1'920.0, 2.0 / w.pianoRoll->pixelsPerTick);
    clickZoom(5.0);
    EXPECT_EQ(w.pianoViewTicks, 122'880);
    EXPECT_EQ(w.pianoViewCaptionLabel.getText(), "32 bars");

    // The note height slider keeps the pitch at the top.
    w.pianoViewport.setViewPosition(0, 60 * w.pianoRoll->rowHeight());
    // With row 60 at the top, a height of 16 moves the view to 60·16, so the same row stays at the
    // top.
    w.noteHeightSlider.setValue(16.0, juce::sendNotificationSync);
    EXPECT_EQ(w.pianoRowHeight, 16);
    EXPECT_EQ(w.pianoViewport.getViewPositionY(), 60 * 16);
}

TEST_F(PianoPanelWindowTest, ATypedLevelIsOneStepAndADragCommitsOnlyAtRelease)
{
    Workspace& w = *workspace;
    juce::Slider& level = w.levelSlider;
    // The slider is made visible and given bounds so that its text box and mouse drags can reach
    // it.
    EXPECT_FALSE(level.isVisible()) << "the panel keeps the track's mix out of sight";
    level.setVisible(true);
    level.setBounds(200, 90, 300, 24);
    const auto gain = [&] { return w.documentSession.song().tracks[keysTrack].gain; };

    auto steps = w.documentSession.undoStepCount();
    // Typing a value into the slider's text box commits it at once, as one undo step.
    juce::Label* box = tests::ui::sliderValueBox(level);
    ASSERT_NE(box, nullptr);
    box->showEditor();
    tests::ui::typeText(*box, "0.25");
    EXPECT_FLOAT_EQ(gain(), 0.25f);
    EXPECT_EQ(w.documentSession.undoStepCount(), steps + 1);

    steps = w.documentSession.undoStepCount();
    // The pixel of a value along the slider, at y 12, the middle of its 24-pixel height.
    const auto at = [&](double value)
    { return juce::Point<float>(static_cast<float>(level.getPositionOfValue(value)), 12.0f); };
    mouse.press(level, at(0.25));
    mouse.dragTo(level, at(0.5));
    mouse.dragTo(level, at(0.75));
    // Until release the song keeps the typed 0.25; the drag adds no undo step.
    EXPECT_EQ(w.documentSession.undoStepCount(), steps) << "nothing committed during the drag";
    EXPECT_FLOAT_EQ(gain(), 0.25f);
    mouse.release(level, at(0.75));
    EXPECT_EQ(w.documentSession.undoStepCount(), steps + 1);
    EXPECT_NEAR(gain(), 0.75f, 0.01f);
}

TEST_F(PianoPanelWindowTest, ThePanelLaysOutWideAndCompactAndTheRowHeightFollowsTheViewport)
{
    Workspace& w = *workspace;
    writeMelody();
    // Floated so that the panel can be sized freely for the wide and compact layouts.
    w.floatPanel(1, true);
    tests::ui::dispatchPendingMessages();

    w.pianoPanel.setSize(1200, 420);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(w.pianoSelectButton.getButtonText(), "1 Select");
    EXPECT_EQ(w.paintToolButton.getButtonText(), "6 Paint");
    EXPECT_EQ(w.highlightKeyToggle.getButtonText(), "Scale guide");
    EXPECT_TRUE(w.instrumentButton.isVisible());
    EXPECT_TRUE(w.snapToScaleButton.isVisible());
    // At 1200 wide the snap-to-scale button shares the select button's row, so the header is one
    // row.
    EXPECT_EQ(w.snapToScaleButton.getY(), w.pianoSelectButton.getY()) << "one header row above 931 pixels";
    EXPECT_EQ(w.pianoViewCaptionLabel.getText(), "4 bars");
    EXPECT_EQ(w.pianoSoundCaptionLabel.getText(), "Height");
    EXPECT_FALSE(w.muteToggle.isVisible());
    EXPECT_EQ(w.pianoSelectButton.getTooltip(),
              juce::String::fromUTF8(
                  "Select (1 / V) \xe2\x80\x94 Drag empty space to select. Drag notes to move, or "
                  "their right edge to resize."));
    // Rows are counted down from pitch 127, so this scrolls pitch 74 to the top edge. The melody's
    // pitches 57–68 then show below it.
    w.pianoViewport.setViewPosition(0, (127 - 74) * w.pianoRoll->rowHeight());
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(w.pianoPanel), "piano-panel-wide.png"));

    // At 700 by 200 the tool labels lose their number keys and the instrument and effect buttons
    // hide, while the key chooser stays.
    w.pianoPanel.setSize(700, 200);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(w.pianoSelectButton.getButtonText(), "Select");
    EXPECT_FALSE(w.instrumentButton.isVisible());
    EXPECT_FALSE(w.addEffectButton.isVisible());
    EXPECT_FALSE(w.effectsButton.isVisible());
    EXPECT_TRUE(w.keyChooser.isVisible());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(w.pianoPanel), "piano-panel-compact.png"));

    // The row height: the setting, raised in a short viewport.
    for (const auto& [setting, height, expected] : std::vector<std::tuple<int, int, int>> {
             { 8, 240, 8 }, { 8, 200, 12 }, { 8, 100, 8 }, { 20, 200, 20 } })
    {
        // Setting 8 is raised to 12 only in the 200-pixel viewport: it stays 8 at 240 and at 100.
        // A setting of 20 is never lowered.
        w.pianoRowHeight = setting;
        w.pianoViewport.setSize(400, height);
        EXPECT_EQ(w.pianoRoll->rowHeight(), expected) << setting << " in " << height;
    }
}

TEST_F(PianoPanelWindowTest, RandomVelocityVariesTheSelectionOnceAndRefusesWhatChangedMeanwhile)
{
    Workspace& w = *workspace;
    writeMelody();
    const auto steps = w.documentSession.undoStepCount();

    w.showRandomVelocity();
    juce::AlertWindow* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Random Velocity");
    ASSERT_NE(dialog->getTextEditor("amount"), nullptr);
    // The amount starts at 8.
    EXPECT_EQ(dialog->getTextEditorContents("amount"), "8");
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*dialog), "random-velocity.png"));

    // The trailing space is accepted as 32, the top of the allowed range.
    dialog->getTextEditor("amount")->setText("32 ");
    juce::Button* apply = buttonNamed(*dialog, "Apply");
    ASSERT_NE(apply, nullptr);
    mouse.click(*apply);
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return openDialog() == nullptr; }, 10'000));
    tests::ui::dispatchPendingMessages(); // the dialog's answer is delivered after it closes
    EXPECT_EQ(w.documentSession.undoStepCount(), steps + 1);
    const auto& notes = focused()->notes;
    // With amount 32, note 2 (velocity 10) lands in 1..42: 10 + 32 is the top, and the bottom is
    // held at 1. Unlocked notes at 120 stay at 88 or above, which is 120 − 32.
    EXPECT_GE(notes[2].velocity, 1);
    EXPECT_LE(notes[2].velocity, 42);
    EXPECT_EQ(notes[5].velocity, 120) << "locked";
    for (const std::size_t i : { 0u, 1u, 3u, 4u, 6u, 7u })
        EXPECT_GE(notes[i].velocity, 88) << i;

    // A value out of range, then the panel floated while the dialog is open.
    w.showRandomVelocity();
    ASSERT_NE(openDialog(), nullptr);
    // 33 is above the range: the status asks for 0 to 32, and the dialog is closed without an
    // answer.
    openDialog()->getTextEditor("amount")->setText("33");
    mouse.click(*buttonNamed(*openDialog(), "Apply"));
    ASSERT_TRUE(tests::ui::dispatchUntil([this] { return status() == "Enter a whole number from 0 to 32."; },
                                         10'000));
    closeDialogs();

    w.showRandomVelocity();
    juce::AlertWindow* stale = openDialog();
    ASSERT_NE(stale, nullptr);
    // Floating the panel while the dialog is open makes its answer stale: Apply is refused, and
    // the undo count stays one above the start.
    w.floatPanel(1, true);
    tests::ui::dispatchPendingMessages();
    stale->getTextEditor("amount")->setText("12");
    mouse.click(*buttonNamed(*stale, "Apply"));
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [this] {
            return status() ==
                   "The project, selected notes or Piano window changed. Open Random Velocity again.";
        },
        10'000));
    EXPECT_EQ(w.documentSession.undoStepCount(), steps + 1);
}

TEST_F(PianoPanelWindowTest, TheRenameDialogRenamesTheSharedPattern)
{
    Workspace& w = *workspace;
    const std::string id = focused()->id;
    // Pattern menu item 3 opens the "Pattern name" dialog for the focused pattern.
    w.performPatternMenuItem(3);
    juce::AlertWindow* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Pattern name");
    // The surrounding spaces are trimmed from the stored name.
    dialog->getTextEditor("name")->setText("  Verse hook  ");
    mouse.click(*buttonNamed(*dialog, "Rename"));
    ASSERT_TRUE(tests::ui::dispatchUntil([] { return openDialog() == nullptr; }, 10'000));
    tests::ui::dispatchPendingMessages(); // the dialog's answer is delivered after it closes
    EXPECT_EQ(w.documentSession.song().findPattern(id)->name, "Verse hook");
}

TEST_F(PianoPanelWindowTest, ANarrowLiveKeyboardGivesTheInputChooserNoRoom)
{
    Workspace& w = *workspace;
    // At 100 wide the refresh button takes the full width less 8 pixels on each side (84), and the
    // input chooser is hidden.
    w.keyboardPanel.setSize(100, 230);
    EXPECT_FALSE(w.midiInputChooser.isVisible());
    EXPECT_EQ(w.refreshMidiButton.getBounds(), juce::Rectangle<int>(8, 8, 84, 24));
    // At 720 wide the chooser returns, and the keyboard starts at y 72.
    w.keyboardPanel.setSize(720, 230);
    EXPECT_TRUE(w.midiInputChooser.isVisible());
    EXPECT_EQ(w.keyboardComponent.getY(), 72);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
