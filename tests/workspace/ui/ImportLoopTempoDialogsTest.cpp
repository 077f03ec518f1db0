// The import review, the loop range dialog and the tempo dialog as a user meets them: real alert
// windows over a shown Workspace, filled in and answered with synthesised keys and clicks.
// Snapshots of each dialog go to build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/ShownDialogs.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Runs a shell command with its output thrown away; a non-zero exit fails with the command text.
// An ASSERT here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// the test.
void run(const std::string& command)
{
    ASSERT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command;
}

class ImportLoopTempoDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a display the fatal failure ends SetUp here, and gtest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        // Dialogs are shown even though the Workspace was built with true, so each test meets real
        // alert windows.
        workspace->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*workspace);
        // Any job the new workspace started is waited for, and its messages drained, before a test
        // begins.
        waitForWorkspaceJob(*workspace);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        // Any dialog still open, for example after a failed assertion, is closed and its messages
        // drained. The window is then destroyed before the workspace it shows.
        tests::dismissAlerts();
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    juce::AlertWindow* await(const juce::String& title)
    {
        // dispatchUntil gives up after its own limit, and then nullptr tells the caller that no
        // such dialog appeared. The alert is looked up again because the predicate does not keep
        // what it found.
        if (!tests::ui::dispatchUntil([&] { return tests::shownAlert(title) != nullptr; }))
            return nullptr;
        return tests::shownAlert(title);
    }

    // Replaces a field's text by typing, as a user does.
    static void typeInto(juce::AlertWindow& dialog, const juce::String& field, const juce::String& text)
    {
        juce::TextEditor* editor = dialog.getTextEditor(field);
        ASSERT_NE(editor, nullptr) << field;
        // The dialog takes the focus once it is shown; the field takes it after that.
        tests::ui::dispatchPendingMessages();
        editor->grabKeyboardFocus();
        tests::ui::dispatchPendingMessages();
        ASSERT_TRUE(editor->hasKeyboardFocus(true)) << field;
        // Selecting everything first makes the typed text replace the field rather than add to it.
        // For example, "2" typed into a start field holding "1.1.0" leaves just "2".
        editor->selectAll();
        tests::ui::typeText(dialog, text, 0);
    }

    void settle()
    {
        // The wait is repeated so that a job started when another finishes is also waited for
        // before the status and song are read.
        for (int i = 0; i < 4; ++i)
            waitForWorkspaceJob(*workspace);
        tests::ui::dispatchPendingMessages();
    }

    std::string status() const { return workspace->statusLine.getText().toStdString(); }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::TemporaryDirectory folder;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(ImportLoopTempoDialogsTest, TheReviewListsTheFilesAndReturnImportsThemWithTheChosenTiming)
{
    const auto wav = folder.path() / "Keys.wav";
    // sox synthesises a 1.5 s, 440 Hz, 16-bit stereo tone as the audio file to import.
    ASSERT_NO_FATAL_FAILURE(
        run("sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 1.5 sine 440 vol 0.3"));
    const auto csv = folder.path() / "slow.csv";
    // The Tempo and Time_signature rows carry the timing asserted at the end of the test: 60 BPM
    // and 3 beats per bar.
    tests::writeTestFile(csv, "0, 0, Header, 1, 2, 480\n"
                              "1, 0, Start_track\n1, 0, Tempo, 1000000\n1, 0, Time_signature, 3, 2, 24, 8\n"
                              "1, 1440, End_track\n"
                              "2, 0, Start_track\n2, 0, Note_on_c, 0, 64, 90\n2, 960, Note_off_c, 0, 64, 0\n"
                              "2, 1440, End_track\n0, 0, End_of_file\n");
    const auto mid = folder.path() / "Slow waltz.mid";
    // csvmidi turns the CSV rows into the MIDI file whose name the timing choice shows.
    ASSERT_NO_FATAL_FAILURE(run("csvmidi '" + csv.string() + "' '" + mid.string() + "'"));
    const auto tracksBefore = workspace->documentSession.song().tracks.size();

    juce::StringArray files;
    files.add(wav.string());
    files.add(mid.string());
    workspace->filesDropped(files, -1, -1);
    juce::AlertWindow* review = await("Import audio and MIDI");
    ASSERT_NE(review, nullptr);
    juce::ComboBox* timing = review->getComboBoxComponent("timing");
    ASSERT_NE(timing, nullptr);
    // The list holds exactly two timings; index 1 takes the tempo and meter from the dropped MIDI
    // file.
    ASSERT_EQ(timing->getNumItems(), 2);
    EXPECT_EQ(timing->getItemText(1), "Use tempo and meter from Slow waltz.mid");
    timing->setSelectedItemIndex(1);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*review), "import-review.png"));

    review->grabKeyboardFocus();
    // Return answers the review once it has the focus, as a keyboard user would.
    tests::ui::typeText(*review, "", juce::KeyPress::returnKey);
    settle();

    EXPECT_EQ(status(), "2 file(s) imported. Undo removes the entire import.");
    const Song& song = workspace->documentSession.song();
    // Each dropped file adds one track, so two files give tracksBefore + 2.
    EXPECT_EQ(song.tracks.size(), tracksBefore + 2);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(0), 60.0);
    EXPECT_EQ(song.meterMap()->pointAt(0).numerator, 3);
}

