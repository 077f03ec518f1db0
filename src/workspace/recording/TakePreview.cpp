// Hearing one recorded pass, or making it the group's comp. Both render the comp with the chosen
// pass on the job thread against a snapshot of the document. A use commits the result as one undo
// step after its "Take edit" copy is safely in the project history; a preview only swaps the
// engine's playback schedule, so the document, its undo history and the loaded graph are never
// touched, and stopping it gives the committed song, the playhead and the recent-MIDI history back.

#include "workspace/core/Workspace.h"

#include "document/recordings/RecordingStateError.h"
#include "recording/RecordingWorkspace.h"
#include "recording/choices/TakeChoices.h"
#include "recording/comps/AudioCompMaterialization.h"
#include "recording/comps/CompDraft.h"
#include "recording/comps/CompMaterialization.h"
#include "recording/comps/MidiCompMaterialization.h"
#include "recording/comps/TakeCrossfades.h"
#include "recording/publication/RetainedRecordingSave.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Returns null both when there is no window and when the window's content is some other component,
// so callers need only one null check before touching the panel.
RecordingTakeEditorPanel* editorPanel(const std::unique_ptr<juce::DocumentWindow>& window)
{
    return window != nullptr ? dynamic_cast<RecordingTakeEditorPanel*>(window->getContentComponent())
                             : nullptr;
}

// What the job hands its completion.
struct TakeResult
{
    // The rendered song with the comp applied, shared so the completion can commit a copy of it
    // and also keep it as the preview song.
    std::shared_ptr<Song> song;
    std::shared_ptr<const RecordingSessionState> sessionState;
    // Set only for a preview; a use leaves it null.
    std::shared_ptr<const ArrangementEngine::PreparedScheduleData> schedule;
    // Set only when a use saved the edited recordings; the completion registers it as a checkpoint
    // only after the commit succeeds.
    std::optional<RecordingProjectPublication> publication;
    // Forced to true when the merged recordings differ from the captured ones, even if the comp
    // itself did not change, so that merge is committed too.
    bool changed = false;
    // Loop bounds for the preview, derived from the group's start and the pass's coverage.
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    // Empty means success; the completion turns any other text back into a RecordingStateError.
    std::string error;
};

// Copies each MIDI capsule song out of the merged resources into the map type the comp
// materializers take.
RecordingCapsuleSongs midiSongsOf(const RecordingSessionState& choices)
{
    RecordingCapsuleSongs songs;
    for (const auto& [id, song] : choices.resources->midiCapsuleSongs)
        songs.emplace(id, song);
    return songs;
}

RecordingTakeAudio audioOf(const RecordingSessionState& choices)
{
    RecordingTakeAudio audio;
    for (const auto& [id, asset] : choices.resources->audioOriginals)
        audio.emplace(id, asset);
    return audio;
}

// Edits the group's active comp, or its first listed comp when none is active; for example, with
// no active id and compIds {"c2", "c1"} it looks up "c2". It returns null when the group lists no
// comps or the chosen id is missing from state.comps.
const RecordingComp* compToEdit(const RecordingState& state, const RecordingGroup& group)
{
    const std::optional<std::string> id =
        group.activeCompId
            ? group.activeCompId
            : (group.compIds.empty() ? std::nullopt : std::optional<std::string>(group.compIds.front()));
    if (!id)
        return nullptr;
    for (const RecordingComp& comp : state.comps)
        if (comp.id == *id)
            return &comp;
    return nullptr;
}

const char* const pluginChangeUnsaved =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work "
    "with the plug-in's last saved settings, or reconnect audio and try again.";

} // namespace

