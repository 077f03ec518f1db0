// The timeline presses that are not clip gestures, on a headless Workspace over the starter song
// (tracks 0-5 MIDI with their clips over ticks 0-15,360, tracks 6-7 audio; the song ends at tick
// 122,880), driven with the events JUCE would deliver: the rectangle selection, the right-click
// selection rule, pattern painting and the double-click that creates a pattern, seeking in the
// ruler band, the row-height drag and Ctrl + wheel zoom.

#include "workspace/core/Workspace.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/folders/TrackFolderEdits.h"
#include "document/folders/TrackFolderState.h"
#include "document/mixer/AutomationEdits.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Modifier sets for the presses: plain left, left with Shift, left with Ctrl, and right.
const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys leftShift { juce::ModifierKeys::leftButtonModifier |
                                     juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys leftCtrl { juce::ModifierKeys::leftButtonModifier |
                                    juce::ModifierKeys::ctrlModifier };
const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };

// Timeline at 0.1 px per tick, so tick 20,000 is x 2,000; rows are 48 px from y 28. steps holds
// the undo count after set-up, so newSteps counts only the steps a test makes.
class TimelineSelectionTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // What the toolbar's slider does, for a build that has not connected it yet.
        if (!workspace.trackHeightSlider.onValueChange)
            workspace.trackHeightSlider.onValueChange = [this]
            {
                // Keeps trackHeight and the rows in step with the slider, which the height-drag
                // and reset tests read back.
                workspace.trackHeight = static_cast<int>(workspace.trackHeightSlider.getValue());
                timeline.rebuildRows(false);
            };
        // 3,000 px spans ticks 0 to 30,000 at 0.1 px per tick.
        timeline.setBounds(0, 0, 3'000, 600);
        timeline.pixelsPerTick = 0.1f;
        timeline.rebuildRows(false);
        ASSERT_EQ(song().tracks.size(), 8u);
        ASSERT_EQ(arrangementEndTick(song()), songEnd);
        steps = workspace.documentSession.undoStepCount();
    }

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
    [[nodiscard]] std::size_t newSteps() const { return workspace.documentSession.undoStepCount() - steps; }
    // Top of a track's row in pixels; -1 when the track has no row.
    [[nodiscard]] float rowY(int trackIndex) const
    {
        return static_cast<float>(timeline.trackRowY(trackIndex));
    }
    // A point inside track `trackIndex`'s row, `tick` along.
    [[nodiscard]] juce::Point<float> at(double tick, int trackIndex) const
    {
        // x is the tick times the current scale, so at 0.1 tick 20,000 is x 2,000; y sits 20 px
        // into the row, clear of its lower resize zone.
        return { static_cast<float>(tick * static_cast<double>(timeline.pixelsPerTick)),
                 rowY(trackIndex) + 20.0f };
    }

    // The selection as "track/clip" texts, in its order.
    [[nodiscard]] std::vector<std::string> selection() const
    {
        std::vector<std::string> refs;
        // Kept in the order the workspace reports, so tests check the order as well as the
        // members.
        for (const auto& ref : workspace.selectedTimelineClips())
            refs.push_back(ref.trackId + "/" + ref.clipId);
        return refs;
    }
    // Every MIDI clip of the tracks, as "track/clip" texts in song and clip order.
    [[nodiscard]] std::vector<std::string> clipsOf(std::initializer_list<int> tracks) const
    {
        std::vector<std::string> refs;
        for (const int index : tracks)
            for (const auto& clip : song().tracks[static_cast<std::size_t>(index)].midiClips)
                refs.push_back(song().tracks[static_cast<std::size_t>(index)].id + "/" + clip.id);
        return refs;
    }

    // Builds an event from the main mouse source with the timeline as both event and originating
    // component, the same time and position for the mouse-down, and the given click count.
    juce::MouseEvent event(juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position,
                 mods,
                 1.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &timeline,
                 &timeline,
                 now,
                 position,
                 now,
                 clicks,
                 false };
    }
    void press(juce::Point<float> position, juce::ModifierKeys mods = left)
    {
        // Remembered so that drag and release carry the press's buttons and keys, as JUCE reports
        // them during a drag.
        pressMods = mods;
        timeline.mouseDown(event(position, mods));
    }
    void drag(juce::Point<float> position) { timeline.mouseDrag(event(position, pressMods)); }
    void release(juce::Point<float> position) { timeline.mouseUp(event(position, pressMods)); }
    void sweep(juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
    {
        press(from, mods);
        // Moves once through the midpoint before the end point, so the gesture sees two drags
        // before the release.
        drag((from + to) / 2.0f);
        drag(to);
        release(to);
    }
    // A double-click as JUCE delivers it: two clicks, then the double-click itself.
    void doubleClick(juce::Point<float> position)
    {
        for (int click = 0; click < 2; ++click)
        {
            press(position);
            release(position);
        }
        // The double-click itself has no modifiers and a click count of 2.
        timeline.mouseDoubleClick(event(position, {}, 2));
    }
    void wheel(juce::Point<float> position, float deltaY, bool ctrl = true)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        // Ctrl makes the wheel zoom; without it the wheel scrolls.
        timeline.mouseWheelMove(event(position, ctrl ? juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)
                                                     : juce::ModifierKeys()),
                                details);
    }

    // The starter song's end, checked against arrangementEndTick in SetUp.
    static constexpr std::int64_t songEnd = 122'880;

    Workspace workspace { true };
    Workspace::Timeline& timeline = *workspace.timeline;
    std::size_t steps = 0;
    juce::ModifierKeys pressMods;
};

