// The loop control check, second half, on the window and document the first half leaves: loop
// drags cancelled by Escape, a zoom change, a replaced project or a running job edit nothing; the
// focused ruler's L switches looping on and the whole song's end handle can be dragged; a stale
// loop edit is refused; Alt ignores the grid; selected clips set the loop; clip edges resize and
// trim back exactly; the loop is imaged in both appearances; a compact layout keeps the ruler.

#include "selfcheck/desktop/LoopControlChecks.h"
#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/LoopRulerRules.h"
#include "workspace/timeline/Timeline.h"

#include "audio/clips/AudioClipTime.h"
#include "shell/Appearance.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// The same one-bar length as in the first half.
constexpr std::int64_t barTicks = 3'840;
// Upper bound on the focus retry loop in Phase E; past it the loop stops and the expectation after
// it reports the failure.
constexpr std::uint32_t focusLimitMs = 1'999;
// No buttons and no modifier keys, used for releases and hovers.
const juce::ModifierKeys noButtons;

bool loopIs(const Workspace& workspace, std::int64_t start, std::int64_t end)
{
    const auto& range = currentSong(workspace).loopRange;
    return range.has_value() && range->start == start && range->end == end;
}

// Opens a copy of the fixture song without the selection, looping and view resets of
// replaceLoopFixture, so a gesture or context begun before it belongs to a replaced document.
void openFixtureCopy(const LoopControlFixture& fixture)
{
    fixture.workspace.documentSession.open(fixture.original, std::nullopt, false, nullptr, nullptr);
}

// Phase D: gestures that must not edit.
void checkVoidedGestures(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    Workspace::LoopRuler& ruler = *workspace.loopRuler;
    juce::Point<float> x = rulerPoint(workspace, 5 * barTicks);
    juce::Point<float> y = rulerPoint(workspace, 6 * barTicks);

    // The document as the first half left it, with the loop 15,360 to 23,040; the first two voided
    // gestures must leave it untouched.
    const Song p3 = currentSong(workspace);
    const std::size_t n = undoCount(workspace);
    ruler.mouseDown(makeSyntheticMouseEvent(ruler, x, x, leftButton));
    ruler.mouseDrag(makeSyntheticMouseEvent(ruler, y, x, leftButton));
    // Escape mid-drag must be consumed by the ruler; the release after it then has nothing to
    // commit.
    expect(ruler.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys(), 0)),
           "Loop Escape unhandled.");
    ruler.mouseUp(makeSyntheticMouseEvent(ruler, y, x, noButtons));
    expect(currentSong(workspace) == p3 && undoCount(workspace) == n, "Cancelled loop changed document.");

    ruler.mouseDown(makeSyntheticMouseEvent(ruler, x, x, leftButton));
    ruler.mouseDrag(makeSyntheticMouseEvent(ruler, y, x, leftButton));
    // The slider's value changes at once, the timeline is re-zoomed only when the loop next runs.
    workspace.zoomSlider.setValue(1.5, juce::sendNotificationAsync);
    // The release arrives while the new zoom is still pending, so a range measured at the old
    // scale must not be committed.
    ruler.mouseUp(makeSyntheticMouseEvent(ruler, y, x, noButtons));
    expect(currentSong(workspace) == p3, "Zoom during loop drag applied stale coordinates.");

    workspace.zoomSlider.setValue(1.0, juce::sendNotificationAsync);
    // Re-zoomed before the next press, so only the replaced project can void it.
    waitForLoopUi(workspace);
    // Both points are read again at the settled scale.
    x = rulerPoint(workspace, 5 * barTicks);
    y = rulerPoint(workspace, 6 * barTicks);
    ruler.mouseDown(makeSyntheticMouseEvent(ruler, x, x, leftButton));
    // The press belongs to the old document; the new one is opened and laid out before the
    // release.
    openFixtureCopy(fixture);
    workspace.refresh();
    waitForLoopUi(workspace);
    ruler.mouseUp(makeSyntheticMouseEvent(ruler, y, x, noButtons));
    expect(currentSong(workspace) == fixture.original, "Old loop gesture changed new project.");

    // Busy only while the press and drag happen, idle again at release; a gesture begun while busy
    // must still edit nothing.
    workspace.jobRunning.store(true);
    ruler.mouseDown(makeSyntheticMouseEvent(ruler, x, x, leftButton));
    ruler.mouseDrag(makeSyntheticMouseEvent(ruler, y, x, leftButton));
    workspace.jobRunning.store(false);
    ruler.mouseUp(makeSyntheticMouseEvent(ruler, y, x, noButtons));
    expect(currentSong(workspace) == fixture.original, "Recording/busy state accepted loop edit.");
}

