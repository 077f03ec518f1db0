// Freeze and unfreeze. A freeze renders on the job thread from a snapshot of the song and changes
// the document once, at the completion, through the session's stale check: a cancelled or failed
// freeze, or one overtaken by another project, leaves the project and its history as they were.
// The rendered media lives only in the job's output song until that commit.

#include "workspace/commands/FreezeRender.h"

#include "workspace/core/Workspace.h"

#include "document/mixer/TrackFreeze.h"
#include "engine/AudioRenderSink.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Linear search that returns the index of the first track with the id, or -1 when no track has it.
int trackIndexOf(const Song& song, const std::string& trackId)
{
    const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&](const Track& track) { return track.id == trackId; });
    return found == song.tracks.end() ? -1 : static_cast<int>(found - song.tracks.begin());
}

} // namespace

// Converts the arrangement end from ticks to seconds, then to frames at freezeSampleRate, rounding
// to the nearest frame. For example, a 2.5 s end at a rate of 48000 gives 120000 frames. A result
// that is not positive becomes 0.
std::uint64_t freezeEndFrame(const Song& song)
{
    const double frames = std::round(secondsAtTick(song, arrangementEndTick(song)) * freezeSampleRate);
    return frames > 0.0 ? static_cast<std::uint64_t>(frames) : 0;
}

void Workspace::freezeSelectedTrack()
{
    if (!editingAllowed() || selectedTrack() == nullptr)
        return;
    attempt(
        [this]
        {
            // These checks run before the job starts, so a locked track or unsaved plug-in
            // settings never reach the render.
            if (selectedTrack()->locked)
                throw std::runtime_error("Unlock this instrument before freezing it.");
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error("Apply the open plug-in settings before freezing this instrument.");
            // Passing true gives a context that carries a snapshot. That snapshot is both the
            // render's source and the base of the output song, and the completion commits against
            // this same context.
            const EditContext context = documentSession.captureEditContext({}, true);
            const std::shared_ptr<const Song> snapshot = context.snapshot;
            const std::string trackId = selectedTrack()->id;
            // The render song is derived from the snapshot on the message thread and held as
            // shared const, so the job thread only reads it.
            auto renderSong = std::make_shared<const Song>(freezeRenderSong(*snapshot, trackId));
            // The output song and the audio track id are the job's only channel to the completion.
            // An empty id means no freeze was produced.
            auto output = std::make_shared<Song>();
            auto audioTrackId = std::make_shared<std::string>();

            // Playback and sounding live notes are stopped before the offline render begins.
            engine.stop();
            liveEngine.allNotesOff();

            // The job thread may not touch a SafePointer; the destructor waits for the job, so
            // `this` outlives the work, and `alive` tells it whether the Workspace is going.
            auto work = [this, token = alive, snapshot, trackId, renderSong, output, audioTrackId]
            {
                // The job counts as abandoned when the Workspace is going or the user asked to
                // cancel. Both the render's cancel hook and the checks below use this.
                const auto abandoned = [this, token] { return !token->load() || jobCancelRequested.load(); };
                try
                {
                    AudioRenderControl control;
                    control.cancel = abandoned;
                    // Progress is scaled so the render fills 0 to 0.9, so half the render shows
                    // 0.45. The value 1.0 is stored only after the link has been found.
                    control.progress = [this, token](double fraction)
                    {
                        if (token->load())
                            jobProgress.store(0.9 * fraction);
                    };
                    // Renders from frame 0 to the arrangement end of the render song, with
                    // freezeTailFrames passed for the tail.
                    auto asset = ArrangementEngine::renderOfflineRangeAsset(
                        *renderSong, freezeMediaName, freezeSampleRate, 0, freezeEndFrame(*renderSong),
                        freezeTailFrames, true, {}, control);
                    // A cancel that the render did not turn into an exception still leaves
                    // `output` untouched here.
                    if (abandoned())
                        return;
                    *output = *snapshot;
                    // The freeze is applied to a fresh copy of the snapshot, with the snapshot
                    // itself passed as the source.
                    const std::string linkId =
                        applyTrackFreeze(*output, *snapshot, trackId, std::move(asset));
                    const auto link = std::find_if(output->frozenTracks.begin(), output->frozenTracks.end(),
                                                   [&](const FrozenTrackLink& l) { return l.id == linkId; });
                    // A missing link is thrown as a real failure. The job thread turns it into
                    // error text, and finishJob reports it without running the completion.
                    if (link == output->frozenTracks.end())
                        throw std::runtime_error("The frozen instrument link was not created.");
                    *audioTrackId = link->audioTrackId;
                    jobProgress.store(1.0);
                }
                catch (...)
                {
                    // After a cancel the render's own cancellation error is expected, not a
                    // failure: the job ends quietly and the render job reports the cancel.
                    if (abandoned())
                    {
                        *output = Song();
                        // Emptying both results makes sure no completion can commit anything from
                        // an abandoned render.
                        audioTrackId->clear();
                        return;
                    }
                    // Failures that are not cancels are rethrown, so the error reaches finishJob
                    // and the document stays unchanged.
                    throw;
                }
            };

            // The completion runs on the message thread, so it may hold a SafePointer and check
            // whether the Workspace still exists.
            juce::Component::SafePointer<Workspace> self(this);
            auto completion = [self, context, output, audioTrackId]
            {
                if (self == nullptr)
                    return;
                Workspace& workspace = *self;
                if (workspace.jobCancelRequested.load())
                {
                    workspace.statusLine.setText("Freeze cancelled. Project unchanged.",
                                                 juce::dontSendNotification);
                    return;
                }
                // This throw happens inside finishJob's attempt, so it becomes a reported error
                // and nothing is committed.
                if (audioTrackId->empty())
                    throw std::runtime_error("The instrument did not produce a completed freeze.");
                Song frozen = std::move(*output);
                *output = Song(); // the job's hold on the rendered media ends with the commit
                // After the commit, the selection below is read from the session's current song.
                workspace.documentSession.commitEdit(std::move(frozen), context, {});

                const Song& song = workspace.documentSession.song();
                // The rendered audio track is selected. If it is not found, the index of -1
                // becomes track 0.
                const int index = trackIndexOf(song, *audioTrackId);
                workspace.selectedTrackIndex = std::max(index, 0);
                workspace.selectedClipId.clear();
                workspace.selectedClipIds.clear();
                workspace.timelineClipSelection.clear();
                // The first audio clip of the rendered track, if it has one, becomes both the
                // single selected clip and the only entry of the multi-selection.
                if (index >= 0 && !song.tracks[static_cast<std::size_t>(index)].audioClips.empty())
                {
                    workspace.selectedClipId =
                        song.tracks[static_cast<std::size_t>(index)].audioClips.front().id;
                    workspace.selectedClipIds.push_back(workspace.selectedClipId);
                }
                workspace.updateEngine();
                workspace.statusLine.setText(
                    "Instrument frozen. Mixer and effects stay editable; Unfreeze restores MIDI.",
                    juce::dontSendNotification);
            };
            beginRenderJob("Freezing instrument", renderSong, std::move(work), std::move(completion));
        });
}

