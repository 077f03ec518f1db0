// The Automation panel, the tempo lane and the arrangement overview in windows on the display,
// driven with the mouse as the display delivers it; snapshots in build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/TempoGraph.h"
#include "workspace/timeline/TempoGraphRules.h"
#include "workspace/timeline/Timeline.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/AutomationEdits.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// This is the starter song's keys track. Both selectTrack and the edit use it to reach the same
// track.
constexpr int keysTrack = 2;

// These helpers only fill in the fields the fixtures set.
AutomationPoint automationPoint(std::int64_t tick, double value, AutomationCurve curve)
{
    AutomationPoint point;
    point.tick = tick;
    point.value = value;
    point.curve = curve;
    return point;
}

TempoPoint tempoAt(std::int64_t tick, double bpm, TempoCurve curve)
{
    TempoPoint point;
    point.tick = tick;
    point.bpm = bpm;
    point.curve = curve;
    return point;
}

class AutomationPanelWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        waitForWorkspaceJob(workspace);
        workspace.selectTrack(keysTrack);
        const std::string trackId = workspace.documentSession.song().tracks[keysTrack].id;
        workspace.edit(
            [&](Song& song)
            {
                song.tracks[keysTrack].gain = 0.8f;
                // addAutomationLane returns the lane id, and replaceAutomationPoints is passed the
                // lane's current revision. The five points run from tick 7'680 to 99'840 with
                // mixed curves.
                laneId = addAutomationLane(song, trackId, AutomationTarget::volume, "", "", 1);
                const auto& lane = song.findAutomationLane(laneId);
                replaceAutomationPoints(song, laneId, lane.revision,
                                        { automationPoint(7'680, 0.8, AutomationCurve::linear),
                                          automationPoint(23'040, 1.45, AutomationCurve::hold),
                                          automationPoint(38'400, 0.55, AutomationCurve::smooth),
                                          automationPoint(69'120, 1.6, AutomationCurve::linear),
                                          automationPoint(99'840, 1.0, AutomationCurve::linear) });
            });
        // The editor is taken out of its parent and sized to 760x340 before the window hosts it,
        // so the at() coordinates do not depend on the workspace layout.
        editor().getParentComponent()->removeChildComponent(&editor());
        editor().setSize(760, 340);
        window = std::make_unique<tests::ui::ShownWindow>(editor(), &workspace.theme);
        // The lane is chosen before refreshLanes so the refresh shows it.
        editor().selectedLaneId = laneId;
        editor().refreshLanes();
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
    }

    Workspace::AutomationEditor& editor() { return *workspace.automationEditor; }
    // This maps x linearly from 0 to the arrangement's end tick across the plot width, and y from
    // the bottom over values 0..2. For example, value 1.6 sits 80% of the height above the bottom,
    // and half the end tick sits mid-width.
    [[nodiscard]] juce::Point<float> at(std::int64_t tick, double value) const
    {
        const auto area = workspace.automationEditor->plotArea();
        const double end = static_cast<double>(arrangementEndTick(workspace.documentSession.song()));
        return { static_cast<float>(area.getX() + static_cast<double>(tick) / end * area.getWidth()),
                 static_cast<float>(area.getBottom() - value / 2.0 * area.getHeight()) };
    }

    Workspace workspace { true };
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
    std::string laneId;
};

TEST_F(AutomationPanelWindowTest, APointDraggedWithTheMouseMovesOnceAndThePanelShowsIt)
{
    ASSERT_TRUE(editor().isShowing());
    const auto steps = workspace.documentSession.undoStepCount();
    // The press lands on the fourth point (tick 69'120, value 1.6). The two drags must only
    // preview, and the release commits a single undo step.
    mouse.press(editor(), at(69'120, 1.6));
    mouse.dragTo(editor(), at(66'000, 1.75));
    mouse.dragTo(editor(), at(65'280, 1.8));
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps) << "a drag only previews";
    mouse.release(editor(), at(65'280, 1.8));
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    const auto& points = workspace.documentSession.song().findAutomationLane(laneId).points;
    ASSERT_EQ(points.size(), 5u);
    // After the drag the point keeps index 3, and the lane summary reports the dragged value 1.8.
    EXPECT_EQ(points[3].tick, 65'280);
    EXPECT_TRUE(editor().laneSummary().startsWith("Volume | Read | 1.8"));
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(editor().createComponentSnapshot(editor().getLocalBounds()),
                                    "automation-panel.png"));

    // The second snapshot shows the panel with Read turned off.
    editor().readToggle.setToggleState(false, juce::sendNotificationSync);
    editor().readToggle.onClick();
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(editor().createComponentSnapshot(editor().getLocalBounds()),
                                    "automation-panel-off.png"));
}

class TempoGraphWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*workspace, &workspace->theme);
        waitForWorkspaceJob(*workspace);
        workspace->showStartPage(false);
        workspace->performViewCommand(3050);
        workspace->edit(
            [](Song& song)
            {
                // The four tempo points mix step, linear and smooth curves, so the lane is not a
                // flat line.
                song.tempoMode = TempoMode::tempoMap;
                song.tempos = { tempoAt(0, 120.0, TempoCurve::step),
                                tempoAt(15'360, 132.0, TempoCurve::linear),
                                tempoAt(30'720, 96.0, TempoCurve::smooth),
                                tempoAt(61'440, 128.0, TempoCurve::step) };
            });
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(TempoGraphWindowTest, ADoubleClickAddsATempoPointAndTheOverviewSeeks)
{
    auto& graph = *workspace->tempoGraph;
    auto& overview = *workspace->arrangementOverview;
    ASSERT_TRUE(graph.isShowing());
    ASSERT_TRUE(overview.isShowing());

    const auto steps = workspace->documentSession.undoStepCount();
    const double scale = workspace->timeline->pixelsPerTick;
    // The tick is turned into a graph x with the timeline's pixels-per-tick minus its horizontal
    // scroll. The ASSERT_LT keeps the double-click inside the graph.
    const float x = static_cast<float>(7'680.0 * scale - workspace->timelineViewport.getViewPositionX());
    ASSERT_LT(x, static_cast<float>(graph.getWidth()));
    // tempoLaneY maps 150 BPM to a y within the graph's visible tempo range.
    const float y = static_cast<float>(tempoLaneY(150.0, graph.getHeight(), graph.visibleTempoRange()));
    mouse.doubleClick(graph, { x, y });
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    EXPECT_EQ(workspace->documentSession.song().tempos.size(), 5u);

    // A click a quarter of the way along the overview must seek to that tick, converted to seconds
    // through the song's tempo points, within one millisecond.
    mouse.click(overview, { overview.getWidth() / 4.0f, overview.getHeight() / 2.0f });
    EXPECT_NEAR(workspace->engine.positionSeconds(),
                secondsAtTick(workspace->documentSession.song(),
                              overviewTickAt(overview.getWidth() / 4.0, overview.getWidth(),
                                             arrangementEndTick(workspace->documentSession.song()))),
                1e-3);
    // The view is scrolled back to the start so the snapshot shows the opening of the arrangement.
    workspace->timelineViewport.setViewPosition(0, 0);
    tests::ui::dispatchPendingMessages();

    // The snapshot covers the overview and the graph together, reaches 188 pixels left of the
    // graph and adds 4 pixels above and below.
    const auto area = overview.getBounds().getUnion(graph.getBounds()).withLeft(graph.getX() - 188);
    EXPECT_TRUE(tests::ui::saveShot(workspace->createComponentSnapshot(area.expanded(0, 4)),
                                    "tempo-graph-overview.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