TEST_F(ImportLoopTempoDialogsTest, TheLoopRangeDialogReadsTypedPositionsAndRefusesAReversedRange)
{
    workspace->showLoopRangeEditor();
    juce::AlertWindow* dialog = await("Loop range");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTextEditorContents("start"), "1.1.0");
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*dialog), "loop-range-dialog.png"));
    ASSERT_NO_FATAL_FAILURE(typeInto(*dialog, "start", "2"));
    ASSERT_NO_FATAL_FAILURE(typeInto(*dialog, "end", "3.1.0"));
    tests::ui::typeText(*dialog, "", juce::KeyPress::returnKey);
    tests::ui::dispatchPendingMessages();
    // The typed "2" is read as bar 2. The expected range shows bar 2 at tick 3,840 and bar 3 at
    // 7,680, which is 1,920 ticks per bar in this song. Setting the range also switches looping
    // on.
    EXPECT_EQ(workspace->documentSession.song().loopRange, (TimelineLoopRange { 3'840, 7'680 }));
    EXPECT_TRUE(workspace->loopEnabled);

    workspace->showLoopRangeEditor();
    dialog = await("Loop range");
    ASSERT_NE(dialog, nullptr);
    // The dialog reopens on the range just set, shown as a position.
    EXPECT_EQ(dialog->getTextEditorContents("start"), "2.1.0");
    // An end equal to the start is refused: the status names the rule and the earlier range stays.
    ASSERT_NO_FATAL_FAILURE(typeInto(*dialog, "end", "2.1.0"));
    mouse.click(*tests::alertButton(*dialog, "Set loop"));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(status(), "The loop end must follow its start and stay inside the arrangement.");
    EXPECT_EQ(workspace->documentSession.song().loopRange, (TimelineLoopRange { 3'840, 7'680 }));
}

TEST_F(ImportLoopTempoDialogsTest, TheTempoDialogSetsAMeterAtTheBarOfThePlayhead)
{
    workspace->showTempoMenu();
    juce::AlertWindow* dialog = await("Tempo and time signature");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*dialog), "tempo-dialog.png"));
    ASSERT_NO_FATAL_FAILURE(typeInto(*dialog, "numerator", "7"));
    ASSERT_NO_FATAL_FAILURE(typeInto(*dialog, "denominator", "8"));
    mouse.click(*tests::alertButton(*dialog, "Set meter"));
    settle();
    // After settle, the meter is read at tick 0, the bar the test expects the playhead to be in.
    const auto point = workspace->documentSession.song().meterMap()->pointAt(0);
    EXPECT_EQ(point.numerator, 7);
    EXPECT_EQ(point.denominator, 8);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
