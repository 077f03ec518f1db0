/*
 * Drives the loop ruler of a headless Workspace with hand-built JUCE mouse and key events. It
 * checks the drag preview and commit, cancellation, playhead seeks, double-click toggling, edge
 * hit-testing, the tooltip and painting. SetUp clears the starter song's loop range and then
 * records the undo-step count, so newSteps() counts only the steps a test's own gestures add;
 * setLoop re-records the count for the same reason. Ticks become pixels as tick × scale, and y
 * chooses either the bar-number strip (5) or the track below it (trackY).
 */
#include "workspace/timeline/LoopRuler.h"

#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr float trackY = 25.0f;              // below the bar-number strip
constexpr float scale = 0.5f;                // pixels per tick
// Tolerance for the playhead checks: one frame at 44.1 kHz.
constexpr double oneSample = 1.0 / 44'100.0; // the engine keeps its position in frames

// The ruler of a headless Workspace at half a pixel per tick over the starter song without its loop
// range, driven with the events JUCE would deliver to it.
class LoopRulerTest : public tests::WorkspaceTest
{
protected:
    // Order matters here. The scale is set before any event maps ticks to pixels, and the step
    // count is taken after clearing the loop so that the clearing is not counted.
    void SetUp() override
    {
        ruler.setBounds(0, 0, 800, 40);
        workspace.timeline->pixelsPerTick = scale;
        end = arrangementEndTick(song());
        // The starter song loops its first four bars; these checks start from no range at all.
        ASSERT_TRUE(workspace.setTimelineLoop(std::nullopt, std::nullopt));
        ASSERT_FALSE(song().loopRange.has_value());
        steps = workspace.documentSession.undoStepCount();
    }

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
    // Steps added since SetUp or since the last setLoop.
    [[nodiscard]] std::size_t newSteps() const { return workspace.documentSession.undoStepCount() - steps; }

    // Builds an event at x = tick × scale, so tick 500 lands at x 250. The ruler is both the event
    // component and the originator, the event and its mouse-down share one point and time, and
    // mouse-was-dragged is false. clicks sets the click count that a double-click needs.
    juce::MouseEvent event(double tick, float y, juce::ModifierKeys mods, int clicks = 1)
    {
        const juce::Point<float> at { static_cast<float>(tick) * scale, y };
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 1.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &ruler,
                 &ruler,
                 now,
                 at,
                 now,
                 clicks,
                 false };
    }

    // Defaults to a left-button press in the track area below the strip.
    void press(double tick, juce::ModifierKeys mods = left, float y = trackY)
    {
        ruler.mouseDown(event(tick, y, mods));
    }
    void drag(double tick, juce::ModifierKeys mods = left) { ruler.mouseDrag(event(tick, trackY, mods)); }
    void release(double tick, juce::ModifierKeys mods = left, float y = trackY)
    {
        ruler.mouseUp(event(tick, y, mods));
    }

    // Re-baselines steps so that the loop set here is not counted as one of a test's own steps.
    void setLoop(std::int64_t start, std::int64_t stop)
    {
        ASSERT_TRUE(workspace.setTimelineLoop(TimelineLoopRange { start, stop }, std::nullopt));
        steps = workspace.documentSession.undoStepCount();
    }

    // Holding Alt with the left button makes a drag ignore the grid.
    static inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    static inline const juce::ModifierKeys leftAlt { juce::ModifierKeys::leftButtonModifier |
                                                     juce::ModifierKeys::altModifier };

    Workspace workspace { true };
    // Bound to the workspace's ruler. It must stay declared after workspace, since members are
    // initialised in declaration order.
    Workspace::LoopRuler& ruler = *workspace.loopRuler;
    std::int64_t end = 0;
    std::size_t steps = 0;
};

