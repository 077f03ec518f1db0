// The tempo lane and the arrangement overview: their pure rules without a window, and their mouse
// gestures on a headless Workspace (synthesised events, the background edits waited for).

#include "workspace/timeline/TempoGraph.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/TempoGraphRules.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a point at a tick with a tempo and a curve that defaults to a step, so each case below
// can list its points on one line.
TempoPoint tempoPoint(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::step)
{
    TempoPoint point;
    point.tick = tick;
    point.bpm = bpm;
    point.curve = curve;
    return point;
}

TEST(TempoGraphRulesTest, TheLaneSpansEightyToOneSixtyWidenedAroundItsPoints)
{
    struct Case
    {
        std::vector<double> bpms;
        TempoRange range;
    };
    // Each case pairs the tempos present with the range the lane should show. The cases show
    // 80–160 BPM, widened to 15 BPM beyond the lowest and highest points and held within 4–1,000
    // BPM. For example, 200 gives a top of 215. 10 would give −5 and stops at 4. 995 would give
    // 1,010 and stops at 1,000.
    const Case cases[] = {
        { {}, { 80.0, 160.0 } },
        { { 200.0 }, { 80.0, 215.0 } },
        { { 30.0 }, { 15.0, 160.0 } },
        { { 10.0 }, { 4.0, 160.0 } },
        { { 995.0 }, { 80.0, 1'000.0 } },
        { { 100.0, 150.0 }, { 80.0, 165.0 } },
        { { 70.0, 120.0 }, { 55.0, 160.0 } },
    };
    for (const Case& c : cases)
    {
        std::vector<TempoPoint> points;
        for (double bpm : c.bpms)
            points.push_back(tempoPoint(static_cast<std::int64_t>(points.size()) * 960, bpm));
        // Streams the point count so a failing case can be told apart from the others.
        EXPECT_EQ(visibleTempoRange(points), c.range) << c.bpms.size();
    }

    const TempoRange range { 80.0, 215.0 };
    // The top of the range maps to the lane's top edge (y 0), and its bottom maps to the lane's
    // height, 42.
    EXPECT_DOUBLE_EQ(tempoLaneY(215.0, 42.0, range), 0.0);
    EXPECT_DOUBLE_EQ(tempoLaneY(80.0, 42.0, range), 42.0);
    // Half the height lies halfway between the range's ends: (80 + 215) / 2 = 147.5.
    EXPECT_DOUBLE_EQ(tempoAtLaneY(21.0, 42.0, range), 147.5);
    // A y outside the lane yields the overall limits of 1,000 and 4 BPM, not the ends of the shown
    // range, 215 and 80.
    EXPECT_DOUBLE_EQ(tempoAtLaneY(-5'000.0, 42.0, range), 1'000.0) << "far above the lane";
    EXPECT_DOUBLE_EQ(tempoAtLaneY(5'000.0, 42.0, range), 4.0) << "far below it";
}

TEST(TempoGraphRulesTest, ThePointerTickSnapsAndStaysInsideTheArrangement)
{
    struct Case
    {
        double x;
        double scroll;
        std::int64_t grid;
        std::int64_t tick;
    };
    // 0.05 px per tick, a 122,880-tick song.
    const Case cases[] = {
        { 100.0, 0.0, 240, 1'920 },
        { 100.0, 500.0, 240, 12'000 },
        { 6.0, 0.0, 240, 240 }, // 120: half rounds up
        { 5.9, 0.0, 240, 0 },
        { -30.0, 0.0, 240, 0 },
        { 0.02, 0.0, 1, 0 }, // 0.4 ticks: below 1
        { 0.05, 0.0, 1, 1 },
        { 0.05, 0.0, 0, 1 },
        { 7'000.0, 0.0, 240, 122'880 },
        { 6'000.0, 200.0, 3'840, 122'880 },
    };
    // The tick is (x + scroll) / 0.05, rounded to the nearest grid multiple with halves going up,
    // then held within 0…122,880. For example, 100 px is 2,000 ticks, whose nearest multiple of
    // 240 is 1,920. 600 px is exactly 12,000. −30 px stops at 0. A grid of 0 behaves like 1. 6,200
    // px is 124,000 ticks and stops at the end.
    for (const Case& c : cases)
        EXPECT_EQ(tempoLaneTickAt(c.x, c.scroll, 0.05, c.grid, 122'880), c.tick) << c.x << " + " << c.scroll;
    EXPECT_EQ(tempoLaneTickAt(100.0, 0.0, 0.0, 240, 122'880), 122'880)
        << "no scale: the pointer is past everything";

    // The first point in list order within 8 px, whatever lies nearer after it.
    const std::vector<TempoPoint> points { tempoPoint(0, 120.0), tempoPoint(2'000, 130.0),
                                           tempoPoint(2'100, 90.0) };
    // At 0.05 px per tick the points sit at 0, 100 and 105 px. x 104 is 4 px from the second point
    // and 1 px from the third, and the second wins by coming first.
    EXPECT_EQ(tempoPointNear(points, 104.0, 0.0, 0.05), 1) << "100 px and 105 px: the earlier one";
    EXPECT_EQ(tempoPointNear(points, 3.0, 0.0, 0.05), 0);
    // Lying exactly 8 px from the point at 0 px is already outside the pick radius, so the limit
    // is strict.
    EXPECT_EQ(tempoPointNear(points, 8.0, 0.0, 0.05), -1) << "8 px is too far";
    // The scroll adds to x: 112 px is 7 px from the third point (105 px) and 12 px from the
    // second.
    EXPECT_EQ(tempoPointNear(points, 12.0, 100.0, 0.05), 2) << "scrolled by 100 px";
}

TEST(TempoGraphRulesTest, TheOverviewMapsItsWidthOntoTheArrangement)
{
    // x is scaled over the overview's width onto the arrangement. 100 / 400 × 122,880 = 30,720. 1
    // px gives 307.2, truncated to 307. A negative x stops at 0.
    EXPECT_EQ(overviewTickAt(100.0, 400.0, 122'880), 30'720);
    EXPECT_EQ(overviewTickAt(400.0, 400.0, 122'880), 122'880);
    EXPECT_EQ(overviewTickAt(1.0, 400.0, 122'880), 307) << "truncated";
    EXPECT_EQ(overviewTickAt(-3.0, 400.0, 122'880), 0);
    // The scroll puts the tick in the middle of an 800 px view: 122,880 × 0.05 = 6,144 px, less
    // half the width (400), is 5,744.
    EXPECT_EQ(centredScrollX(122'880, 0.05, 800), 5'744);
    // 4,000 ticks are 200 px, and 200 − 400 would be negative, so the scroll stays at 0.
    EXPECT_EQ(centredScrollX(4'000, 0.05, 800), 0) << "never left of the start";
}

TEST(TempoGraphRulesTest, PointEditsReplaceWhatIsAtTheirTicks)
{
    Song song;
    song.arrangementBars = 32;
    song.tempoMode = TempoMode::tempoMap;
    song.tempos = { tempoPoint(0, 120.0), tempoPoint(3'840, 140.0, TempoCurve::linear),
                    tempoPoint(7'680, 90.0) };

    // The linear point is moved onto 7,680, where the 90 BPM step point already sits, so only [0,
    // 7,680] remain and index 1 now holds the moved point.
    moveTempoPoint(song, song.tempos[1], 7'680, 150.0);
    ASSERT_EQ(song.tempos.size(), 2u) << "one point per tick, the moved one winning";
    EXPECT_EQ(song.tempos[1].tick, 7'680);
    EXPECT_DOUBLE_EQ(song.tempos[1].bpm, 150.0);
    EXPECT_EQ(song.tempos[1].curve, TempoCurve::linear) << "the moved point keeps its curve";

    // The new point at 1,920 falls between 0 and 7,680, so it is inserted in tick order at index
    // 1.
    addTempoPoint(song, 1'920, 100.0, TempoCurve::smooth);
    ASSERT_EQ(song.tempos.size(), 3u);
    EXPECT_EQ(song.tempos[1].curve, TempoCurve::smooth);

    // Removing by tick takes away the point just added, which leaves two points again.
    removeTempoPointsAt(song, 1'920);
    EXPECT_EQ(song.tempos.size(), 2u);
    // Two points at one tick (a damaged list) go together.
    song.tempos.push_back(tempoPoint(7'680, 60.0));
    removeTempoPointsAt(song, 7'680);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].tick, 0);

    // A copy taken before the two refused edits, compared with the song after them.
    const Song before = song;
    // 1,200 BPM lies above the 1,000 BPM ceiling that the lane tests show, and the next edit aims
    // one tick past the arrangement end. Both throw std::invalid_argument.
    EXPECT_THROW(addTempoPoint(song, 1'920, 1'200.0, TempoCurve::step), std::invalid_argument);
    EXPECT_THROW(moveTempoPoint(song, song.tempos[1], arrangementEndTick(song) + 1, 120.0),
                 std::invalid_argument);
    EXPECT_EQ(song, before) << "a refused edit leaves the song as it was";
}

// The tempo lane 800 x 42 at 0.05 px per tick, unscrolled, over the starter song (32 bars) with
// three tempo points.
class TempoGraphTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // The workspace is waited idle before the lane's bounds and scale are set. The tempo edit
        // is then waited for too, so it has landed before the points are checked.
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceIdle(*workspace);
        graph().setBounds(0, 0, 800, 42);
        workspace->timeline->pixelsPerTick = scale;
        workspace->edit(
            [](Song& s)
            {
                s.tempoMode = TempoMode::tempoMap;
                s.tempos = { tempoPoint(0, 120.0), tempoPoint(3'840, 140.0, TempoCurve::linear),
                             tempoPoint(7'680, 100.0) };
            });
        waitForWorkspaceIdle(*workspace);
        ASSERT_EQ(song().tempos.size(), 3u);
        // Recording the undo count after the fixture's own edit makes newSteps count only what a
        // test adds.
        steps = workspace->documentSession.undoStepCount();
    }

    Workspace::TempoGraph& graph() { return *workspace->tempoGraph; }
    [[nodiscard]] const Song& song() const { return workspace->documentSession.song(); }
    [[nodiscard]] std::size_t newSteps() const { return workspace->documentSession.undoStepCount() - steps; }
    // Converts a tick to a lane x at the fixed scale, unscrolled: 3,840 ticks is 192 px.
    [[nodiscard]] static float xOf(double tick) { return static_cast<float>(tick * scale); }
    // The y of a tempo in the lane's range right now.
    [[nodiscard]] float yOf(double bpm)
    {
        // Uses the graph's range at the moment of the call. For the stored 120, 140 and 100 BPM
        // that range is 80–160, so 150 BPM lies at (160 − 150) / 80 × 42 = 5.25 px.
        return static_cast<float>(tempoLaneY(bpm, 42.0, graph().visibleTempoRange()));
    }

    // Builds the event JUCE would deliver: the main mouse source, full pressure, and the target as
    // both event component and originator. Its mouse-down position and time equal the event's own,
    // it carries the given click count, and it is never flagged as dragged.
    juce::MouseEvent event(juce::Component& target, float x, float y, juce::ModifierKeys mods, int clicks = 1)
    {
        const juce::Point<float> at { x, y };
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 1.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &target,
                 &target,
                 now,
                 at,
                 now,
                 clicks,
                 false };
    }
    // Presses go straight to the graph's handler with the given buttons; drags and releases always
    // carry the left button.
    void press(float x, float y, juce::ModifierKeys mods = left)
    {
        graph().mouseDown(event(graph(), x, y, mods));
    }
    void drag(float x, float y) { graph().mouseDrag(event(graph(), x, y, left)); }
    void release(float x, float y) { graph().mouseUp(event(graph(), x, y, left)); }
    // Blocks until the workspace's background job has finished, so a committed edit is in the song
    // before the checks run.
    void settle() { waitForWorkspaceJob(*workspace); }

    static constexpr double scale = 0.05;
    static inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    static inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };

    std::unique_ptr<Workspace> workspace;
    std::size_t steps = 0;
};

TEST_F(TempoGraphTest, ADragMovesOnlyThePreviewAndTheReleaseCommitsOnce)
{
    const auto stored = song().tempos;
    // 3 px right of the point at 192 px is inside the 8 px pick radius, so this press grabs it.
    press(xOf(3'840) + 3.0f, 30.0f);
    ASSERT_TRUE(graph().dragging);
    // Thirty steps of 4 px end 120 px to the right, at 312 px, which is 6,240 ticks, itself a
    // multiple of 240.
    for (int i = 1; i <= 30; ++i)
        drag(xOf(3'840) + static_cast<float>(i) * 4.0f, 30.0f - static_cast<float>(i) * 0.5f);
    EXPECT_EQ(song().tempos, stored);
    EXPECT_FALSE(workspace->jobRunning.load()) << "nothing runs while the mouse moves";
    EXPECT_EQ(graph().dragTick, 6'240);

    // The final position is dragged to before the release, so the release commits exactly this
    // preview.
    drag(xOf(11'520), yOf(150.0));
    release(xOf(11'520), yOf(150.0));
    settle();
    EXPECT_EQ(newSteps(), 1u);
    ASSERT_EQ(song().tempos.size(), 3u);
    // 11,520 lies past the point at 7,680, so the moved point sorts to the end and the former
    // third point becomes index 1.
    EXPECT_EQ(song().tempos[2].tick, 11'520);
    EXPECT_NEAR(song().tempos[2].bpm, 150.0, 1e-9);
    EXPECT_EQ(song().tempos[2].curve, TempoCurve::linear) << "the grabbed point's curve";
    EXPECT_EQ(song().tempos[1].tick, 7'680);
}

TEST_F(TempoGraphTest, AStillClickCommitsNothingAndKeepsTheRamps)
{
    const auto stored = song().tempos;
    // A press right on the point and a release in place move nothing, so no job starts and the
    // stored linear ramp stays as it was.
    press(xOf(3'840), 20.0f);
    release(xOf(3'840), 20.0f);
    EXPECT_FALSE(workspace->jobRunning.load());
    settle();
    EXPECT_EQ(song().tempos, stored);
    EXPECT_EQ(newSteps(), 0u);

    // A press beside every point grabs nothing.
    press(xOf(20'000), 20.0f);
    EXPECT_FALSE(graph().dragging);
    release(xOf(20'000), 20.0f);
    EXPECT_FALSE(workspace->jobRunning.load());
}

TEST_F(TempoGraphTest, ADraggedPointStopsAtTheTempoLimitsAndTheArrangementEnd)
{
    struct Case
    {
        float x;
        float y;
        std::int64_t tick;
        double bpm;
    };
    // Cases with bpm 0 keep whatever tempo the preview held, and only their tick is checked. Far
    // up and far down hit 1,000 and 4 BPM. 9,000 px is 180,000 ticks, held at the 122,880 end.
    // −200 px is held at tick 0.
    const Case cases[] = {
        { xOf(3'840), -10'000.0f, 3'840, 1'000.0 },
        { xOf(3'840), 10'000.0f, 3'840, 4.0 },
        { 9'000.0f, 20.0f, 122'880, 0.0 },
        { -200.0f, 20.0f, 0, 0.0 },
    };
    for (const Case& c : cases)
    {
        workspace->edit(
            [](Song& s) {
                // Each case starts again from two points, the linear one at 3,840 being the one
                // that gets grabbed.
                s.tempos = { tempoPoint(0, 120.0), tempoPoint(3'840, 140.0, TempoCurve::linear) };
            });
        steps = workspace->documentSession.undoStepCount();
        press(xOf(3'840), 20.0f);
        drag(c.x, c.y);
        // The preview tempo is read before the release, for the cases whose tempo depends on y.
        const double bpm = graph().dragBpm;
        release(c.x, c.y);
        settle();
        EXPECT_EQ(newSteps(), 1u) << c.x << "," << c.y;
        const auto& tempos = song().tempos;
        // The moved point is found by its tick and its linear curve; at tick 0 it has replaced the
        // step point that was there.
        const auto moved = std::find_if(tempos.begin(), tempos.end(),
                                        [&](const TempoPoint& p)
                                        { return p.tick == c.tick && p.curve == TempoCurve::linear; });
        ASSERT_NE(moved, tempos.end()) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(moved->bpm, c.bpm > 0.0 ? c.bpm : bpm);
    }
}

TEST_F(TempoGraphTest, ADragWhoseViewOrDocumentChangedEndsWithoutAnEdit)
{
    struct Case
    {
        const char* name;
        std::function<void(Workspace&)> change;
    };
    // Each case changes one thing between the drag and the release: the zoom, the bars shown, the
    // tool or the document.
    const Case cases[] = {
        { "zoom", [](Workspace& w) { w.timeline->pixelsPerTick = 0.1f; } },
        { "bars shown", [](Workspace& w) { w.barsVisible += 8; } },
        { "tool", [](Workspace& w) { w.timelineTool = 6; } },
        { "document", [](Workspace& w) { w.edit([](Song& s) { s.title = "Changed"; }); } },
    };
    for (const Case& c : cases)
    {
        // Restores the scale that the zoom case changed, so every case grabs the point at the same
        // x.
        workspace->timeline->pixelsPerTick = static_cast<float>(scale);
        const auto stored = song().tempos;
        press(xOf(3'840), 20.0f);
        drag(xOf(5'000), 10.0f);
        c.change(*workspace);
        // The count is re-read after the change because the document case adds an undo step of its
        // own.
        steps = workspace->documentSession.undoStepCount();
        release(xOf(5'000), 10.0f);
        EXPECT_FALSE(workspace->jobRunning.load()) << c.name;
        settle();
        EXPECT_EQ(song().tempos, stored) << c.name;
        EXPECT_EQ(newSteps(), 0u) << c.name;
        EXPECT_FALSE(graph().dragging) << c.name;
    }
}

TEST_F(TempoGraphTest, ARightClickRemovesEveryPointAtItsTick)
{
    // The press is 2 px left of the point and at y 5. Picking goes by x alone (tempoPointNear
    // takes no y), and the right button removes the point instead of grabbing it.
    press(xOf(3'840) - 2.0f, 5.0f, right);
    EXPECT_FALSE(graph().dragging);
    settle();
    EXPECT_EQ(newSteps(), 1u);
    ASSERT_EQ(song().tempos.size(), 2u);
    EXPECT_EQ(song().tempos[0].tick, 0);
    EXPECT_EQ(song().tempos[1].tick, 7'680);
}

TEST_F(TempoGraphTest, ADoubleClickAddsAPointWithTheToolbarsCurve)
{
    // Chooser id 3 selects the smooth curve, as the last check confirms.
    workspace->tempoCurveChooser.setSelectedId(3, juce::dontSendNotification);
    const float y = yOf(110.0);
    // 965 px is tick 19,300, which snaps to 19,200; lying past 7,680, it becomes the fourth point.
    graph().mouseDoubleClick(event(graph(), xOf(19'300), y, left, 2));
    settle();
    EXPECT_EQ(newSteps(), 1u);
    ASSERT_EQ(song().tempos.size(), 4u);
    EXPECT_EQ(song().tempos[3].tick, 19'200);
    EXPECT_NEAR(song().tempos[3].bpm, 110.0, 1e-9);
    EXPECT_EQ(song().tempos[3].curve, TempoCurve::smooth);
}

TEST_F(TempoGraphTest, InFixedTempoModeThePointsCannotBeEdited)
{
    // The mode change is an edit too, so the undo count is read after it.
    workspace->edit([](Song& s) { s.tempoMode = TempoMode::fixed; });
    steps = workspace->documentSession.undoStepCount();
    const auto stored = song().tempos;
    // A grab, a drag, a right-click and a double-click would each edit in tempo-map mode; in fixed
    // mode none of them starts a job.
    press(xOf(3'840), 20.0f);
    EXPECT_FALSE(graph().dragging);
    drag(xOf(9'000), 5.0f);
    release(xOf(9'000), 5.0f);
    press(xOf(3'840), 20.0f, right);
    graph().mouseDoubleClick(event(graph(), xOf(19'200), 20.0f, left, 2));
    EXPECT_FALSE(workspace->jobRunning.load());
    settle();
    EXPECT_EQ(song().tempos, stored);
    EXPECT_EQ(newSteps(), 0u);
}

TEST_F(TempoGraphTest, AClickInTheOverviewSeeksThereAndCentresTheTimeline)
{
    auto& overview = *workspace->arrangementOverview;
    // A 400 px overview above an 800 px view onto a 10,000 px timeline at 0.05 px per tick.
    overview.setBounds(0, 0, 400, 20);
    workspace->timelineViewport.setBounds(0, 0, 800, 300);
    workspace->timeline->setSize(10'000, 300);
    workspace->timelineViewport.setViewPosition(0, 0);
    // One tempo throughout: 32 bars at 120 BPM last 64 s.
    workspace->edit([](Song& s) { s.tempos = { tempoPoint(0, 120.0) }; });

    // The right edge maps to the end tick 122,880, which is 64 s. The scroll is 6,144 − 400 =
    // 5,744 px.
    overview.mouseDown(event(overview, 400.0f, 10.0f, left));
    EXPECT_NEAR(workspace->engine.positionSeconds(), 64.0, 1e-3);
    EXPECT_EQ(workspace->timelineViewport.getViewPositionX(), 5'744) << "the end in the middle of the view";

    // 100 px is a quarter of the width: 30,720 ticks, 8 bars, 16 s. The scroll becomes 1,536 − 400
    // = 1,136.
    overview.mouseDown(event(overview, 100.0f, 10.0f, left));
    EXPECT_NEAR(workspace->engine.positionSeconds(), 16.0, 1e-3);
    EXPECT_EQ(workspace->timelineViewport.getViewPositionX(), 1'136);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