// Phase E: the keyboard, the implicit whole-song range, stale contexts and free timing.
void checkKeysAndStaleContexts(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    Workspace::LoopRuler& ruler = *workspace.loopRuler;
    replaceLoopFixture(fixture);

    // toFront(true) also asks for keyboard focus; the ruler then retries every 10 ms until it has
    // focus or about two seconds pass.
    fixture.window.toFront(true);
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    while (!ruler.hasKeyboardFocus(false))
    {
        if (juce::Time::getMillisecondCounter() - start > focusLimitMs)
            break;
        ruler.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    expect(ruler.hasKeyboardFocus(false), "Loop test window could not focus the visible ruler.");

    expect(ruler.keyPressed(juce::KeyPress('L', juce::ModifierKeys(), 'l')),
           "Focused loop ruler did not handle L.");
    expect(workspace.loopEnabled, "Loop shortcut did not enable looping.");

    // With no drawn range the loop is the whole song, 0 to 30,720; dragging its end handle to
    // 15,360 must store 0 to 15,360.
    dragLoopRuler(fixture, arrangementEndTick(currentSong(workspace)), 4 * barTicks, {});
    expect(loopIs(workspace, 0, 4 * barTicks),
           "Implicit whole-song loop handle did not resize the drawn range.");

    // Captured on one document and made stale by opening a copy: setTimelineLoop must return false
    // and leave the copy without a range.
    const EditContext stale = workspace.documentSession.captureEditContext({}, false);
    openFixtureCopy(fixture);
    expect(!workspace.setTimelineLoop(TimelineLoopRange { barTicks, 3 * barTicks }, stale) &&
               currentSong(workspace) == fixture.original,
           "Stale loop publication accepted fresh project.");

    replaceLoopFixture(fixture);
    // 3,853 and 7,709 lie 13 and 29 ticks past bar lines; with Alt held they must be stored as
    // dragged, not snapped.
    dragLoopRuler(fixture, 3'853, 7'709, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    expect(loopIs(workspace, 3'853, 7'709), "Alt loop drag did not bypass snap.");
}

const AudioClip& audioClipOf(const Song& song, int trackIndex)
{
    // First audio clip on a track; the expectation throws before any out-of-range read, and the
    // returned reference is into `song`, so callers use it before that song is replaced.
    const auto index = static_cast<std::size_t>(trackIndex);
    expect(index < song.tracks.size() && !song.tracks[index].audioClips.empty(),
           "The loop fixture lost its audio clip.");
    return song.tracks[index].audioClips.front();
}

// Phase F: the loop of selected clips.
void checkClipLoops(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    replaceLoopFixture(fixture);
    // clipL is the primary selection and both clips the selected set; the loop must span from L's
    // start, 3,840, to H's end, 15,360 + 3,840 = 19,200.
    workspace.selectedClipId = fixture.clipL;
    workspace.selectedClipIds = { fixture.clipL, fixture.clipH };
    expect(workspace.loopSelectedClips(), "Combined clip loop rejected selection.");
    expect(loopIs(workspace, barTicks, 5 * barTicks), "Combined clip range is wrong.");

    const AudioClip& audio = audioClipOf(fixture.original, fixture.audioTrack);
    // The audio clip alone is selected; its loop must end where audioClipEndTick puts the clip's
    // end.
    workspace.selectedTrackIndex = fixture.audioTrack;
    workspace.selectedClipId = audio.id;
    workspace.selectedClipIds = { audio.id };
    expect(workspace.loopSelectedClips(), "Audio clip loop rejected selection.");
    const auto& range = currentSong(workspace).loopRange;
    expect(range.has_value() && range->end == audioClipEndTick(fixture.original, audio),
           "Audio range is wrong.");

    (void)workspace.setTimelineLoop(std::nullopt, std::nullopt);
    // Clearing with no range and no context must also turn looping off.
    expect(!currentSong(workspace).loopRange.has_value() && !workspace.loopEnabled,
           "Clear range left looping active.");
}

// One press, one drag step and a release on the timeline, then the wait so the edit is published
// before it is read.
void dragTimeline(Workspace& workspace, juce::Point<float> from, juce::Point<float> to)
{
    Workspace::Timeline& timeline = *workspace.timeline;
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, from, from, leftButton));
    timeline.mouseDrag(makeSyntheticMouseEvent(timeline, to, from, leftButton));
    timeline.mouseUp(makeSyntheticMouseEvent(timeline, to, from, noButtons));
    waitForLoopUi(workspace);
}

