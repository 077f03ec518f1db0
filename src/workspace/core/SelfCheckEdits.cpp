/*
 * Edits for the self-checks, each applied to the song it is handed. Those that add a clip, lane or
 * send pass back the id that the edit operation returned. trackAt turns a missing track index into
 * a runtime_error before any track is read.
 */
#include "workspace/core/SelfCheckEdits.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/edits/ClipEdits.h"
#include "document/generators/MusicalScales.h"
#include "document/mixer/AutomationEdits.h"
#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "instruments/SamplerBuilders.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// The tick where the copied clip and the second audio clip start.
constexpr std::int64_t barFive = 15'360;
constexpr int audioTrackIndex = 6;

const Track& trackAt(const Song& song, std::size_t index)
{
    if (index >= song.tracks.size())
        throw std::runtime_error("Select an existing part before editing.");
    return song.tracks[index];
}

} // namespace

void setTitleThatMustNotPublish(Song& song)
{
    song.title = "Must not publish";
}

std::string copyClipToBarFive(Song& song, const ClipRef& clip)
{
    // Only the new clip's id is kept from what the move-or-copy returns.
    return moveOrCopyMidiClip(song, clip, barFive, true, -1).clipId;
}

void setLaneToOnePoint(Song& song, const std::string& laneId)
{
    replaceAutomationPoints(song, laneId, 0, { AutomationPoint { 0, 0.5, AutomationCurve::linear, {} } });
}

std::string sendFirstTrackToFirstNode(Song& song)
{
    // Checked before the track lookup, so a song with neither nodes nor tracks reports the missing
    // bus or return.
    if (song.routingNodes.empty())
        throw std::invalid_argument("Add a bus or return before adding a send.");
    return addSend(song, trackAt(song, 0).id, song.routingNodes.front().id, 0.25f, false, false);
}

void useMelodicSamplerOnSecondTrack(Song& song, std::shared_ptr<const AudioAsset> asset)
{
    // Called only for its bounds check, so a song with fewer than two tracks throws before the
    // direct index on the next line.
    trackAt(song, 1);
    Track& track = song.tracks[1];
    track.instrument.reset();
    track.sampler = makeMelodicSampler(std::move(asset), 60);
}

std::string addAudioClipAtStart(Song& song, std::shared_ptr<const AudioAsset> asset)
{
    return addAudioClip(song, audioTrackIndex, std::move(asset), 0, 12'000, 4'800);
}

std::string addAudioClipAtBarFive(Song& song, std::shared_ptr<const AudioAsset> asset)
{
    return addAudioClip(song, audioTrackIndex, std::move(asset), barFive, 11'025, 44'101);
}

std::string addPresentationAutomationLane(Song& song, AutomationReadMode mode)
{
    const std::string laneId =
        addAutomationLane(song, trackAt(song, 0).id, AutomationTarget::volume, "", "", 1);
    // Revision 0 is passed because the lane was only just created; the read mode is set after the
    // points, as the last step.
    replaceAutomationPoints(song, laneId, 0,
                            { AutomationPoint { 960, 0.5, AutomationCurve::smooth, {} },
                              AutomationPoint { 2'880, 1.5, AutomationCurve::hold, {} } });
    setAutomationReadMode(song, laneId, mode);
    return laneId;
}

void setInterveningTitle(Song& song)
{
    song.title = "Intervening edit";
}

void setKeyOfCMajor(Song& song)
{
    song.settings.key = 0;
    // Through the scale rule, which keeps the minor flag in step with the scale.
    setScale(song.settings, 0);
}

} // namespace quillvane::desktop