// Unfreeze works from either side of a link: the frozen source track or its rendered audio track.
void Workspace::unfreezeSelectedTrack()
{
    if (!editingAllowed() || selectedTrack() == nullptr)
        return;
    attempt(
        [this]
        {
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error(
                    "Apply the open plug-in settings before unfreezing this instrument.");
            const std::string trackId = selectedTrack()->id;
            const Song& current = documentSession.song();
            // The first link that names the selected track, as source or as audio, decides which
            // freeze is undone.
            const auto link = std::find_if(current.frozenTracks.begin(), current.frozenTracks.end(),
                                           [&](const FrozenTrackLink& l) {
                                               return l.sourceTrackId == trackId || l.audioTrackId == trackId;
                                           });
            if (link == current.frozenTracks.end())
                throw std::runtime_error("Select a frozen instrument or its rendered audio track.");
            const std::string sourceTrackId = link->sourceTrackId;
            const std::string linkId = link->id;

            // Unlike freeze, unfreeze runs synchronously on the message thread and needs no job or
            // snapshot.
            const EditContext context = documentSession.captureEditContext({}, false);
            Song copy = current;
            unfreezeTrack(copy, linkId);
            // Playback stops before the commit changes the tracks the engine is playing.
            engine.stop();
            documentSession.commitEdit(std::move(copy), context, {});

            const Song& song = documentSession.song();
            // Selection moves back to the restored source track and its first MIDI clip. If the
            // track is not found, track 0 is selected.
            const int index = trackIndexOf(song, sourceTrackId);
            selectedTrackIndex = std::max(index, 0);
            selectedClipId.clear();
            selectedClipIds.clear();
            timelineClipSelection.clear();
            if (index >= 0 && !song.tracks[static_cast<std::size_t>(index)].midiClips.empty())
            {
                selectedClipId = song.tracks[static_cast<std::size_t>(index)].midiClips.front().id;
                selectedClipIds.push_back(selectedClipId);
            }
            updateEngine();
            refresh();
            statusLine.setText("Original MIDI restored with the mixer and effects edits made while frozen.",
                               juce::dontSendNotification);
        });
}

} // namespace quillvane::desktop
