// The Automation panel on a headless Workspace, 600 x 300, driven with the mouse events JUCE would
// deliver: points added, selected, moved and removed, each gesture one undo step at most, drags
// that only preview, and gestures that end silently when the document or the layout changed.

#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/automation/AutomationLanePaint.h"

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/Workspace.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/AutomationEdits.h"
#include "document/model/Song.h"
#include "shell/PaletteColours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Index of the track whose lanes every test edits; it must exist in the workspace's default song.
constexpr int keysTrack = 2;
// Where the panel plots at 600 x 300: x 40 to 560 over ticks 0 to 122,880 (32 bars), y 106 to 286
// over volume 0 to 2.
constexpr float plotLeft = 40.0f;
// 520 px across 122,880 ticks is about 236.3 ticks per pixel. That is why clicks land on the
// 240-tick grid rather than on exact ticks.
constexpr float plotWidth = 520.0f;
constexpr double songEnd = 122'880.0;

// Mirrors the panel's x mapping so a test can aim at a tick; for example, tick 61,440 (half the
// song) is x 300.
float xOfTick(double tick)
{
    return static_cast<float>(plotLeft + tick / songEnd * plotWidth);
}

// Value 0 sits on the plot's bottom at y 286 and value 2 on its top at y 106, so value 1 is y 196.
float yOfVolume(double value)
{
    return static_cast<float>(286.0 - value / 2.0 * 180.0);
}

class AutomationEditorTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // Each test builds its own workspace and waits for it to go idle, so startup work cannot
        // land between the test's own edits.
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceIdle(*workspace);
        workspace->selectTrack(keysTrack);
        const std::string trackId = song().tracks[keysTrack].id;
        // The gain of 0.8 is what an empty volume lane draws, and what the later coverage checks
        // look for.
        workspace->edit(
            [&](Song& s)
            {
                s.tracks[keysTrack].gain = 0.8f;
                laneId = addAutomationLane(s, trackId, AutomationTarget::volume, "", "", 1);
            });
        // An empty id means the lane was not added, and every later check would be meaningless.
        ASSERT_FALSE(laneId.empty());
        waitForWorkspaceIdle(*workspace);
        // The fixed 600 x 300 size makes the panel's plot match plotLeft, plotWidth and the y
        // mapping above.
        editor().setBounds(0, 0, 600, 300);
        editor().selectedLaneId = laneId;
        editor().refreshLanes();
        ASSERT_NE(editor().selectedLane(), nullptr);
        // The x mapping assumes the song ends after 32 bars of 4/4. This check fails first if the
        // default song's length changes.
        ASSERT_EQ(arrangementEndTick(song()), static_cast<std::int64_t>(songEnd));
        // Baseline for newSteps, so each test counts only the undo steps it caused.
        steps = workspace->documentSession.undoStepCount();
    }

    Workspace::AutomationEditor& editor() { return *workspace->automationEditor; }
    [[nodiscard]] const Song& song() const { return workspace->documentSession.song(); }
    [[nodiscard]] const AutomationLane& lane() const { return song().findAutomationLane(laneId); }
    [[nodiscard]] std::size_t newSteps() const { return workspace->documentSession.undoStepCount() - steps; }
    [[nodiscard]] juce::String status() const { return workspace->statusLine.getText(); }

    // Builds the event as addressed to the editor itself, so positions are in editor coordinates.
    // The mouse-down position is the same point, with pressure 1, one click and no drag flag.
    juce::MouseEvent event(float x, float y, juce::ModifierKeys mods)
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
                 &editor(),
                 &editor(),
                 now,
                 at,
                 now,
                 1,
                 false };
    }
    // The handlers are called directly, with no window or peer, so each gesture step runs
    // synchronously.
    void press(float x, float y, juce::ModifierKeys mods = left) { editor().mouseDown(event(x, y, mods)); }
    void drag(float x, float y) { editor().mouseDrag(event(x, y, left)); }
    void release(float x, float y) { editor().mouseUp(event(x, y, left)); }
    void click(float x, float y, juce::ModifierKeys mods = left)
    {
        press(x, y, mods);
        release(x, y);
    }

    // A right-click differs only in this modifier. press passes it through, while drag and release
    // always use the left button.
    static inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    static inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };

    std::unique_ptr<Workspace> workspace;
    std::string laneId;
    std::size_t steps = 0;
};