// With grid 240, the drag from 100 to 500 previews 0 to 480: 100 snaps down to 0, and 500 / 240 ≈
// 2.08 snaps to 480. Dragging only previews. The song and undo stack change on release, once, and
// that release also switches looping on. Pressing the new end edge picks mode 3 and a Shift-press
// inside the range picks mode 0, which makes three steps in all.
TEST_F(LoopRulerTest, ADragPreviewsTheRangeAndItsReleaseCommitsItOnce)
{
    ASSERT_GT(end, 1'000);
    press(100);

    drag(500);
    EXPECT_EQ(status(), "Loop: 1.1.0 to 1.1.480 | Alt: free timing | Esc: cancel");
    EXPECT_TRUE(ruler.isGestureCurrent());
    EXPECT_EQ(ruler.shownRange(), (TimelineLoopRange { 0, 480 }));
    drag(520, leftAlt);
    EXPECT_EQ(ruler.shownRange(), (TimelineLoopRange { 100, 520 })) << "Alt ignores the grid";
    drag(500);
    EXPECT_FALSE(song().loopRange.has_value());
    EXPECT_EQ(newSteps(), 0u);

    release(500);
    EXPECT_EQ(song().loopRange, (TimelineLoopRange { 0, 480 }));
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_TRUE(workspace.loopEnabled);
    EXPECT_TRUE(workspace.loopToggle.getToggleState());
    EXPECT_EQ(status(), "Loop range set. Drag its ends to resize; Shift-drag to replace.");
    EXPECT_FALSE(ruler.gestureContext.has_value());

    // Its end edge dragged; a Shift-drag inside it draws a new one.
    press(480);
    EXPECT_EQ(ruler.dragMode, 3);
    drag(960);
    release(960);
    EXPECT_EQ(song().loopRange, (TimelineLoopRange { 0, 960 }));
    press(240, left.withFlags(juce::ModifierKeys::shiftModifier));
    EXPECT_EQ(ruler.dragMode, 0);
    drag(1'440);
    release(1'440);
    EXPECT_EQ(song().loopRange, (TimelineLoopRange { 240, 1'440 }));
    EXPECT_EQ(newSteps(), 3u);
}

// A press past the arrangement end draws nothing and adds no step. A press inside the song dragged
// past the end is clipped to end − 960 through end, and the status lines point to extending the
// arrangement.
TEST_F(LoopRulerTest, TheEmptyWorkspaceAfterTheSongIsNoPlaceForALoop)
{
    press(static_cast<double>(end) + 1'000);
    drag(static_cast<double>(end) + 3'000);
    EXPECT_EQ(status(),
              "This is empty workspace after the song. Use +8 bars to extend the arrangement before "
              "looping here.");
    release(static_cast<double>(end) + 3'000);
    EXPECT_FALSE(song().loopRange.has_value());
    EXPECT_EQ(newSteps(), 0u);

    // From inside the song past its end: clipped at the end, and the status line says so.
    press(static_cast<double>(end) - 960);
    drag(static_cast<double>(end) + 2'000);
    EXPECT_EQ(status(), "Loop: " + buildMeterMap(song().meters).positionText(end - 960) + " to " +
                            buildMeterMap(song().meters).positionText(end) +
                            " | Song end reached. Use +8 bars to extend the arrangement.");
    release(static_cast<double>(end) + 2'000);
    EXPECT_EQ(song().loopRange, (TimelineLoopRange { end - 960, end }));
    EXPECT_EQ(status(), "Loop set inside the song. Use +8 bars to extend its end into the empty workspace.");
    EXPECT_EQ(newSteps(), 1u);
}

// The gesture ends without an edit when Esc cancels it, and also when the zoom, scale, grid, view
// length, scroll position or document changes mid-drag; the release that follows commits nothing.
TEST_F(LoopRulerTest, EscOrAChangedViewOrDocumentEndsTheDragWithoutAnEdit)
{
    press(100);
    drag(500);
    EXPECT_TRUE(ruler.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(status(), "Loop edit cancelled.");
    release(500);
    // Without a drag the key is the Workspace's, which asks a running job to stop.
    EXPECT_TRUE(ruler.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // exchange(false) reads the flag and clears it for the checks that follow.
    EXPECT_TRUE(workspace.jobCancelRequested.exchange(false));

    // Each change is applied between drag and release. Only the rename edits the document, so it
    // alone adds an undo step.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "zoom", [&] { workspace.zoomSlider.setValue(2.0, juce::dontSendNotification); } },
        { "scale", [&] { workspace.timeline->pixelsPerTick = 0.25f; } },
        { "grid", [&] { workspace.snapTicks = 960; } },
        { "view length", [&] { workspace.barsVisible = 16; } },
        { "scroll", [&] { workspace.timelineVisibleAreaMoved(0); } },
        { "document", [&] { workspace.edit([](Song& edited) { edited.tracks[0].name = "Renamed"; }); } },
    };
    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE(what);
        press(100);
        drag(500);
        change();
        EXPECT_FALSE(ruler.isGestureCurrent());
        release(700);
        EXPECT_FALSE(song().loopRange.has_value());
        EXPECT_FALSE(ruler.gestureContext.has_value());
        // Put the view back for the next case.
        workspace.zoomSlider.setValue(1.0, juce::dontSendNotification);
        workspace.timeline->pixelsPerTick = scale;
        workspace.snapTicks = 240;
        workspace.barsVisible = 8;
    }
    EXPECT_EQ(newSteps(), 1u) << "only the rename";
}

// At 120 BPM a 960-tick beat lasts 0.5 s, so 1,920 ticks make a second and 1,236 ticks seek to
// 1,236 / 1,920 = 0.64375 s. A still press on the loop range below the strip picks move mode but
// does not seek, so the playhead stays where the strip click put it.
TEST_F(LoopRulerTest, AStillClickOnEmptyTrackMovesThePlayheadAndOnTheRangeDoesNothing)
{
    press(1'236);
    release(1'236);
    EXPECT_NEAR(workspace.engine.positionSeconds(), 0.64375, oneSample); // 120 BPM
    EXPECT_EQ(newSteps(), 0u);

    // A click in the bar-number strip seeks too, also on the range.
    setLoop(0, 3'840);
    press(2'000, left, 5.0f);
    release(2'000, left, 5.0f);
    EXPECT_NEAR(workspace.engine.positionSeconds(), 2'000.0 / 1'920.0, oneSample);

    press(1'236);
    EXPECT_EQ(ruler.dragMode, 1);
    release(1'236);
    EXPECT_NEAR(workspace.engine.positionSeconds(), 2'000.0 / 1'920.0, oneSample);
    EXPECT_EQ(newSteps(), 0u);
}

// Each double-click in the track area flips loopEnabled, while one in the strip leaves it as it
// is.
TEST_F(LoopRulerTest, ADoubleClickBelowTheStripSwitchesLoopingWithoutAnUndoStep)
{
    ASSERT_FALSE(workspace.loopEnabled);
    ruler.mouseDoubleClick(event(100, trackY, left, 2));
    EXPECT_TRUE(workspace.loopEnabled);
    ruler.mouseDoubleClick(event(100, 5.0f, left, 2));
    EXPECT_TRUE(workspace.loopEnabled) << "not in the bar-number strip";
    ruler.mouseDoubleClick(event(100, trackY, left, 2));
    EXPECT_FALSE(workspace.loopEnabled);
    EXPECT_EQ(newSteps(), 0u);
}

// Parts as returned here are 0 for none, 1 for the range body, 2 for its start edge and 3 for its
// end edge. The range 960 to 1,920 lies at x 480 to 960. x 473 is 7 px from the start and grabs
// it, while 472, at 8 px, grabs nothing; 487 still grabs the start and 488 is body. Shift over the
// body yields 0, so a Shift-drag there draws a new range. NaN also yields 0.
TEST_F(LoopRulerTest, EdgesAreGrabbedWithinSevenPixelsTheNearerFirst)
{
    EXPECT_EQ(ruler.rangePartAt(300.0f, false), 0) << "no range, looping off";
    setLoop(960, 1'920); // x 480 to 960
    struct Case
    {
        float x;
        bool shift;
        int part;
    };
    for (const auto& c : std::vector<Case> { { 472.0f, false, 0 },
                                             { 473.0f, false, 2 },
                                             { 487.0f, false, 2 },
                                             { 488.0f, false, 1 },
                                             { 720.0f, false, 1 },
                                             { 720.0f, true, 0 },
                                             { 960.0f, false, 3 },
                                             { 967.0f, false, 3 },
                                             { 968.0f, false, 0 },
                                             { std::nanf(""), false, 0 } })
        EXPECT_EQ(ruler.rangePartAt(c.x, c.shift), c.part) << c.x << (c.shift ? " with Shift" : "");

    setLoop(960, 980); // x 480 to 490: half-way is as near to the start
    // At x 485 both edges are 5 px away and the start wins; at 486 the end is 4 px away against 6
    // for the start.
    EXPECT_EQ(ruler.rangePartAt(485.0f, false), 2);
    EXPECT_EQ(ruler.rangePartAt(486.0f, false), 3);

    // Looping on without a range of its own: the whole song, its end edge draggable.
    workspace.setTimelineLoop(std::nullopt, std::nullopt);
    workspace.toggleTimelineLoop();
    ASSERT_TRUE(workspace.loopEnabled);
    EXPECT_EQ(ruler.rangePartAt(static_cast<float>(end) * scale, false), 3);
}

// While looping is off, the tooltip shows 1.1.0 through the arrangement end. After setLoop(3,840,
// 7,680) and refresh(), it reads "Loop on" and bars 2 to 3.
TEST_F(LoopRulerTest, TheTooltipNamesTheLoopAndItsSwitch)
{
    ruler.updateTooltip();
    const std::string endText = buildMeterMap(song().meters).positionText(end);
    EXPECT_EQ(ruler.getTooltip().toStdString(),
              "Loop off. 1.1.0 to " + endText + ". Ctrl+Shift+L edits exact boundaries. L toggles looping.");
    setLoop(3'840, 7'680);
    workspace.refresh();
    EXPECT_EQ(ruler.getTooltip().toStdString(),
              "Loop on. 2.1.0 to 3.1.0. Ctrl+Shift+L edits exact boundaries. L toggles looping.");
}

// The colour a pixel would have under a fully opaque `over` laid at `alpha` on `under`.
juce::Colour blended(juce::Colour under, juce::Colour over, float alpha)
{
    return under.overlaidWith(over.withAlpha(alpha));
}

// Compares only red, green and blue, each within tolerance; alpha is ignored.
bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

// The empty ruler draws an invitation in the secondary-text colour, detected as more than ten
// matching pixels in x 10 to 180, y 18 to 38. Mid-drag, pixel (225, 36) inside the 0-to-240
// preview must match the focus colour at 0.24 over the window background, within 2 per channel.
// The invitation's area further right must then hold no hint-coloured pixels.
TEST_F(LoopRulerTest, AnEmptyRulerInvitesADragAndAPreviewIsDrawnInTheStrongAccent)
{
    const auto paintRuler = [&]
    {
        // The image starts cleared to transparent, so only what paint draws shows.
        juce::Image image(juce::Image::ARGB, ruler.getWidth(), ruler.getHeight(), true);
        juce::Graphics g(image);
        ruler.paint(g);
        return image;
    };
    const juce::Colour hint = opaquePaletteColour(palette::secondaryText);
    // Counts the pixels in the area that are within 24 per channel of the colour.
    const auto countNear = [&](const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += near(image.getPixelAt(x, y), colour, 24) ? 1 : 0;
        return count;
    };

    const auto empty = paintRuler();
    EXPECT_GT(countNear(empty, hint, { 10, 18, 170, 20 }), 10) << "\"Drag here to loop a section\"";

    press(100);
    drag(500); // x 0 to 240
    const auto previewing = paintRuler();
    const auto expected =
        blended(opaquePaletteColour(palette::windowBackground), opaquePaletteColour(palette::focus), 0.24f);
    EXPECT_TRUE(near(previewing.getPixelAt(225, 36), expected, 2))
        << previewing.getPixelAt(225, 36).toDisplayString(true) << " " << expected.toDisplayString(true);
    EXPECT_EQ(countNear(previewing, hint, { 250, 18, 170, 20 }), 0) << "no invitation while a range shows";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
