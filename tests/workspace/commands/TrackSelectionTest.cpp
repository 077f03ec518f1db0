// Selecting a track, choosing a timeline tool, the automation toggle, the timeline's click edits,
// resetting and sizing the views, and the mixer changes made from the Workspace's own controls.

#include "workspace/commands/TimelineTools.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackRow.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/MixerValues.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using TrackSelectionTest = tests::WorkspaceTest;

// The starter song: tracks 0-5 are MIDI tracks with four-bar patterns, 6 and 7 audio tracks; it
// ends after 32 bars of 4/4.
constexpr int keysTrack = 2;
// The first audio track of the starter song.
constexpr int audioTrack = 6;
// One bar of 4/4, in ticks.
constexpr std::int64_t bar = 3'840;

juce::String statusOf(const Workspace& workspace)
{
    return workspace.statusLine.getText();
}

TEST_F(TrackSelectionTest, SelectingAnotherTrackClearsTheClipSelectionAndTheSameTrackKeepsIt)
{
    Workspace workspace(true);
    // Fills all three selection fields with the first MIDI clip of the given track.
    const auto selectAClipOf = [&](int track)
    {
        const Track& t = workspace.documentSession.song().tracks[static_cast<std::size_t>(track)];
        workspace.selectedClipId = t.midiClips.front().id;
        workspace.selectedClipIds = { t.midiClips.front().id };
        workspace.timelineClipSelection = { { t.id, t.midiClips.front().id } };
    };

    workspace.selectTrack(keysTrack);
    selectAClipOf(keysTrack);
    // Selecting the same track again leaves the clip selection untouched.
    workspace.selectTrack(keysTrack);
    EXPECT_EQ(workspace.selectedTrackIndex, keysTrack);
    EXPECT_FALSE(workspace.selectedClipId.empty()) << "the same track keeps its clip";
    EXPECT_EQ(workspace.timelineClipSelection.size(), 1u);

    workspace.selectTrack(keysTrack + 1);
    EXPECT_EQ(workspace.selectedTrackIndex, keysTrack + 1);
    EXPECT_TRUE(workspace.selectedClipId.empty());
    EXPECT_TRUE(workspace.selectedClipIds.empty());
    EXPECT_TRUE(workspace.timelineClipSelection.empty());
    // The track chooser's ids are one-based, so index 3 shows as id 4.
    EXPECT_EQ(workspace.trackChooser.getSelectedId(), keysTrack + 2) << "the views followed";

    // Refused: an index outside the song, and any index while editing is not allowed.
    for (const int index : { -1, 8, 1'000 })
        workspace.selectTrack(index);
    // No index is accepted while a job runs, so the selection stays on track 3 from before.
    workspace.jobRunning = true;
    workspace.selectTrack(0);
    workspace.jobRunning = false;
    EXPECT_EQ(workspace.selectedTrackIndex, keysTrack + 1);
}

TEST_F(TrackSelectionTest, OnlyAPlainTrackRowOfTheListSelectsItsTrack)
{
    Workspace workspace(true);
    workspace.selectTrack(0);
    // A row with a folder id and a row with a lane id both name track 4. Only the third row, which
    // has neither, is a plain track row.
    TimelineRowInfo folder;
    folder.trackIndex = 4;
    folder.folderId = "folder";
    TimelineRowInfo take;
    take.trackIndex = 4;
    take.laneId = "take";
    TimelineRowInfo plain;
    plain.trackIndex = 4;
    workspace.timeline->rowLayout.rows = { folder, take, plain };

    // Rows -1 and 3 lie outside the layout, and rows 0 and 1 are not plain, so none of them
    // changes the selection.
    for (const int row : { -1, 0, 1, 3 })
        workspace.selectedRowsChanged(row);
    EXPECT_EQ(workspace.selectedTrackIndex, 0);
    workspace.selectedRowsChanged(2);
    EXPECT_EQ(workspace.selectedTrackIndex, 4);
}

TEST_F(TrackSelectionTest, AudioToolsNeedAnAudioTrackAndAChosenToolShowsItsHelp)
{
    // Tools 3 and 8 are refused on the keys track, and tool 10 is refused with no track selected.
    // Each refusal leaves the tool at Select. Tools 0 and 11 are ignored without touching the
    // status line.
    const std::string refusal(audioTrackToolRefusal);
    struct Case
    {
        int track;
        int tool;
        int toolAfter; // starting from Select (1)
        std::string status;
    };
    const std::vector<Case> cases {
        { keysTrack, 3, 1, refusal },
        { keysTrack, 8, 1, refusal },
        { -1, 10, 1, refusal },
        { audioTrack, 3, 3, timelineToolStatusText(3) },
        { keysTrack, 4, 4, timelineToolStatusText(4) },
        { keysTrack, 6, 6, "Move \xe2\x80\x94 Drag clip bodies to move them. Ctrl-drag makes a copy." },
        { keysTrack, 0, 1, "untouched" },
        { keysTrack, 11, 1, "untouched" },
    };
    for (const auto& c : cases)
    {
        Workspace workspace(true);
        workspace.selectedTrackIndex = c.track;
        workspace.statusLine.setText("untouched", juce::dontSendNotification);
        // Each case starts from the Select tool with a known status text, so a refused choice can
        // be told apart from an ignored one.
        workspace.selectTimelineTool(1);
        workspace.statusLine.setText("untouched", juce::dontSendNotification);

        workspace.selectTimelineTool(c.tool);

        EXPECT_EQ(workspace.timelineTool, c.toolAfter) << "tool " << c.tool << " on track " << c.track;
        EXPECT_EQ(statusOf(workspace).toStdString(), c.status) << "tool " << c.tool;
        // The buttons for tools 1 to 6, in order. Only the button matching the resulting tool may
        // be toggled on.
        const std::vector<juce::Button*> buttons { &workspace.selectToolButton, &workspace.trimToolButton,
                                                   &workspace.fadeToolButton,   &workspace.splitToolButton,
                                                   &workspace.eraseToolButton,  &workspace.moveToolButton };
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(buttons[i]->getToggleState(), static_cast<int>(i) + 1 == c.toolAfter)
                << "button " << i + 1 << " after tool " << c.tool;
    }
}

TEST_F(TrackSelectionTest, TheAutomationToggleOfAnotherRowShowsItsTrackAndTheSelectedRowFlips)
{
    Workspace workspace(true);
    workspace.selectTrack(0);
    auto& timeline = *workspace.timeline;
    const juce::String shown =
        "Track automation visible. Click its heading for lane controls; drag points to "
        "edit. Press A to return to clips.";

    // Automation starts visible. Toggling another track's row selects that track and keeps
    // automation visible; toggling the selected track's row hides it.
    timeline.automationVisible = true;
    timeline.toggleAutomation(keysTrack);
    EXPECT_EQ(workspace.selectedTrackIndex, keysTrack);
    EXPECT_TRUE(timeline.automationVisible) << "another track's row always shows";
    EXPECT_EQ(statusOf(workspace), shown);

    timeline.toggleAutomation(keysTrack);
    EXPECT_FALSE(timeline.automationVisible) << "the selected track's row flips";
    EXPECT_EQ(statusOf(workspace), "Track automation hidden.");

    // Row -1 turns automation on without changing the selected track.
    timeline.toggleAutomation(-1);
    EXPECT_TRUE(timeline.automationVisible);
    EXPECT_EQ(workspace.selectedTrackIndex, keysTrack);
}

TEST_F(TrackSelectionTest, PaintingAPatternNearTheEndCutsItAtTheEndAndSelectsTheNewClip)
{
    Workspace workspace(true);
    workspace.selectTrack(keysTrack);
    // At 0.01 pixels per tick, x = tick / 100.
    workspace.timeline->pixelsPerTick = 0.01f; // one pixel is 100 ticks
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->length, 4 * bar);
    const std::int64_t end = arrangementEndTick(workspace.documentSession.song());
    // 32 bars is 32 * 3840 = 122880 ticks, so x = 1228.8 marks the end.
    ASSERT_EQ(end, 32 * bar);
    const auto clipCount = [&]
    { return workspace.documentSession.song().tracks[keysTrack].midiClips.size(); };
    const std::size_t before = clipCount();

    // At or after the end nothing is placed.
    workspace.paintPatternAt(keysTrack, static_cast<double>(end) / 100.0);
    // A click at the end itself places nothing.
    EXPECT_EQ(clipCount(), before);

    // Two bars before the end (the click lands a little off the grid and snaps onto it).
    workspace.paintPatternAt(keysTrack, static_cast<double>(end - 2 * bar) / 100.0 + 0.4);
    // x = 1152.4 is tick 115240, which snaps to 115200, two bars before the end. The four-bar
    // pattern is therefore cut to two bars.
    ASSERT_EQ(clipCount(), before + 1);
    const MidiClip& placed = workspace.documentSession.song().tracks[keysTrack].midiClips.back();
    EXPECT_EQ(placed.start, end - 2 * bar);
    EXPECT_EQ(placed.length, 2 * bar);
    EXPECT_EQ(placed.patternId, pattern->id);
    EXPECT_EQ(workspace.selectedClipId, placed.id);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);
}

