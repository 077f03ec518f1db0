// The mixed clip selection check: the timeline's selection spans a MIDI track and an audio track
// at once (the selection bounce/combine and export act on) and nothing edits by accident. Shift-
// and Ctrl-clicks extend it across tracks, keeping clips of different tracks that share an id
// apart; with Split or Erase active a Shift-click only extends or reduces it; the one-track clip
// commands leave a cross-track selection alone; looping covers every selected track; a right
// click keeps the selection and opens the Clip menu, whose old export action refuses a changed
// selection; a rectangle over empty space selects across rows, Escape cancels it, a rectangle
// never overwrites a document that changed under it, and a new project starts with no selection.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/DocumentReads.h"
#include "selfcheck/support/Expect.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioTrackEdits.h"
#include "delivery/bounce/BounceRequest.h"
#include "document/generators/DefaultSong.h"
#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/live/LiveEngine.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;
using ClipRefs = std::vector<Workspace::TimelineClipRef>;

// Tool ids passed to selectTimelineTool; the checks switch between the select tool and the two
// cutting tools by these values.
constexpr int selectTool = 1;
constexpr int splitTool = 4;
constexpr int eraseTool = 5;
// Upper bound in milliseconds for one idle wait; once it is passed, waitForBounceSelectionIdle
// throws with timedOut.
constexpr std::uint32_t idleLimitMs = 9'999;
const std::string timedOut = "Bounce selection test UI preparation timed out.";

const juce::ModifierKeys noKeys;
const juce::ModifierKeys shiftKey(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrlKey(juce::ModifierKeys::ctrlModifier);
// Shift together with the left-button flag for the mouse-down of a Shift-click; the matching
// mouse-up keeps only Shift.
const juce::ModifierKeys shiftLeft(juce::ModifierKeys::shiftModifier |
                                   juce::ModifierKeys::leftButtonModifier);
// Right button alone, with no left-button flag, so the timeline treats the press as a context-menu
// click.
const juce::ModifierKeys rightButton(juce::ModifierKeys::rightButtonModifier);

// Holds the song and the ids that address its clips. Every clip reference pairs a track id with a
// clip id, because the MIDI clip and the first audio clip share one clip id.
struct Fixture
{
    Song song;
    std::string midiTrackId;
    std::string sharedClipId;
    std::string audioTrackId;
    std::string secondAudioClipId;
    // Index of the audio track in song.tracks, overwritten by makeFixture with the value
    // addAudioTrack returns.
    int audioTrackIndex = 1;

    // One clip on the audio track only; this is the starting selection the cutting-tool check
    // extends with a Shift-click.
    [[nodiscard]] ClipRefs secondClip() const { return { { audioTrackId, secondAudioClipId } }; }
    // All three clips across both tracks; the first two entries differ only by their track id.
    [[nodiscard]] ClipRefs threeClips() const
    {
        return { { midiTrackId, sharedClipId },
                 { audioTrackId, sharedClipId },
                 { audioTrackId, secondAudioClipId } };
    }
    // Both audio clips and nothing on the MIDI track; this is the changed selection the stale
    // export must refuse.
    [[nodiscard]] ClipRefs audioPair() const
    {
        return { { audioTrackId, sharedClipId }, { audioTrackId, secondAudioClipId } };
    }
    // The second audio clip, given as the primary clip whenever a selection is set directly.
    [[nodiscard]] Workspace::TimelineClipRef primary() const { return { audioTrackId, secondAudioClipId }; }
};

// The drum track with its one pattern clip at 0, then "Audio stems" with two whole-source clips of
// a two-second stem at 3840 and 11520; the first audio clip takes the MIDI clip's id.
Fixture makeFixture()
{
    Fixture fixture;
    Song& song = fixture.song;
    // Starts from the default song so the drum track already holds a pattern clip; the expect
    // stops the fixture if it does not.
    song = makeDefaultSong("Mixed clip selection", ProjectSettings {});
    expect(!song.tracks.empty() && !song.tracks.front().midiClips.empty(),
           "The mixed clip selection fixture has no drum clip.");
    // Keeps only the first track, so the MIDI track is index 0 and the timeline holds just the two
    // tracks under test.
    song.tracks.erase(song.tracks.begin() + 1, song.tracks.end());
    fixture.midiTrackId = song.tracks.front().id;
    fixture.sharedClipId = song.tracks.front().midiClips.front().id;

    fixture.audioTrackIndex = addAudioTrack(song, "Audio stems");
    Track& audio = song.tracks[static_cast<std::size_t>(fixture.audioTrackIndex)];
    fixture.audioTrackId = audio.id;
    // 16,000 mono samples at 8,000 Hz give the two seconds named above; both clips use the whole
    // source from offset 0.
    const std::shared_ptr<const AudioAsset> stem =
        makeAudioAssetFromPcm("Stem", 8'000, 1, std::vector<float>(16'000, 0.1f));
    const std::string first = addAudioClip(song, fixture.audioTrackIndex, stem, 3'840, 0, 0);
    fixture.secondAudioClipId = addAudioClip(song, fixture.audioTrackIndex, stem, 11'520, 0, 0);
    // Takes a fresh reference to the track after the two addAudioClip calls have edited song,
    // rather than reusing `audio`.
    Track& stems = song.tracks[static_cast<std::size_t>(fixture.audioTrackIndex)];
    const auto found = std::find_if(stems.audioClips.begin(), stems.audioClips.end(),
                                    [&first](const AudioClip& clip) { return clip.id == first; });
    expect(found != stems.audioClips.end(), "The mixed clip selection fixture lost its first audio clip.");
    // Renaming the first audio clip to the MIDI clip's id leaves two clips that only their track
    // ids tell apart, which checkClicks relies on.
    found->id = fixture.sharedClipId;
    return fixture;
}

// Pumps the message loop until no workspace job is running and no panel sync is pending.
void waitForBounceSelectionIdle(Workspace& workspace)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // The do-while gives at least one 5 ms pass even when the workspace is already idle, so
    // messages posted by the preceding action are dispatched.
    do
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond
        // counter.
        if (juce::Time::getMillisecondCounter() - start > idleLimitMs)
            throw std::runtime_error(timedOut);
    } while (workspace.jobRunning.load() || workspace.panelSyncPending);
}

