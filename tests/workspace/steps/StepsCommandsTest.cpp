// Steps' controls and commands in a headless Workspace: the status summary, the bar buttons, the
// row headers of transposed tracks, Focus Steps, the bar commands, the shared length menu and
// naming a sound row.

#include "workspace/support/StepsFixture.h"

#include "document/model/MeterPoint.h"
#include "document/patterns/StepRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Drives the Steps rack of a headless workspace through its status text, bar buttons, row headers,
// Focus Steps button, numbered bar operations, length menu and row naming, then checks the status
// line, document and undo history each one leaves. Tests reach the rack through the fixture's
// rack(), change the document with changeSong or setNotes, and read results through hint(),
// status(), notes(), pattern() and undoSteps(). Several checks call settle() or rebuild() before
// reading, so the rack has taken up the latest document. Menus are answered by calling their
// answer callback with an item id.
class StepsCommandsTest : public tests::StepsFixture
{
protected:
    // The drum pattern's placement is the first clip of track 0; the duplicate and length tests
    // read its length to see that the placement follows the pattern.
    [[nodiscard]] const MidiClip& drumClip() { return track(0).midiClips.front(); }

    // Once the transpose is non-zero, row mute and solo are disabled and the summary gains its
    // source-pitch sentence, as the tests below check.
    void transposeDrumClip(int semitones)
    {
        changeSong([semitones](Song& song) { song.tracks[0].midiClips.front().transpose = semitones; });
    }
};

TEST_F(StepsCommandsTest, TheStatusSummarisesTheBarTheRangeAndWhatToDoNext)
{
    // Bar indices are zero-based, so index 1 is shown as "Bar 2". With the second argument true,
    // the same summary appears in both the hint and the status line.
    rack().showBar(1, true);
    const std::string summary =
        "Bar 2 selected | Source: 4 bars | Showing bars 2-2. Row ... offers fill, clear and sound controls.";
    EXPECT_EQ(hint(), summary);
    EXPECT_EQ(status(), summary) << "a bar the user chose also reports in the status line";

    // Bar 2 starts at tick 3'840, so these hits sit 120, 600 and 1'080 ticks into it. None is a
    // multiple of the 240-tick step, so all three are off-grid, and the count replaces the row
    // advice.
    setNotes({ hit(3'840 + 120, 36, 90), hit(3'840 + 600, 38, 90), hit(3'840 + 1'080, 42, 90) });
    // The status is rebuilt explicitly so the hint reflects the new notes before it is read.
    rack().updateStatus(true);
    EXPECT_EQ(hint(), "Bar 2 selected | Source: 4 bars | Showing bars 2-2. 3 off-grid notes: edit in Piano.");

    setNotes({});
    // The notes are cleared so the plain summary returns, and the transposed clip appends only its
    // own sentence.
    transposeDrumClip(2);
    rack().updateStatus(true);
    EXPECT_EQ(hint(), summary + " Source pitches shown; clip transpose 2. Use Sound to replace pads.");
}

TEST_F(StepsCommandsTest, AMessageSurvivesALayoutScrollButNotABarChange)
{
    rack().setStepsMessage("Copied something.");
    // A resize changes only the layout, so the message set above is kept.
    rack().setSize(700, 400);
    EXPECT_EQ(hint(), "Copied something.");
    rack().showBar(2, true);
    // rfind with position 0 is a prefix test: after a bar change the summary replaces the message.
    EXPECT_EQ(hint().rfind("Bar 3 selected", 0), 0u) << hint();
}