// Runs both a use and a preview. Any running preview is stopped first, so the engine and the
// captured context hold the committed song rather than the previewed one. Plug-in editor changes
// must be saved before a snapshot is taken, and a preview also turns off pattern playback and
// prepares the transport before the job starts.
void Workspace::performRecordingTake(const std::string& groupId, const std::string& passId,
                                     std::uint64_t start, std::uint64_t end, bool wholeTake, bool preview)
{
    if (!editingAllowed())
        throw RecordingStateError("Finish the current edit or recording before choosing a take.");
    stopTakePreview(true);
    if (!engine.savePluginEditorChanges())
        throw std::runtime_error(pluginChangeUnsaved);
    if (preview)
    {
        setPatternPlayback(false);
        prepareTransport();
    }

    // The job renders against this context, and the completion checks it with isCurrent, so any
    // document change in between turns the result into a cancellation.
    const EditContext context = documentSession.captureEditContext({}, true);
    auto result = std::make_shared<TakeResult>();
    // While this is set, pollTakeWork cancels the job as soon as a recording starts or the
    // document moves on.
    pendingTakeContext = context;
    try
    {
        auto work = [this, context, groupId, passId, start, end, wholeTake, preview, result]
        {
            try
            {
                // A null snapshot leaves the choices null, and the check below reports that case
                // like missing originals.
                const std::shared_ptr<const RecordingSessionState> choices =
                    context.snapshot != nullptr
                        ? mergeRetainedRecordings(context.recordings, *context.snapshot)
                        : nullptr;
                if (choices == nullptr || !choices->state || choices->resources == nullptr)
                    throw RecordingStateError(
                        "This recording has no available originals. Open its recovery project.");
                const RecordingState& state = *choices->state;
                const RecordingGroup* group = nullptr;
                // With duplicate ids the last matching group wins.
                for (const RecordingGroup& candidate : state.groups)
                    if (candidate.id == groupId)
                        group = &candidate;
                if (group == nullptr)
                    throw RecordingStateError(
                        "Restore this take's original track before using it. It will not "
                        "be moved to another instrument.");
                const RecordingComp* before = compToEdit(state, *group);
                if (before == nullptr)
                    throw RecordingStateError(
                        "This linked recording has no common playable range. Its originals remain retained.");
                const RecordingPass* pass = nullptr;
                for (const RecordingPass& candidate : group->passes)
                    if (candidate.id == passId)
                        pass = &candidate;
                // A missing pass and a pass with no common range both give zero coverage and are
                // refused alike.
                const std::uint64_t coverage = pass != nullptr ? passCoverageEnd(state, *group, *pass) : 0;
                if (coverage == 0)
                    throw RecordingStateError("This take has no playable range on every linked track.");

                RecordingComp comp = *before;
                // For a whole take, any part of the group beyond the pass's coverage is cleared
                // first with no pass id, and then the covered span takes this pass. For example,
                // with length 1000 and coverage 600, [600, 1000) is chosen with no pass and [0,
                // 600) from passId.
                if (wholeTake)
                {
                    if (coverage < group->length)
                        comp = chooseCompPhrase(state, comp, coverage, group->length, std::nullopt,
                                                randomTakeEditIdentity);
                    comp = chooseCompPhrase(state, comp, 0, coverage, passId, randomTakeEditIdentity);
                }
                else
                    comp = chooseCompPhrase(state, comp, start, end, passId, randomTakeEditIdentity);
                // Crossfades are worked out against the comp as it was before this edit.
                comp = addTakeCrossfades(state, *before, std::move(comp));

                RecordingCompRenderControl control;
                control.cancelQuery = [this] { return jobCancelRequested.load(); };
                const bool audio = group->kind == RecordingMediaKind::audio;
                // Only audio reports progress, scaled to at most 0.8 of the bar; for example, 50
                // of 100 done stores 0.4, and a total of zero stores 0.
                if (audio)
                    control.progress = [this](std::uint64_t done, std::uint64_t total) {
                        jobProgress.store(
                            total == 0 ? 0.0 : 0.8 * static_cast<double>(done) / static_cast<double>(total));
                    };
                CompMaterialization made =
                    audio ? materializeAudioComp(*context.snapshot, *choices, comp, midiSongsOf(*choices),
                                                 audioOf(*choices), control)
                          : materializeMidiComp(*context.snapshot, *choices, comp, midiSongsOf(*choices),
                                                control);
                result->changed = made.changed;
                result->sessionState =
                    retainAfterCompEdit(choices, made.state, made.displacedGroupIds, context.snapshot);
                result->song = std::make_shared<Song>(std::move(made.song));

                // All second values use the snapshot's tempo map, not the live document's.
                const Song& timing = *context.snapshot;
                // For MIDI, coverage is in ticks, so both bounds come from the tempo map.
                if (!audio)
                {
                    result->startSeconds = secondsAtTick(timing, static_cast<std::int64_t>(group->startTick));
                    result->endSeconds =
                        secondsAtTick(timing, static_cast<std::int64_t>(group->startTick + coverage));
                }
                else
                {
                    // For audio, a stored absolute start with a nonzero denominator wins over the
                    // tick position; coverage is in samples, so 96000 samples at 48000 Hz ends the
                    // loop 2 seconds later. A sample rate of zero gives an empty range.
                    result->startSeconds =
                        group->absoluteStart && group->absoluteStart->denominator != 0
                            ? static_cast<double>(group->absoluteStart->numerator) /
                                  static_cast<double>(group->absoluteStart->denominator)
                            : secondsAtTick(timing, static_cast<std::int64_t>(group->startTick));
                    result->endSeconds = result->startSeconds +
                                         (group->sampleRate != 0 ? static_cast<double>(coverage) /
                                                                       static_cast<double>(group->sampleRate)
                                                                 : 0.0);
                }
                // Checked after the render and before any schedule or save, so a cancelled job
                // never writes to the project.
                if (jobCancelRequested.load())
                    return;

                if (preview)
                {
                    // The one engine call made here: it copies the playing graph under the
                    // engine's lock.
                    result->schedule = engine.prepareSchedule(*result->song);
                    if (result->schedule == nullptr)
                        throw RecordingStateError("The instrument graph changed. Wait for it to finish "
                                                  "loading, then preview again.");
                }
                else if (result->changed || choices != context.recordings)
                {
                    result->changed = true;
                    const std::filesystem::path root = ensureRecordingWorkspace(headless);
                    RecordingStorageOptions options;
                    options.cancelQuery = [this] { return jobCancelRequested.load(); };
                    const RecordingSaveResult saved =
                        saveRecordingProject(makeRetainedRecordingSaveRequest(
                                                 *result->song, result->sessionState, root, "Take edit"),
                                             options);
                    // The publication is recorded only after the save passes this check; the
                    // commit itself waits for the completion.
                    requireConfirmed(saved);
                    result->publication = saved.main;
                }
            }
            catch (const std::exception& failure)
            {
                // Every failure, including a cancelled save, becomes text here, and an empty
                // message is replaced so that success and failure stay distinguishable.
                result->error = failure.what();
                if (result->error.empty())
                    result->error = "The take could not be prepared.";
            }
        };

        auto done = [this, context, groupId, passId, wholeTake, preview, result]
        {
            // Cleared first, so that a throw below cannot leave pollTakeWork cancelling a job that
            // has already finished.
            pendingTakeContext.reset();
            if (jobCancelRequested.load() || !documentSession.isCurrent(context))
            {
                setStatusText(
                    "Take operation cancelled. The previous music and original takes are unchanged.");
                return;
            }
            if (!result->error.empty())
                throw RecordingStateError(result->error);

            if (!preview)
            {
                if (result->changed)
                {
                    // Commits a copy of the rendered song together with the retained session state
                    // as one undo step named by the kind of use.
                    const bool committed = documentSession.commitReconcilingFolders(
                        Song(*result->song), result->sessionState, context,
                        wholeTake ? "Use recording take" : "Choose recording phrase");
                    if (committed && result->publication)
                        registerRecordingCheckpoint(*result->publication);
                }
                // The selection, engine and take choices are refreshed even when nothing changed,
                // so the panel shows the active comp either way.
                selectActiveCompClip(documentSession.recordingResources(), groupId);
                updateEngine();
                refreshTakeChoices();
                setStatusText(result->changed
                                  ? "Take applied to its original track. Alternatives retained; one Undo."
                                  : "This take is already active.");
                return;
            }

            // Read before the schedule swap so that stopping the preview can return to where the
            // user was.
            const double returnTo = engine.positionSeconds();
            // If the swap is refused, nothing of the preview is stored and the take is not
            // previewed.
            if (!engine.applySchedule(std::move(result->schedule)))
                throw RecordingStateError(
                    "Playback changed while the take preview was preparing. Try again.");
            engine.setMidiHistoryQueue(0);
            // Preview state is stored only after the swap succeeds; previewSong being set is what
            // marks a preview as active.
            previewReturnSeconds = returnTo;
            previewSong = result->song;
            previewSessionState = result->sessionState;
            previewContext = context;
            previewGroupId = groupId;
            previewPassId = passId;
            previewStartSeconds = result->startSeconds;
            previewEndSeconds = result->endSeconds;
            // Each transport call works out every track's state at its position again: a stopped
            // engine needs no stop, and a playhead the loop already moved to the take's start
            // needs no seek.
            if (engine.isPlaying() || engine.isCountingIn())
                engine.stop();
            applyTakePreviewTransport();
            // Compares positions in whole samples: at 48000 Hz, 1.00001 s and 1.0 s both round to
            // 48000, so no seek is made.
            const double rate = engine.sampleRate();
            if (std::llround(engine.positionSeconds() * rate) != std::llround(previewStartSeconds * rate))
                engine.seek(previewStartSeconds);
            engine.play();
            setStatusText("Previewing the take through its original track. Stop Preview returns to the prior "
                          "playhead.");
        };

        // The title is compared after runJob to tell whether this job is the one that is running.
        const juce::String title = preview ? "Preparing take preview" : "Preparing selected take";
        runJob(title, std::move(work), std::move(done));
        // A job runJob could not start never completes: nothing is being prepared.
        if (!jobRunning.load() || jobTitle != title)
            pendingTakeContext.reset();
    }
    catch (...)
    {
        // A synchronous failure means no completion will run, so nothing can clear the pending
        // context later.
        pendingTakeContext.reset();
        throw;
    }
}

