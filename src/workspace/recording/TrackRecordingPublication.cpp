// Keeping a finished track recording. Nothing may lose a take: every pass is retained and saved
// as a recovery project before anything else happens, and whatever fails afterwards (a comp, the
// second save, a cancel, a stale commit) leaves the capture in Captured for another try, with
// every file already published left on disk.

#include "workspace/recording/TrackRecordingPublication.h"

#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingStateError.h"
#include "recording/RecordingCompRender.h"
#include "recording/RecordingProjectSave.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingWorkspace.h"
#include "recording/capture/RecordingIdentities.h"
#include "recording/capture/TrackRecordingCapture.h"
#include "recording/comps/AudioCompMaterialization.h"
#include "recording/comps/MidiCompMaterialization.h"
#include "recording/publication/CapturedTakes.h"
#include "recording/publication/CommonTakeProposal.h"
#include "recording/publication/RetainedRecordingSave.h"
#include "workspace/recording/PathDisplayText.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

using Recording = Workspace::TrackRecording;

// Begins and ends with a space so that it joins the failure text to the retry hint that follows;
// recoveryOnly picks which of the two hints below is appended.
const char* const retainedHint = " Captured originals remain retained. ";
const char* const publishRetryHint =
    "Press Finish take to retry, or use Transport > Save retained recording recovery.";
const char* const recoveryRetryHint =
    "Resolve the reported storage error if needed, then press Finish take to retry recovery.";

// The new groups carry the recording's start, so that every group of one recording reads alike.
std::shared_ptr<const RecordingSessionState> withRecordingNames(const CapturePublication& publication,
                                                                const std::string& startedAt)
{
    // Works on a copy of the session state object, which then replaces the publication's state in
    // runTrackRecordingPublication; without a state there are no groups, and the copy is returned
    // as made.
    auto named = std::make_shared<RecordingSessionState>(*publication.sessionState);
    if (!named->state)
        return named;
    // Only the groups whose id is listed in groupIds are renamed, and any other group keeps its
    // name. With startedAt S, an audio group becomes "Recording S | Audio" and a group of any
    // other kind becomes "Recording S | MIDI".
    for (RecordingGroup& group : named->state->groups)
        if (std::find(publication.groupIds.begin(), publication.groupIds.end(), group.id) !=
            publication.groupIds.end())
            group.name =
                "Recording " + startedAt + (group.kind == RecordingMediaKind::audio ? " | Audio" : " | MIDI");
    return named;
}

// Both saves of the job go through here. The request is built from the song, the session, the
// recording root and the label, and the result is returned only after requireConfirmed has been
// called on it.
RecordingSaveResult saveConfirmed(const std::shared_ptr<const Song>& song,
                                  const std::shared_ptr<const RecordingSessionState>& session,
                                  const RecordingStorageContext& context, const std::string& label)
{
    RecordingSaveResult result = saveRecordingProject(
        makeRetainedRecordingSaveRequest(*song, session, context.recordingRoot, label), context.options);
    requireConfirmed(result);
    return result;
}

// Makes one proposed comp audible on the working copies.
void applyProposedComp(const std::string& compId, Song& working,
                       std::shared_ptr<const RecordingSessionState>& session,
                       const RecordingCompRenderControl& control)
{
    // Finds the comp by id and then its group, whose kind picks the audio or MIDI materializer. A
    // missing comp or group throws RecordingStateError, which runTrackRecordingPublication stores
    // as jobError.
    const RecordingState& state = *session->state;
    const auto comp = std::find_if(state.comps.begin(), state.comps.end(),
                                   [&](const RecordingComp& candidate) { return candidate.id == compId; });
    if (comp == state.comps.end())
        throw RecordingStateError("A proposed recorded comp is missing.");
    // Held by value, so it does not point into the state that the end of this function replaces.
    const RecordingComp chosen = *comp;
    const auto group =
        std::find_if(state.groups.begin(), state.groups.end(),
                     [&](const RecordingGroup& candidate) { return candidate.id == chosen.groupId; });
    if (group == state.groups.end())
        throw RecordingStateError("A recorded take group is missing.");
    const bool audio = group->kind == RecordingMediaKind::audio;

    // Without resources, both maps stay empty and are passed on empty.
    RecordingCapsuleSongs capsules;
    RecordingTakeAudio takeAudio;
    if (session->resources != nullptr)
    {
        for (const auto& [id, song] : session->resources->midiCapsuleSongs)
            capsules.emplace(id, song);
        for (const auto& [id, asset] : session->resources->audioOriginals)
            takeAudio.emplace(id, asset);
    }

    // Snapshot of the song before this comp, handed to retainAfterCompEdit together with the
    // groups the comp displaced.
    const auto before = std::make_shared<const Song>(working);
    CompMaterialization made =
        audio ? materializeAudioComp(working, *session, chosen, capsules, takeAudio, control)
              : materializeMidiComp(working, *session, chosen, capsules, control);
    // Both are in/out parameters, so the next proposed comp is applied on top of this one's song
    // and session.
    session = retainAfterCompEdit(session, made.state, made.displacedGroupIds, before);
    working = std::move(made.song);
}

} // namespace