// Converts a track and tick to timeline coordinates: x scales the tick by pixelsPerTick, and y
// comes from the track's row.
juce::Point<float> timelinePointFor(const Workspace& workspace, int trackIndex, std::int64_t tick)
{
    const auto& timeline = *workspace.timeline;
    const int row = timeline.rowOfTrack(trackIndex);
    // A track with no row (rowOfTrack below 0) falls back to y 29. Otherwise row 1 with a
    // trackHeight of 64 gives y = 58 + 64 = 122.
    const float y = row < 0 ? 29.0f : static_cast<float>(58 + row * workspace.trackHeight);
    return { static_cast<float>(tick) * timeline.pixelsPerTick, y };
}

void clickTimelineAt(Workspace& workspace, int trackIndex, std::int64_t tick, juce::ModifierKeys keys)
{
    auto& timeline = *workspace.timeline;
    const auto point = timelinePointFor(workspace, trackIndex, tick);
    // Presses with the given modifiers plus leftButton's flags, then releases with no modifiers.
    // It then waits for idle so later selection reads see the settled state.
    timeline.mouseDown(
        makeSyntheticMouseEvent(timeline, point, point, keys.withFlags(leftButton.getRawFlags())));
    timeline.mouseUp(makeSyntheticMouseEvent(timeline, point, point, noKeys));
    waitForBounceSelectionIdle(workspace);
}

void openFixture(Workspace& workspace, const Song& song)
{
    // Opening replaces the session's document; choosing track 0 and refreshing then rebuild the
    // panels before any click lands.
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    waitForBounceSelectionIdle(workspace);
}

// True only for exactly one reference equal to expected; an empty list or an extra entry fails.
bool holdsOnly(const std::vector<ClipRef>& refs, const ClipRef& expected)
{
    return refs.size() == 1 && refs.front() == expected;
}