TEST_F(TimelineSelectionTest, ARectangleSelectsTheClipsItMeetsAndAClickSelectsTheTrack)
{
    struct Case
    {
        const char* what;
        juce::Point<float> from;
        juce::Point<float> to;
        std::vector<std::string> selected;
        int selectedTrack;
    };
    // Each case starts from one selected clip of track 0, which every sweep replaces. In these
    // cases the selected track is the pressed one when no clip is caught, otherwise the track of
    // the last clip caught.
    const std::vector<Case> cases {
        { "a 3 x 3 px rectangle is a click on the pressed track",
          at(20'000, 2),
          at(20'000, 2) + juce::Point(3.0f, 3.0f),
          {},
          2 },
        { "dragged up and left over tracks 1 to 3", at(20'000, 3), at(10'000, 1), clipsOf({ 1, 2, 3 }), 3 },
        { "down and left over tracks 4 and 5 only", at(16'000, 4), at(12'000, 5), clipsOf({ 4, 5 }), 5 },
        { "a wide rectangle on empty space selects the track", at(20'000, 1), at(30'000, 3), {}, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        workspace.selectTimelineClip(0, song().tracks[0].midiClips.front().id, false);
        ASSERT_EQ(selection().size(), 1u);
        // Sweeps from the case's start to its end with a plain left press.
        sweep(c.from, c.to);
        EXPECT_FALSE(timeline.marqueeActive);
        EXPECT_EQ(selection(), c.selected);
        EXPECT_EQ(workspace.selectedTrackIndex, c.selectedTrack);
    }
    // Neither selecting clips nor selecting a track adds an undo step.
    EXPECT_EQ(newSteps(), 0u) << "selecting is not an undo step";
}

TEST_F(TimelineSelectionTest, ShiftOrCtrlKeepsTheSelectionAndAddsEachClipOnce)
{
    // A plain sweep over tracks 1 and 2 replaces the selection.
    sweep(at(20'000, 1), at(10'000, 2));
    ASSERT_EQ(selection(), clipsOf({ 1, 2 }));

    // The Shift sweep meets tracks 1 and 2 again plus track 3; each clip appears once, and the
    // result keeps song order.
    sweep(at(20'000, 1), at(10'000, 3), leftShift);
    EXPECT_EQ(selection(), clipsOf({ 1, 2, 3 }));

    // A Ctrl click on empty space keeps what is selected.
    sweep(at(20'000, 4), at(20'000, 4), leftCtrl);
    EXPECT_EQ(selection(), clipsOf({ 1, 2, 3 }));
}

TEST_F(TimelineSelectionTest, ClipsOfTracksInACollapsedFolderAreNeverCaught)
{
    // Opaque folder id; only its equality with the collapsed entry matters.
    const std::string folder = "aaaaaaaa-0000-4000-8000-000000000001";
    const auto context = workspace.documentSession.captureEditContext({}, false);
    // Starts from the document's folder state if it has one, else from a flat state built from the
    // song, so the grouping has a base to edit.
    TrackFolderState state = context.folders != nullptr ? *context.folders : flatTrackFolderState(song());
    // Tracks 2 and 3 go into folder Hidden, which is then collapsed and committed against the
    // captured context.
    groupTrackFolderItems(state, song(), folder, "Hidden",
                          { { TrackFolderChildKind::track, song().tracks[2].id },
                            { TrackFolderChildKind::track, song().tracks[3].id } });
    state.collapsed.insert(folder);
    ASSERT_TRUE(workspace.documentSession.commitFolderEdit(std::move(state), context, "Collapse"));
    // Rebuilt so the layout picks up the committed folders; track 2 now has no row.
    timeline.rebuildRows(false);
    ASSERT_EQ(timeline.trackRowY(2), -1);

    // From track 1's row down over the folder's title to track 4's row.
    sweep(at(20'000, 1), at(10'000, 4));
    // Tracks 2 and 3 lie under the rectangle but have no rows, so only clips of tracks 1 and 4 are
    // caught.
    EXPECT_EQ(selection(), clipsOf({ 1, 4 }));
}

TEST_F(TimelineSelectionTest, AStaleRectangleEndsWithoutSelectingOrSaying)
{
    // Taken before any case changes the zoom, so the undo can restore it.
    const float scale = timeline.pixelsPerTick;
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
    };
    // Each case changes the view, the tool or the document while a rectangle is open, then puts it
    // back.
    const std::vector<Case> cases {
        { "zoom", [&] { timeline.pixelsPerTick = scale * 1.2f; }, [&] { timeline.pixelsPerTick = scale; } },
        { "row height", [&] { workspace.trackHeight = 96; }, [&] { workspace.trackHeight = 48; } },
        { "tool", [&] { workspace.timelineTool = 6; }, [&] { workspace.timelineTool = 1; } },
        { "document", [&] { workspace.edit([](Song& edited) { edited.tracks[7].name += "+"; }); }, [] {} },
    };
    // Each change is tried with the release right after it, and with one more drag in between.
    for (const bool dragAfter : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (dragAfter ? ", then dragged" : ""));
            workspace.selectTimelineClip(0, song().tracks[0].midiClips.front().id, false);
            const auto before = selection();
            workspace.statusLine.setText("Before", juce::dontSendNotification);
            press(at(20'000, 1));
            drag(at(15'000, 2));
            ASSERT_TRUE(timeline.marqueeActive);
            c.change();
            if (dragAfter)
            {
                drag(at(10'000, 3));
                EXPECT_FALSE(timeline.marqueeActive) << "a drag in a changed view ends it";
            }
            // Whatever the change, the release selects nothing and leaves the status text as set.
            release(at(10'000, 3));
            // Runs after the release. The document case's undo does nothing, so later passes run
            // on the renamed track 7.
            c.undo();
            EXPECT_FALSE(timeline.marqueeActive);
            EXPECT_EQ(selection(), before);
            EXPECT_EQ(status(), "Before");
        }
}

TEST_F(TimelineSelectionTest, EscapeAndAToolChangeEndARectangle)
{
    for (const bool escape : { true, false })
    {
        SCOPED_TRACE(escape ? "Esc" : "tool");
        workspace.selectTimelineClip(0, song().tracks[0].midiClips.front().id, false);
        const auto before = selection();
        // A Shift press, so marqueeBase holds the prior selection; both ways of ending the
        // rectangle must empty it.
        press(at(20'000, 1), leftShift);
        drag(at(10'000, 3));
        if (escape)
            timeline.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        else
            workspace.selectTimelineTool(6);
        EXPECT_FALSE(timeline.marqueeActive);
        EXPECT_TRUE(timeline.marqueeBase.empty());
        release(at(10'000, 3));
        EXPECT_EQ(selection(), before);
        workspace.selectTimelineTool(1);
    }
}

TEST_F(TimelineSelectionTest, ARightClickSelectsAnUnselectedClipAloneAndKeepsASelectionItBelongsTo)
{
    // The last clip of track 1, the one under tick 5,000 on that row.
    const std::string pressedClip = song().tracks[1].id + "/" + song().tracks[1].midiClips.back().id;
    struct Case
    {
        const char* what;
        std::function<void()> before;
        juce::Point<float> where;
        std::vector<std::string> selected;
        int selectedTrack;
    };
    // On a clip outside the selection, a right press selects that clip alone and its track. On a
    // clip inside a selection it keeps the selection. On empty space it keeps any clip selection,
    // and only without one selects the pressed track.
    const std::vector<Case> cases {
        { "an unselected clip",
          [&] { workspace.selectTimelineClip(2, song().tracks[2].midiClips.front().id, false); },
          at(5'000, 1),
          { pressedClip },
          1 },
        { "a clip of a selection across tracks", [&] { sweep(at(20'000, 3), at(10'000, 1)); }, at(5'000, 2),
          clipsOf({ 1, 2, 3 }), 3 },
        { "empty space without a selection", [&] { workspace.selectTrack(0); }, at(20'000, 4), {}, 4 },
        { "empty space with a selection",
          [&] { workspace.selectTimelineClip(2, song().tracks[2].midiClips.front().id, false); },
          at(20'000, 4),
          { song().tracks[2].id + "/" + song().tracks[2].midiClips.front().id },
          2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.before();
        press(c.where, right);
        release(c.where);
        EXPECT_EQ(selection(), c.selected);
        EXPECT_EQ(workspace.selectedTrackIndex, c.selectedTrack);
        // A right press starts neither a clip gesture nor a rectangle.
        EXPECT_TRUE(timeline.gestureClipId.empty());
        EXPECT_FALSE(timeline.marqueeActive);
    }
    EXPECT_EQ(newSteps(), 0u);
}

TEST_F(TimelineSelectionTest, ADoubleClickOnAnEmptyMidiLanePlacesAFourBarPatternAtTheNearestSixteenth)
{
    // Track 2 is selected first; at this scale x 1,000 falls on empty lane past its clips.
    timeline.pixelsPerTick = 0.05f;
    workspace.selectTrack(2);
    const auto clipsBefore = song().tracks[2].midiClips.size();
    doubleClick({ 1'000.0f, rowY(2) + 20.0f });
    // One undo step covers both the new clip and its pattern.
    EXPECT_EQ(newSteps(), 1u);
    const auto& clips = song().tracks[2].midiClips;
    ASSERT_EQ(clips.size(), clipsBefore + 1);
    const MidiClip& made = clips.back();
    // Four bars are 15,360 ticks, so a bar is 3,840 and a sixteenth 240: 20,000 / 240 = 83.3
    // rounds to 83, and 83 * 240 = 19,920.
    EXPECT_EQ(made.start, 19'920) << "x 1,000 is tick 20,000, the nearest sixteenth 19,920";
    EXPECT_EQ(made.length, 15'360);
    ASSERT_NE(song().findPattern(made.patternId), nullptr);
    EXPECT_EQ(song().findPattern(made.patternId)->name, "Pattern");
    EXPECT_EQ(workspace.selectedClipId, made.id);

    // A second double-click on the new clip: its first click selected it, so nothing is made.
    doubleClick({ 1'000.0f, rowY(2) + 20.0f });
    // Still one step in total: the second double-click made nothing.
    EXPECT_EQ(newSteps(), 1u);
}

TEST_F(TimelineSelectionTest, PatternsNearTheEndAreCutThereAndAtTheEndTheUserIsToldToExtend)
{
    timeline.pixelsPerTick = 0.05f;
    const auto x = [&](std::int64_t tick) { return static_cast<float>(static_cast<double>(tick) * 0.05); };

    // Two bars before the end: a two-bar clip.
    workspace.selectTrack(3);
    // 7,680 ticks before the end leaves room for two bars, so the four-bar pattern is cut to
    // 7,680.
    doubleClick({ x(songEnd - 7'680), rowY(3) + 20.0f });
    ASSERT_EQ(newSteps(), 1u);
    EXPECT_EQ(song().tracks[3].midiClips.back().start, songEnd - 7'680);
    EXPECT_EQ(song().tracks[3].midiClips.back().length, 7'680);

    // At the end: nothing, and how to go on.
    workspace.selectTrack(3);
    // At the end tick itself no room is left, so no clip is made and the status line says how to
    // go on.
    doubleClick({ x(songEnd), rowY(3) + 20.0f });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(status(), "Use +8 bars to extend the song before creating a pattern in the empty workspace.");

    // Painting the selected pattern: at the end the same advice, before it one clip.
    workspace.selectTrack(1);
    // With paint mode on, a plain press and release on track 1 paints the selected pattern.
    workspace.patternPaintMode = true;
    press({ x(songEnd), rowY(1) + 20.0f });
    release({ x(songEnd), rowY(1) + 20.0f });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(status(), "Use +8 bars to extend the song before painting a pattern in the empty workspace.");
    const auto clipsBefore = song().tracks[1].midiClips.size();
    // 3,840 ticks before the end only one bar fits, so the painted clip ends at songEnd.
    press({ x(songEnd - 3'840), rowY(1) + 20.0f });
    release({ x(songEnd - 3'840), rowY(1) + 20.0f });
    EXPECT_EQ(newSteps(), 2u);
    ASSERT_EQ(song().tracks[1].midiClips.size(), clipsBefore + 1);
    EXPECT_EQ(song().tracks[1].midiClips.back().start, songEnd - 3'840);
    EXPECT_EQ(song().tracks[1].midiClips.back().length, 3'840) << "cut at the song's end";
    EXPECT_FALSE(timeline.marqueeActive) << "painting is not a rectangle";
}

TEST_F(TimelineSelectionTest, TheRowHeightDragClampsAndADoubleClickOnItsZoneResetsWithoutAPattern)
{
    // 47 px into row 1 is its last pixel, inside its resize zone.
    const float edge = rowY(1) + 47.0f;
    ASSERT_EQ(timeline.trackResizeRowAt(2'000.0f, edge), 1);
    press({ 2'000.0f, edge });
    EXPECT_TRUE(timeline.heightDragActive);
    EXPECT_TRUE(workspace.trackResizing);
    // A drag far down or far up clamps the height to 240 or to 48.
    drag({ 2'000.0f, edge + 5'000.0f });
    EXPECT_EQ(workspace.trackHeightSlider.getValue(), 240.0);
    EXPECT_EQ(status(), "Track height 240 px");
    drag({ 2'000.0f, edge - 5'000.0f });
    EXPECT_EQ(workspace.trackHeightSlider.getValue(), 48.0);
    EXPECT_EQ(status(), "Track height 48 px");
    // Row 1's edge lies below two rows, rows 0 and 1, so 20 px of travel adds 10 px to each: 48
    // becomes 58.
    drag({ 2'000.0f, edge + 20.0f });
    EXPECT_EQ(workspace.trackHeightSlider.getValue(), 58.0) << "two rows share the 20 px";
    release({ 2'000.0f, edge + 20.0f });
    EXPECT_FALSE(timeline.heightDragActive);
    EXPECT_FALSE(workspace.trackResizing);

    // The double-click on a zone puts the rows back to 48 px and makes no pattern.
    workspace.trackHeightSlider.setValue(120.0, juce::sendNotificationSync);
    workspace.selectTrack(1);
    // Row 1's last pixel at the new 120 px height.
    const float zone = static_cast<float>(timeline.trackRowY(1) + timeline.rowLayout.rowHeight - 1);
    ASSERT_EQ(timeline.trackResizeRowAt(2'000.0f, zone), 1);
    doubleClick({ 2'000.0f, zone });
    EXPECT_EQ(workspace.trackHeightSlider.getValue(), 48.0);
    EXPECT_FALSE(workspace.trackResizing);
    // The double-click on the zone resets the height without creating a pattern, so no undo step
    // is added.
    EXPECT_EQ(newSteps(), 0u);
}

TEST_F(TimelineSelectionTest, AClickInTheRulerBandSeeksToTheNearestSixteenthAndNeverPastTheEnd)
{
    struct Case
    {
        float x;
        std::int64_t tick;
    };
    // x 1,000 is tick 10,000, and the nearest sixteenth of 240 ticks is 42 * 240 = 10,080. An x
    // 400 px past the song's end is clamped to songEnd. y 10 is above row 0's top at 28, in the
    // ruler band.
    for (const Case c : { Case { 1'000.0f, 10'080 }, Case { 0.0f, 0 },
                          Case { static_cast<float>(songEnd) * 0.1f + 400.0f, songEnd } })
    {
        SCOPED_TRACE(c.x);
        press({ c.x, 10.0f });
        release({ c.x, 10.0f });
        // The engine reports seconds, so the expected tick is converted through secondsAtTick on
        // the song.
        EXPECT_NEAR(workspace.engine.positionSeconds(), secondsAtTick(song(), c.tick), 1e-9);
    }
    EXPECT_FALSE(timeline.marqueeActive);
    EXPECT_EQ(newSteps(), 0u);
}

// Ctrl + wheel, with the Workspace laid out so that the timeline's viewport is 972 px wide: at
// zoom 1 a tick is 0.03125 px, and tick 15,360 lies at x 480.
class TimelineZoomTest : public TimelineSelectionTest
{
protected:
    void SetUp() override
    {
        TimelineSelectionTest::SetUp();
        // Sized twice: first to learn the viewport width this layout gives, then widened by the
        // shortfall so the viewport comes out exactly 972 px.
        workspace.setSize(1'600, 900);
        const int width = workspace.timelineViewport.getWidth();
        workspace.setSize(1'600 + 972 - width, 900);
        ASSERT_EQ(workspace.timelineViewport.getWidth(), 972);
        // Zoom 1 at this viewport width gives 0.03125 px per tick, which the zoom tests start
        // from.
        ASSERT_EQ(timeline.pixelsPerTick, 0.03125f);
        workspace.timelineViewport.setViewPosition(0, 0);
    }

    [[nodiscard]] double zoom() const { return workspace.zoomSlider.getValue(); }
    [[nodiscard]] int viewLeft() const { return workspace.timelineViewport.getViewPositionX(); }
};

TEST_F(TimelineZoomTest, EachWheelStepUpMultipliesTheZoomAndStopsAtEight)
{
    const juce::Point<float> pointer { 480.0f, 100.0f };
    // Each +0.2 step multiplies the zoom by 1.2: 1 becomes 1.2, then 1.44, which the slider rounds
    // to 1.45. A -0.2 step brings it back to 1.2.
    wheel(pointer, 0.2f);
    EXPECT_NEAR(zoom(), 1.2, 1e-9);
    wheel(pointer, 0.2f);
    EXPECT_NEAR(zoom(), 1.45, 1e-9) << "1.44 lands on the slider's 0.05 steps";
    wheel(pointer, -0.2f);
    EXPECT_NEAR(zoom(), 1.2, 1e-9);

    wheel(pointer, 0.2f, false);
    EXPECT_NEAR(zoom(), 1.2, 1e-9) << "the plain wheel scrolls";

    // At the maximum of 8, a further step up changes neither the zoom, the scale nor the scroll.
    // resized applies the slider's value to the timeline first.
    workspace.zoomSlider.setValue(8.0, juce::sendNotificationSync);
    workspace.resized();
    const float scale = timeline.pixelsPerTick;
    workspace.timelineViewport.setViewPosition(2'000, 0);
    const int scrolled = viewLeft();
    wheel({ static_cast<float>(scrolled) + 300.0f, 100.0f }, 0.2f);
    EXPECT_EQ(zoom(), 8.0);
    EXPECT_EQ(timeline.pixelsPerTick, scale);
    EXPECT_EQ(viewLeft(), scrolled);
}

TEST_F(TimelineZoomTest, TheTickUnderThePointerStaysUnderIt)
{
    struct Case
    {
        const char* what;
        int scrolled;
        float pointerInView;
        float delta;
    };
    // Each case zooms with the pointer at a given place in a scrolled view and checks that the
    // tick under it stays within 1 px.
    for (const Case c : { Case { "in at bar 5", 0, 480.0f, 0.2f }, Case { "in, scrolled", 300, 333.0f, 0.3f },
                          Case { "out, scrolled", 900, 700.0f, -0.2f } })
    {
        SCOPED_TRACE(c.what);
        workspace.zoomSlider.setValue(1.0, juce::sendNotificationSync);
        workspace.resized();
        workspace.timelineViewport.setViewPosition(c.scrolled, 0);
        ASSERT_EQ(viewLeft(), c.scrolled);
        const float x = static_cast<float>(c.scrolled) + c.pointerInView;
        // The tick under the pointer before the zoom, from its x in timeline coordinates.
        const double tick = static_cast<double>(x) / static_cast<double>(timeline.pixelsPerTick);
        wheel({ x, 100.0f }, c.delta);
        ASSERT_NE(zoom(), 1.0);
        // Where that tick lands in the view after the zoom: its new x minus the new scroll.
        const double nowAt =
            tick * static_cast<double>(timeline.pixelsPerTick) - static_cast<double>(viewLeft());
        EXPECT_NEAR(nowAt, static_cast<double>(c.pointerInView), 1.0);
    }
}

TEST_F(TimelineZoomTest, TheAutomationOverlayEditsPointsInPlaceAndItsHeadingOpensThePanel)
{
    constexpr int track = 2;
    workspace.selectTrack(track);
    std::string laneId;
    workspace.edit(
        [&](Song& edited) {
            laneId = addAutomationLane(edited, edited.tracks[track].id, AutomationTarget::volume, "", "", 1);
        });
    auto& editor = *workspace.automationEditor;
    // The editor's selected lane is what the overlay shows; refreshLanes runs after it is set.
    editor.selectedLaneId = laneId;
    timeline.automationVisible = true;
    editor.refreshLanes();
    ASSERT_FALSE(timeline.automationOverlayBounds().isEmpty());
    const auto plot = timeline.automationPlotGeometry();
    ASSERT_TRUE(plot.usable());
    const auto points = [&] { return song().findAutomationLane(laneId).points.size(); };
    const std::size_t before = workspace.documentSession.undoStepCount();
    // 200 px into the plot and halfway up it.
    const juce::Point<float> inPlot { plot.x + 200.0f, plot.y + plot.height / 2.0f };

    // A press in the plot adds a point that the release commits as one step.
    press(inPlot);
    EXPECT_TRUE(timeline.automationPointDrag);
    drag(inPlot + juce::Point(30.0f, 0.0f));
    release(inPlot + juce::Point(30.0f, 0.0f));
    EXPECT_FALSE(timeline.automationPointDrag);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), before + 1);
    EXPECT_EQ(points(), 1u);

    // A zoom during the drag ends it without an edit.
    press(inPlot + juce::Point(100.0f, 0.0f));
    ASSERT_TRUE(timeline.automationPointDrag);
    // A Ctrl + wheel zoom in mid drag. The next drag meets the changed view and ends the point
    // drag, and the release adds neither a step nor a point.
    wheel(inPlot, 0.2f);
    drag(inPlot + juce::Point(120.0f, 0.0f));
    EXPECT_FALSE(timeline.automationPointDrag);
    release(inPlot + juce::Point(120.0f, 0.0f));
    EXPECT_EQ(workspace.documentSession.undoStepCount(), before + 1);
    EXPECT_EQ(points(), 1u);

    // The heading opens the Automation panel as the docked editor.
    workspace.setEditorPanel(1);
    // 6 px into track 2's row, above the plot, is the overlay's heading; a press there opens the
    // panel and starts no point drag.
    press({ plot.x + 100.0f, static_cast<float>(timeline.trackRowY(track)) + 6.0f });
    EXPECT_EQ(workspace.editorMode, 6);
    EXPECT_TRUE(workspace.editorVisible);
    EXPECT_FALSE(timeline.automationPointDrag);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
