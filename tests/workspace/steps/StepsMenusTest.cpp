// The Steps step menu, row tools, row mix and sample drops in a headless Workspace: the menus are
// inspected as built and answered with item ids, as a pick in the shown menu would.

#include "workspace/support/StepsFixture.h"

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/steps/StepsDropServices.h"

#include "document/patterns/StepRows.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Exercises the Steps rack's step menu, row tools, row mix and sample-file drops in a headless
// workspace, checking each menu as built and then the document, status and undo history after a
// pick. prepareStepMenu and prepareRowTools return a menu, read here through the test menu
// helpers, and an answer callback invoked with an item id in place of a user pick. An answer kept
// across a view change is refused. Drops go through fileDragEnter, filesDropped and dropRowAt,
// using points that rowPoint derives from a pitch. The file-based test needs the sox command-line
// tool and skips without it.
class StepsMenusTest : public tests::StepsFixture
{
protected:
    [[nodiscard]] std::vector<tests::MenuEntry> stepMenu(int pitch, int step)
    {
        // The step menu is built for the selected row and step, so they are set before preparing
        // it.
        rack().selectedRow = pitch;
        rack().selectedStep = step;
        return tests::menuEntries(rack().prepareStepMenu().menu);
    }

    [[nodiscard]] juce::Point<int> rowPoint(int pitch, int x)
    {
        const auto& rows = rack().rows;
        // A pitch missing from rows gives an index of rows.size(), a point below the last row.
        // Callers pass pitches that have rows.
        const int row = static_cast<int>(std::find(rows.begin(), rows.end(), pitch) - rows.begin());
        // The point is the middle of the row's band. For example, with row 2, first visible row 1
        // and rows of 29 pixels, it is 29 + 14 pixels below the grid top.
        return { x, rack().gridArea.getY() + (row - rack().firstVisibleRow) * rack().rowHeight +
                        rack().rowHeight / 2 };
    }
};

TEST_F(StepsMenusTest, TheStepMenuOfAnEmptyStepOffersOnlyWhatCanAct)
{
    const auto entries = stepMenu(36, 0);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].text, "Sound / bar 1");
    const auto* chance = tests::submenuNamed(entries, "Hit chance");
    ASSERT_NE(chance, nullptr);
    // On an empty step, the chance and velocity submenus, the ticked item 1'101 and Remove (id 7)
    // are disabled, while Copy bar (id 1) and item 6 stay enabled.
    EXPECT_FALSE(chance->enabled);
    const auto* full = tests::menuItem(entries, 1'101);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->ticked);
    EXPECT_FALSE(full->enabled);
    EXPECT_FALSE(tests::submenuNamed(entries, "Hit velocity")->enabled);
    EXPECT_FALSE(tests::menuItem(entries, 7)->enabled);
    EXPECT_EQ(tests::menuItem(entries, 7)->text, "Remove hits in this step");
    EXPECT_TRUE(tests::menuItem(entries, 1)->enabled);
    EXPECT_EQ(tests::menuItem(entries, 1)->text, "Copy bar    Ctrl+C");
    EXPECT_FALSE(tests::menuItem(entries, 2)->enabled) << "nothing copied yet";
    EXPECT_TRUE(tests::menuItem(entries, 6)->enabled);
    EXPECT_EQ(tests::menuItem(entries, 5)->text, "Open Piano roll    Ctrl+P");
}