void checkClicks(Workspace& workspace, const Fixture& fixture)
{
    // A plain click 960 ticks into the MIDI pattern clip at 0 selects that clip alone. The
    // Shift-click at 4,800 lands 960 ticks past the first audio clip's start at 3,840.
    clickTimelineAt(workspace, 0, 960, noKeys);
    clickTimelineAt(workspace, fixture.audioTrackIndex, 4'800, shiftKey);
    // Because the two clip ids match, a selection keyed on clip id alone would report one clip or
    // the wrong kind; exactly one of each shows the track id keeps them apart.
    const MidiBounceSelection mixed = workspace.selectedClipsForBounce();
    expect(holdsOnly(mixed.midiClips, { fixture.midiTrackId, fixture.sharedClipId }) &&
               holdsOnly(mixed.audioClips, { fixture.audioTrackId, fixture.sharedClipId }),
           "Shift-click lost a different track or confused matching audio/MIDI clip IDs.");

    // Ctrl plus the left button must not count as a popup-menu gesture, or the Ctrl-click below
    // would test the context menu instead of additive selection.
    expect(!juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)
                .isPopupMenu(),
           "The additive-selection test used the host context-menu modifier.");

    // Tick 12,480 is 960 past the second audio clip's start at 11,520; adding that clip leaves one
    // MIDI clip and two audio clips.
    clickTimelineAt(workspace, fixture.audioTrackIndex, 12'480, ctrlKey);
    const MidiBounceSelection extended = workspace.selectedClipsForBounce();
    expect(extended.midiClips.size() == 1 && extended.audioClips.size() == 2,
           "Ctrl-click did not extend a mixed timeline selection.");
}

// Unlike clickTimelineAt, Shift stays held on the mouse-up as well as the mouse-down.
void shiftClickMidiClip(Workspace& workspace)
{
    auto& timeline = *workspace.timeline;
    const auto point = timelinePointFor(workspace, 0, 960);
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, point, point, shiftLeft));
    timeline.mouseUp(makeSyntheticMouseEvent(timeline, point, point, shiftKey));
    waitForBounceSelectionIdle(workspace);
}

void checkCuttingToolsOnlySelect(Workspace& workspace, const Fixture& fixture, const Song& before,
                                 std::size_t undo)
{
    // Runs the same two Shift-clicks for Split and for Erase. Each pass resets the selection
    // first, so it does not depend on the pass before.
    for (const int tool : { splitTool, eraseTool })
    {
        workspace.selectTimelineTool(tool);
        workspace.setTimelineClipSelection(fixture.secondClip(), fixture.primary());
        // The first Shift-click adds the MIDI clip to the lone audio clip. The selection must then
        // span tracks while the song and undo count still match the snapshot.
        shiftClickMidiClip(workspace);
        expect(workspace.documentSession.song() == before && undoCount(workspace) == undo &&
                   workspace.clipSelectionSpansTracks(),
               "Shift-click with Split/Erase active modified a clip while extending the group selection.");
        // A second Shift-click on the same clip removes it again; the MIDI side must then be empty
        // and the song still untouched.
        shiftClickMidiClip(workspace);
        expect(workspace.documentSession.song() == before && undoCount(workspace) == undo &&
                   workspace.selectedClipsForBounce().midiClips.empty(),
               "Shift-click with Split/Erase active edited the clip it was deselecting.");
    }
}

void checkSingleTrackCommands(Workspace& workspace, const Fixture& fixture, const Song& before,
                              std::size_t undo)
{
    workspace.selectTimelineTool(selectTool);
    // Selects three clips on two tracks. Each command below works on one track, so each must leave
    // this selection unedited rather than change part of it.
    workspace.setTimelineClipSelection(fixture.threeClips(), fixture.primary());
    workspace.copySelectedClips(true);
    workspace.deleteSelectedClips();
    workspace.duplicateSelectedClips();
    workspace.joinSelectedClips();
    // One wait after all four commands lets any job they start finish before the song and undo
    // count are compared with the snapshot.
    waitForBounceSelectionIdle(workspace);
    expect(workspace.documentSession.song() == before && undoCount(workspace) == undo,
           "A legacy single-track edit silently modified one part of a multi-track selection.");
}

void checkLoop(Workspace& workspace, const Fixture& fixture)
{
    // The selection here is still threeClips from checkSingleTrackCommands, covering the MIDI clip
    // and both audio clips.
    const bool looped = workspace.loopSelectedClips();
    waitForBounceSelectionIdle(workspace);
    const Song& song = workspace.documentSession.song();
    // The expected end is the furthest selected end. The MIDI clip starts at 0, so its length is
    // its end, and each audio clip's end tick may push it further; the start must be 0.
    std::int64_t end = song.tracks.front().midiClips.front().length;
    for (const AudioClip& clip : song.tracks[static_cast<std::size_t>(fixture.audioTrackIndex)].audioClips)
        end = std::max(end, audioClipEndTick(song, clip));
    expect(looped && song.loopRange.has_value() && song.loopRange->start == 0 && song.loopRange->end == end,
           "Loop selection did not include every selected audio/MIDI track.");
}

