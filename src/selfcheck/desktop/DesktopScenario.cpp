/*
 * Drives desktop scenario checks on a live Workspace: recording-input validation and the Home
 * page, clip menu commands on a starter song, a timeline gesture left open across a project
 * replacement, and clip looping. Songs open with no file path, and every menu command or edit
 * waits for the workspace job before its results are read. armClipGesture fills the timeline's
 * gesture fields by hand, as a press on a clip would, so a release can be replayed without a real
 * drag. runInputAndHomeChecks expects Home to be showing from launch, so it must run before
 * anything hides the start page.
 */
#include "selfcheck/desktop/DesktopScenario.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/support/Expect.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/StarterSong.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/StartPage.h"
#include "workspace/timeline/Timeline.h"

#include "document/edits/ClipEdits.h"
#include "document/generators/DefaultSong.h"
#include "engine/take/AudioRecorder.h"

#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

constexpr std::int64_t barTicks = 3840;

void openUntitled(Workspace& workspace, Song song)
{
    workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    workspace.refresh();
    waitForWorkspaceJob(workspace);
}

// Fails the check instead of indexing past the end. The reference points into the session's
// current song, so it must not be kept across an edit or an open.
const Track& trackAt(const Workspace& workspace, std::size_t index)
{
    const Song& song = workspace.documentSession.song();
    expect(index < song.tracks.size(), "The fixture song lost a track.");
    return song.tracks[index];
}

std::size_t midiClipCount(const Workspace& workspace, std::size_t trackIndex)
{
    return trackAt(workspace, trackIndex).midiClips.size();
}

// Waits after each command so that the effects of any job it started are visible to the checks
// that follow.
void performMenu(Workspace& workspace, int commandId)
{
    workspace.performMainMenuCommand(commandId);
    waitForWorkspaceJob(workspace);
}

bool startPageShown(const Workspace& workspace)
{
    return workspace.startPage != nullptr && workspace.startPage->isVisible();
}

} // namespace

// Records track trackIndex's first MIDI clip, the current tool, the given kind and a fresh edit
// context. It also copies the current scale, zoom, visible bars and row height, so they all match
// the live view at release. The track must have a MIDI clip.
void armClipGesture(Workspace& workspace, int trackIndex, int kind)
{
    expect(workspace.timeline != nullptr, "The workspace has no timeline.");
    Workspace::Timeline& timeline = *workspace.timeline;
    const Track& track = trackAt(workspace, static_cast<std::size_t>(trackIndex));
    expect(!track.midiClips.empty(), "The fixture track has no MIDI clip.");
    timeline.gestureClipId = track.midiClips[0].id;
    timeline.gestureTrackIndex = trackIndex;
    timeline.gestureClipStart = track.midiClips[0].start;
    timeline.gestureClipLength = track.midiClips[0].length;
    timeline.gestureClipAudio = false;
    timeline.gestureCopy = false;
    timeline.gestureTool = workspace.timelineTool;
    timeline.gestureKind = kind;
    timeline.gestureContext = workspace.documentSession.captureEditContext({}, false);
    timeline.gesturePixelsPerTick = timeline.pixelsPerTick;
    timeline.gestureZoom = workspace.zoomSlider.getValue();
    timeline.gestureViewBars = workspace.barsVisible;
    timeline.gestureRowHeight = workspace.trackHeight;
    // Press and last point both sit at (0, 70) with zero drag offsets. A release elsewhere
    // therefore reads as a move from this point.
    timeline.pressPoint = timeline.lastPoint = { 0.0f, 70.0f };
    timeline.dragX = timeline.dragY = 0.0;
}