TEST_F(TrackSelectionTest, ScissorsSplitAClipAndEraseRemovesIt)
{
    Workspace workspace(true);
    workspace.selectTrack(keysTrack);
    workspace.timeline->pixelsPerTick = 0.01f;
    const auto clips = [&] { return workspace.documentSession.song().tracks[keysTrack].midiClips; };
    const std::string trackId = workspace.documentSession.song().tracks[keysTrack].id;
    const MidiClip first = clips().front();
    const std::size_t before = clips().size();

    workspace.selectTimelineTool(4);
    // x = 76.8 is tick 7680. The clip is split there, and its left part keeps the id with a length
    // of two bars.
    workspace.splitOrEraseClipAt({ trackId, first.id }, 2.0 * bar / 100.0);
    ASSERT_EQ(clips().size(), before + 1);
    EXPECT_EQ(clips().front().id, first.id);
    EXPECT_EQ(clips().front().length, 2 * bar) << "the left part keeps the id";
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);

    workspace.selectTimelineTool(5);
    // Erasing at x 0 removes the left part. The right part keeps a new id, so the count returns to
    // where it started.
    workspace.splitOrEraseClipAt({ trackId, first.id }, 0.0);
    EXPECT_EQ(clips().size(), before);
    for (const auto& clip : clips())
        EXPECT_NE(clip.id, first.id);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 2u);

    // A split outside the clip is refused by the edit with its own text; nothing changes.
    workspace.selectTimelineTool(4);
    const auto revision = workspace.documentSession.revision();
    testing::internal::CaptureStderr();
    // Tick 115200 lies outside the first remaining clip. The edit writes its refusal to stderr,
    // and the revision does not change.
    workspace.splitOrEraseClipAt({ trackId, clips().front().id }, 30.0 * bar / 100.0);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(workspace.documentSession.revision(), revision);
}