// Phase G: a MIDI clip's edge lengthens it, an audio clip's end trims and extends back exactly.
void checkClipEdges(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    Workspace::Timeline& timeline = *workspace.timeline;
    replaceLoopFixture(fixture);
    workspace.selectTimelineTool(1);

    // Tick 7,680 is clip L's right edge (3,840 + 3,840) on track 0.
    const juce::Point<float> m = timelinePoint(workspace, 2 * barTicks, 0);
    timeline.mouseMove(makeSyntheticMouseEvent(timeline, m, m, noButtons));
    expect(timeline.clipEdgeAt(m.x, m.y).has_value() &&
               timeline.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor,
           "MIDI edge has no resize feedback.");

    // One bar in pixels at the current scale: the edge moves from 7,680 to 11,520, doubling L to
    // 7,680 ticks.
    const float bar = timeline.pixelsPerTick * static_cast<float>(barTicks);
    dragTimeline(workspace, m, { m.x + bar, m.y });
    const Song& song = currentSong(workspace);
    const MidiClip* clip = song.findMidiClip(ClipRef { song.tracks[0].id, fixture.clipL });
    expect(clip != nullptr && clip->length == 2 * barTicks && undoCount(workspace) == 1,
           "MIDI right-edge drag did not lengthen clip.");
    // Undo through the session itself; it must succeed and give back the exact fixture.
    expect(workspace.documentSession.undo() && currentSong(workspace) == fixture.original,
           "MIDI resize Undo lost source.");

    // Refreshes and settles so the audio clip's end point is computed from the restored document.
    workspace.refresh();
    waitForLoopUi(workspace);
    const std::int64_t audioEnd =
        audioClipEndTick(currentSong(workspace), audioClipOf(currentSong(workspace), fixture.audioTrack));
    const juce::Point<float> end = timelinePoint(workspace, audioEnd, fixture.audioTrack);
    timeline.mouseMove(makeSyntheticMouseEvent(timeline, end, end, noButtons));
    expect(timeline.clipEdgeAt(end.x, end.y).has_value(), "Audio edge is unreachable.");

    // Pulling the end in by one bar must lower the clip's frame count below the original.
    const float trim = timeline.pixelsPerTick * static_cast<float>(barTicks);
    const juce::Point<float> trimmed { end.x - trim, end.y };
    dragTimeline(workspace, end, trimmed);
    expect(audioClipOf(currentSong(workspace), fixture.audioTrack).frameCount <
               audioClipOf(fixture.original, fixture.audioTrack).frameCount,
           "Audio trim failed.");
    // Dragging the edge back to where it started must give a song equal to the fixture.
    dragTimeline(workspace, trimmed, end);
    expect(currentSong(workspace) == fixture.original,
           "Extending audio did not restore retained source exactly.");
}

// Phase H: the loop in both appearances; these images never fail the check.
void writeLoopReviewImages(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    // Without this variable, or with it empty, no images are written and the appearance is left
    // alone.
    const char* variable = std::getenv("QUILLVANE_REVIEW_OUTPUT");
    if (variable == nullptr || *variable == '\0')
        return;
    (void)workspace.setTimelineLoop(TimelineLoopRange { barTicks, 4 * barTicks }, std::nullopt);
    waitForLoopUi(workspace);

    std::filesystem::path folder;
    try
    {
        // A throw here leaves `folder` empty, and the loop below then only switches appearances.
        folder = reviewImageFolder("Could not create the loop review directory.");
    }
    catch (const std::runtime_error&)
    {
        // A folder that cannot be made skips both images.
    }
    // Appearance 0 is written as the dark image and 1 as the light one; each is applied even with
    // no folder, and mode 0 is restored afterwards.
    for (const int appearance : { 0, 1 })
    {
        (void)setAppearanceMode(appearance);
        workspace.applyAppearance();
        if (folder.empty())
            continue;
        try
        {
            writeReviewImage(workspace,
                             folder / (appearance == 0 ? "windows-loop-dark.png" : "windows-loop-light.png"),
                             "Could not write a loop review image.");
        }
        catch (const std::runtime_error&)
        {
            // Skipped: a review image of the loop is a picture for people, not an expectation.
        }
    }
    (void)setAppearanceMode(0);
    workspace.applyAppearance();
}

// Phase I: the compact layout keeps the ruler in place and numbered.
void checkCompactLayout(const LoopControlFixture& fixture)
{
    Workspace& workspace = fixture.workspace;
    const Workspace::LoopRuler& ruler = *workspace.loopRuler;
    // A small workspace with the timeline's share set to 1% forces the tightest layout.
    workspace.setSize(1024, 640);
    workspace.timelineFraction = 0.01f;
    workspace.resized();
    // Scrolls the tracks down 48 pixels; the ruler must stay put and still find bar lines for its
    // visible span.
    scrollTimeline(workspace, 0, 48);

    expect(workspace.timelineViewport.getHeight() >= 90 && workspace.trackList.getHeight() >= 48 &&
               ruler.isVisible() && ruler.getHeight() >= 40 && ruler.getRight() <= workspace.getWidth(),
           "Loop lane is not available in compact layout.");
    const double x0 = workspace.timelineViewport.getViewPositionX();
    const double w = ruler.getWidth();
    expect(!barGridLines(currentSong(workspace), x0, x0 + w, workspace.timeline->pixelsPerTick).empty(),
           "Fixed ruler lost its labels when tracks scrolled vertically.");
}

} // namespace

void runLoopGestureSafetyPhases(const LoopControlFixture& fixture)
{
    checkVoidedGestures(fixture);
    checkKeysAndStaleContexts(fixture);
    checkClipLoops(fixture);
    checkClipEdges(fixture);
    writeLoopReviewImages(fixture);
    checkCompactLayout(fixture);
}

} // namespace quillvane::desktop