// start and end matter only when wholeTake is false.
void Workspace::useRecordingTake(const std::string& groupId, const std::string& passId, std::uint64_t start,
                                 std::uint64_t end, bool wholeTake)
{
    performRecordingTake(groupId, passId, start, end, wholeTake, false);
}

// The same take again stops its preview. Any other take starts a whole-take preview, and
// performRecordingTake stops the current one first.
void Workspace::toggleTakePreview(const std::string& groupId, const std::string& passId)
{
    if (isPreviewingTake(groupId, passId))
    {
        stopTakePreview(true);
        refresh();
        return;
    }
    performRecordingTake(groupId, passId, 0, 0, true, true);
}

// previewSong is the only marker of an active preview; stopTakePreview keeps it set when restoring
// fails.
bool Workspace::isTakePreviewActive() const
{
    return previewSong != nullptr;
}

bool Workspace::isPreviewingTake(const std::string& groupId, const std::string& passId) const
{
    return isTakePreviewActive() && groupId == previewGroupId && passId == previewPassId;
}

// Returns false when no preview is active, leaving the caller's normal transport settings in
// place; otherwise it loops the take's range without the metronome.
bool Workspace::applyTakePreviewTransport()
{
    if (!isTakePreviewActive())
        return false;
    engine.setLoop(true, previewStartSeconds, previewEndSeconds);
    engine.setMetronomeEnabled(false);
    return true;
}