TEST_F(TrackSelectionTest, ResettingTheViewStopsPatternPlaybackAndTheLoop)
{
    Workspace workspace(true);
    workspace.patternPlayback = true;
    workspace.loopEnabled = true;
    workspace.savedSongPosition = 12.5;
    workspace.loopToggle.setToggleState(true, juce::dontSendNotification);
    // A held note must be released by the reset.
    workspace.keyboardState.noteOn(1, 60, 1.0f);

    workspace.resetView();

    EXPECT_FALSE(workspace.patternPlayback);
    EXPECT_FALSE(workspace.loopEnabled);
    EXPECT_EQ(workspace.savedSongPosition, 0.0);
    EXPECT_FALSE(workspace.loopToggle.getToggleState());
    EXPECT_FALSE(workspace.keyboardState.isNoteOn(1, 60));
    EXPECT_EQ(workspace.timelineViewport.getViewPosition(), juce::Point<int>());
}

TEST_F(TrackSelectionTest, ANewKeyRowHeightKeepsTheSameKeysInView)
{
    Workspace workspace(true);
    workspace.selectTrack(keysTrack);
    // Tall enough that the rows are the setting's own height.
    workspace.pianoViewport.setSize(workspace.pianoViewport.getWidth(), 400);
    workspace.updateContentSizes();
    ASSERT_EQ(workspace.pianoRoll->getHeight(), 128 * 8);
    // Row 40 * 8 = 320 is at the top. With 12-pixel rows the view moves to 40 * 12 = 480, keeping
    // the same key at the top.
    workspace.pianoViewport.setViewPosition(0, 40 * 8); // key row 40 at the top
    ASSERT_EQ(workspace.pianoViewport.getViewPositionY(), 320);

    workspace.pianoRowHeight = 12;
    workspace.updateContentSizes();

    // The key rows grow to 128 * 12 pixels tall.
    EXPECT_EQ(workspace.pianoRoll->getHeight(), 128 * 12);
    EXPECT_EQ(workspace.pianoViewport.getViewPositionY(), 40 * 12);
    // Every row below the ruler band, or the whole view when that is taller.
    EXPECT_EQ(workspace.timeline->getHeight(),
              std::max(28 + workspace.timeline->rowCount() * 48,
                       workspace.timelineViewport.getMaximumVisibleHeight()));
}

