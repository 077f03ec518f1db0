// The take actions of the Take Lanes & Comp editor on a linked loop recording, pressed as a user
// presses them: Audition and Stop Preview of an original pass, closing the editor while an
// audition is prepared, Escape during a preview, a cancelled and a completed whole take, a phrase
// of one pass, and a preview that a newer edit makes stale. Previews must never touch the
// document, must play from the take's own position even outside the project loop and give the
// playhead back; a used take must land on its own tracks after the track order changed, as one
// Undo step paired with its recording companion.

#include "selfcheck/recording/TakeActionChecks.h"

#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"

#include "document/edits/ClipEdits.h"
#include "document/edits/PartEdits.h"
#include "document/patterns/PatternEdits.h"
#include "document/recordings/RecordingSessionState.h"
#include "instruments/BuiltinSoundStates.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

TakeActionCheckHook& checkHook()
{
    // A function-local static shared by reachCheckPoint and setTakeActionCheckHook; empty until a
    // hook is set.
    static TakeActionCheckHook hook;
    return hook;
}

void reachCheckPoint(Workspace& workspace, TakeActionCheckPoint point)
{
    // Calls the hook only when one is set, letting a test act on the Workspace at a named point of
    // the check.
    if (checkHook())
        checkHook()(workspace, point);
}

[[noreturn]] void fail(const std::string& text)
{
    // Declared noreturn so the finders below can end with fail instead of a return statement.
    throw std::runtime_error(text);
}

// The document as an action found it; "unchanged" is all four equal.
struct DocumentState
{
    Song song;
    // Compared by pointer, so a new companion equal in content still counts as a change.
    std::shared_ptr<const RecordingSessionState> companion;
    std::size_t undoSteps = 0;
    std::size_t redoSteps = 0;
};

DocumentState documentState(const Workspace& workspace)
{
    const DocumentSession& session = workspace.documentSession;
    // The song is copied by value, so later edits to the session leave this snapshot as it was.
    return { session.song(), session.recordingResources(), session.undoStepCount(), session.redoStepCount() };
}

bool unchanged(const Workspace& workspace, const DocumentState& state)
{
    const DocumentSession& session = workspace.documentSession;
    // Unchanged means same song content, same companion object and the same Undo and Redo counts.
    return session.song() == state.song && session.recordingResources() == state.companion &&
           session.undoStepCount() == state.undoSteps && session.redoStepCount() == state.redoSteps;
}

template <typename Iterator>
void reverseTracks(Iterator first, Iterator last)
{
    // Swaps from both ends inward; an empty range stops at once. For [A, B, C] it swaps A and C,
    // then first meets the decremented last and stops, giving [C, B, A].
    while (first != last && first != --last)
    {
        std::iter_swap(first, last);
        ++first;
    }
}

template <typename Control>
Control* findControl(juce::Component& component, const juce::String& name)
{
    // Depth-first search returning the first component with this name that is also of type
    // Control; a matching name with another type keeps searching its children.
    if (component.getName() == name)
        if (auto* control = dynamic_cast<Control*>(&component))
            return control;
    for (juce::Component* child : component.getChildren())
        if (Control* found = findControl<Control>(*child, name))
            return found;
    return nullptr;
}

juce::Button& findTakeActionButton(juce::Component& panel, const juce::String& name)
{
    if (auto* button = findControl<juce::Button>(panel, name))
        return *button;
    // A missing control throws, so callers always get a reference.
    fail("Missing actual take action control: " + name.toStdString());
}

juce::ComboBox& findTakeActionComboBox(juce::Component& panel, const juce::String& name)
{
    if (auto* box = findControl<juce::ComboBox>(panel, name))
        return *box;
    fail("Missing actual take action control: " + name.toStdString());
}

std::string takeStatusText(const Workspace& workspace)
{
    return workspace.statusLine.getText().toStdString();
}

