// Applying the take editor's comp draft. The message thread only checks and commits: the comp
// is rendered, retained and archived on the job thread against the snapshot the editor loaded,
// and the completion commits it as one undo step only when the document is still exactly that
// state. A cancel or a failure commits nothing; a "Comp edit" copy already saved stays in the
// project history, where the musician can still find it.

#include "workspace/core/Workspace.h"

#include "document/recordings/RecordingStorageOptions.h"
#include "recording/RecordingProjectSave.h"
#include "recording/RecordingWorkspace.h"
#include "recording/choices/TakeChoices.h"
#include "recording/comps/AudioCompMaterialization.h"
#include "recording/comps/MidiCompMaterialization.h"
#include "recording/publication/RetainedRecordingSave.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

const char* const preparingText = "Preparing comp and preserving its original takes...";
const char* const compJobTitle = "Preparing take comp";

// Gives null when no window is open or when its content is not a take editor panel. Callers look
// it up again each time instead of keeping a pointer.
RecordingTakeEditorPanel* takeEditorPanel(const std::unique_ptr<juce::DocumentWindow>& window)
{
    return window != nullptr ? dynamic_cast<RecordingTakeEditorPanel*>(window->getContentComponent())
                             : nullptr;
}

// Shared by the job work, which fills it in, and the completion, which reads it. A non-empty
// publishedPath means a "Comp edit" copy was saved.
struct CompApplyResult
{
    std::shared_ptr<Song> song;
    std::shared_ptr<const RecordingSessionState> sessionState;
    bool changed = false;
    bool cancelled = false;
    std::string error;
    std::wstring publishedPath;
    std::optional<RecordingProjectPublication> publication;
};

// Copies the MIDI capsule songs into the map the materializers take. The map is empty when there
// are no resources.
RecordingCapsuleSongs capsuleSongsFor(const RecordingSessionState& choices)
{
    RecordingCapsuleSongs songs;
    if (choices.resources != nullptr)
        for (const auto& [id, song] : choices.resources->midiCapsuleSongs)
            songs.emplace(id, song);
    return songs;
}

// Copies the original audio assets into the form materializeAudioComp takes. It is empty when
// there are no resources.
RecordingTakeAudio takeAudio(const RecordingSessionState& choices)
{
    RecordingTakeAudio audio;
    if (choices.resources != nullptr)
        for (const auto& [id, asset] : choices.resources->audioOriginals)
            audio.emplace(id, asset);
    return audio;
}

} // namespace