// The Clip menu's export action, kept after the menu is gone.
std::function<void()> checkMenuAndRightClick(Workspace& workspace, const Fixture& fixture)
{
    // Reopens the fixture because checkLoop changed the loop range. The selection is then set
    // afresh and recorded for the right-click comparison.
    openFixture(workspace, fixture.song);
    workspace.setTimelineClipSelection(fixture.threeClips(), fixture.primary());
    waitForBounceSelectionIdle(workspace);
    const ClipRefs menuSelection = workspace.selectedTimelineClips();

    bool bounceOffered = false;
    std::function<void()> exportAction;
    const juce::PopupMenu menu = workspace.createClipContextMenu();
    // An iterator with recursion on also walks submenus, so both actions are found wherever they
    // sit in the Clip menu.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Bounce only has to be present, enabled and backed by an action. Export's action is kept
        // so it can be called after the selection changes.
        if (item.text == "Bounce / combine selected clips...")
            bounceOffered = item.isEnabled && item.action != nullptr;
        else if (item.text == "Export selected clips..." && item.action != nullptr)
            exportAction = item.action;
    }
    expect(bounceOffered && exportAction != nullptr,
           "Selected clips do not offer both bounce/combine and export actions.");

    // A real right click shows its menu, so headless dialogs are allowed while it is checked.
    const bool dialogsBefore = workspace.showDialogsWhenHeadless;
    // The flag is set only around the right click and put back straight after, so later checks run
    // with the caller's setting.
    workspace.showDialogsWhenHeadless = true;
    auto& timeline = *workspace.timeline;
    const auto point = timelinePointFor(workspace, 0, 960);
    // Right-clicks on the selected MIDI clip; the menu should open without collapsing the
    // three-clip selection.
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, point, point, rightButton));
    // dismissAllActiveMenus reports whether any menu was open, which shows the right click opened
    // one, and it also closes that menu.
    const bool menuShown = juce::PopupMenu::dismissAllActiveMenus();
    workspace.showDialogsWhenHeadless = dialogsBefore;
    expect(workspace.selectedTimelineClips() == menuSelection && menuShown,
           "Right-click on a selected clip collapsed a multi-track selection or did not open its menu.");
    waitForBounceSelectionIdle(workspace);
    // The returned action belongs to a menu that was built for the three-clip selection.
    return exportAction;
}

void checkStaleExport(Workspace& workspace, const Fixture& fixture, const std::function<void()>& exportAction)
{
    // Switches to the two audio clips before calling the old action, so the selection it was built
    // for no longer holds.
    workspace.setTimelineClipSelection(fixture.audioPair(), fixture.primary());
    exportAction();
    waitForBounceSelectionIdle(workspace);
    // An open file chooser would mean the old action exported the new selection. The selection is
    // then cleared for the rectangle check.
    expect(!workspace.fileChooserOpen, "An old context menu exported a changed secondary clip selection.");
    workspace.setTimelineClipSelection({}, {});
}

// Two drag corners in timeline coordinates: a is where the button goes down, and b is where the
// drag goes and the button is released.
struct Rectangle
{
    juce::Point<float> a;
    juce::Point<float> b;
};

// The corners run in reverse: a sits on the audio row at tick 23,040, and b sits at x 0, 20 pixels
// above the MIDI row's y. The drag therefore goes left and up across both rows.
Rectangle marqueeRectangle(const Workspace& workspace, const Fixture& fixture)
{
    const auto& timeline = *workspace.timeline;
    const int firstRow = timeline.rowOfTrack(0);
    const float firstY = firstRow < 0 ? 29.0f : static_cast<float>(58 + firstRow * workspace.trackHeight);
    return { { 23'040.0f * timeline.pixelsPerTick,
               timelinePointFor(workspace, fixture.audioTrackIndex, 0).y },
             { 0.0f, firstY - 20.0f } };
}

// Mouse-down at A and a drag to B, the button held.
void pressAndDrag(Workspace& workspace, const Rectangle& rectangle)
{
    auto& timeline = *workspace.timeline;
    timeline.mouseDown(makeSyntheticMouseEvent(timeline, rectangle.a, rectangle.a, leftButton));
    // The drag event carries a as its mouse-down position, as a real drag does, with the left
    // button still held.
    timeline.mouseDrag(makeSyntheticMouseEvent(timeline, rectangle.b, rectangle.a, leftButton));
}