// The committed song is restored only when the preview belongs to the document still open. The
// preview state is moved out before updateEngine and syncTransport run, so isTakePreviewActive is
// false and applyTakePreviewTransport does not put the loop back. The explicit resets matter
// because a moved-from optional stays engaged and a moved-from string is unspecified.
void Workspace::stopTakePreview(bool restorePlayhead)
{
    if (!isTakePreviewActive())
        return;
    const bool restore = previewContext.has_value() && previewContext->identity == documentSession.identity();
    auto song = std::move(previewSong);
    auto session = std::move(previewSessionState);
    auto context = std::move(previewContext);
    auto groupId = std::move(previewGroupId);
    auto passId = std::move(previewPassId);
    previewSong.reset();
    previewSessionState.reset();
    previewContext.reset();
    previewGroupId.clear();
    previewPassId.clear();
    previewRestoreFailed = false;
    engine.stop();

    try
    {
        if (restore && engine.isLoaded())
        {
            updateEngine();
            syncTransport();
            if (restorePlayhead)
                engine.seek(previewReturnSeconds);
        }
    }
    catch (...)
    {
        // On failure the preview state is put back and marked as failed, so pollTakeWork stops
        // retrying it on every poll while the caller still sees a preview.
        engine.stop();
        previewSong = std::move(song);
        previewSessionState = std::move(session);
        previewContext = std::move(context);
        previewGroupId = std::move(groupId);
        previewPassId = std::move(passId);
        previewRestoreFailed = true;
        // The history belongs to the committed song whichever way this ends.
        publishRecentMidiSource();
        throw;
    }
    publishRecentMidiSource();
}

void Workspace::pollTakeWork()
{
    const bool recording = trackRecording != nullptr;
    // A recording starting, or the document changing, cancels a take job in progress.
    if (pendingTakeContext && (recording || !documentSession.isCurrent(*pendingTakeContext)))
        jobCancelRequested.store(true);
    // After a failed restore the preview is left for an explicit stop rather than retried here.
    if (!previewRestoreFailed && previewContext && (recording || !documentSession.isCurrent(*previewContext)))
        stopTakePreview(true);
    if (auto* panel = editorPanel(takeEditorWindow))
    {
        panel->workspaceIdle = editingAllowed();
        panel->updateAuditionButton();
    }
}

} // namespace quillvane::desktop