TEST_F(StepsCommandsTest, BarButtonsShowThePageOfTheFocusedBar)
{
    // The second argument gives 30 bars. At a width of 663 there is room for eight bar buttons.
    setNotes({}, 3'840 * 30);
    rack().setSize(663, 520);
    // Focusing index 9 (bar 10) puts the page at index 8, so the buttons read 9 to 16 and button 1
    // is the toggled one.
    rack().showBar(9, true);
    juce::StringArray texts;
    for (const auto& button : rack().barButtons)
        if (button.isVisible())
            texts.add(button.getButtonText());
    EXPECT_EQ(texts.joinIntoString(" "), "9 10 11 12 13 14 15 16");
    EXPECT_TRUE(rack().barButtons[1].getToggleState());
    EXPECT_FALSE(rack().barButtons[0].getToggleState());
    EXPECT_EQ(rack().barButtons[1].getTooltip(), "Bar 10 of 30: 4/4. Edits affect linked placements.");

    // The fourth button on that page is bar 12, which is index 11. The chooser shows it one-based,
    // against the bar total.
    rack().barButtons[3].triggerClick();
    settle();
    EXPECT_EQ(rack().focusedBar, 11);
    EXPECT_EQ(rack().barChooser.getText(), "Bar 12 / 30");
}

TEST_F(StepsCommandsTest, RowsOfATransposedTrackLeaveTheirMixToTheMixer)
{
    ASSERT_FALSE(rack().rowControls.empty());
    auto& header = *rack().rowControls.front();
    EXPECT_TRUE(header.isVisible());
    // The first header belongs to the first visible row, so its pitch is read from rows at
    // firstVisibleRow.
    EXPECT_EQ(header.pitch, rack().rows[static_cast<std::size_t>(rack().firstVisibleRow)]);
    EXPECT_TRUE(header.muteButton.isEnabled());
    EXPECT_EQ(header.muteButton.getTooltip(), "Mute this sound across this track's patterns");

    // With the clip transposed, mute and solo are disabled on every visible header and explain why
    // in the tooltip, while audition stays enabled.
    transposeDrumClip(2);
    const juce::String why =
        "Row controls use sounding MIDI pitches. Use the Mixer for this track's transposed clips.";
    for (const auto& row : rack().rowControls)
        if (row->isVisible())
        {
            EXPECT_FALSE(row->muteButton.isEnabled());
            EXPECT_FALSE(row->soloButton.isEnabled());
            EXPECT_EQ(row->soloButton.getTooltip(), why);
            EXPECT_TRUE(row->auditionButton.isEnabled());
        }
}

TEST_F(StepsCommandsTest, FocusStepsTwiceRestoresTheBrowser)
{
    // The loop runs once with the browser shown and once hidden. The second click must return it
    // to its earlier state each time, not simply show it.
    for (const bool browserShown : { true, false })
    {
        workspace.browserVisible = browserShown;
        rack().focusStepsButton.triggerClick();
        settle();
        EXPECT_FALSE(workspace.browserVisible);
        EXPECT_TRUE(workspace.editorExpanded);
        EXPECT_EQ(workspace.editorMode, 5);
        EXPECT_EQ(rack().focusStepsButton.getButtonText(), "Split view");
        rack().focusStepsButton.triggerClick();
        settle();
        EXPECT_EQ(workspace.browserVisible, browserShown);
        EXPECT_FALSE(workspace.editorExpanded);
        EXPECT_EQ(rack().focusStepsButton.getButtonText(), "Focus Steps");
    }
}

TEST_F(StepsCommandsTest, CopyFromALockedPatternButPasteOnlyIntoAnEditableOne)
{
    // Four hits fall in bar 1 (ticks 0 to 1'440) and one at 3'840 in bar 2. Copying bar 1
    // therefore reports 4 notes.
    setNotes({ hit(0, 36, 90), hit(480, 38, 90), hit(960, 36, 90), hit(1'440, 42, 90), hit(3'840, 36, 90) });
    changeSong([](Song& song) { song.tracks[0].locked = true; });
    // Copying works on the locked track, but paste stays disabled and is refused without adding an
    // undo step.
    rack().operation(1);
    EXPECT_EQ(status(), "Copied bar 1 of Drums 1: 4 notes, 0 controllers. Choose a destination bar.");
    EXPECT_FALSE(rack().pasteBarButton.isEnabled());
    const auto before = undoSteps();
    rack().operation(2);
    EXPECT_EQ(status(),
              "Finish the current operation and unlock this pattern's track and clips before editing it.");
    EXPECT_EQ(undoSteps(), before);

    changeSong([](Song& song) { song.tracks[0].locked = false; });
    EXPECT_TRUE(rack().pasteBarButton.isEnabled());
    rack().showBar(2, true);
    // Pasting the 4 copied notes into bar 3 (index 2) adds to the 5 already present, giving 9
    // notes and one "Paste bar" undo entry.
    rack().operation(2);
    EXPECT_EQ(status(), "Pasted bar 1 of Drums 1 into bar 3. Undo restores the previous bar.");
    EXPECT_EQ(notes().size(), 9u);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Paste bar");
}

TEST_F(StepsCommandsTest, PasteNeedsACopyAndTheClipboardLastsAsLongAsTheProject)
{
    // With nothing copied, paste is refused with a status message.
    rack().operation(2);
    EXPECT_EQ(status(), "Copy a source bar before choosing Paste bar.");

    rack().operation(1);
    ASSERT_TRUE(rack().barClipboard.has_value());
    // Another pattern of the same project keeps the copy.
    changeSong(
        [](Song& song)
        {
            MidiPattern other;
            other.id = "pattern-other";
            other.name = "Fill";
            other.length = 3'840;
            song.patterns.push_back(other);
            MidiClip clip;
            clip.id = "clip-other";
            clip.patternId = other.id;
            // The new clip starts at 15'360, just past the 4-bar drum placement. Its 3'840 length
            // ends at the explicit song end of 19'200.
            clip.start = 15'360;
            clip.length = 3'840;
            song.tracks[0].midiClips.push_back(clip);
            song.explicitEndTick = 19'200;
            expandPatternPlacements(song);
        });
    // Selecting the new clip, refreshing and rebuilding moves the rack to the other pattern, so
    // the clipboard check runs from a different pattern of the same project.
    workspace.selectedClipId = "clip-other";
    workspace.refresh();
    rack().rebuild();
    ASSERT_EQ(pattern().id, "pattern-other");
    EXPECT_TRUE(rack().barClipboard.has_value());

    // Opening a project clears the clipboard, its source label and the paste button.
    open(tests::stepsDrumSong());
    EXPECT_FALSE(rack().barClipboard.has_value()) << "another project empties the clipboard";
    EXPECT_TRUE(rack().clipboardSource.isEmpty());
    EXPECT_FALSE(rack().pasteBarButton.isEnabled());
}

TEST_F(StepsCommandsTest, DuplicateAppendsAndFocusesTheNewBarAsOneUndoStep)
{
    setNotes({ hit(3'840, 36, 90) });
    // Bar 2 (index 1) is duplicated.
    rack().showBar(1, true);
    const auto before = undoSteps();
    // The copy is appended as bar 5 (index 4) and focused. The pattern grows by one 3'840-tick
    // bar, from 15'360 to 19'200, and so does the placement that showed the whole pattern.
    rack().operation(3);
    EXPECT_EQ(status(), "Duplicated bar 2 into new bar 5.");
    EXPECT_EQ(rack().focusedBar, 4);
    EXPECT_EQ(pattern().length, 19'200);
    EXPECT_EQ(drumClip().length, 19'200) << "the placement that showed all of it grows";
    EXPECT_EQ(undoSteps(), before + 1);
    // One undo restores both lengths, proving the duplicate and the placement change were a single
    // step.
    workspace.applyHistory(false);
    rack().rebuild();
    EXPECT_EQ(pattern().length, 15'360);
    EXPECT_EQ(drumClip().length, 15'360);
}

TEST_F(StepsCommandsTest, SwingDelaysTheOddSixteenthsAndClearEmptiesTheBar)
{
    // The hits are sixteenths 240 ticks apart.
    setNotes({ hit(0, 36, 90), hit(240, 36, 90), hit(480, 36, 90), hit(720, 36, 90) });
    // The slider is set without notification, so only operation 5 applies the swing.
    rack().swingSlider.setValue(50.0, juce::dontSendNotification);
    rack().operation(5);
    EXPECT_EQ(status(), "Swing 50% applied to eligible pattern notes.");
    std::vector<std::int64_t> starts;
    for (const auto& note : notes())
        starts.push_back(note.start);
    std::sort(starts.begin(), starts.end());
    // At 50% swing, the odd sixteenths at 240 and 720 move by 120, to 360 and 840. The starts are
    // sorted first because the note order after the edit is not checked.
    EXPECT_EQ(starts, (std::vector<std::int64_t> { 0, 360, 480, 840 }));

    rack().operation(4);
    EXPECT_EQ(status(), "Cleared bar 1. Undo restores it.");
    EXPECT_TRUE(notes().empty());
    const auto before = undoSteps();
    // Clearing an already empty bar changes nothing, so no undo step is added.
    rack().operation(4);
    EXPECT_EQ(status(), "The pattern is unchanged. No edit was added to Undo.");
    EXPECT_EQ(undoSteps(), before);
}

TEST_F(StepsCommandsTest, AStaleDisplayRefusesABarCommand)
{
    Song song = workspace.documentSession.song();
    // The pattern is edited through the document session behind the rack's back. The rack's
    // displayed revision is now out of date.
    replacePatternContent(song, pattern().id, pattern().revision, { hit(0, 36, 90) }, {}, -1);
    expandPatternPlacements(song);
    workspace.documentSession.commitEdit(std::move(song),
                                         workspace.documentSession.captureEditContext({}, false), "");
    // Copy detects the mismatch and leaves the clipboard empty. It rebuilds the view, so a retry
    // works on current content.
    rack().operation(1);
    EXPECT_EQ(status(), "The displayed pattern changed. Check the selected bar, then try the command again.");
    EXPECT_FALSE(rack().barClipboard.has_value());
    EXPECT_TRUE(rack().isViewCurrent()) << "the command rebuilt the view";
}

TEST_F(StepsCommandsTest, TheLengthMenuOffersSharedLengthsInBars)
{
    // The menu has a heading and seven length entries. The first and last checked entries have ids
    // equal to their bar count, 1 and 64.
    const auto entries = tests::menuEntries(rack().prepareLengthMenu().menu);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0].text, "Shared pattern length");
    EXPECT_EQ(entries[1].id, 1);
    EXPECT_EQ(entries[1].text, "1 bars");
    EXPECT_EQ(entries[7].id, 64);
    EXPECT_EQ(entries[7].text, "64 bars");
    for (const auto& entry : entries)
        EXPECT_FALSE(entry.ticked);

    changeSong([](Song& song) { song.tracks[0].locked = true; });
    // While the track is locked, the answer callback is empty, so the test converts it to false.
    EXPECT_FALSE(rack().prepareLengthMenu().answer) << "nothing opens while the pattern is locked";
}

TEST_F(StepsCommandsTest, LengthCountsBarsInThePatternsOwnMeterAndTheClipFollows)
{
    changeSong(
        [](Song& song)
        {
            for (auto& p : song.patterns)
                if (p.id == song.tracks[0].midiClips.front().patternId)
                {
                    // A 3/4 bar is 2'880 ticks, so 11'520 ticks is the same four bars the rack
                    // lists.
                    p.meters = { MeterPoint { 0, 3, 4, {} } };
                    p.length = 11'520;
                }
            song.tracks[0].midiClips.front().length = 11'520;
            expandPatternPlacements(song);
        });
    ASSERT_EQ(rack().bars.size(), 4u);
    // Sixty-four bars in the pattern's own 3/4 meter is 64 × 2'880 = 184'320 ticks, and the clip
    // grows to match.
    rack().prepareLengthMenu().answer(64);
    EXPECT_EQ(pattern().length, 184'320);
    EXPECT_EQ(drumClip().length, 184'320);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Change pattern length");

    const auto before = undoSteps();
    // Choosing the current length again adds no undo step.
    rack().prepareLengthMenu().answer(64);
    EXPECT_EQ(status(), "The pattern is unchanged. No edit was added to Undo.");
    EXPECT_EQ(undoSteps(), before);
}

TEST_F(StepsCommandsTest, ShorteningAsksAndProvesTheViewAgainWhenConfirmed)
{
    // The second hit at 11'520 lies in bar 4, so shortening to 2 bars would remove it and triggers
    // a confirmation.
    setNotes({ hit(0, 36, 90), hit(11'520, 36, 90) });
    auto answer = rack().prepareLengthMenu().answer;
    // No synthetic prompt answer is queued, so the confirmation is declined and the length stays
    // 15'360.
    answer(2); // cancelled: nothing queued
    settle();
    EXPECT_EQ(pattern().length, 15'360);

    workspace.syntheticPromptAnswers.push_back(1);
    rack().prepareLengthMenu().answer(2);
    // The confirmation is queued, but the bar changes before settle runs. The confirmed change is
    // checked again and refused.
    rack().showBar(1, true);
    settle();
    EXPECT_EQ(status(), "Steps changed. Reopen Length for the current pattern and visible range.");
    EXPECT_EQ(pattern().length, 15'360);

    rack().showBar(0, true);
    workspace.syntheticPromptAnswers.push_back(1);
    // With the view unchanged, the confirmation goes through: 2 bars is 7'680 ticks, the hit at
    // 11'520 is dropped, and the clip follows.
    rack().prepareLengthMenu().answer(2);
    settle();
    EXPECT_EQ(pattern().length, 7'680);
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(drumClip().length, 7'680);

    // A pick after the bar moved is refused before anything is asked.
    auto stale = rack().prepareLengthMenu().answer;
    rack().showBar(1, true);
    // The answer was captured before the bar moved, so it is refused with the same reopen message.
    stale(1);
    EXPECT_EQ(status(), "Steps changed. Reopen Length for the current pattern and visible range.");
    EXPECT_TRUE(workspace.syntheticPromptAnswers.empty());
}

TEST_F(StepsCommandsTest, ABlankRowNameRestoresTheInstrumentsName)
{
    const Song& song = workspace.documentSession.song();
    const std::string own = stepRowDisplayName(song, track(0), 38);
    const std::string trackId = track(0).id;
    const auto context = workspace.documentSession.captureEditContext({}, false);
    // Passing result 1 with a padded name stores the trimmed name "Clap".
    rack().rowNameEntered(context, trackId, 38, 1, "  Clap  ");
    EXPECT_EQ(stepRowDisplayName(workspace.documentSession.song(), track(0), 38), "Clap");

    // A result of 0 leaves the name unchanged, as the message labels it Cancel.
    rack().rowNameEntered(workspace.documentSession.captureEditContext({}, false), trackId, 38, 0, "Other");
    EXPECT_EQ(stepRowDisplayName(workspace.documentSession.song(), track(0), 38), "Clap") << "Cancel";
    // This edit context was captured before the rename above. Reusing it is treated as a stale
    // window and ignored.
    rack().rowNameEntered(context, trackId, 38, 1, "Other");
    EXPECT_EQ(stepRowDisplayName(workspace.documentSession.song(), track(0), 38), "Clap") << "a stale window";

    // A name of only spaces removes the custom name, so the row shows the name it had before any
    // rename.
    rack().rowNameEntered(workspace.documentSession.captureEditContext({}, false), trackId, 38, 1, "  ");
    EXPECT_EQ(stepRowDisplayName(workspace.documentSession.song(), track(0), 38), own);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