void Workspace::applyRecordingComp(const RecordingComp& comp)
{
    // The checks run in order and each one throws: editing must be allowed, the preview is
    // stopped, the editor's context must exist, unsaved plug-in editor changes must save, and the
    // context must still be current.
    if (!editingAllowed())
        throw std::runtime_error("Finish the current recording or operation before applying this comp.");
    stopTakePreview(true);
    if (!takeEditorContext)
        throw StaleEdit("Reopen Take Lanes & Comp before applying this draft.");
    if (!engine.savePluginEditorChanges())
        throw std::runtime_error("A plug-in change has not been saved yet. If audio stopped, choose File > "
                                 "Save to keep your work with the "
                                 "plug-in's last saved settings, or reconnect audio and try again.");

    const EditContext context = *takeEditorContext;
    if (!documentSession.isCurrent(context) || context.snapshot == nullptr || context.recordings == nullptr)
        throw StaleEdit("The project or its takes changed. Reload project choices before applying the comp.");
    // The take choices are built from the context's recordings and snapshot. A result with no
    // state or no resources is treated as stale.
    std::shared_ptr<const RecordingSessionState> choices =
        mergeRetainedRecordings(context.recordings, *context.snapshot);
    if (choices == nullptr || !choices->state || choices->resources == nullptr)
        throw StaleEdit("This recording has no available originals. Reload take choices.");
    const RecordingGroup* group = nullptr;
    // If group ids repeat, the last match wins.
    for (const RecordingGroup& candidate : choices->state->groups)
        if (candidate.id == comp.groupId)
            group = &candidate;
    if (group == nullptr)
        throw StaleEdit("This recording group no longer exists.");
    // 0 means audio and 1 means MIDI. The value is captured by copy into the job.
    const int kind = group->kind == RecordingMediaKind::audio ? 0 : 1;

    auto result = std::make_shared<CompApplyResult>();
    // The panel is marked busy before the job starts. The catch below clears it if anything after
    // this point throws.
    if (auto* panel = takeEditorPanel(takeEditorWindow))
        panel->setProcessing(true, preparingText);

    try
    {
        // The context, choices and comp are captured by value, so the work uses its own copies.
        // Only the result is shared.
        auto work = [this, context, choices, comp, kind, result]
        {
            try
            {
                RecordingCompRenderControl control;
                control.cancelQuery = [this] { return jobCancelRequested.load(); };
                // Only audio reports progress, scaled to the first 80% of the bar. For example, 50
                // of 100 gives 0.4. A total of zero reports 0 instead of dividing by zero.
                if (kind == 0)
                    control.progress = [this](std::uint64_t done, std::uint64_t total) {
                        jobProgress.store(
                            total == 0 ? 0.0 : 0.8 * static_cast<double>(done) / static_cast<double>(total));
                    };
                CompMaterialization made =
                    kind == 0 ? materializeAudioComp(*context.snapshot, *choices, comp,
                                                     capsuleSongsFor(*choices), takeAudio(*choices), control)
                              : materializeMidiComp(*context.snapshot, *choices, comp,
                                                    capsuleSongsFor(*choices), control);
                // Pointer identity is compared here. If the merged choices are a different object
                // from the context's recordings, the result counts as changed even when the
                // materialization itself changed nothing.
                result->changed = made.changed || choices != context.recordings;
                result->sessionState =
                    retainAfterCompEdit(choices, made.state, made.displacedGroupIds, context.snapshot);
                result->song = std::make_shared<Song>(std::move(made.song));
                // A cancel noticed here comes before any saving, so no copy is written.
                if (jobCancelRequested.load())
                {
                    result->cancelled = true;
                    return;
                }
                if (result->changed)
                {
                    const std::filesystem::path root = ensureRecordingWorkspace(headless);
                    RecordingStorageOptions options;
                    options.cancelQuery = [this] { return jobCancelRequested.load(); };
                    // The save polls the same cancel flag. publishedPath and publication are set
                    // only after requireConfirmed returns.
                    const RecordingSaveResult saved =
                        saveRecordingProject(makeRetainedRecordingSaveRequest(
                                                 *result->song, result->sessionState, root, "Comp edit"),
                                             options);
                    requireConfirmed(saved);
                    result->publishedPath = saved.main.path.wstring();
                    result->publication = saved.main;
                }
            }
            catch (const std::exception& failure)
            {
                // A failure is recorded as text. It is also marked cancelled when a cancel was
                // requested, and the completion checks cancellation before errors.
                result->error = failure.what();
                result->cancelled = jobCancelRequested.load();
            }
        };
        auto done = [this, context, comp, result]
        {
            // Processing is cleared first, on every path. If the editor's context has gone, the
            // choices are refreshed.
            auto* panel = takeEditorPanel(takeEditorWindow);
            if (panel != nullptr)
                panel->setProcessing(false, {});
            if (!takeEditorContext)
                refreshTakeChoices();
            if (result->cancelled || jobCancelRequested.load())
            {
                if (panel != nullptr)
                {
                    juce::String text =
                        "Comp cancelled. The prior music, choices and original takes remain unchanged.";
                    if (!result->publishedPath.empty())
                        text << " The prepared copy remains in Project History.";
                    panel->setStatus(text);
                }
                return;
            }
            if (!result->error.empty())
            {
                if (panel != nullptr)
                    panel->setStatus(juce::String::fromUTF8(result->error.c_str()));
                // The status shows the error, and the error is thrown again from the completion.
                throw std::runtime_error(result->error);
            }
            // Nothing is committed unless the document is still exactly the state the editor
            // loaded. The message says whether a saved copy exists.
            if (!documentSession.isCurrent(context))
            {
                if (panel != nullptr)
                    panel->markProjectChanged(
                        !result->publishedPath.empty()
                            ? "The project changed during preparation. The candidate remains "
                              "in Project History; reload before applying again."
                            : "The project changed during preparation. Reload before applying "
                              "again.");
                return;
            }
            if (result->changed)
            {
                // Committed as one undo step. The checkpoint is registered only if the commit
                // succeeded and a copy was published.
                const bool committed = documentSession.commitReconcilingFolders(
                    Song(*result->song), result->sessionState, context, "Apply take comp");
                if (committed && result->publication)
                    registerRecordingCheckpoint(*result->publication);
            }
            // The context is captured again, so a later apply is checked against the state after
            // this commit.
            takeEditorContext = documentSession.captureEditContext({}, true);
            const auto recordings = documentSession.recordingResources();
            selectActiveCompClip(recordings, comp.groupId);
            if (panel != nullptr && recordings != nullptr && recordings->state)
                panel->reloadProjectChoices(RecordingState(*recordings->state),
                                            trackNamesById(documentSession.song()));
            updateEngine();
            refresh();
            // An unchanged result reports that the comp was already applied.
            setStatusText(result->changed
                              ? "Take comp applied. Undo restores the previous music and take choices."
                              : "The comp is already applied.");
        };

        const juce::String title = compJobTitle;
        runJob(title, std::move(work), std::move(done));
        // runJob drops a job it cannot start; the panel must not wait for a completion that
        // never comes.
        if (!jobRunning.load() || jobTitle != title)
            if (auto* panel = takeEditorPanel(takeEditorWindow))
                panel->setProcessing(false, {});
    }
    catch (...)
    {
        if (auto* panel = takeEditorPanel(takeEditorWindow))
            panel->setProcessing(false, {});
        throw;
    }
}

