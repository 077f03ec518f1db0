// A take group as an older project presents it: its destination tracks removed and restored with
// their own ids, so the group is only a detached retained recording. Opening the Take Lanes &
// Comp editor on it must change nothing; only a real press of Apply may publish the group again,
// as one Undo step paired with its companion, onto its original destination tracks and with the
// very same retained originals.

#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/TakeActionChecks.h"

#include "selfcheck/recording/NamedComponent.h"

#include "document/edits/PartEdits.h"
#include "document/recordings/RecordingSessionState.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// Every failed check throws, so runLegacyTakeEditorChecks can hide the editor window in its catch
// block and rethrow the same error.
[[noreturn]] void fail(const std::string& text)
{
    throw std::runtime_error(text);
}

// Yields null when no editor window is open or its content is not a RecordingTakeEditorPanel, so
// callers treat both cases as a missing editor.
RecordingTakeEditorPanel* takeEditorPanel(const Workspace& workspace)
{
    return workspace.takeEditorWindow != nullptr
               ? dynamic_cast<RecordingTakeEditorPanel*>(workspace.takeEditorWindow->getContentComponent())
               : nullptr;
}

bool isDestination(const RecordingGroup& group, const std::string& trackId)
{
    return std::find(group.destinationTrackIds.begin(), group.destinationTrackIds.end(), trackId) !=
           group.destinationTrackIds.end();
}