// The steps run in a fixed order: publish the takes, name the groups, propose comps, save the
// originals, then apply the comps and save the edit. An exception at any step ends the sequence
// with its text in jobError, and whatever was already set on the record stays.
void runTrackRecordingPublication(const std::shared_ptr<Recording>& recording,
                                  const TrackRecordingCapture& capture, bool headless, bool recoveryOnly,
                                  const std::function<void(std::string_view)>& stepHook)
{
    Recording& record = *recording;
    const auto cancelled = [&record] { return record.cancelRequested.load(); };
    // Each file and capsule the job writes is proved once, for both of its saves.
    const ProvedRecordingScope proved;
    try
    {
        RecordingStorageContext context;
        // The override counts only when headless and non-empty; otherwise the recording workspace
        // is ensured.
        context.recordingRoot = headless && !record.workspaceOverride.empty()
                                    ? record.workspaceOverride
                                    : ensureRecordingWorkspace(headless);
        // The record outlives the job: the job holds it.
        context.options.cancelQuery = [recording] { return recording->cancelRequested.load(); };
        context.options.checkpointObserver = stepHook;

        // A capture with nothing published, or with no session state, ends here with this message
        // as jobError, before anything is saved.
        CapturePublication publication = publishCapturedTakes(capture, context);
        if (!publication.published || publication.sessionState == nullptr)
            throw std::runtime_error("This recording contains no retained take sources.");
        publication.sessionState = withRecordingNames(publication, record.startedAt);
        // Comps are only proposed here; they are applied after the originals are saved, so a
        // failed comp cannot lose a pass.
        const bool proposals = proposeCommonTakeComps(publication, capture);

        // Assigning rather than appending means a retried run does not repeat the notices of an
        // earlier publication.
        record.notices = record.captureNotices;
        record.notices.insert(record.notices.end(), publication.notices.begin(), publication.notices.end());

        // The originals are saved against the song as it was at capture, not against the working
        // copy that the comps change.
        const auto baseSong = std::make_shared<const Song>(capture.baseSong);
        const RecordingSaveResult originals =
            saveConfirmed(baseSong, publication.sessionState, context, "Original recorded takes");
        record.originalsPath = originals.main.path;
        // Returns without a jobError; the completion recognises a cancel through cancelRequested
        // and takes the recovery branch through recoveryOnly.
        if (cancelled() || recoveryOnly)
            return;

        Song working = capture.baseSong;
        std::shared_ptr<const RecordingSessionState> session = publication.sessionState;
        RecordingCompRenderControl control;
        control.cancelQuery = context.options.cancelQuery;
        if (proposals)
        {
            // Cancel is checked before each comp, and a cancel discards the partly edited working
            // song.
            for (const std::string& compId : publication.proposedCompIds)
            {
                if (cancelled())
                    return;
                applyProposedComp(compId, working, session, control);
                // Set after each comp that applies without throwing, so it is true once at least
                // one comp has been applied.
                record.compApplied = true;
            }
        }
        // The last check comes before publishedSong and publishedState are set, so a cancel here
        // leaves them as they were.
        if (cancelled())
            return;

        // Set before the second save; if that save throws, jobError is set and the completion
        // reports the error before reading them.
        record.publishedSong = std::make_shared<const Song>(std::move(working));
        record.publishedState = session;
        const RecordingSaveResult edit =
            saveConfirmed(record.publishedSong, record.publishedState, context, "Recorded take edit");
        record.editPath = edit.main.path;
        // Stored only after the edit save is confirmed; the completion registers it as a
        // checkpoint when the commit changes the document.
        record.publication = edit.main;
    }
    catch (const std::exception& failure)
    {
        // An empty what() is replaced, because the completion reads an empty jobError as success.
        record.jobError = failure.what();
        if (record.jobError.empty())
            record.jobError = "Keeping the recording failed.";
    }
}