bool isDestination(const RecordingGroup& group, const std::string& trackId)
{
    return std::find(group.destinationTrackIds.begin(), group.destinationTrackIds.end(), trackId) !=
           group.destinationTrackIds.end();
}

bool withinOneSample(const Workspace& workspace, double position, double expected)
{
    // The tolerance is one sample period: at 8,000 Hz a position may be off by at most 0.000125 s.
    return std::abs(position - expected) <= 1.0 / workspace.engine.sampleRate();
}

RecordingTakeEditorPanel* takeEditorPanel(const Workspace& workspace)
{
    // Null when there is no editor window or its content is not a take editor panel.
    return workspace.takeEditorWindow != nullptr
               ? dynamic_cast<RecordingTakeEditorPanel*>(workspace.takeEditorWindow->getContentComponent())
               : nullptr;
}

void hideTakeEditor(Workspace& workspace)
{
    if (workspace.takeEditorWindow != nullptr)
        workspace.takeEditorWindow->setVisible(false);
}

struct Decoy
{
    std::string trackId;
    std::string clipId;
};

// The decoy instrument in front of the original tracks, which follow in reverse order, and the
// project loop over ticks [0, loopEnd), committed as one plain edit.
Decoy prepareReorderedDestinations(Workspace& workspace, std::int64_t loopEnd)
{
    // Every change below goes into one copy of the song, committed once at the end.
    Song song = workspace.documentSession.song();
    addPart(song, 5, "Unrelated first instrument");
    // The new part is taken as the last track; its clip is placed by that last index.
    Track& added = song.tracks.back();
    added.instrument = makeBuiltinInstrumentState("fmkeys", "");
    Decoy decoy { added.id, {} };
    const std::string patternId = addPattern(song, "Unrelated older pattern", 3'840);
    decoy.clipId =
        placePattern(song, static_cast<std::int32_t>(song.tracks.size() - 1), patternId, 3'840, -1, false)
            .clipId;

    // The decoy is popped off the end, the original tracks are reversed and the decoy goes in
    // front: [M, A, S, D] becomes [D, S, A, M], so no original track keeps its index.
    Track moved = std::move(song.tracks.back());
    song.tracks.pop_back();
    reverseTracks(song.tracks.begin(), song.tracks.end());
    song.tracks.insert(song.tracks.begin(), std::move(moved));
    // The project loop [0, loopEnd) ends before the takes begin, so a take preview clamped into
    // the loop would show up.
    song.loopRange = TimelineLoopRange { 0, loopEnd };

    const EditContext context = workspace.documentSession.captureEditContext({}, true);
    // An empty label leaves naming to the session; a refused commit throws.
    if (!workspace.documentSession.commitEdit(std::move(song), context, ""))
        fail("Could not prepare reordered recording destinations.");
    return decoy;
}

void selectDecoy(Workspace& workspace, const Decoy& decoy)
{
    // Every selection field points at the decoy at index 0, so an action that followed the
    // selection would land on the wrong track.
    workspace.selectedTrackIndex = 0;
    workspace.selectedClipId = decoy.clipId;
    workspace.selectedClipIds = { decoy.clipId };
    workspace.timelineClipSelection = { Workspace::TimelineClipRef { decoy.trackId, decoy.clipId } };
}

const RecordingComp* compOfGroupWithPasses(const RecordingState& state, const std::string& groupId,
                                           const std::string& first, const std::string& last)
{
    // Returns the first comp of the group whose segments use both passes, or nullptr when none
    // does.
    for (const RecordingComp& comp : state.comps)
    {
        if (comp.groupId != groupId)
            continue;
        const auto plays = [&comp](const std::string& passId)
        {
            return std::any_of(comp.segments.begin(), comp.segments.end(),
                               [&passId](const RecordingCompSegment& segment)
                               { return segment.passId == passId; });
        };
        if (plays(first) && plays(last))
            return &comp;
    }
    return nullptr;
}

void checkGroup(Workspace& workspace, const RecordingGroup& group, const Decoy& decoy, double b3)
{
    // b3 is the playhead position that previews must return to.
    DocumentSession& session = workspace.documentSession;
    const std::string& first = group.passes.front().id;
    const std::string& last = group.passes.back().id;

    // Taken before any action, so each step below can be compared with the document as it was.
    const DocumentState before = documentState(workspace);
    selectDecoy(workspace, decoy);
    // Transport stopped and parked at b3, which becomes the position a preview returns to.
    workspace.engine.stop();
    workspace.syncTransport();
    workspace.engine.seek(b3);

    workspace.showRecordingTakeEditor(group.id);
    RecordingTakeEditorPanel* panel = takeEditorPanel(workspace);
    if (panel == nullptr)
        fail("The exact take editor was not created.");
    // Reload runs only when it has a handler, so the editor starts from the current project
    // choices.
    if (auto& reload = findTakeActionButton(*panel, "Reload project choices"); reload.onClick)
        reload.onClick();
    panel->selectGroup(group.id);
    // Item 2 is chosen with a synchronous notification; the audition below is expected to preview
    // the group's last pass.
    findTakeActionComboBox(*panel, "Pass for selected phrase, or explicit silence")
        .setSelectedId(2, juce::sendNotificationSync);

    // Audition of the last pass, from its own position outside the project loop.
    juce::Button& audition = findTakeActionButton(*panel, "Audition selected original take");
    clickTakeActionButton(audition);
    waitForJobIdle(workspace, "Native take audition did not complete.");
    // The button state is refreshed after the job ends so its text and toggle reflect the running
    // preview.
    panel->updateAuditionButton();
    reachCheckPoint(workspace, TakeActionCheckPoint::auditionStarted);
    const juce::AccessibilityHandler* handler = audition.getAccessibilityHandler();
    if (handler == nullptr)
        fail("Native take audition has no accessibility handler.");
    const juce::AccessibleState accessible = handler->getCurrentState();
    // The audition button must read Stop Preview, be toggled on and report a checkable, checked
    // accessibility state.
    if (!workspace.isPreviewingTake(group.id, last) || audition.getButtonText() != "Stop Preview" ||
        !audition.getToggleState() || !accessible.isCheckable() || !accessible.isChecked())
        fail("Native audition did not expose the selected take and checked Stop Preview state.");
    const Song& song = session.song();
    // The preview must sit at the take's own start, outside the project loop set up for the check.
    if (!withinOneSample(workspace, workspace.engine.positionSeconds(),
                         secondsAtTick(song, static_cast<std::int64_t>(group.startTick))))
        fail("Take preview was clamped into the previous project loop.");
    if (!unchanged(workspace, before))
        fail("Audition changed the musical document, retained sources or Undo/Redo.");
    // The decoy track in the preview song must equal its original, so the take did not land on the
    // selected instrument.
    const std::shared_ptr<Song> preview = workspace.previewSong;
    if (preview == nullptr ||
        findTrackById(*preview, decoy.trackId) != findTrackById(before.song, decoy.trackId))
        fail("Audition placed a recorded take onto the first or selected instrument.");
    // Each original track keeps instrument, sampler, effects, sends and output in the preview.
    for (const Track& track : before.song.tracks)
        if (!keepsSoundAndRoute(findTrackById(*preview, track.id), track))
            fail("Take preview changed an original instrument, effect or route.");

    // Stop Preview gives back the playhead and the project loop.
    clickTakeActionButton(audition);
    waitForJobIdle(workspace, "Stopping native take preview did not complete.");
    panel->updateAuditionButton();
    // Stopping must leave no preview or job and put the playhead back at b3.
    if (workspace.isTakePreviewActive() || workspace.jobRunning.load() || audition.getToggleState() ||
        !withinOneSample(workspace, workspace.engine.positionSeconds(), b3))
        fail("Stop Preview started another audition or failed to restore the previous position.");
    // Seeking to the take's start must now land at 0, the loop start, showing the project loop is
    // back in force.
    workspace.engine.seek(secondsAtTick(session.song(), static_cast<std::int64_t>(group.startTick)));
    if (!withinOneSample(workspace, workspace.engine.positionSeconds(), 0.0))
        fail("Stopping preview did not restore the original project loop.");
    workspace.engine.seek(b3);
    if (!unchanged(workspace, before))
        fail("Stopping preview wrote its temporary schedule into the project.");

    // Closing the editor while the audition is prepared retires it for good.
    clickTakeActionButton(audition);
    if (!workspace.jobRunning.load())
        fail("The closing-preview fixture did not start preparation.");
    workspace.takeEditorWindow->closeButtonPressed();
    // Polls the message loop in 2 ms slices for up to 25 seconds until the job ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (workspace.jobRunning.load() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    if (workspace.jobRunning.load())
        fail("Closing the exact editor did not retire pending take preview. Status: " +
             takeStatusText(workspace));
    // The closed window is only hidden, and the prepared audition must not have started or touched
    // the document.
    if (workspace.isTakePreviewActive() || workspace.takeEditorWindow->isVisible() ||
        session.song() != before.song || session.recordingResources() != before.companion ||
        session.undoStepCount() != before.undoSteps)
        fail("Closing the exact editor allowed its pending audition to start later.");

    // Escape ends a preview where it began.
    workspace.toggleTakePreview(group.id, first);
    waitForJobIdle(workspace, "Escape-preview fixture did not prepare.");
    if (!workspace.isTakePreviewActive())
        fail("Escape-preview fixture has no active preview.");
    // Read before Escape, since Escape must return the playhead to this position.
    const double returnSeconds = workspace.previewReturnSeconds;
    workspace.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    if (workspace.isTakePreviewActive() ||
        !withinOneSample(workspace, workspace.engine.positionSeconds(), returnSeconds) ||
        session.song() != before.song || session.undoStepCount() != before.undoSteps)
        fail("Escape failed to stop take preview and restore its prior position without editing music.");

    // A whole take, cancelled and then used.
    workspace.useRecordingTake(group.id, last, 0, 0, true);
    workspace.jobCancelRequested.store(true);
    waitForJobIdle(workspace, "Cancelled whole-take preparation did not retire.");
    if (session.song() != before.song || session.recordingResources() != before.companion ||
        session.undoStepCount() != before.undoSteps)
        fail("Cancelling a whole-take operation published audio/MIDI or lost originals.");

    workspace.useRecordingTake(group.id, last, 0, 0, true);
    waitForJobIdle(workspace, "Whole-take action did not publish.");
    reachCheckPoint(workspace, TakeActionCheckPoint::wholeTakeUsed);
    const Song after = session.song();
    const auto c1 = session.recordingResources();
    // The used take must be exactly one new Undo step, with a new companion that still holds the
    // same retained sources.
    if (after == before.song || session.undoStepCount() != before.undoSteps + 1 || c1 == nullptr ||
        !c1->state || !sameRetainedSources(c1, before.companion))
        fail("Use Take failed to publish one paired edit or discarded original sources.");
    // The selection must move to a destination track of the group, not stay on the decoy.
    const Track* selected = workspace.selectedTrack();
    if (findTrackById(after, decoy.trackId) != findTrackById(before.song, decoy.trackId) ||
        selected == nullptr || !isDestination(group, selected->id) || workspace.selectedClipId.empty())
        fail("Use Take targeted the decoy or kept Piano focused on an older instrument/clip.");
    if (group.kind == RecordingMediaKind::midi)
    {
        // For MIDI, the piano roll must focus the pattern of the clip now selected on that track.
        const MidiPattern* focused = workspace.pianoRoll->focusedPattern();
        const auto clip = std::find_if(selected->midiClips.begin(), selected->midiClips.end(),
                                       [&workspace](const MidiClip& candidate)
                                       { return candidate.id == workspace.selectedClipId; });
        if (clip == selected->midiClips.end() || focused == nullptr || focused->id != clip->patternId)
            fail("Use Take left Piano on its older pattern after selecting the applied MIDI clip.");
    }
    // Tracks outside the group must be unchanged even though their order moved.
    for (const Track& track : before.song.tracks)
        if (!isDestination(group, track.id) && findTrackById(after, track.id) != track)
            fail("Use Take changed an unrelated track after reordering.");
    // Undo must restore song and companion together and Redo must bring both back; the checks run
    // in that order.
    if (!session.undo() || session.song() != before.song ||
        session.recordingResources() != before.companion || !session.redo() || session.song() != after ||
        session.recordingResources() != c1)
        fail("Whole-take Undo/Redo separated musical content from its retained choices.");
    // Undo followed by Redo leaves the count at the original steps plus one.
    const std::size_t afterUndoSteps = session.undoStepCount();

    // A phrase of the first pass over the whole take of the last.
    workspace.useRecordingTake(group.id, first, 0, group.length / 2, false);
    waitForJobIdle(workspace, "Direct take phrase did not publish.");
    const Song phrased = session.song();
    const auto c2 = session.recordingResources();
    if (phrased == after || session.undoStepCount() != afterUndoSteps + 1 || c2 == nullptr || !c2->state)
        fail("Direct phrase selection did not create a single paired edit.");
    // The resulting comp must use both the first and the last pass.
    if (compOfGroupWithPasses(*c2->state, group.id, first, last) == nullptr)
        fail("Direct phrase selection did not retain both chosen source passes.");
    // Undo of the phrase must return to the whole-take song and companion, Redo to the phrase.
    if (!session.undo() || session.song() != after || session.recordingResources() != c1 || !session.redo() ||
        session.song() != phrased || session.recordingResources() != c2)
        fail("Phrase Undo/Redo lost its recording companions or audible content.");
    hideTakeEditor(workspace);
}

// A preview whose document changes while it is prepared never starts, and the change stays the
// newest Undo step.
void checkStalePreview(Workspace& workspace)
{
    DocumentSession& session = workspace.documentSession;
    // Choices are collected before the edit, so their resources can be compared with the companion
    // afterwards.
    const auto choices = workspace.collectTakeChoices();
    const std::size_t undoSteps = session.undoStepCount();
    const RecordingGroup& group = choices->state->groups.front();
    // The preview is started and the title edit is committed right after, before waiting, so the
    // edit lands while the preview is being prepared.
    workspace.toggleTakePreview(group.id, group.passes.front().id);
    Song edited = session.song();
    edited.title = "Intervening producer edit";
    if (!session.commitEdit(edited, session.captureEditContext({}, true), ""))
        fail("Could not inject a real stale-source edit.");
    waitForJobIdle(workspace, "Stale take preview preparation did not retire.");
    const auto companion = session.recordingResources();
    // The preview must not start, the title edit must stay the newest Undo step and the retained
    // resources must be the very same object.
    if (workspace.isTakePreviewActive() || session.song() != edited ||
        session.undoStepCount() != undoSteps + 1 || companion == nullptr ||
        companion->resources != choices->resources)
        fail("A stale take action published its temporary schedule or replaced newer project edits.");
}

} // namespace

void setTakeActionCheckHook(TakeActionCheckHook hook)
{
    checkHook() = std::move(hook);
}

const Track& findTrackById(const Song& song, const std::string& id)
{
    // The reference points into the given song, which must outlive it; an absent id throws.
    for (const Track& track : song.tracks)
        if (track.id == id)
            return track;
    fail("A take action lost an original track.");
}

bool keepsSoundAndRoute(const Track& a, const Track& b)
{
    // Compares only sound and routing fields; clips and other track content may differ.
    return a.instrument == b.instrument && a.sampler == b.sampler && a.effects == b.effects &&
           a.sends == b.sends && a.outputTarget == b.outputTarget;
}

bool sameRetainedSources(const std::shared_ptr<const RecordingSessionState>& a,
                         const std::shared_ptr<const RecordingSessionState>& b)
{
    // Two null companions count as the same, one null does not.
    if (a == nullptr || b == nullptr)
        return a == b;
    // The very same resources object is accepted without comparing maps.
    if (a->resources == b->resources)
        return true;
    if (a->resources == nullptr || b->resources == nullptr)
        return false;
    // Same keys with the very same objects: map equality compares the pointers.
    return a->resources->audioOriginals == b->resources->audioOriginals &&
           a->resources->midiCapsuleSongs == b->resources->midiCapsuleSongs;
}

void clickTakeActionButton(juce::Button& button)
{
    // A disabled button throws instead of being clicked, since a real pointer click would do
    // nothing.
    if (!button.isEnabled())
        fail("The actual take action button is disabled.");
    clickComponentCentre(button, false);
}

void waitForJobIdle(Workspace& workspace, const std::string& text)
{
    // Polls the message loop in 2 ms slices for up to 25 seconds; on timeout the failure text
    // carries the current status line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (workspace.jobRunning.load() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    if (workspace.jobRunning.load())
        fail(text + " Status: " + takeStatusText(workspace));
}

void runTakeActionChecks(Workspace& workspace)
{
    // Needs a headless Workspace with no job running and no recording active.
    if (!workspace.headless || workspace.jobRunning.load() || workspace.trackRecording != nullptr)
        fail("Take action checks require a completed synthetic recording.");
    const auto choices = workspace.collectTakeChoices();
    // Exactly two groups are expected; each needs a nonzero start, two passes and a length above
    // 3.
    if (choices == nullptr || !choices->state || choices->state->groups.size() != 2)
        fail("Take action checks need the linked audio and MIDI loop groups.");
    // Copied so that later edits and reloaded choices cannot invalidate the groups being checked.
    const std::vector<RecordingGroup> groups = choices->state->groups;
    for (const RecordingGroup& group : groups)
        if (group.startTick == 0 || group.passes.size() != 2 || group.length <= 3)
            fail("The take action fixture lacks nonzero placement or distinct loop passes.");

    try
    {
        workspace.engine.stop();
        workspace.liveEngine.releaseLiveNotes();
        const auto firstStart = static_cast<std::int64_t>(groups.front().startTick);
        // Below 4 the loop end firstStart / 2 or b3 at firstStart / 4 would be zero; with 3,840
        // the loop is [0, 1,920) and b3 sits at tick 960 inside it.
        if (firstStart < 4)
            fail("The take fixture has no earlier playback-loop range.");
        const Decoy decoy = prepareReorderedDestinations(workspace, firstStart / 2);
        workspace.refresh();
        selectDecoy(workspace, decoy);
        // Pattern playback off, the loop flag and its toggle both on, and the engine reloaded with
        // the edited song before the transport is synced.
        workspace.setPatternPlayback(false);
        workspace.loopEnabled = true;
        workspace.loopToggle.setToggleState(true, juce::dontSendNotification);
        workspace.engine.loadSong(workspace.documentSession.song(), false, syntheticInputRate);
        workspace.syncTransport();
        const double b3 = secondsAtTick(workspace.documentSession.song(), firstStart / 4);

        for (const RecordingGroup& group : groups)
            checkGroup(workspace, group, decoy, b3);
        checkStalePreview(workspace);
    }
    catch (...)
    {
        // On any failure the editor is hidden and the exception rethrown, so the next check starts
        // without it.
        hideTakeEditor(workspace);
        throw;
    }

    std::cout
        << "Windows take action checks passed: actual Audition/Stop Preview clicks, prior loop/position, "
           "original destinations after reordering, private preview, cancellation/stale rejection, "
           "whole/phrase selection and paired Undo/Redo."
        << std::endl;
    // Runs only after every take action check above has passed.
    runLegacyTakeEditorChecks(workspace);
}

} // namespace quillvane::desktop
