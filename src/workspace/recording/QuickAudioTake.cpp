// The quick audio take: one command that records the chosen audio input into a WAV file while
// the song plays from the playhead, and on its second press adds the recording as a new "Audio
// take" track whose clip starts where recording began. The file is imported and placed on the
// job and committed as one Undo step; whenever the take cannot be placed the WAV stays on disk and
// the message names it, and a committed take's WAV goes only once a save holds its clip.

#include "workspace/core/Workspace.h"

#include "workspace/recording/PathDisplayText.h"
#include "workspace/recording/QuickTakeImport.h"

#include "audio/clips/AudioTrackEdits.h"
#include "audio/import/AudioFileImport.h"
#include "document/model/Song.h"
#include "document/time/MusicalTime.h"
#include "document/time/TempoTimeline.h"
#include "project/serialization/ProjectSerialization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Serves as both the longest span imported from the WAV and the longest arrangement that an
// extension may produce, in seconds.
constexpr double longestTakeSeconds = 7'200.0;

// What the adding job and its completion share.
struct QuickTakeJob
{
    // The context from when recording began. The completion commits only if the session is still
    // at it.
    EditContext context;
    std::filesystem::path path;
    // Appended to every failure message after the WAV exists, so each refusal names the file.
    std::string retainedText; // " The recording is retained at: " + the path
    // The seconds between the start of the WAV and the start of playback; the import skips them so
    // the clip begins at the start tick.
    double leadIn = 0.0;
    std::int64_t startTick = 0;
    // A copy of the start snapshot. The job edits it away from the message thread, and the
    // completion moves it into the session.
    std::shared_ptr<Song> song;
    // A cancelled import leaves this default-constructed. The completion treats a negative
    // trackIndex or an empty clipId as not imported.
    QuickTakePlacement placed;
};

// Adds the imported take to the song: extends the arrangement when the take runs past its end,
// then an "Audio take" track with the whole recording at the start tick.
QuickTakePlacement placeQuickTake(Song& song, const std::shared_ptr<const AudioAsset>& asset,
                                  std::int64_t startTick)
{
    // Converts between seconds and ticks under the song's tempo map, up to the arrangement limit.
    const TempoTimeline timeline =
        buildTempoTimeline(song.tempos, song.settings.tempo, song.tempoMode, maxArrangementTicks);
    // For example, 441000 frames at 44100 Hz is 10 seconds. A start tick at 5 s gives endSeconds
    // 15, and endTick is the tick at 15 s rounded up.
    const double duration = static_cast<double>(asset->frameCount()) / static_cast<double>(asset->sampleRate);
    const double endSeconds = timeline.secondsAtTick(static_cast<double>(startTick)) + duration;
    // Rounding up puts the end tick at or past the last recorded sample.
    const double endTickValue = std::ceil(timeline.tickAtSeconds(endSeconds));
    // Rejects a start past the limit, a zero, negative or non-finite duration, and an end beyond
    // maxArrangementTicks in seconds or in ticks. All of this happens before the song is changed.
    if (startTick > maxArrangementTicks - 1 || !std::isfinite(duration) || duration <= 0.0 ||
        !std::isfinite(endSeconds) ||
        endSeconds > timeline.secondsAtTick(static_cast<double>(maxArrangementTicks)) ||
        !std::isfinite(endTickValue) || endTickValue <= static_cast<double>(startTick) ||
        endTickValue > static_cast<double>(maxArrangementTicks))
        throw std::runtime_error("The recording exceeds the arrangement limit.");
    const auto endTick = static_cast<std::int64_t>(endTickValue);

    // Extends only when the take ends after the current arrangement end; a shorter take leaves the
    // arrangement as it is.
    if (endTick > arrangementEndTick(song))
    {
        // Kept for a tempo map that reaches the limit sooner than the checks above allow.
        if (endTick > maxArrangementTicks)
            throw std::runtime_error("The arrangement supports up to 120,000 quarter notes.");
        song.anchorSectionsAndChords();
        song.explicitEndTick = endTick;
        // The last tick the take covers is endTick - 1, and its bar plus one becomes the bar
        // count. The max keeps an end of 0 from asking for tick -1.
        song.arrangementBars = song.barAtTick(std::max<std::int64_t>(endTick - 1, 0)) + 1;
        const double newEndSeconds = secondsAtTick(song, arrangementEndTick(song));
        // Checked after the song copy is changed. A throw here leaves only the job's copy altered,
        // and nothing is committed.
        if (!std::isfinite(newEndSeconds) || newEndSeconds > longestTakeSeconds)
            throw std::runtime_error(
                "This extension would exceed two hours. Use a shorter arrangement or a faster tempo.");
    }

    QuickTakePlacement placement;
    const int trackIndex = addAudioTrack(song, "Audio take");
    placement.clipId = addAudioClip(song, trackIndex, asset, startTick, 0, 0);
    placement.trackIndex = trackIndex;
    // Runs the serialization check on the edited copy, so a song that fails it throws on the job
    // before anything is committed.
    validateProjectSerialization(song);
    return placement;
}

} // namespace