TEST_F(TrackSelectionTest, MuteTwiceIsTwoUndoStepsBackToTheStart)
{
    Workspace workspace(true);
    // A TrackRow built against the workspace and bound to the keys track. Its buttons' click
    // handlers are called directly.
    Workspace::TrackRow row(workspace);
    row.sync(keysTrack);
    const auto muted = [&] { return workspace.documentSession.song().tracks[keysTrack].mute; };
    ASSERT_FALSE(muted());

    row.muteButton.onClick();
    EXPECT_TRUE(muted());
    row.muteButton.onClick();
    EXPECT_FALSE(muted());
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 2u);
    // Each applyHistory(false) call steps back one undo step: first to muted, then to the start.
    workspace.applyHistory(false);
    EXPECT_TRUE(muted());
    workspace.applyHistory(false);
    EXPECT_FALSE(muted());

    // Not while editing is refused.
    workspace.jobRunning = true;
    // Solo is refused while a job runs, so the flag stays off.
    row.soloButton.onClick();
    workspace.jobRunning = false;
    EXPECT_FALSE(workspace.documentSession.song().tracks[keysTrack].solo);
}

TEST_F(TrackSelectionTest, TheSelectedTrackSliderCommitsOnceAndDropsAStaleDragSilently)
{
    Workspace workspace(true);
    workspace.selectTrack(keysTrack);
    workspace.ensureAudioOutput();
    const std::string id = workspace.documentSession.song().tracks[keysTrack].id;
    const auto gain = [&] { return workspace.documentSession.song().tracks[keysTrack].gain; };
    // Fills the three gesture fields a level drag would set when it starts. Control 0 is the one
    // finishMix reads from levelSlider here.
    const auto beginLevelDrag = [&]
    {
        workspace.mixGestureContext = workspace.documentSession.captureEditContext({}, false);
        workspace.mixGestureChannel = mixerChannelState(workspace.documentSession.song(), id);
        workspace.mixGestureControl = 0;
    };

    beginLevelDrag();
    workspace.levelSlider.setValue(0.8, juce::dontSendNotification);
    // The slider's value is committed as one step and also reaches the engine. The gesture context
    // is cleared.
    workspace.finishMix();
    EXPECT_FLOAT_EQ(gain(), 0.8f);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);
    EXPECT_FALSE(workspace.mixGestureContext.has_value());
    EXPECT_FLOAT_EQ(workspace.engine.trackMixState(id).gain, 0.8f);

    // Another edit lands during the drag: nothing is committed, nothing is said, and the engine
    // plays the other edit's value.
    beginLevelDrag();
    // The engine is set to the drag's preview value, then changeMix commits 0.3 as its own step.
    // That commit makes the gesture's context stale.
    workspace.engine.setTrackMix(id, 1.5f, 0.0f, false, false);
    workspace.changeMix(id, MixParameter::gain, 0.3);
    workspace.levelSlider.setValue(1.5, juce::dontSendNotification);
    workspace.statusLine.setText("quiet", juce::dontSendNotification);
    testing::internal::CaptureStderr();
    // The stale gesture commits nothing and reports nothing. The engine and the slider are set
    // back to the document's 0.3.
    workspace.finishMix();
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(statusOf(workspace), "quiet");
    EXPECT_FLOAT_EQ(gain(), 0.3f);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 2u);
    EXPECT_FLOAT_EQ(workspace.engine.trackMixState(id).gain, 0.3f);
    EXPECT_FLOAT_EQ(static_cast<float>(workspace.levelSlider.getValue()), 0.3f)
        << "the slider shows the document";

    // With no gesture open, finishMix adds no step.
    workspace.finishMix(); // no drag: nothing
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 2u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