void releaseRectangle(Workspace& workspace, const Rectangle& rectangle)
{
    auto& timeline = *workspace.timeline;
    // Releases at b with no buttons, again with a as the mouse-down position.
    timeline.mouseUp(makeSyntheticMouseEvent(timeline, rectangle.b, rectangle.a, noKeys));
}

void checkRectangle(Workspace& workspace, const Fixture& fixture)
{
    const Rectangle rectangle = marqueeRectangle(workspace, fixture);
    pressAndDrag(workspace, rectangle);
    // The press must start a marquee rather than hit a clip; the release then selects the clips
    // the rectangle crosses.
    expect(workspace.timeline->marqueeActive, "Dragging empty timeline space did not start clip selection.");
    releaseRectangle(workspace, rectangle);
    waitForBounceSelectionIdle(workspace);
    const MidiBounceSelection selected = workspace.selectedClipsForBounce();
    expect(selected.midiClips.size() == 1 && selected.audioClips.size() == 2,
           "Timeline rectangle failed to select mixed audio/MIDI clips across rows.");
    // Kept to show that the cancelled and the stale rectangles below leave this selection
    // unchanged.
    const ClipRefs rectangleSelection = workspace.selectedTimelineClips();

    pressAndDrag(workspace, rectangle);
    // Escape during the drag must end the marquee, so the following release selects nothing new.
    workspace.timeline->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    releaseRectangle(workspace, rectangle);
    expect(workspace.selectedTimelineClips() == rectangleSelection && !workspace.timeline->marqueeActive,
           "Esc did not cancel timeline selection safely.");

    pressAndDrag(workspace, rectangle);
    // Commits a title change while the marquee is still active, so the document changes under the
    // rectangle before it is released.
    Song retitled = workspace.documentSession.song();
    retitled.title = "Edited during rectangle";
    workspace.documentSession.commitEdit(retitled, workspace.documentSession.captureEditContext({}, false),
                                         "");
    releaseRectangle(workspace, rectangle);
    // The release must neither bring back the pre-edit song nor change the selection held before
    // the drag.
    expect(workspace.documentSession.song() == retitled &&
               workspace.selectedTimelineClips() == rectangleSelection,
           "A stale rectangle overwrote a new document or retargeted its selection.");
}

void checkNewProject(Workspace& workspace)
{
    // Opening a different default song must drop every audio and MIDI clip reference from the
    // previous project.
    workspace.documentSession.open(makeDefaultSong("Different project", ProjectSettings {}), std::nullopt,
                                   false, nullptr, nullptr);
    workspace.refresh();
    waitForBounceSelectionIdle(workspace);
    expect(workspace.selectedClipsForBounce().empty(),
           "A new project inherited stale audio/MIDI bounce selections.");
}

} // namespace

void runMixedClipSelectionChecks()
{
    // Headless setup: the timer is stopped, the live session is synthetic, and a fixed size and
    // layout keep row and pixel positions stable.
    auto workspace = std::make_unique<Workspace>(true);
    workspace->stopTimer();
    workspace->liveEngine.beginSyntheticSession();
    waitForBounceSelectionIdle(*workspace);
    workspace->setSize(1'280, 800);
    workspace->showStartPage(false);
    workspace->applyLayoutPreset(0);

    const Fixture fixture = makeFixture();
    openFixture(*workspace, fixture.song);
    workspace->selectTimelineTool(selectTool);

    // Order matters here. checkClicks leaves a mixed selection, and the snapshot taken after it is
    // what the cutting-tool and single-track checks compare against. checkLoop then changes the
    // song, which is why checkMenuAndRightClick reopens the fixture.
    checkClicks(*workspace, fixture);
    const Song before = workspace->documentSession.song();
    const std::size_t undo = undoCount(*workspace);
    checkCuttingToolsOnlySelect(*workspace, fixture, before, undo);
    checkSingleTrackCommands(*workspace, fixture, before, undo);
    checkLoop(*workspace, fixture);
    const auto exportAction = checkMenuAndRightClick(*workspace, fixture);
    // The export action taken from the menu outlives that menu and is only called after the
    // selection changes.
    checkStaleExport(*workspace, fixture, exportAction);
    checkRectangle(*workspace, fixture);
    checkNewProject(*workspace);

    // Shuts down the live engine and unloads the engine before the workspace is destroyed.
    workspace->liveEngine.disable();
    workspace->engine.unload();
}

} // namespace quillvane::desktop