void completeTrackRecordingPublication(const juce::Component::SafePointer<Workspace>& workspace,
                                       const std::shared_ptr<Recording>& recording, bool recoveryOnly)
{
    // The pointer comparison tells whether this recording is still the Workspace's current one.
    if (workspace == nullptr || recording == nullptr || workspace->trackRecording != recording)
        return;
    Workspace& owner = *workspace;
    Recording& record = *recording;
    // Set first so that every return below that keeps the recording leaves it retryable; the
    // branches that finish the recording reset it anyway.
    record.phase = TrackRecordingPhase::Captured;

    if (!record.jobError.empty() || record.cancelRequested.load())
    {
        // For example, jobError "X", outcomeMessage "Y" and recoveryOnly false give "X Capture
        // stopped because: Y Captured originals remain retained. Press Finish take to retry, or
        // use ...".
        std::string message =
            record.jobError.empty() ? "Keeping the recording was cancelled." : record.jobError;
        if (!record.outcomeMessage.empty())
            message += " Capture stopped because: " + record.outcomeMessage;
        message += retainedHint;
        message += recoveryOnly ? recoveryRetryHint : publishRetryHint;
        owner.setStatusText(juce::String::fromUTF8(message.c_str()));
        return;
    }

    if (recoveryOnly)
    {
        const std::filesystem::path saved = record.originalsPath;
        // The recording ends here as it does when abandoned, but the input's failure is told in
        // the message rather than as a status suffix.
        owner.trackRecording.reset();
        owner.syncTransport();
        std::string inputFailure;
        try
        {
            owner.applyTrackInputs(false, false);
        }
        catch (const std::exception& failure)
        {
            inputFailure = failure.what();
        }
        owner.refresh();
        owner.refreshTakeChoices();

        const juce::String path = pathDisplayText(saved);
        juce::String message;
        if (!record.outcomeMessage.empty())
            message << "Recording stopped: " << juce::String::fromUTF8(record.outcomeMessage.c_str())
                    << "\n\n";
        message << "Captured originals were saved for recovery. The project was not changed, and you can "
                   "continue working.\n\n"
                << path
                << "\n\nOpen this recovery project and use Take Lanes & Comp to inspect its retained passes "
                   "before applying them.";
        if (!inputFailure.empty())
            message << "\n\nThe input still needs attention: "
                    << juce::String::fromUTF8(inputFailure.c_str());

        // The status line holds only the short form; the full explanation is its tooltip.
        const juce::String status = "Recording recovery saved: " + path;
        owner.statusLine.setText(status, juce::dontSendNotification);
        owner.statusLine.setTooltip(message);
        // The whole message stays the tooltip while this status is shown.
        owner.statusLine.getProperties().set("explainedStatus", status);
        // The dialog is asynchronous. Result 1 is "Show recovery folder", which reveals the folder
        // captured by value; "Keep working" does nothing.
        if (!owner.headless || owner.showDialogsWhenHeadless)
        {
            const juce::File folder(juce::String(saved.wstring().c_str()));
            juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::WarningIcon,
                                               "Recording saved for recovery", message,
                                               "Show recovery folder", "Keep working", &owner,
                                               juce::ModalCallbackFunction::create(
                                                   [folder](int result)
                                                   {
                                                       if (result == 1)
                                                           folder.revealToUser();
                                                   }));
        }
        return;
    }

    // The phase is already Captured, so this throw leaves the capture for a retry.
    if (record.publishedSong == nullptr || record.publishedState == nullptr)
        throw RecordingStateError(
            "The prepared recording edit is unavailable; captured originals remain retained.");
    const std::string label = record.compApplied ? "Record linked takes" : "Retain recorded takes";
    // A checkpoint is registered only when the commit changed the document and the edit save
    // produced a publication.
    const bool changed = owner.documentSession.commitReconcilingFolders(
        Song(*record.publishedSong), record.publishedState, record.editContext, label);
    if (changed && record.publication)
        owner.registerRecordingCheckpoint(*record.publication);
    owner.trackRecording.reset();

    // The takes are committed whatever playback does next: a failed engine update must not hide
    // that, nor keep the take choices stale.
    std::string playbackFailure;
    try
    {
        owner.updateEngine();
    }
    catch (const std::exception& failure)
    {
        playbackFailure = failure.what();
    }
    owner.refreshTakeChoices();

    // Each notice is appended after a space, and a playback failure comes last.
    std::string status = record.compApplied
                             ? "Latest common take added. All originals retained; one Undo."
                             : "Original passes retained. No incomplete linked group was made audible.";
    for (const std::string& notice : record.notices)
        status += " " + notice;
    if (!playbackFailure.empty())
        status += " Playback could not refresh: " + playbackFailure;
    owner.statusLine.setText(juce::String::fromUTF8(status.c_str()), juce::dontSendNotification);
}

} // namespace quillvane::desktop