// The pointer refers into song.tracks, so it stays valid only as long as that Song is neither
// destroyed nor changed.
const Track* trackWithId(const Song& song, const std::string& id)
{
    for (const Track& track : song.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

// Removes the group's destinations and restores them as they were, which leaves the group
// detached from the document.
void detachGroup(Workspace& workspace, const RecordingGroup& group)
{
    DocumentSession& session = workspace.documentSession;
    // A full copy is taken before any removal, so the second commit puts back the same tracks with
    // their original ids instead of creating new ones.
    const Song restored = session.song();
    Song removed = restored;
    // The track is searched by id on each pass because removePart shifts later tracks down; an
    // index computed before the loop would point at the wrong track after the first removal.
    for (const std::string& id : group.destinationTrackIds)
    {
        const auto found = std::find_if(removed.tracks.begin(), removed.tracks.end(),
                                        [&id](const Track& track) { return track.id == id; });
        if (found == removed.tracks.end())
            fail("The legacy fixture lost its recorded destination.");
        removePart(removed, static_cast<std::int32_t>(found - removed.tracks.begin()));
    }
    // The removal and the restore are separate commits, so detaching adds two Undo steps;
    // checkLegacyGroup reads its Undo baseline only after both.
    if (!session.commitEdit(std::move(removed), session.captureEditContext({}, true),
                            "Remove recorded destinations"))
        fail("Removing the recorded destination did not create recovery ownership.");
    if (!session.hasDetachedRecordings())
        fail("Removed recorded tracks did not retain their original takes.");
    if (!session.commitEdit(restored, session.captureEditContext({}, true),
                            "Restore original recorded destinations"))
        fail("Could not restore the original stable track IDs for the legacy fixture.");
}

void checkLegacyGroup(Workspace& workspace, const RecordingGroup& group,
                      const std::shared_ptr<const RecordingSessionState>& c0, std::size_t groupCount)
{
    DocumentSession& session = workspace.documentSession;
    // Each group starts with no editor window or context, so the panel found after
    // showRecordingTakeEditor is the one opened for this group.
    workspace.takeEditorWindow.reset();
    workspace.takeEditorContext.reset();
    detachGroup(workspace, group);
    workspace.refresh();

    // Everything after opening the editor is compared with this baseline, and Undo after Apply
    // must return exactly to it; recordingResources is compared by pointer, so it must be the same
    // object.
    const Song c = session.song();
    const auto c1 = session.recordingResources();
    const std::size_t undoSteps = session.undoStepCount();
    const std::size_t redoSteps = session.redoStepCount();
    const EditContext context = session.captureEditContext({}, true);

    // The restored group must exist only as the first group of a detached retained recording,
    // which is what an older project presents.
    if (c1 == nullptr || std::none_of(c1->detached.begin(), c1->detached.end(),
                                      [&group](const RetainedRecording& retained) {
                                          return !retained.state.groups.empty() &&
                                                 retained.state.groups.front().id == group.id;
                                      }))
        fail("The legacy fixture did not retain a detached group after restoring its tracks.");

    // Track 0 must not be a destination, so an Apply that lands on the selected instrument shows
    // up as a changed unrelated track in the loop below.
    workspace.selectedTrackIndex = 0;
    const Track* selected = workspace.selectedTrack();
    if (selected == nullptr || isDestination(group, selected->id))
        fail("The legacy fixture must keep an unrelated first instrument selected.");

    workspace.showRecordingTakeEditor(group.id);
    RecordingTakeEditorPanel* panel = takeEditorPanel(workspace);
    if (panel == nullptr || panel->isProcessing())
        fail("The exact editor did not display eligible detached take choices.");
    // Even opening the editor counts as a publication if the edit context stops being current or
    // either Undo count moves.
    if (!session.isCurrent(context) || session.song() != c || session.recordingResources() != c1 ||
        session.undoStepCount() != undoSteps || session.redoStepCount() != redoSteps)
        fail("Opening the exact editor published normalized take metadata or added Undo before Apply.");

    auto* apply = dynamic_cast<juce::Button*>(findNamedComponent(*panel, "Apply comp to project"));
    if (apply == nullptr)
        fail("The exact editor has no Apply control.");
    if (!apply->isEnabled())
        fail("An eligible retained take cannot be applied in the exact editor.");
    clickTakeActionButton(*apply);

    // Preparation must already be running when the click returns; a job that starts later would
    // fail here.
    if (!workspace.jobRunning.load() || !panel->isProcessing())
        fail("The exact editor did not start ordinary comp preparation.");
    // The message loop is pumped in 2 ms slices for up to 25 seconds; a job still running after
    // that fails the check below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (workspace.jobRunning.load() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    // The panel is looked up again instead of reusing the pointer taken before the job.
    panel = takeEditorPanel(workspace);
    if (workspace.jobRunning.load() || (panel != nullptr && panel->isProcessing()))
        fail("Detached exact-editor comp preparation did not retire.");

    const Song d = session.song();
    const auto c2 = session.recordingResources();
    // Apply must add exactly one Undo step on top of the two detach steps, leave no detached
    // recording, and keep the group count, for example 2 of 2.
    if (session.undoStepCount() != undoSteps + 1 || c2 == nullptr || !c2->state ||
        session.hasDetachedRecordings() || c2->state->groups.size() != groupCount)
        fail("Exact Apply failed to publish the normalized take group in one paired edit.");
    const auto published =
        std::find_if(c2->state->groups.begin(), c2->state->groups.end(),
                     [&group](const RecordingGroup& candidate) { return candidate.id == group.id; });
    // The vectors are compared as a whole, so the same destination ids in a different order also
    // fail.
    if (published == c2->state->groups.end() || !published->activeCompId ||
        published->destinationTrackIds != group.destinationTrackIds)
        fail("Exact Apply changed a retained take's original destination IDs.");
    // The comparison is with c0, read before any group was detached, so the originals must survive
    // both the detach round trip and the Apply.
    if (!sameRetainedSources(c2, c0))
        fail("Exact Apply replaced the immutable audio or MIDI originals during normalization.");

    // Each track of the result must already exist by id in the baseline, so Apply may add no
    // track; only destination tracks may differ, and even those must keep their sound and routing.
    for (const Track& track : d.tracks)
    {
        const Track* original = trackWithId(c, track.id);
        if (original == nullptr)
            fail("Legacy take edit lost an original destination.");
        if (!isDestination(group, track.id) && track != *original)
            fail("Exact Apply placed a retained take on the selected or another unrelated instrument.");
        if (!keepsSoundAndRoute(track, *original))
            fail("Exact Apply changed a recorded instrument, effect or route.");
    }

    // A single Undo must restore both the Song and the same companion object, and a single Redo
    // must restore both again.
    if (!session.undo() || session.song() != c || session.recordingResources() != c1 || !session.redo() ||
        session.song() != d || session.recordingResources() != c2)
        fail("Detached exact-editor Apply separated musical Undo/Redo from retained source ownership.");
}

} // namespace

void runLegacyTakeEditorChecks(Workspace& workspace)
{
    // A real device build or a running job or recording would interfere with the edits and Undo
    // counts checked below.
    if (!workspace.headless || workspace.jobRunning.load() || workspace.trackRecording != nullptr)
        fail("Legacy take checks need an idle synthetic workspace.");
    workspace.stopTakePreview(true);
    workspace.engine.stop();

    const auto c0 = workspace.documentSession.recordingResources();
    if (c0 == nullptr || !c0->state || c0->state->groups.size() != 2)
        fail("Legacy take checks need the completed audio and MIDI loop groups.");
    // The loop runs over a copy of the groups taken before any edit, and each group is checked
    // against the same c0.
    const std::vector<RecordingGroup> groups = c0->state->groups;

    try
    {
        for (const RecordingGroup& group : groups)
            checkLegacyGroup(workspace, group, c0, groups.size());
    }
    catch (...)
    {
        if (workspace.takeEditorWindow != nullptr)
            workspace.takeEditorWindow->setVisible(false);
        throw;
    }
    if (workspace.takeEditorWindow != nullptr)
        workspace.takeEditorWindow->setVisible(false);
    std::cout << "Windows legacy take editor checks passed: private normalization, original audio/MIDI "
                 "destinations, actual Apply, retained sources and paired Undo/Redo."
              << std::endl;
}

} // namespace quillvane::desktop