void runInputAndHomeChecks(Workspace& workspace)
{
    AudioRecorder& recorder = workspace.audioRecorder;
    const AudioRecorderInput chosen { "Test backend", "Test device", 2 };
    recorder.setInput(chosen);
    // Setting a valid input must only store it, without starting a recording.
    expect(!recorder.isRecording() && recorder.input() == chosen,
           "Choosing a recording input opened hardware or lost its configuration.");
    // Each invalid input must throw invalid_argument and leave the previously chosen input in
    // place.
    for (const AudioRecorderInput& invalid :
         { AudioRecorderInput { "", "", 0 }, AudioRecorderInput { "", "", 3 },
           AudioRecorderInput { "Missing name", "", 1 } })
    {
        bool refused = false;
        try
        {
            recorder.setInput(invalid);
        }
        catch (const std::invalid_argument&)
        {
            refused = true;
        }
        expect(refused && recorder.input() == chosen,
               "Invalid recording configuration changed the selected input.");
    }
    // Leaves the recorder with an unnamed one-channel input after the checks.
    recorder.setInput(AudioRecorderInput { "", "", 1 });

    workspace.setSize(960, 600);
    // Home must already be showing at launch. The menu command must then bring it back after it is
    // hidden.
    expect(startPageShown(workspace), "Home did not open at launch.");
    workspace.showStartPage(false);
    performMenu(workspace, command::home);
    expect(startPageShown(workspace), "File > Home did not reopen Home.");
    performMenu(workspace, command::firstDemo + 1); // the second template's demo, "Trap"
    expect(!startPageShown(workspace) && !workspace.documentSession.song().tracks.empty(),
           "Home demo command did not open a project.");
}

void runClipCommandChecks(Workspace& workspace)
{
    openUntitled(workspace, starterSong());
    const Track& first = trackAt(workspace, 0);
    expect(!first.midiClips.empty(), "The starter song's first track has no MIDI clip.");
    const std::string trackId = first.id;
    const std::string clipA = first.midiClips[0].id;
    // Copies clip A to 15,360 ticks, bar 5. The copy is taken to be the track's last clip.
    workspace.edit(
        [&](Song& song) {
            (void)moveOrCopyMidiClip(song, { trackId, clipA }, 4 * barTicks, true, -1);
        });
    waitForWorkspaceJob(workspace);
    const std::string clipB = trackAt(workspace, 0).midiClips.back().id;

    workspace.selectTimelineClip(0, clipA, false);
    // The true argument adds clip B to the selection instead of replacing clip A.
    workspace.selectTimelineClip(0, clipB, true);
    expect(workspace.selectedTrackClipIds().size() == 2,
           "Timeline multiple selection did not retain both clips.");

    performMenu(workspace, command::joinClips);
    // Joining must leave a single clip 8 * 3840 = 30,720 ticks long.
    expect(midiClipCount(workspace, 0) == 1 && trackAt(workspace, 0).midiClips[0].length == 8 * barTicks,
           "Join menu did not join the selected MIDI clips.");
    performMenu(workspace, command::copyClips);
    performMenu(workspace, command::pasteClips);
    expect(midiClipCount(workspace, 0) == 2, "Clip menu copy/paste failed.");
    // One undo must remove the whole paste, bringing the track back to the joined clip.
    performMenu(workspace, command::undo);
    expect(midiClipCount(workspace, 0) == 1, "Clip paste was not one undoable edit.");
}

void runStaleGestureAndLoopChecks(Workspace& workspace)
{
    expect(workspace.timeline != nullptr, "The workspace has no timeline.");
    Workspace::Timeline& timeline = *workspace.timeline;
    // Track 5 and kind 5 are passed unchanged. Track 5 of the open song must have a MIDI clip.
    armClipGesture(workspace, 5, 5);
    // The project is replaced while the gesture is armed, with no refresh in between.
    workspace.documentSession.open(makeDefaultSong("Replacement during drag", ProjectSettings {}),
                                   std::nullopt, false, nullptr, nullptr);
    const Song replacement = workspace.documentSession.song();
    // The release lands 120 px to the right of the armed press point.
    timeline.mouseUp(
        makeSyntheticMouseEvent(timeline, { 120.0f, 70.0f }, { 0.0f, 70.0f }, juce::ModifierKeys()));
    // The release must leave the replacement song untouched and clear the gesture's clip id.
    expect(workspace.documentSession.song() == replacement && timeline.gestureClipId.empty(),
           "A stale timeline gesture edited a replacement project.");

    openUntitled(workspace, starterSong());
    workspace.selectedClipId.clear();
    // With no clip selected, loopSelectedClip must return false.
    expect(!workspace.loopSelectedClip(), "Loop accepted an empty clip selection.");
    const Track* selected = workspace.selectedTrack();
    expect(selected != nullptr && !selected->midiClips.empty(), "The selected track has no MIDI clip.");
    // Selecting the selected track's first clip lets the loop command take its range from that
    // clip.
    workspace.selectedClipId = selected->midiClips[0].id;
    expect(workspace.loopSelectedClip() && workspace.documentSession.song().loopRange.has_value(),
           "Selected clip did not establish a playback loop.");
}

} // namespace quillvane::desktop