// At width 600 the controls do not fit on one row, so the read toggle wraps to a second row. The
// plot sits below them and leaves 40 px on each side.
TEST_F(AutomationEditorTest, TheControlsWrapAndThePlotTakesTheRest)
{
    EXPECT_EQ(editor().laneChooser.getBounds(), juce::Rectangle<int>(10, 8, 160, 28));
    EXPECT_EQ(editor().curveChooser.getBounds(), juce::Rectangle<int>(410, 8, 96, 28));
    EXPECT_EQ(editor().readToggle.getBounds(), juce::Rectangle<int>(10, 42, 134, 28)) << "wraps to row 2";
    EXPECT_EQ(editor().deleteButton.getBounds(), juce::Rectangle<int>(150, 42, 100, 28));
    EXPECT_EQ(editor().controlsBottom, 70);
    EXPECT_EQ(editor().plotArea(), juce::Rectangle<float>(40.0f, 106.0f, 520.0f, 180.0f));

    EXPECT_EQ(editor().laneChooser.getName(), "Automation lane");
    EXPECT_EQ(editor().targetChooser.getItemText(2), "Modulation (CC 1)");
    EXPECT_EQ(editor().curveChooser.getTooltip(), "Curve after the selected point; also used for new points");
}

TEST_F(AutomationEditorTest, AClickAddsOnePointOnTheGridAndAClickOnItAddsNoStep)
{
    // x 140 is tick 23,630.8, which snaps to 23,520 on the 240-tick grid, and y 196 is value 1.0.
    // The summary's 7.1.480 is that tick read as bar 7, beat 1, tick 480, since 23,520 = 6 × 3,840
    // + 480.
    click(140.0f, 196.0f);
    ASSERT_EQ(lane().points.size(), 1u);
    EXPECT_EQ(lane().points[0].tick, 23'520);
    EXPECT_DOUBLE_EQ(lane().points[0].value, 1.0);
    EXPECT_FALSE(lane().points[0].id.empty());
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(editor().laneSummary(), "Volume | Read | 1.000 | 7.1.480 | Linear");

    // With the selection cleared, a click 3 px right of and 2 px below the point grabs it instead
    // of adding a second point.
    editor().hasSelectedPoint = false;
    click(xOfTick(23'520) + 3.0f, 198.0f);
    EXPECT_EQ(newSteps(), 1u) << "selecting a point changes nothing";
    EXPECT_EQ(lane().points.size(), 1u);
    EXPECT_TRUE(editor().hasSelectedPoint);
    EXPECT_EQ(editor().laneSummary(), "Volume | Read | 1.000 | 7.1.480 | Linear");

    // A new point takes the curve chooser's curve, and the chooser follows the grabbed point.
    editor().curveChooser.setSelectedId(3, juce::dontSendNotification);
    // Tick 61,440 at value 1.5 is an empty spot, so this click adds a point with the chooser's
    // curve 3, smooth.
    click(xOfTick(61'440), yOfVolume(1.5));
    ASSERT_EQ(lane().points.size(), 2u);
    EXPECT_EQ(lane().points[1].curve, AutomationCurve::smooth);
    // Grabbing the first point sets the chooser back to that point's linear curve.
    click(xOfTick(23'520), 196.0f);
    EXPECT_EQ(editor().curveChooser.getSelectedId(), 1);
}

TEST_F(AutomationEditorTest, ARightClickRemovesAPointWithinTenPixelsAndOtherwiseOnlyClearsTheSelection)
{
    struct Case
    {
        float distance;
        bool removed;
    };
    // At 9 px the point is within reach and is removed as one undo step; at 10 px nothing is
    // removed. Both right-clicks drop the selection, so the summary loses its point fields.
    for (const Case c : { Case { 9.0f, true }, Case { 10.0f, false } })
    {
        // Each round starts from a lane with no points. Using the lane's current revision lets the
        // replacement be accepted.
        workspace->edit([&](Song& s) { replaceAutomationPoints(s, laneId, lane().revision, {}); });
        click(xOfTick(23'520), 196.0f);
        ASSERT_EQ(lane().points.size(), 1u);
        ASSERT_TRUE(editor().hasSelectedPoint);
        steps = workspace->documentSession.undoStepCount();

        press(xOfTick(23'520), 196.0f + c.distance, right);
        release(xOfTick(23'520), 196.0f + c.distance);
        EXPECT_EQ(lane().points.empty(), c.removed) << c.distance;
        EXPECT_EQ(newSteps(), c.removed ? 1u : 0u) << c.distance;
        EXPECT_FALSE(editor().hasSelectedPoint) << c.distance;
        EXPECT_EQ(editor().laneSummary(), "Volume | Read") << c.distance;
    }
}

TEST_F(AutomationEditorTest, ADragOnlyPreviewsAndItsReleaseCommitsOnce)
{
    click(140.0f, 196.0f);
    steps = workspace->documentSession.undoStepCount();
    const auto stored = lane().points;

    // Pressing on the point starts a drag; the twenty moves end at x 340, y 136.
    press(xOfTick(23'520), 196.0f);
    for (int i = 1; i <= 20; ++i)
        drag(140.0f + static_cast<float>(i) * 10.0f, 196.0f - static_cast<float>(i) * 3.0f);
    EXPECT_EQ(lane().points, stored) << "nothing stored while the mouse moves";
    EXPECT_EQ(newSteps(), 0u);
    ASSERT_EQ(editor().editedPoints.size(), 1u);
    // x 340 is tick 70,892.3, which the 240-tick grid snaps down to 70,800.
    EXPECT_EQ(editor().editedPoints[0].tick, 70'800) << "the preview follows the pointer on the grid";

    // Past the plot's edges the point stops at the song's ends and the target's range.
    drag(-50.0f, 10.0f);
    // x -50, y 10 lies left of and above the plot, so the point clamps to tick 0 and the maximum
    // value 2. Likewise x 900, y 400 clamps to the end tick and 0.
    EXPECT_EQ(editor().editedPoints[0].tick, 0);
    EXPECT_DOUBLE_EQ(editor().editedPoints[0].value, 2.0);
    drag(900.0f, 400.0f);
    EXPECT_EQ(editor().editedPoints[0].tick, 122'880);
    EXPECT_DOUBLE_EQ(editor().editedPoints[0].value, 0.0);
    drag(xOfTick(46'080), yOfVolume(0.5));
    release(xOfTick(46'080), yOfVolume(0.5));

    // Only the release stores the point, as one step, and it keeps the point's id.
    EXPECT_EQ(newSteps(), 1u);
    ASSERT_EQ(lane().points.size(), 1u);
    EXPECT_EQ(lane().points[0].tick, 46'080);
    EXPECT_NEAR(lane().points[0].value, 0.5, 1e-6);
    EXPECT_EQ(lane().points[0].id, stored[0].id) << "the same point, moved";
    EXPECT_FALSE(editor().dragging);
}

TEST_F(AutomationEditorTest, APointDroppedOnAnotherPointsTickReplacesIt)
{
    // Ticks 15,360 and 30,720 are the starts of bars 5 and 9, both on the grid, at values 0.5 and
    // 1.5.
    click(xOfTick(15'360), yOfVolume(0.5));
    click(xOfTick(30'720), yOfVolume(1.5));
    ASSERT_EQ(lane().points.size(), 2u);
    const std::string dragged = lane().points[1].id;
    steps = workspace->documentSession.undoStepCount();

    // The second point is dragged onto the first point's tick at its own height. The dragged point
    // survives with its value, and the other one is dropped.
    press(xOfTick(30'720), yOfVolume(1.5));
    drag(xOfTick(15'360), yOfVolume(1.5));
    release(xOfTick(15'360), yOfVolume(1.5));
    ASSERT_EQ(lane().points.size(), 1u);
    EXPECT_EQ(lane().points[0].tick, 15'360);
    EXPECT_EQ(lane().points[0].id, dragged);
    EXPECT_NEAR(lane().points[0].value, 1.5, 1e-6);
    EXPECT_EQ(newSteps(), 1u);

    // Undo brings both back; the selection at the dropped tick stays while a point is there.
    workspace->applyHistory(false);
    editor().refreshLanes();
    EXPECT_EQ(lane().points.size(), 2u);
    EXPECT_TRUE(editor().hasSelectedPoint);
    EXPECT_EQ(editor().editedPoints, lane().points);
    // Undoing the first point's own step leaves nothing at the selected tick.
    workspace->applyHistory(false);
    workspace->applyHistory(false);
    editor().refreshLanes();
    EXPECT_TRUE(lane().points.empty());
    EXPECT_FALSE(editor().hasSelectedPoint);
}

TEST_F(AutomationEditorTest, AGestureWhoseDocumentOrLayoutChangedEndsWithoutAnEditOrAMessage)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // Each case changes, mid-drag, something the gesture depends on: the document, the lane's read
    // mode, or the panel's size and with it the plot mapping.
    const Case cases[] = {
        { "document", [this] { workspace->edit([](Song& s) { s.title = "Elsewhere"; }); } },
        { "lane", [this]
          { workspace->edit([&](Song& s) { setAutomationReadMode(s, laneId, AutomationReadMode::off); }); } },
        { "layout", [this] { editor().setBounds(0, 0, 640, 300); } },
    };
    for (const Case& c : cases)
    {
        // Restores the size a previous case may have changed, so the click and drag positions mean
        // the same ticks in every round.
        editor().setBounds(0, 0, 600, 300);
        click(140.0f, 196.0f);
        const auto stored = lane().points;

        press(xOfTick(23'520), 196.0f);
        drag(300.0f, 150.0f);
        c.change();
        // Clearing the status right after the change means any text seen later came from the rest
        // of the gesture.
        workspace->statusLine.setText({}, juce::dontSendNotification);
        steps = workspace->documentSession.undoStepCount();
        drag(320.0f, 140.0f);
        release(320.0f, 140.0f);
        EXPECT_EQ(newSteps(), 0u) << c.name;
        EXPECT_EQ(lane().points, stored) << c.name;
        EXPECT_EQ(editor().editedPoints, stored) << c.name << ": the preview is gone";
        EXPECT_FALSE(editor().gestureContext.has_value()) << c.name;
        EXPECT_EQ(status(), juce::String()) << c.name;
        // Puts the lane back to reading for the next case.
        workspace->edit([&](Song& s) { setAutomationReadMode(s, laneId, AutomationReadMode::read); });
    }
}

TEST_F(AutomationEditorTest, ACommitPreparedForAnOlderDocumentIsRefusedWithItsMessage)
{
    // The context is captured before the title edit, so it describes an older document when the
    // edit is applied.
    const auto context = workspace->documentSession.captureEditContext({}, false);
    const auto revision = lane().revision;
    workspace->edit([](Song& s) { s.title = "Moved on"; });
    steps = workspace->documentSession.undoStepCount();

    AutomationPoint point;
    point.tick = 960;
    point.value = 1.0;
    // The lane revision is still current, since only the title changed, so the refusal comes from
    // the stale context alone.
    workspace->edit(automationPointsEdit(workspace->documentSession, context, laneId, revision, { point }));
    EXPECT_EQ(status(), "Automation changed while the gesture was being edited.");
    EXPECT_TRUE(lane().points.empty());
    EXPECT_EQ(newSteps(), 0u);

    // The same edit for the current document goes through.
    workspace->edit(automationPointsEdit(workspace->documentSession,
                                         workspace->documentSession.captureEditContext({}, false), laneId,
                                         revision, { point }));
    // A fresh context with the same lane revision is accepted and adds one step.
    EXPECT_EQ(lane().points.size(), 1u);
    EXPECT_EQ(newSteps(), 1u);
}

TEST_F(AutomationEditorTest, ANewModulationLaneIsAControllerOneLaneListedAsMidiCc)
{
    // Target id 3 is the modulation entry, so the added lane is MIDI controller 1 on the selected
    // track.
    editor().targetChooser.setSelectedId(3, juce::dontSendNotification);
    editor().addButton.onClick();
    EXPECT_EQ(newSteps(), 1u);
    const AutomationLane* added = editor().selectedLane();
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added->id, laneId);
    EXPECT_EQ(added->target, AutomationTarget::midiController);
    EXPECT_EQ(added->controllerNumber, 1);
    EXPECT_EQ(added->targetId, song().tracks[keysTrack].id);
    // The chooser shows only the kind and one space, while the summary includes the controller
    // number.
    EXPECT_EQ(editor().laneChooser.getText(), "MIDI CC ") << "the kind and one space";
    EXPECT_EQ(editor().laneSummary(), "MIDI CC 1 | Read");

    // Deleting the added lane selects the track's remaining volume lane.
    editor().deleteButton.onClick();
    EXPECT_EQ(newSteps(), 2u);
    EXPECT_EQ(editor().selectedLaneId, laneId) << "back to the track's first lane";
    EXPECT_EQ(editor().laneChooser.getText(), "Volume ");

    // Without a selected track the buttons do nothing.
    workspace->selectedTrackIndex = 99;
    editor().refreshLanes();
    editor().addButton.onClick();
    EXPECT_EQ(newSteps(), 2u);
    EXPECT_FALSE(editor().deleteButton.isEnabled());
    EXPECT_FALSE(editor().readToggle.isEnabled());
    EXPECT_EQ(editor().laneSummary(), "No automation lane");
}

TEST_F(AutomationEditorTest, TheCurveChooserReshapesTheSelectedPointAsOneStep)
{
    click(140.0f, 196.0f);
    steps = workspace->documentSession.undoStepCount();
    // A synchronous notification runs the chooser's change handler at once. With a point selected,
    // the handler stores the new curve as one step.
    editor().curveChooser.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(lane().points.at(0).curve, AutomationCurve::hold);
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(editor().laneSummary(), "Volume | Read | 1.000 | 7.1.480 | Hold");

    // With no point selected, the chooser changes only itself.
    editor().hasSelectedPoint = false;
    editor().curveChooser.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(lane().points.at(0).curve, AutomationCurve::hold) << "no selected point: nothing to re-shape";
    EXPECT_EQ(newSteps(), 1u);
}

// How much of the row at `y` inside the plot shows the curve's colour.
double curveCoverage(const juce::Image& image, int y)
{
    // The curve is expected in palette colour 8. Pixels within 24 per channel of it count, which
    // allows for antialiasing.
    const juce::Colour curve = opaquePaletteColour(8);
    int hits = 0;
    int total = 0;
    // Scans x 45 to 554, keeping 5 px from each plot edge at 40 and 560; that is 510 pixels in
    // all.
    for (int x = 45; x < 555; ++x)
    {
        const juce::Colour pixel = image.getPixelAt(x, y);
        ++total;
        if (std::abs(pixel.getRed() - curve.getRed()) < 24 &&
            std::abs(pixel.getGreen() - curve.getGreen()) < 24 &&
            std::abs(pixel.getBlue() - curve.getBlue()) < 24)
            ++hits;
    }
    return static_cast<double>(hits) / total;
}

TEST_F(AutomationEditorTest, ALaneWithoutPointsDrawsTheGainAndALaneThatDoesNotReadIsDashed)
{
    // The volume lane without points: a line at the track's gain of 0.8, solid while it reads.
    const int row = static_cast<int>(yOfVolume(0.8)) - 1;
    // The gain 0.8 maps to y 214, and the checked row 213 lies one pixel above it, inside the
    // stroke. Twenty rows higher, y 193 must be clear.
    const juce::Image reading = editor().createComponentSnapshot(editor().getLocalBounds());
    EXPECT_GT(curveCoverage(reading, row), 0.95);
    EXPECT_LT(curveCoverage(reading, row - 20), 0.05);

    // Setting the state and then calling onClick stands in for a user click. The handler turns
    // reading off as one undo step.
    editor().readToggle.setToggleState(false, juce::dontSendNotification);
    editor().readToggle.onClick();
    EXPECT_EQ(lane().readMode, AutomationReadMode::off);
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(editor().laneSummary(), "Volume | Off");
    const juce::Image off = editor().createComponentSnapshot(editor().getLocalBounds());
    // Dashes of 5 px on and 4 px off cover about 5/9 ≈ 0.56 of the row, hence the bounds of 0.4
    // and 0.75.
    const double dashed = curveCoverage(off, row);
    EXPECT_GT(dashed, 0.4);
    EXPECT_LT(dashed, 0.75) << "5 px on, 4 px off";

    // Points stay editable while the lane does not read.
    click(140.0f, 196.0f);
    EXPECT_EQ(lane().points.size(), 1u);
    EXPECT_EQ(editor().laneSummary(), "Volume | Off | 1.000 | 7.1.480 | Linear");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
