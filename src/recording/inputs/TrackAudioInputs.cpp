#include "recording/inputs/TrackAudioInputs.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "recording/inputs/AudioInputEligibility.h"

#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr int monitorOff = 0;
constexpr int monitorOn = 1;
constexpr int monitorAuto = 2;

bool isChannel(int channel)
{
    return channel >= 0 && channel <= 127;
}

void requireValidRoute(const TrackAudioInput& input)
{
    if (!input.interfaceName.empty())
    {
        if (!isChannel(input.firstChannel) || input.secondChannel < -1 || input.secondChannel > 127 ||
            input.firstChannel == input.secondChannel)
            throw std::invalid_argument("Choose one mono input or two distinct physical input channels.");
    }
    else if (input.firstChannel != -1 || input.secondChannel != -1)
        throw std::invalid_argument("Choose an input interface before its channels.");
}

const Track* audioTrack(const Song& song, const std::string& trackId)
{
    if (trackId.empty())
        return nullptr;
    for (const Track& track : song.tracks)
        if (track.id == trackId)
            return track.trackKind == 1 ? &track : nullptr;
    return nullptr;
}

} // namespace

TrackAudioInput TrackAudioInputs::inputFor(const std::string& trackId) const
{
    const auto found = inputs.find(trackId);
    return found == inputs.end() ? TrackAudioInput {} : found->second;
}

bool TrackAudioInputs::set(const Song& song, std::uint64_t callerIdentity, const std::string& trackId,
                           const TrackAudioInput& input)
{
    if (callerIdentity == 0 || callerIdentity != boundIdentity)
        throw std::invalid_argument("The project changed. Reopen its audio input controls.");
    if (input.monitoring != monitorOff && input.monitoring != monitorOn && input.monitoring != monitorAuto)
        throw std::invalid_argument("Choose Auto, On or Off for audio monitoring.");
    requireValidRoute(input);
    const Track* track = audioTrack(song, trackId);
    if (track == nullptr)
        throw std::invalid_argument("This audio input track no longer exists.");

    const TrackAudioInput current = inputFor(trackId);
    // Only a change that makes the track listen asks the track's own rules, so a track that was
    // locked or frozen after it was armed can always be disarmed.
    const bool listens =
        input.monitoring == monitorOn || (input.armed && (!current.armed || input.monitoring != monitorAuto));
    if (listens)
        if (const std::string refusal = audioInputEligibility(song, *track); !refusal.empty())
            throw std::invalid_argument(refusal);

    if (input == current)
        return false;
    if (changeCount == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Reopen the project before changing audio input again.");
    inputs.insert_or_assign(trackId, input);
    ++changeCount;
    return true;
}

void TrackAudioInputs::reset(std::uint64_t newDocumentIdentity)
{
    if (changeCount == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Reopen the workspace before changing audio input again.");
    ++changeCount;
    boundIdentity = newDocumentIdentity;
    inputs.clear();
}

} // namespace quillvane