// Imports the WAV from leadIn onward, at most longestTakeSeconds of it, then places it. A cancel
// seen after the import returns an empty placement without touching the song.
QuickTakePlacement importQuickTake(Song& song, const std::filesystem::path& wav, double leadIn,
                                   std::int64_t startTick, const std::function<bool()>& cancelled)
{
    const std::shared_ptr<const AudioAsset> asset =
        importAudioRange(wav, leadIn, longestTakeSeconds, cancelled, {});
    if (cancelled())
        return {};
    return placeQuickTake(song, asset, startTick);
}

// The first press checks conditions and starts the take and playback. The second press stops,
// checks that the take can still be placed, then hands import and placement to a job. Refused
// while any MIDI take is active, pending or held.
void Workspace::toggleAudioRecording()
{
    if (closing || liveEngine.isMidiTakeActive() || midiTakeStopPending || midiTake.retained)
        return;

    if (!audioRecorder.isRecording())
    {
        // Before a new take begins, files of committed takes whose documents are no longer open
        // are removed.
        releaseCommittedTakeFiles(nullptr);
        setPatternPlayback(false);
        prepareTransport();
        if (!engine.savePluginEditorChanges())
            throw std::runtime_error("Apply the open plug-in settings before recording.");
        engine.stop();
        const Song& song = documentSession.song();
        const std::int64_t tick = song.tickAtSeconds(engine.positionSeconds());
        // For example, a playhead exactly at the arrangement end gives a tick equal to the end and
        // is refused.
        if (tick < 0 || tick >= arrangementEndTick(song))
            throw std::runtime_error("Move the playhead inside the arrangement before recording.");
        // Looping is turned off so playback runs straight on from the start tick and the recording
        // maps onto one stretch of the timeline.
        loopEnabled = false;
        loopToggle.setToggleState(false, juce::dontSendNotification);
        engine.setLoop(false, 0.0, 0.0);
        // The snapshot and identity are captured now; at stop the take is placed only if the
        // session is still at this context.
        quickTakeContext = documentSession.captureEditContext({}, true);
        // The engine's load count at the start of the take. A different count at stop is treated
        // as a latency change.
        quickTakeStreamGeneration = engine.diagnostics().loadCount;
        takePlacementTick = tick;
        try
        {
            // The recorder starts before the seek and play, so the WAV covers the start of
            // playback; leadIn later skips the gap.
            audioRecorder.startTake(0.0);
            engine.seek(secondsAtTick(song, tick));
            engine.play();
        }
        catch (...)
        {
            // A failed start is rolled back so no take, context or playback is left running.
            audioRecorder.cancelTake();
            quickTakeContext.reset();
            engine.stop();
            throw;
        }
        return;
    }

    engine.stop();
    const double playbackStart = engine.playbackStartTime();
    const double takeStart = audioRecorder.takeStartTime();
    const double recordedSeconds = audioRecorder.recordedSeconds();
    // The context is taken and cleared in one step, so every exit below leaves no quick take
    // pending.
    const std::optional<EditContext> context = std::exchange(quickTakeContext, std::nullopt);
    // From here on the WAV exists, so each later failure message gives its path.
    const std::filesystem::path path = audioRecorder.finishTake();

    const std::string where = pathDisplayText(path).toStdString();
    const std::string retained = " The recording is retained at: " + where;
    if (engine.diagnostics().loadCount != quickTakeStreamGeneration)
        throw std::runtime_error(
            "Audio recording stopped because a plug-in changed its latency during the take. The take was not "
            "placed automatically because its timing may no longer match the arrangement. Your complete "
            "recording is retained at: " +
            where +
            " Import it and check its alignment manually, or record again after choosing the plug-in "
            "preset.");
    if (!context.has_value() || context->snapshot == nullptr || !documentSession.isCurrent(*context))
        throw std::runtime_error(
            "The project changed during recording. Import this take into the intended project." + retained);
    if (!std::isfinite(playbackStart) || playbackStart <= 0.0 || !std::isfinite(takeStart))
        throw std::runtime_error("Playback did not establish a recording start time." + retained);
    // For example, a recorder that started at 10.00 s with playback at 10.25 s gives a leadIn of
    // 0.25 s; a negative gap counts as 0.
    const double leadIn = std::max(playbackStart - takeStart, 0.0);
    // A recording no longer than the lead-in holds no audio after playback began.
    if (!std::isfinite(recordedSeconds) || recordedSeconds <= leadIn)
        throw std::runtime_error("The recording ended before music playback started." + retained);

    auto job = std::make_shared<QuickTakeJob>();
    job->context = *context;
    job->path = path;
    job->retainedText = retained;
    job->leadIn = leadIn;
    job->startTick = takePlacementTick;
    job->song = std::make_shared<Song>(*context->snapshot);
    // Returns the playhead to where the take started.
    engine.seek(secondsAtTick(*job->song, takePlacementTick));

    const std::atomic<bool>* cancelRequested = &jobCancelRequested;
    auto work = [job, cancelRequested, token = alive, hook = storageStepHook]
    {
        const auto stopped = [cancelRequested, token] { return cancelRequested->load() || !token->load(); };
        try
        {
            if (hook)
                hook("quick-take-import");
            job->placed = importQuickTake(*job->song, job->path, job->leadIn, job->startTick, stopped);
        }
        catch (const std::exception& error)
        {
            // A failure after a cancel request is treated as the cancel, and the completion
            // reports it with the WAV path.
            if (stopped())
                return;
            throw std::runtime_error(error.what() + job->retainedText);
        }
    };
    auto done = [this, job]
    {
        if (jobCancelRequested.load())
        {
            setStatusText("Take not added. Recording retained at: " + pathDisplayText(job->path));
            return;
        }
        // The session may have changed while the job ran. In that case the edited copy is dropped
        // and the WAV is kept.
        if (!documentSession.isCurrent(job->context))
            throw std::runtime_error("The project changed before the take could be added." +
                                     job->retainedText);
        const QuickTakePlacement& placed = job->placed;
        if (placed.trackIndex < 0 || placed.clipId.empty())
            throw std::runtime_error("The recorded audio did not finish importing." + job->retainedText);
        const std::string trackId = job->song->tracks[static_cast<std::size_t>(placed.trackIndex)].id;
        // The edited copy replaces the song as one commit against the captured context.
        documentSession.commitEdit(std::move(*job->song), job->context, {});
        selectedTrackIndex = placed.trackIndex;
        selectedClipId = placed.clipId;
        selectedClipIds = { placed.clipId };
        timelineClipSelection = { { trackId, placed.clipId } };
        // The clip holds the imported audio; the WAV stays as the take's only copy on disk until
        // a save holds the clip.
        committedTakeFiles.push_back({ job->path, documentSession.identity(), placed.clipId });
        try
        {
            // The take is already committed here, so a failure only rebuilds the views and reports
            // that playback did not follow.
            updateEngine();
        }
        catch (const std::exception& error)
        {
            refresh();
            throw std::runtime_error(
                std::string(
                    "Your recorded audio was added to the project, but playback could not refresh. ") +
                error.what());
        }
        setStatusText("Recorded audio added. Undo removes the take.");
    };
    runJob("Adding recorded audio", std::move(work), std::move(done));
}

// With saved null, only files of documents that are no longer open are removed. With a saved song,
// files of the open document are removed too, once that song holds their clip.
void Workspace::releaseCommittedTakeFiles(const Song* saved)
{
    // Used only when saved is non-null, because the condition below short-circuits first.
    const auto holdsClip = [saved](const std::string& clipId)
    {
        for (const Track& track : saved->tracks)
            for (const AudioClip& clip : track.audioClips)
                if (clip.id == clipId)
                    return true;
        return false;
    };
    std::erase_if(committedTakeFiles,
                  [&](const CommittedTakeFile& file)
                  {
                      const bool open = file.documentIdentity == documentSession.identity();
                      if (open && (saved == nullptr || !holdsClip(file.clipId)))
                          return false;
                      // Removal errors are ignored and the entry is dropped anyway, so a file that
                      // cannot be deleted is not tried again.
                      std::error_code ignored;
                      std::filesystem::remove(file.path, ignored);
                      return true;
                  });
}

} // namespace quillvane::desktop
