/*
 * Finishes an audio export or a project bounce once the delivery service has returned its result.
 * A cancellation, whether flagged on the Workspace or reported in the result, only sets the status
 * line and changes nothing else. A completed export commits its prepared delivery and reports the
 * format and destination. A completed bounce builds a new Song through applyProjectBounce, commits
 * it as one undo step, updates the engine, selects the first bounced track and explains in the
 * status line what is playing. Any other result throws std::runtime_error, which is left for the
 * caller to report.
 */
#include "workspace/files/AudioDeliveryCompletion.h"

#include "workspace/core/Workspace.h"

#include "delivery/audio/DeliveryRequest.h"
#include "delivery/audio/DeliveryService.h"
#include "delivery/bounce/BouncePlan.h"
#include "document/mixer/MixerValues.h"
#include "document/session/EditContext.h"
#include "shell/PathText.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr const char* noBounceText = "Bounce did not produce completed audio.";

// The Workspace's cancel flag is checked as well as the result's status, so a cancel requested
// while the job ran counts even if the result came back otherwise.
bool deliveryCancelled(const Workspace& workspace, const DeliveryResult& result)
{
    return workspace.jobCancelRequested.load() || result.status == DeliveryStatus::cancelled;
}

} // namespace

// Works on a copy of the bounced song, so the delivery itself is left unchanged. Throws when there
// is no bounced song.
Song applyProjectBounce(const PreparedDelivery& delivery, bool addMuted)
{
    if (delivery.bouncedSong() == nullptr)
        throw std::runtime_error(noBounceText);
    Song song = *delivery.bouncedSong();
    // Each source track named in the plan is muted through the mixer path (mute set to 1.0), the
    // same way a mixer edit mutes it. With no plan, no track is muted here.
    if (const auto& plan = delivery.plan())
        for (const auto& trackId : plan->sourceTracksToMute)
            (void)applyMixValue(song, mixerChannelState(song, trackId), MixParameter::mute, 1.0);
    // With addMuted, every track from firstBouncedTrack to the end is muted and unsoloed. For
    // example, with firstBouncedTrack 5 and 7 tracks, tracks 5 and 6 are changed.
    if (addMuted)
        for (std::size_t i = static_cast<std::size_t>(delivery.firstBouncedTrack()); i < song.tracks.size();
             ++i)
        {
            song.tracks[i].mute = true;
            song.tracks[i].solo = false;
        }
    return song;
}

void completeAudioExport(Workspace& workspace, const DeliveryResult& result)
{
    if (deliveryCancelled(workspace, result))
    {
        workspace.statusLine.setText("Audio export cancelled. Previous files were left unchanged.",
                                     juce::dontSendNotification);
    }
    else if (result.status == DeliveryStatus::completed && result.prepared != nullptr)
    {
        PreparedDelivery& prepared = *result.prepared;
        // The commit comes before the status text, so "Saved" appears only if commit returns. If
        // it throws, the status line keeps its earlier text.
        prepared.commit();
        // Format 2 reads MP3 and 1 reads AIFF. Anything else, including 0 when there is no plan,
        // reads WAV.
        const std::uint32_t format = prepared.plan() != nullptr ? prepared.plan()->fileFormat : 0u;
        const juce::String label = format == 2 ? "MP3" : format == 1 ? "AIFF" : "WAV";
        workspace.statusLine.setText("Saved " + label + ": " + pathToJuceString(prepared.destination()),
                                     juce::dontSendNotification);
    }
    else
        throw std::runtime_error("Audio export did not produce a completed delivery.");
}

void completeProjectBounce(Workspace& workspace, const DeliveryResult& result, const EditContext& context,
                           bool addMuted)
{
    if (deliveryCancelled(workspace, result))
    {
        workspace.statusLine.setText("Bounce cancelled. Project unchanged.", juce::dontSendNotification);
        return;
    }
    // A result that is neither cancelled nor completed with a prepared delivery is an error and is
    // not committed.
    if (result.status != DeliveryStatus::completed || result.prepared == nullptr)
        throw std::runtime_error(noBounceText);

    const PreparedDelivery& prepared = *result.prepared;
    Song bounced = applyProjectBounce(prepared, addMuted);
    // The one undo step of the bounce; a document that moved on since the dialog refuses it.
    (void)workspace.documentSession.commitEdit(std::move(bounced), context, {});

    // The bounce is committed whatever the engine says; its complaint is reported after the
    // selection and the status line show what was added.
    std::exception_ptr engineFailure;
    try
    {
        workspace.updateEngine();
    }
    catch (const std::exception&)
    {
        engineFailure = std::current_exception();
    }

    // Selection moves to the first bounced track and its first audio clip, if it has one. Both
    // clip selections are cleared so no stale clip stays selected.
    const auto& tracks = workspace.documentSession.song().tracks;
    const auto first = static_cast<std::size_t>(prepared.firstBouncedTrack());
    workspace.selectedTrackIndex = static_cast<int>(first);
    workspace.selectedClipId.clear();
    if (first < tracks.size() && !tracks[first].audioClips.empty())
        workspace.selectedClipId = tracks[first].audioClips.front().id;
    workspace.selectedClipIds.clear();
    workspace.timelineClipSelection.clear();

    const bool nothingMuted = prepared.plan() == nullptr || prepared.plan()->sourceTracksToMute.empty();
    // addMuted takes precedence. Otherwise the text depends on whether the plan muted any source
    // tracks; no plan counts as none.
    const char* text =
        addMuted ? "Bounce added muted. Originals keep playing; unmute the new audio to audition."
        : nothingMuted
            ? "Bounce added. Originals and new audio are playing together. Undo removes the bounce."
            : "Bounce added. Original tracks retained and muted as requested; Undo restores them.";
    workspace.statusLine.setText(text, juce::dontSendNotification);
    // Rethrown only after the selection and status are set, so the caller's report of the engine
    // failure comes on top of a consistent view.
    if (engineFailure)
        std::rethrow_exception(engineFailure);
}

} // namespace quillvane::desktop