TEST_F(StepsMenusTest, HitChanceKeepsTheNoteAndTellsWhenItIsSilent)
{
    setNotes({ hit(0, 36, 100) });
    auto entries = stepMenu(36, 0);
    EXPECT_TRUE(tests::menuItem(entries, 1'001)->enabled);
    EXPECT_TRUE(tests::menuItem(entries, 1'101)->ticked);
    // Item 1'001 sets a 0% chance. The note is kept, and the status explains how to make it
    // audible again.
    rack().prepareStepMenu().answer(1'001);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_FLOAT_EQ(notes()[0].probability, 0.0f);
    EXPECT_EQ(
        status(),
        "Steps: This hit is silent (0% chance). Right-click it, then choose Hit chance > 100% to enable it.");
    EXPECT_TRUE(tests::menuItem(stepMenu(36, 0), 1'001)->ticked);

    const auto before = undoSteps();
    // Setting the chance the hit already has adds no undo step. 75 is stored as 0.75 in one step.
    rack().setSelectedHitChance(0);
    EXPECT_EQ(undoSteps(), before) << "the same chance adds no undo step";
    rack().setSelectedHitChance(75);
    EXPECT_FLOAT_EQ(notes()[0].probability, 0.75f);
    EXPECT_EQ(undoSteps(), before + 1);
}

TEST_F(StepsMenusTest, HitVelocityAndRemoveActOnTheUnlockedNotesOfTheStep)
{
    // Three hits share step 0, the third of them locked, and one hit sits in step 1.
    setNotes({ hit(0, 36, 100), hit(0, 36, 90), hit(0, 36, 50, true), hit(240, 36, 100) });
    rack().selectedRow = 36;
    rack().selectedStep = 0;
    // Item 164 sets velocity 64 on the unlocked hits of step 0 only.
    rack().prepareStepMenu().answer(164);
    const auto after = notes();
    EXPECT_EQ(after[0].velocity, 64);
    EXPECT_EQ(after[1].velocity, 64);
    EXPECT_EQ(after[2].velocity, 50) << "locked";
    EXPECT_EQ(after[3].velocity, 100) << "another step";

    rack().selectedStep = 0;
    // The locked hit in step 0 blocks the whole removal, while step 1 has no locked hit and is
    // emptied.
    rack().prepareStepMenu().answer(7);
    EXPECT_EQ(notes().size(), 4u) << "a locked note in the step refuses the removal";
    EXPECT_EQ(status(), "Unlock all notes in this step before clearing it.");
    rack().selectedStep = 1;
    rack().prepareStepMenu().answer(7);
    EXPECT_EQ(notes().size(), 3u);
}

TEST_F(StepsMenusTest, APickAfterTheViewChangedAsksToReopen)
{
    setNotes({ hit(0, 36, 100) });
    rack().selectedRow = 36;
    rack().selectedStep = 0;
    // All three answers are captured before the bar changes. Each then refuses with its own reopen
    // message, and no edit or undo step is made.
    auto step = rack().prepareStepMenu().answer;
    auto chance = rack().prepareStepMenu().answer;
    auto tools = rack().prepareRowTools(36).answer;
    const auto before = undoSteps();
    rack().showBar(1, true);
    step(3);
    EXPECT_EQ(status(), "Steps changed. Reopen the step menu for the current hit and bar.");
    chance(1'051);
    EXPECT_EQ(status(), "Steps changed. Reopen Hit chance for the current pattern and visible range.");
    tools(2);
    EXPECT_EQ(status(), "Steps changed. Reopen the row tools for the current sound and bar.");
    EXPECT_EQ(undoSteps(), before);
    EXPECT_EQ(pattern().length, 15'360);
}

TEST_F(StepsMenusTest, RowToolsFillAndClearTheSoundInTheBar)
{
    // Filled hits take the workspace's new-note velocity.
    workspace.newNoteVelocity = 77;
    const auto entries = tests::menuEntries(rack().prepareRowTools(38).menu);
    EXPECT_EQ(entries[0].text, "Selected sound / source bar 1");
    EXPECT_EQ(tests::menuItem(entries, 2)->text, "Fill every 2 steps (1/8)");
    EXPECT_EQ(rack().selectedRow, 38) << "opening the tools selects the row";

    rack().prepareRowTools(38).answer(2);
    const auto filled = notes();
    // Filling every 2 steps in a 16-step bar gives 8 hits 480 ticks apart, each one 240-tick step
    // long.
    ASSERT_EQ(filled.size(), 8u);
    for (std::size_t i = 0; i < filled.size(); ++i)
    {
        EXPECT_EQ(filled[i].start, static_cast<std::int64_t>(i) * 480);
        EXPECT_EQ(filled[i].length, 240);
        EXPECT_EQ(filled[i].velocity, 77);
        EXPECT_EQ(filled[i].pitch, 38);
    }
    EXPECT_EQ(status(), "Filled this sound in source bar 1. Undo restores its previous hits.");
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Fill drum row");
    const auto before = undoSteps();
    // Repeating the same fill leaves the notes as they were, so no undo step is added.
    rack().prepareRowTools(38).answer(2);
    EXPECT_EQ(undoSteps(), before) << "the same fill again changes nothing";

    // Item 8 clears this pitch in the bar.
    rack().prepareRowTools(38).answer(8);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(status(), "Cleared this sound in source bar 1. Undo restores its previous hits.");
}

TEST_F(StepsMenusTest, MuteAndSoloAreUndoableRowSettingsOfTheInstrument)
{
    const auto before = undoSteps();
    // Action 0 toggles mute, so two calls mute and then unmute, each as its own undo step.
    rack().rowMix(36, 0);
    EXPECT_TRUE(stepRowSettings(workspace.documentSession.song(), track(0).id, 36).muted);
    EXPECT_FALSE(workspace.documentSession.song().isStepRowAudible(track(0), 36));
    rack().rowMix(36, 0);
    EXPECT_FALSE(stepRowSettings(workspace.documentSession.song(), track(0).id, 36).muted);
    EXPECT_EQ(undoSteps(), before + 2);

    // Action 1 solos pitch 38, which leaves 36 and 42 inaudible. The rebuild lets the header show
    // the solo toggle.
    rack().rowMix(38, 1);
    rack().rebuild();
    const Song& song = workspace.documentSession.song();
    EXPECT_TRUE(song.isStepRowAudible(track(0), 38));
    EXPECT_FALSE(song.isStepRowAudible(track(0), 36));
    EXPECT_FALSE(song.isStepRowAudible(track(0), 42));
    const auto header = std::find_if(rack().rowControls.begin(), rack().rowControls.end(),
                                     [](const auto& row) { return row->isVisible() && row->pitch == 38; });
    ASSERT_NE(header, rack().rowControls.end());
    EXPECT_TRUE((*header)->soloButton.getToggleState());
}

TEST_F(StepsMenusTest, ADragOverASampleKitLightsOneRowAndExplainsTheDrop)
{
    open(tests::stepsSampleKitSong());
    ASSERT_EQ(rack().rows, (std::vector<int> { 36, 38, 42 }));
    const juce::StringArray one { "/tmp/snare.wav" };
    const auto at = rowPoint(38, rack().gridArea.getX() + 20);

    // At x 3 the point is left of the row header, at x 4 it is on the header, and one pixel above
    // the grid hits no row.
    EXPECT_EQ(rack().dropRowAt(3, at.y), -1);
    EXPECT_EQ(rack().dropRowAt(4, at.y), 38) << "the row header counts as the row";
    EXPECT_EQ(rack().dropRowAt(at.x, rack().gridArea.getY() - 1), -1);

    // A single file over a sample-kit row marks that row as the target and names the pad in the
    // status.
    rack().fileDragEnter(one, at.x, at.y);
    EXPECT_EQ(rack().dropTargetRow, 38);
    EXPECT_EQ(status(),
              "Drop one audio file to replace Snare. Other pads stay unchanged; Undo restores this sound.");
    rack().fileDragExit(one);
    EXPECT_EQ(rack().dropTargetRow, -1);

    // Two files mark no row.
    rack().fileDragEnter({ "/tmp/a.wav", "/tmp/b.wav" }, at.x, at.y);
    EXPECT_EQ(rack().dropTargetRow, -1) << "two files light no row";
    rack().fileDragExit({});

    EXPECT_FALSE(rack().isInterestedInFileDrag({ "/tmp/notes.txt" }));
    // The drag is accepted when any file has an audio extension, including the upper-case FLAC.
    EXPECT_TRUE(rack().isInterestedInFileDrag({ "/tmp/notes.txt", "/tmp/loop.FLAC" }));

    open(tests::stepsDrumSong());
    // The same point over the synth kit marks no row and explains that only unlocked sample kits
    // accept drops.
    rack().fileDragEnter(one, at.x, at.y);
    EXPECT_EQ(rack().dropTargetRow, -1) << "a synth kit takes no samples";
    EXPECT_EQ(status(),
              "Select an unlocked sample drum kit to drop samples. Synth kits and shared parts keep their "
              "current instrument.");
}

TEST_F(StepsMenusTest, ADropIsRefusedWhenTheKitMovedAnEditRunsOrTheClipIsTransposed)
{
    open(tests::stepsSampleKitSong());
    // The short panel shows two rows, so the row scroll below can move the rows under the pointer.
    rack().setSize(1'000, 250); // two rows visible, so the rows can scroll
    const juce::StringArray one { "/tmp/snare.wav" };
    auto at = rowPoint(38, rack().gridArea.getX() + 20);

    rack().fileDragEnter(one, at.x, at.y);
    // Scrolling after the drag entered moves a different row under the pointer, so the drop is
    // refused.
    rack().scrollBarMoved(&rack().rowScrollBar, 1.0);
    ASSERT_EQ(rack().firstVisibleRow, 1);
    rack().filesDropped(one, at.x, at.y);
    EXPECT_EQ(status(), "The displayed drum kit changed. Check its rows and drop the file again.");

    // The point is recomputed after each scroll so it lies on the snare row again.
    at = rowPoint(38, rack().gridArea.getX() + 20);
    rack().fileDragEnter(one, at.x, at.y);
    // An open step gesture blocks the drop. cancelDraft ends it before the next case.
    rack().beginStepGesture(38, 0, false);
    ASSERT_TRUE(rack().gestureContext.has_value());
    rack().filesDropped(one, at.x, at.y);
    EXPECT_EQ(status(), "Finish the current Steps edit before dropping a sample.");
    rack().cancelDraft();

    // With the clip transposed, no row is marked and the drop is refused.
    changeSong([](Song& song) { song.tracks[0].midiClips.front().transpose = 2; });
    at = rowPoint(38, rack().gridArea.getX() + 20);
    rack().fileDragEnter(one, at.x, at.y);
    EXPECT_EQ(rack().dropTargetRow, -1);
    rack().filesDropped(one, at.x, at.y);
    EXPECT_EQ(status(),
              "This clip is transposed; Steps shows source pitches. Select an untransposed clip or use Sound "
              "to choose the exact drum pad before loading the sample.");
}

TEST_F(StepsMenusTest, AWaveFileMadeBySoxReplacesThePadItWasDroppedOn)
{
    tests::TemporaryDirectory scratch;
    const auto wav = scratch.path() / "snare.wav";
    // sox writes a 0.1-second 440 Hz mono 16-bit WAV. A non-zero exit skips the test.
    const std::string command =
        "sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth 0.1 sine 440 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "sox is not available";
    open(tests::stepsSampleKitSong());
    const juce::StringArray one { juce::String(wav.string()) };
    // x 20 lies on the row header, which counts as the row.
    const auto at = rowPoint(38, 20);
    rack().fileDragEnter(one, at.x, at.y);
    const auto before = undoSteps();
    rack().filesDropped(one, at.x, at.y);
    // Loading runs as a workspace job, so the pads are read only after the workspace is idle.
    waitForWorkspaceIdle(workspace);
    const auto& pads = track(0).sampler->pads;
    // Pitch 38 is the second row, so only pad 1 gets a source, in one undo step.
    EXPECT_EQ(pads[0].zone.source, nullptr);
    EXPECT_NE(pads[1].zone.source, nullptr) << "the snare pad took the sample";
    EXPECT_EQ(pads[2].zone.source, nullptr);
    EXPECT_EQ(undoSteps(), before + 1);
}

TEST_F(StepsMenusTest, TheDropCheckServicesFindAPadsRowAndBoundTheWait)
{
    Song song = tests::stepsSampleKitSong();
    auto& pads = song.tracks.front().sampler->pads;
    // The kit's three pads plus notes 43 to 55 make sixteen.
    for (int note = 43; note < 56; ++note) // sixteen pads, the most a rack holds
    {
        SamplerPad pad;
        pad.note = note;
        pads.push_back(pad);
    }
    loadStepsDropFixture(workspace, rack(), song);
    EXPECT_EQ(rack().getWidth(), 600);
    EXPECT_EQ(rack().barsPerView, 1);
    ASSERT_EQ(rack().rows.back(), 55);
    for (const bool header : { true, false })
    {
        // Asking for the last pad's point scrolls its row into view. The header point uses x 20
        // and the grid point 20 pixels into the grid.
        const auto point = stepsDropPoint(rack(), 55, header);
        EXPECT_EQ(point.x, header ? 20 : rack().gridArea.getX() + 20);
        EXPECT_EQ(rack().dropRowAt(point.x, point.y), 55);
        EXPECT_GT(rack().firstVisibleRow, 0) << "the last pad's row was scrolled into view";
    }
    try
    {
        (void)stepsDropPoint(rack(), 60, false);
        ADD_FAILURE() << "pad 60 has no row";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "The sample drop pad has no Steps row.");
    }

    std::uint32_t now = 0;
    workspace.jobRunning = true;
    try
    {
        // Each read of the supplied clock advances by 5'001, so while jobRunning stays true the
        // wait passes its ten-second limit after a few reads and throws.
        waitForStepsDrop(workspace, [&now] { return now += 5'001; });
        ADD_FAILURE() << "a job that never ends times out";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "The dropped sample did not finish loading within ten seconds.");
    }
    workspace.jobRunning = false;
    // With no job running, the wait returns without throwing.
    waitForStepsDrop(workspace);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