void Workspace::refreshTakeChoices()
{
    auto* panel = takeEditorPanel(takeEditorWindow);
    // Nothing is done while the panel is processing. The apply completion refreshes it when the
    // job ends.
    if (panel == nullptr || panel->processing)
        return;
    // These two are updated even when the panel's context is still current.
    panel->workspaceIdle = editingAllowed();
    panel->updateAuditionButton();
    if (takeEditorContext && documentSession.isCurrent(*takeEditorContext))
        return;
    // A panel already frozen keeps the reason it was given (the completion of an apply says more
    // than a generic change would).
    if (panel->projectChanged)
        return;
    // An unapplied private draft is never replaced. The panel is frozen with a message instead.
    if (takeEditorContext && panel->hasPrivateDraft())
    {
        panel->markProjectChanged(
            "The project changed. Your unapplied draft is preserved. Reload project choices to "
            "discard it and edit the current project.");
        return;
    }
    if (editingAllowed())
    {
        const auto choices = collectTakeChoices();
        // When there are no choices, the panel is loaded with an empty RecordingState. A new
        // context is then captured for it.
        panel->reloadProjectChoices(choices != nullptr && choices->state ? RecordingState(*choices->state)
                                                                         : RecordingState {},
                                    trackNamesById(documentSession.song()));
        takeEditorContext = documentSession.captureEditContext({}, true);
        return;
    }
    // While editing is not allowed, the panel is frozen until the operation ends.
    panel->markProjectChanged("Finish the recording or operation to refresh these take choices.");
}

void Workspace::selectActiveCompClip(const std::shared_ptr<const RecordingSessionState>& session,
                                     const std::string& groupId)
{
    if (session == nullptr || !session->state)
        return;
    const RecordingState& state = *session->state;
    const RecordingGroup* group = nullptr;
    for (const RecordingGroup& candidate : state.groups)
        if (candidate.id == groupId)
            group = &candidate;
    if (group == nullptr || !group->activeCompId || group->destinationTrackIds.empty())
        return;

    const Song& song = documentSession.song();
    // The first destination track is the default. If the selected track is one of the
    // destinations, it is used instead. For example, with destinations {A, B} and B selected, B is
    // chosen.
    std::string trackId = group->destinationTrackIds.front();
    if (const Track* selected = selectedTrack())
        for (const std::string& destination : group->destinationTrackIds)
            if (destination == selected->id)
                trackId = destination;
    int index = -1;
    for (std::size_t n = 0; n < song.tracks.size() && index < 0; ++n)
        if (song.tracks[n].id == trackId)
            index = static_cast<int>(n);
    if (index < 0)
        return;
    selectTrack(index);
    // If selectTrack did not end on this index, no clip is selected.
    if (selectedTrackIndex != index)
        return;
    for (const RecordingComp& comp : state.comps)
    {
        if (comp.id != *group->activeCompId)
            continue;
        // The first audio or MIDI clip the active comp materialized on that track becomes the only
        // selected clip, in both the clip and the timeline selections. If there is no such clip,
        // nothing is selected.
        for (const RecordingCompReference& reference : comp.materialized)
            if (reference.trackId == trackId && (reference.kind == RecordingArtifactKind::audioClip ||
                                                 reference.kind == RecordingArtifactKind::midiClip))
            {
                selectedClipId = reference.id;
                selectedClipIds = { reference.id };
                timelineClipSelection = { TimelineClipRef { trackId, reference.id } };
                return;
            }
        return;
    }
}

} // namespace quillvane::desktop
