// Markers, the loop range and the tempo commands of a headless Workspace, and the pure rules
// behind them.

#include "workspace/commands/MarkerLoopRules.h"
#include "workspace/commands/TempoEdits.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using MarkerLoopTempoCommandsTest = tests::WorkspaceTest;

// Returns the status line's text as a std::string, so tests can compare it with plain literals.
std::string status(const Workspace& workspace)
{
    return workspace.statusLine.getText().toStdString();
}

// Copies the current song, lets change edit the copy, and commits it through the document session.
// The edit context is captured just before the commit, so it is current, and the description is
// empty.
void commit(Workspace& workspace, const std::function<void(Song&)>& change)
{
    Song edited = workspace.documentSession.song();
    change(edited);
    workspace.documentSession.commitEdit(edited, workspace.documentSession.captureEditContext({}, false), "");
}

// Runs step and returns the message of any std::exception it throws, or "accepted" when it returns
// normally. Tests compare this text with a refusal message. Anything not derived from
// std::exception escapes.
std::string refusalOf(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "accepted";
}

// A default Song with only the bar count set. The expectations below take a bar as 3'840 ticks, so
// 4 bars end at 15'360.
Song barsSong(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

// Menu item ids of the marker menu and the tempo tools, as the menus number them.
constexpr int addMarker = 1;
constexpr int loopWholeArrangement = 3;
constexpr int clearCustomLoop = 6;
constexpr int toggleLoop = 7;
// The tempo tools menu numbers its items apart from the marker menu, so this shares the value 3
// with loopWholeArrangement.
constexpr int doubleTempo = 3;

TEST_F(MarkerLoopTempoCommandsTest, MarkersAreNumberedAfterTheCountAndRemovedByIdentity)
{
    Workspace workspace(true);
    commit(workspace,
           [](Song& song)
           {
               song.markers.clear();
               // Three markers already exist and one of them is named "Marker 4". The new marker's
               // name therefore comes from the count (3 + 1), even though that name is taken.
               for (int i = 0; i < 3; ++i)
                   song.markers.push_back({ "m" + std::to_string(i), "Marker 4", 0, 0 });
           });
    workspace.performMarkerMenuItem(addMarker, {});
    const auto& markers = workspace.documentSession.song().markers;
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[3].name, "Marker 4");
    // The new id is 32 lowercase hex digits.
    EXPECT_TRUE(std::regex_match(markers[3].id, std::regex("[0-9a-f]{32}"))) << markers[3].id;
    EXPECT_EQ(markers[3].color, 0xB73B52u);

    // The menu's copy names the marker; a second removal of it changes nothing.
    const auto shown = workspace.documentSession.song().markers;
    const auto steps = workspace.documentSession.undoStepCount();
    // The item id is built as 100 + 2 × index + 1, with index 3 in shown, which is the added
    // marker. The second call passes the same copy. The marker is already gone and removal goes by
    // identity, so nothing changes and only one undo step is added.
    workspace.performMarkerMenuItem(100 + 2 * 3 + 1, shown);
    EXPECT_EQ(workspace.documentSession.song().markers.size(), 3u);
    workspace.performMarkerMenuItem(100 + 2 * 3 + 1, shown);
    EXPECT_EQ(workspace.documentSession.song().markers.size(), 3u);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);

    // The arrangement end, 4 × 3'840 = 15'360, is refused as a marker position; one tick before it
    // is accepted.
    EXPECT_FALSE(newMarkerAt(barsSong(4), 4 * 3'840).has_value());
    EXPECT_TRUE(newMarkerAt(barsSong(4), 4 * 3'840 - 1).has_value());
}

TEST_F(MarkerLoopTempoCommandsTest, TheLoopRangeIsAnEditAndTheSwitchIsNot)
{
    Workspace workspace(true);
    // Read before any change, so the expected range is the arrangement as the new workspace opens
    // it.
    const auto end = arrangementEndTick(workspace.documentSession.song());
    workspace.performMarkerMenuItem(loopWholeArrangement, {});
    EXPECT_EQ(workspace.documentSession.song().loopRange, (TimelineLoopRange { 0, end }));
    EXPECT_TRUE(workspace.loopEnabled);
    EXPECT_TRUE(workspace.loopToggle.getToggleState());
    EXPECT_EQ(status(workspace), "Loop range set. Drag its ends to resize; Shift-drag to replace.");

    const auto steps = workspace.documentSession.undoStepCount();
    // Toggling flips loopEnabled and the button without committing an edit, so the undo count
    // stays the same.
    workspace.performMarkerMenuItem(toggleLoop, {});
    EXPECT_FALSE(workspace.loopEnabled);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
    // rfind with position 0 works as a prefix test; the end of the range in the text depends on
    // the arrangement.
    EXPECT_EQ(workspace.loopRuler->getTooltip().toStdString().rfind("Loop off. 1.1.0 to ", 0), 0u);

    workspace.performMarkerMenuItem(clearCustomLoop, {});
    EXPECT_FALSE(workspace.documentSession.song().loopRange.has_value());
    EXPECT_FALSE(workspace.loopEnabled);
    EXPECT_EQ(status(workspace), "Custom loop cleared. Loop is off.");

    // An empty range, where start equals end, is refused, and so is one that reaches past the
    // arrangement end.
    EXPECT_FALSE(workspace.setTimelineLoop(TimelineLoopRange { 10, 10 }, std::nullopt));
    EXPECT_FALSE(workspace.setTimelineLoop(TimelineLoopRange { 0, end + 1 }, std::nullopt));
    workspace.jobRunning = true; // a job or a recording holds the gate
    EXPECT_FALSE(workspace.setTimelineLoop(TimelineLoopRange { 0, 960 }, std::nullopt));
    workspace.jobRunning = false;

    // A context from before another edit is stale.
    const auto old = workspace.documentSession.captureEditContext({}, false);
    commit(workspace, [](Song& song) { song.title = "Moved on"; });
    // Keeps whatever the refused edit writes to stderr out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(workspace.setTimelineLoop(TimelineLoopRange { 0, 960 }, old));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(workspace), "The project changed during the loop edit. Draw the range again.");
    EXPECT_FALSE(workspace.documentSession.song().loopRange.has_value());
}

TEST_F(MarkerLoopTempoCommandsTest, LoopRangesComeFromClipsTextsAndTheArrangement)
{
    Song song = barsSong(32);
    song.tracks.clear();
    Track first;
    first.id = "one";
    MidiClip early;
    early.id = "early";
    early.start = 3'840;
    early.length = 2 * 3'840;
    first.midiClips = { early };
    Track second;
    second.id = "two";
    MidiClip late;
    late.id = "late";
    late.start = 5 * 3'840;
    late.length = 2 * 3'840;
    second.midiClips = { late };
    song.tracks = { first, second };

    // The range runs from the earliest selected start, 3'840, to the latest end, 5 × 3'840 + 2 ×
    // 3'840 = 26'880.
    EXPECT_EQ(selectedClipsLoopRange(song, { { "one", "early" }, { "two", "late" } }),
              (TimelineLoopRange { 3'840, 26'880 }));
    // Clip ids are looked up within the named track; "early" lives on track one, so this pair
    // finds nothing.
    EXPECT_EQ(selectedClipsLoopRange(song, { { "two", "early" } }), std::nullopt);
    EXPECT_EQ(clipLoopRange(song, song.tracks[1], "late"), (TimelineLoopRange { 19'200, 26'880 }));

    // Positions are bar.beat.tick counted from 1. "5.1.0" and a bare "5" both mean the start of
    // bar 5, 4 × 3'840 = 15'360.
    EXPECT_EQ(loopRangeFromTexts(song, "1.1.0", "5.1.0"), (TimelineLoopRange { 0, 15'360 }));
    EXPECT_EQ(loopRangeFromTexts(song, "1.1.0", "5"), (TimelineLoopRange { 0, 15'360 }));
    // The end of a 32-bar arrangement, 33.1.0 = 122'880, is allowed as a loop end.
    EXPECT_EQ(loopRangeFromTexts(song, "1", "33.1.0"), (TimelineLoopRange { 0, 122'880 }));
    const std::string order = "The loop end must follow its start and stay inside the arrangement.";
    EXPECT_EQ(refusalOf([&] { (void)loopRangeFromTexts(song, "5", "5"); }), order);
    EXPECT_EQ(refusalOf([&] { (void)loopRangeFromTexts(song, "5", "2"); }), order);
    // Bar 34 fails the position check before the order check, so the position message is returned.
    EXPECT_EQ(refusalOf([&] { (void)loopRangeFromTexts(song, "1", "34"); }),
              "Choose a recording position inside the arrangement, including its end.");

    EXPECT_EQ(loopTooltipText(song, false),
              "Loop off. 1.1.0 to 33.1.0. Ctrl+Shift+L edits exact boundaries. L toggles looping.");
    // 3'840 to 7'680 is one bar, shown as 2.1.0 to 3.1.0.
    song.loopRange = TimelineLoopRange { 3'840, 7'680 };
    EXPECT_EQ(loopTooltipText(song, true),
              "Loop on. 2.1.0 to 3.1.0. Ctrl+Shift+L edits exact boundaries. L toggles looping.");
}

TEST_F(MarkerLoopTempoCommandsTest, TempoToolsRunAsBackgroundEditsAndRefusalsKeepTheSong)
{
    Workspace workspace(true);
    commit(workspace,
           [](Song& song)
           {
               song.tempoMode = TempoMode::fixed;
               song.settings.tempo = 120.0;
           });
    // The tool runs as a background job, so the song is read only after waiting for it.
    workspace.performTempoTool(doubleTempo);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(workspace.documentSession.song().settings.tempo, 240.0);

    // Doubling 600 gives 1200, above 1000. The job reports the refusal and the committed 600
    // stays.
    commit(workspace, [](Song& song) { song.settings.tempo = 600.0; });
    testing::internal::CaptureStderr();
    workspace.performTempoTool(doubleTempo);
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(status(workspace), "Tempo must be between 4 and 1000 BPM.");
    EXPECT_EQ(workspace.documentSession.song().settings.tempo, 600.0);

    // The dialog's "Set tempo": the project tempo unchanged makes no job; 1001 is refused.
    workspace.applyTempoAtPlayhead(600.0, TempoCurve::step);
    EXPECT_FALSE(workspace.jobRunning.load());
    workspace.applyTempoAtPlayhead(1'001.0, TempoCurve::step);
    waitForWorkspaceJob(workspace);
    (void)testing::internal::GetCapturedStderr();
    // The dialog path uses its own wording for the same bounds.
    EXPECT_EQ(status(workspace), "Tempo must be 4 to 1000 BPM.");

    // The graph switch is no edit and works while a job holds the gate.
    const auto steps = workspace.documentSession.undoStepCount();
    // Item 1 toggles the graph even while jobRunning is set, and it adds no undo step.
    workspace.jobRunning = true;
    workspace.performTempoTool(1);
    workspace.jobRunning = false;
    EXPECT_TRUE(workspace.tempoGraphVisible);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
}

TEST(TempoEdits, EachToolChangesTheMapAsTheMenuSays)
{
    const auto point = [](std::int64_t tick, double bpm)
    {
        TempoPoint made;
        made.tick = tick;
        made.bpm = bpm;
        return made;
    };
    Song song = barsSong(8);
    song.tempoMode = TempoMode::tempoMap;
    // Halving turns the 6 BPM point into 3, below the lower bound of 4. The whole tool is refused
    // and the full Song compares equal to before.
    song.tempos = { point(0, 120.0), point(3'840, 6.0) };
    const Song before = song;
    EXPECT_EQ(refusalOf([&] { applyTempoTool(song, TempoTool::halfTempo, 0, 120.0); }),
              "Tempo must be between 4 and 1000 BPM.");
    EXPECT_TRUE(song == before);

    song.tempos = { point(0, 120.0), point(3'840, 90.0) };
    applyTempoTool(song, TempoTool::halfTempo, 0, 120.0);
    EXPECT_EQ(song.tempos[1].bpm, 45.0);
    // No point sits at tick 3'841, so nothing is removed; the point at exactly 3'840 is removed.
    applyTempoTool(song, TempoTool::removePointAtPlayhead, 3'841, 45.0);
    EXPECT_EQ(song.tempos.size(), 2u);
    applyTempoTool(song, TempoTool::removePointAtPlayhead, 3'840, 45.0);
    EXPECT_EQ(song.tempos.size(), 1u);

    Song fixed = barsSong(8);
    fixed.tempoMode = TempoMode::fixed;
    fixed.settings.tempo = 100.0;
    fixed.loopRange = TimelineLoopRange { 3'840, 7'680 };
    // A fixed-tempo song becomes a tempo map, and tick 5'000, inside the loop, keeps 100 BPM.
    applyTempoTool(fixed, TempoTool::constantInLoop, 0, 100.0);
    EXPECT_EQ(fixed.tempoMode, TempoMode::tempoMap);
    EXPECT_DOUBLE_EQ(fixed.bpmAtTick(5'000), 100.0);

    Song reset = barsSong(8);
    reset.tempoMode = TempoMode::fixed;
    reset.tempos = { point(0, 80.0), point(960, 90.0) };
    // Every point is replaced by one at the given 133 BPM, while the fixed mode is kept.
    applyTempoTool(reset, TempoTool::resetMapToPlayhead, 500, 133.0);
    ASSERT_EQ(reset.tempos.size(), 1u);
    EXPECT_EQ(reset.tempos[0].bpm, 133.0);
    EXPECT_EQ(reset.tempoMode, TempoMode::fixed);

    Song meters = barsSong(8);
    // Tick 8'000 lies in the third bar, so the meter lands on that bar's start, 2 × 3'840 = 7'680.
    applyMeterAt(meters, 8'000, 7, 8);
    ASSERT_FALSE(meters.meters.empty());
    EXPECT_EQ(meters.meters.back().tick, 7'680);
    EXPECT_EQ(meters.meters.back().numerator, 7);
    // A denominator of 0 and one of 3, which is not a power of two, are both refused with the same
    // message.
    for (const int denominator : { 0, 3 })
        EXPECT_EQ(refusalOf([&] { applyMeterAt(meters, 0, 4, denominator); }),
                  "Invalid meter: use 1–64 beats and a power-of-two denominator through 64.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
