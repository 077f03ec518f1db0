// The loop control check, first half: in a real window (the ruler must be able to take the
// keyboard focus), the timeline leaves eight numbered empty bars after the song at every scroll,
// meter and zoom; a double-click creates a pattern only inside the song and a loop drawn after
// the song is refused or ends at the song end; a ruler drag previews without editing and commits
// once, and Undo, Redo and Clear keep the loop range and the loop switch together.

#include "selfcheck/desktop/LoopControlChecks.h"
#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/ViewSizes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/LoopRulerRules.h"
#include "workspace/timeline/Timeline.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioTrackEdits.h"
#include "document/edits/ClipEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/patterns/PatternEdits.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// One bar of 4/4 in ticks, so a quarter note is 960 ticks; the fixture's clips and every loop
// position below are whole multiples of it.
constexpr std::int64_t barTicks = 3'840;
// The y of every synthetic press on the loop ruler; rulerPoint puts each ruler gesture at this
// height, whatever the tick.
constexpr float rulerLaneY = 29.0f;
// Upper bound for waitForLoopUi, which polls in 10 ms slices.
constexpr std::uint32_t loopUiLimitMs = 10'000;

// The check's song E: see LoopControlFixture.
struct LoopFixtureSong
{
    Song song;
    // -1 until makeLoopFixtureSong adds the audio track and stores its index here.
    int audioTrack = -1;
    // Id of the first Notes clip, 3,840 to 7,680; its right edge at 7,680 is the one the clip edge
    // phase drags.
    std::string clipL;
    // Id of the second clip, 15,360 to 19,200, so L and H together span 3,840 to 19,200.
    std::string clipH;
};

// Builds the song every phase returns to: the default song's loop range is removed so the fixture
// starts without one, a section starting 480 ticks into the second bar (4,320 = 3,840 + 480) is
// added, one one-bar pattern is placed twice on track 0, and an audio clip of 64,000 mono samples
// at 8,000 Hz, eight seconds, is placed at tick 3,840.
LoopFixtureSong makeLoopFixtureSong()
{
    LoopFixtureSong fixture { makeDefaultSong("Loop editing", ProjectSettings {}), -1, {}, {} };
    Song& song = fixture.song;
    song.loopRange.reset();

    Section section;
    section.id = "partial-section";
    section.name = "Verse / exact section";
    section.kind = 1;
    section.startBar = 1;
    section.bars = 3;
    section.energy = 0.6f;
    section.locked = false;
    section.startTick = 4'320;
    section.lengthTicks = 7'680;
    song.sections.push_back(section);

    const std::string pattern = addPattern(song, "Notes", barTicks);
    fixture.clipL = placePattern(song, 0, pattern, barTicks, barTicks, false).clipId;
    fixture.clipH = placePattern(song, 0, pattern, 4 * barTicks, barTicks, false).clipId;

    // The index is kept so later phases can select, loop and drag the audio clip by its track.
    fixture.audioTrack = addAudioTrack(song, "Recorded audio");
    std::vector<float> samples(64'000, 0.1f);
    const auto asset = makeAudioAssetFromPcm("Source", 8'000, 1, std::move(samples));
    (void)addAudioClip(song, fixture.audioTrack, asset, barTicks, 0, 0);
    return fixture;
}

// Bar lines between pixel x `first` and `last` at `scale` pixels per tick; a scale of zero yields
// none, as the end of Phase A expects.
[[nodiscard]] std::vector<BarGridLine> marksOf(const Song& song, double first, double last, double scale)
{
    return barGridLines(song, first, last, scale);
}

[[nodiscard]] float pixelsPerTick(const Workspace& workspace)
{
    return workspace.timeline->pixelsPerTick;
}

// Phase A: the eight empty bars after the song and their numbers.
void checkEmptyBars(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    // Every view change in this phase must leave the song and its history as they were, which the
    // last expectation checks against this copy.
    const Song d = currentSong(workspace);
    {
        const float px = pixelsPerTick(workspace);
        // Pixel x of the bar eight bars after the song's last bar; the canvas must already be at
        // least this wide before any scroll.
        const auto reach =
            static_cast<int>(static_cast<float>(d.tickAtBar(d.arrangementBarCount() + 8)) * px);
        expect(workspace.timeline->getWidth() >= reach,
               "Timeline canvas stops at the song end instead of leaving eight empty bars.");
    }

    // Sixteen visible bars on an eight-bar song put bars 9 to 16 on screen as empty space.
    setVisibleBars(workspace, 16);
    {
        const float px = pixelsPerTick(workspace);
        // 61,440 ticks is sixteen bars of 3,840, so the pixel span covers every visible bar; marks
        // count bars from zero, so index 15 is the sixteenth bar.
        const auto marks = marksOf(currentSong(workspace), 0.0, static_cast<double>(px) * 61'440.0, px);
        expect(std::any_of(marks.begin(), marks.end(),
                           [](const BarGridLine& mark) { return mark.bar == 15 && mark.labelled; }),
               "Visible empty bar 16 has no ruler label in an eight-bar song.");
    }

    const std::filesystem::path folder = reviewImageFolder("Could not create the ruler review directory.");
    // An empty path skips the review image.
    if (!folder.empty())
        writeReviewImage(workspace, folder / "timeline-empty-bars.png",
                         "Could not create the empty-space ruler image.",
                         "Could not render the empty-space ruler image.");

    {
        const float px = pixelsPerTick(workspace);
        // Scrolls right by 30,720 ticks, eight bars, so the ruler's visible span starts at the
        // song end and its last mark must still be an empty bar at index 15 or later.
        scrollTimeline(workspace, static_cast<int>(px * 30'720.0f), 0);
        const double x0 = workspace.timelineViewport.getViewPositionX();
        const double w = workspace.loopRuler->getWidth();
        const auto marks = marksOf(currentSong(workspace), x0, x0 + w, px);
        expect(!marks.empty() && marks.back().bar >= 15, "Horizontal scroll lost empty-space bar numbers.");
    }

    const float px = pixelsPerTick(workspace);
    {
        Song c = d;
        // 4/4 for the first four bars (0 to 15,360), then 7/8 bars of 3,360 ticks (seven eighths
        // of 480); bar 15 then starts at 15,360 + 11 × 3,360 = 52,320, where a 4/4-only ruler
        // would give 57,600.
        c.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 4 * barTicks, 7, 8, {} } };
        // The song is cut at tickAtBar(8), so most of the measured span lies in empty bars that
        // must still follow the 7/8 meter.
        c.explicitEndTick = c.tickAtBar(8);
        const auto marks = marksOf(c, static_cast<double>(c.tickAtBar(7)) * px,
                                   static_cast<double>(c.tickAtBar(16)) * px, px);
        expect(std::any_of(marks.begin(), marks.end(),
                           [](const BarGridLine& mark)
                           { return mark.bar == 15 && mark.startTick == 52'320; }),
               "Empty-space ruler ignores the time signature.");
    }
    {
        Song b = d;
        // The longest allowed song, viewed 1,000 pixels wide at 1/115,200 pixels per tick:
        // 115,200,000 ticks or 30,000 bars of 3,840, of which at most 149 lines may be produced.
        b.explicitEndTick = timelineTickLimit;
        const auto marks = marksOf(b, 0.0, 1'000.0, 1.0 / 115'200.0);
        expect(!marks.empty() && marks.size() <= 149, "Whole-song zoom visits too many ruler lines.");
        // With a very large second argument the computed width must still come out at least one
        // pixel.
        expect(timelineContentWidth(b, 1e9, 1'000) >= 1, "Large timeline pixel width overflowed.");
    }
    // Zero pixels per tick is not a usable scale and must give no lines.
    expect(marksOf(d, 0.0, 1'000.0, 0.0).empty(), "Invalid ruler scale was not rejected.");
    expect(currentSong(workspace) == d && undoCount(workspace) == 0,
           "Timeline view size changed musical content.");
}

// Clip count on one track, 0 for an index past the last track.
std::size_t midiClipCount(const Workspace& workspace, std::size_t trackIndex)
{
    const Song& song = currentSong(workspace);
    return trackIndex < song.tracks.size() ? song.tracks[trackIndex].midiClips.size() : 0;
}

// Double-clicks the timeline at a tick on a track's row, then waits so the caller reads the
// settled document.
void doubleClickTimeline(Workspace& workspace, std::int64_t tick, int trackIndex)
{
    Workspace::Timeline& timeline = *workspace.timeline;
    const juce::Point<float> point = timelinePoint(workspace, tick, trackIndex);
    timeline.mouseDoubleClick(makeSyntheticMouseEvent(timeline, point, point, leftButton));
    waitForLoopUi(workspace);
}

// Phase B: the empty workspace after the song.
void checkEmptyWorkspace(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    const Song d = currentSong(workspace);
    // With eight bars of 3,840 this is 30,720; the double-clicks and drags below are placed
    // against it.
    const std::int64_t end = arrangementEndTick(d);

    setVisibleBars(workspace, 8);
    scrollTimeline(workspace, 0, 0);
    const std::size_t clipsBefore = midiClipCount(workspace, 0);
    // Bar 7 (23,040) lies inside the song but holds no clip on track 0, so the double-click must
    // add exactly one clip and leave the song length alone.
    doubleClickTimeline(workspace, 6 * barTicks, 0);
    expect(midiClipCount(workspace, 0) == clipsBefore + 1 &&
               arrangementEndTick(currentSong(workspace)) == end,
           "Creating a pattern in unused song bars failed or changed song length.");

    // The new document drops the created clip and its history, so the next expectations can
    // require zero undo steps.
    replaceLoopFixture(fixture);
    setVisibleBars(workspace, 16);
    // 38,400 is past the 30,720 end; a double-click there must change nothing.
    doubleClickTimeline(workspace, 10 * barTicks, 0);
    expect(currentSong(workspace) == d && undoCount(workspace) == 0,
           "Empty-workspace double click silently extended the song.");

    // A range wholly after the song end must leave no loop range and no history entry.
    dragLoopRuler(fixture, end + barTicks, end + 3 * barTicks, {});
    expect(currentSong(workspace) == d && undoCount(workspace) == 0 && !currentSong(workspace).loopRange,
           "Dragging wholly beyond the song changed its content or looped an unrelated last beat.");

    // From 23,040 to 38,400: the start is kept and the end is cut back to the song end, 30,720,
    // without lengthening the song.
    dragLoopRuler(fixture, 6 * barTicks, 10 * barTicks, {});
    const Song& looped = currentSong(workspace);
    expect(arrangementEndTick(looped) == end && looped.loopRange.has_value() &&
               looped.loopRange->start == 6 * barTicks && looped.loopRange->end == end,
           "Looping into empty workspace changed song length or ignored its boundary.");
}

bool loopIs(const Workspace& workspace, std::int64_t start, std::int64_t end)
{
    const auto& range = currentSong(workspace).loopRange;
    return range.has_value() && range->start == start && range->end == end;
}

// Phase C: drawing the loop, its history and its handles.
void checkDrawingTheLoop(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    Workspace::LoopRuler& ruler = *workspace.loopRuler;
    replaceLoopFixture(fixture);
    setVisibleBars(workspace, 8);
    scrollTimeline(workspace, 0, 0);

    // Bar 2 start to bar 4 start, 3,840 to 11,520.
    const juce::Point<float> p = rulerPoint(workspace, barTicks);
    const juce::Point<float> q = rulerPoint(workspace, 3 * barTicks);
    ruler.mouseDown(makeSyntheticMouseEvent(ruler, p, p, leftButton));
    ruler.mouseDrag(makeSyntheticMouseEvent(ruler, q, p, leftButton));
    // Mid-drag only the ruler's preview holds the range; the document must still have none.
    expect(!currentSong(workspace).loopRange.has_value() && ruler.preview.valid &&
               ruler.preview.start == barTicks && ruler.preview.end == 3 * barTicks,
           "Loop preview mutated document or wrong range.");
    // The release carries no buttons; it must commit the preview as one edit and turn looping on.
    ruler.mouseUp(makeSyntheticMouseEvent(ruler, q, p, {}));
    waitForLoopUi(workspace);
    // Expected state: the fixture song plus exactly the drawn range.
    Song p4 = fixture.original;
    p4.loopRange = TimelineLoopRange { barTicks, 3 * barTicks };
    expect(currentSong(workspace) == p4 && workspace.loopEnabled && undoCount(workspace) == 1,
           "Loop drag did not commit exactly one musical edit.");

    // applyHistory(false) is Undo and true is Redo here; undoing the loop's creation must also
    // turn looping off.
    workspace.applyHistory(false);
    expect(currentSong(workspace) == fixture.original && !workspace.loopEnabled,
           "Undo did not restore content and safely disable removed custom loop.");
    workspace.applyHistory(true);
    expect(currentSong(workspace) == p4 && workspace.loopEnabled,
           "Redo did not restore exact loop content and playback.");
    (void)workspace.setTimelineLoop(std::nullopt, std::nullopt);
    expect(!currentSong(workspace).loopRange.has_value() && !workspace.loopEnabled,
           "Clear left a custom range active.");
    workspace.applyHistory(false);
    expect(currentSong(workspace) == p4 && workspace.loopEnabled,
           "Undo Clear did not restore loop playback.");

    // Refreshes and settles after the history steps so the handle drags below start from the
    // restored range, 3,840 to 11,520.
    workspace.refresh();
    waitForLoopUi(workspace);
    struct HandleDrag
    {
        std::int64_t from;
        std::int64_t to;
        juce::ModifierKeys modifiers;
        std::int64_t start;
        std::int64_t end;
        const char* failure;
    };
    // Applied in order, each from the range the previous one left: start 3,840→7,680 gives
    // 7,680–11,520; end 11,520→15,360 gives 7,680–15,360; pressing 11,520, now inside, and moving
    // one bar gives 11,520–19,200 with the same two-bar length; a Shift drag from 23,040 back to
    // 15,360 replaces it with 15,360–23,040 even though drawn backwards.
    const HandleDrag drags[] = {
        { barTicks, 2 * barTicks, {}, 2 * barTicks, 3 * barTicks, "Resize loop start failed." },
        { 3 * barTicks, 4 * barTicks, {}, 2 * barTicks, 4 * barTicks, "Resize loop end failed." },
        { 3 * barTicks, 4 * barTicks, {}, 3 * barTicks, 5 * barTicks, "Move loop changed length." },
        { 6 * barTicks, 4 * barTicks, juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 4 * barTicks,
          6 * barTicks, "Reverse replacement failed." },
    };
    for (const HandleDrag& drag : drags)
    {
        dragLoopRuler(fixture, drag.from, drag.to, drag.modifiers);
        expect(loopIs(workspace, drag.start, drag.end), drag.failure);
    }
}

} // namespace

const Song& currentSong(const Workspace& workspace)
{
    // Reads the document session's song, so each check sees the edits the workspace has published.
    return workspace.documentSession.song();
}

void waitForLoopUi(Workspace& workspace)
{
    // jobRunning is atomic and read with load(); the timeout lambda throws, which ends the running
    // check.
    dispatchMessagesUntil([&workspace]
                          { return !workspace.jobRunning.load() && !workspace.panelSyncPending; },
                          10, loopUiLimitMs, [] { return juce::Time::getMillisecondCounter(); },
                          [] { throw std::runtime_error("Loop UI preparation timed out."); });
}

void replaceLoopFixture(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    // Opening gives a new document with empty history, which is why phases may demand undoCount 0
    // after it.
    workspace.documentSession.open(fixture.original, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.selectedClipId.clear();
    // Both the flag and the toggle are reset; dontSendNotification keeps the toggle's listeners
    // from firing during the reset.
    workspace.loopEnabled = false;
    workspace.loopToggle.setToggleState(false, juce::dontSendNotification);
    workspace.engine.unload();
    // The view is reset before refresh and layout, and the wait lets any work they start finish
    // before the phase continues.
    workspace.resetView();
    workspace.refresh();
    workspace.resized();
    waitForLoopUi(workspace);
}

juce::Point<float> rulerPoint(const Workspace& workspace, std::int64_t tick)
{
    // Ruler x is timeline x minus the horizontal scroll; for example tick 7,680 at 0.025 pixels
    // per tick is x 192 on the timeline and 92 on the ruler when scrolled by 100.
    const double x = static_cast<double>(tick) * static_cast<double>(workspace.timeline->pixelsPerTick) -
                     static_cast<double>(workspace.timelineViewport.getViewPositionX());
    return { static_cast<float>(x), rulerLaneY };
}

juce::Point<float> timelinePoint(const Workspace& workspace, std::int64_t tick, int trackIndex)
{
    const Workspace::Timeline& timeline = *workspace.timeline;
    const int row = timeline.rowOfTrack(trackIndex);
    // x stays in the timeline's own coordinates, so unlike rulerPoint no scroll is subtracted; a
    // track without a row gets y 29, and row 2 with 64-pixel rows gets 2 × 64 + 58 = 186.
    const int y = row >= 0 ? row * timeline.rowLayout.rowHeight + 58 : 29;
    return { static_cast<float>(static_cast<double>(tick) * static_cast<double>(timeline.pixelsPerTick)),
             static_cast<float>(y) };
}

void setVisibleBars(Workspace& workspace, int bars)
{
    workspace.barsVisible = bars;
    // The new bar count takes effect through resized(), which callers rely on before reading
    // pixelsPerTick.
    workspace.resized();
}

void scrollTimeline(Workspace& workspace, int x, int y)
{
    workspace.timelineViewport.setViewPosition(x, y);
}

void dragLoopRuler(const LoopControlFixture& fixture, std::int64_t startTick, std::int64_t endTick,
                   juce::ModifierKeys modifiers)
{
    Workspace& workspace = fixture.workspace;
    Workspace::LoopRuler& ruler = *workspace.loopRuler;
    const juce::Point<float> from = rulerPoint(workspace, startTick);
    const juce::Point<float> to = rulerPoint(workspace, endTick);
    // The press and drag report the left button together with the given modifiers, and the release
    // drops it.
    const juce::ModifierKeys held = modifiers.withFlags(juce::ModifierKeys::leftButtonModifier);
    ruler.mouseDown(makeSyntheticMouseEvent(ruler, from, from, held));
    ruler.mouseDrag(makeSyntheticMouseEvent(ruler, to, from, held));
    ruler.mouseUp(makeSyntheticMouseEvent(ruler, to, from, modifiers));
    waitForLoopUi(workspace);
}

void runLoopControlChecks()
{
    auto workspace = std::make_unique<Workspace>(true);
    auto window = std::make_unique<juce::DocumentWindow>("Quillvane loop controls", juce::Colours::black, 0);
    // The window goes before the workspace it shows, also when a phase fails.
    struct WindowFirst
    {
        std::unique_ptr<juce::DocumentWindow>& window;
        // Declared after `workspace`, so this runs first: the content is cleared and the window
        // destroyed while the workspace still exists, also when an expectation throws.
        ~WindowFirst()
        {
            if (window != nullptr)
                window->clearContentComponent();
            window.reset();
        }
    } windowFirst { window };

    window->setUsingNativeTitleBar(false);
    // Non-owned: the window shows the workspace but never deletes it; ownership stays with
    // `workspace`.
    window->setContentNonOwned(workspace.get(), false);
    window->centreWithSize(1280, 800);
    window->setVisible(true);
    // Lets the shown window settle before the size and layout preset are applied.
    waitForLoopUi(*workspace);

    workspace->setSize(1280, 800);
    workspace->showStartPage(false);
    workspace->applyLayoutPreset(0);

    const LoopFixtureSong song = makeLoopFixtureSong();
    // The fixture holds a reference to `song.song`, so `song` must outlive every phase.
    const LoopControlFixture fixture {
        *workspace, *window, song.song, song.audioTrack, song.clipL, song.clipH
    };
    replaceLoopFixture(fixture);

    // Phases share one workspace in this order; the second half starts from the loop Phase C
    // leaves, 15,360 to 23,040.
    checkEmptyBars(fixture);
    checkEmptyWorkspace(fixture);
    checkDrawingTheLoop(fixture);
    runLoopGestureSafetyPhases(fixture);
}

} // namespace quillvane::desktop
