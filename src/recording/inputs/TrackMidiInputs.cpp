/*
 * Applies the MIDI-input rules to tracks and keeps per-track MIDI input settings for one bound
 * document. midiInputEligibility decides whether a track can hear MIDI at all; midiArmRefusal adds
 * lock and shared-kit rules on top of it for arming. set validates and stores one setting, and
 * requests resolves each track's device, effective arming and live monitoring in two passes,
 * because Auto depends on whether any track is armed. Here set and reset change only the bound
 * identity and the entries.
 */
#include "recording/inputs/TrackMidiInputs.h"

#include "document/model/FrozenTrackLink.h"
#include "document/model/Song.h"
#include "document/model/Track.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr const char* projectChanged =
    "The project changed. Reopen its MIDI input controls before applying this change.";
constexpr const char* notMidiTrack = "Choose a MIDI instrument track for MIDI input.";

// Plain means kind 0, not a kit-mix channel and not owned by another track.
bool isPlainMidiTrack(const Track& track)
{
    return track.trackKind == 0 && !track.kitMixRouted && !track.auxiliaryOwner;
}

} // namespace

// Unlike the audio numbers, 0 is Auto and 1 is On; the audio On/Auto value 2 reads as Off here.
MonitorMode midiMonitorMode(std::int32_t monitor) noexcept
{
    switch (monitor)
    {
        case 0:
            return MonitorMode::automatic;
        case 1:
            return MonitorMode::on;
        default:
            return MonitorMode::off;
    }
}

bool isFrozenTrack(const Song& song, const Track& track)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                       [&](const FrozenTrackLink& link)
                       { return link.sourceTrackId == track.id || link.audioTrackId == track.id; });
}

std::string midiInputEligibility(const Song& song, const Track& track)
{
    if (!isPlainMidiTrack(track))
        return notMidiTrack;
    if (isFrozenTrack(song, track))
        return "Unfreeze this instrument before enabling MIDI input.";
    if (!track.sharedKitOwnerID.empty())
    {
        // A drum part plays through its kit's instrument, so the kit must be split and playable.
        const Track* owner = song.findTrack(track.sharedKitOwnerID);
        if (owner == nullptr || !owner->sharedKit || !isPlainMidiTrack(*owner) || track.padNote < 0 ||
            track.padNote > 127)
            return "This drum part does not have an available shared kit instrument.";
        // The owner's freeze is checked only after the owner is known to exist and be a playable
        // kit.
        if (isFrozenTrack(song, *owner))
            return "Unfreeze the shared kit before enabling MIDI input.";
    }
    return {};
}

std::string midiArmRefusal(const Song& song, const Track& track)
{
    // Every eligibility refusal is also an arm refusal, and it takes precedence over the lock and
    // kit rules below.
    if (std::string eligibility = midiInputEligibility(song, track); !eligibility.empty())
        return eligibility;
    if (track.locked)
        return "Unlock this MIDI track before arming it for recording.";
    if (!track.sharedKitOwnerID.empty())
        if (const Track* owner = song.findTrack(track.sharedKitOwnerID); owner != nullptr && owner->locked)
            return "Unlock the shared kit before recording one of its drum parts.";
    // The kit track itself passes eligibility, since it is plain MIDI, but cannot be armed.
    if (track.sharedKit)
        return "Record on a named drum part, or restore the kit's original MIDI before recording the whole "
               "kit.";
    return {};
}

TrackMidiInput TrackMidiInputs::inputFor(const std::string& trackId) const
{
    const auto found = inputs.find(trackId);
    return found == inputs.end() ? TrackMidiInput {} : found->second;
}

bool TrackMidiInputs::set(const Song& song, std::uint64_t callerIdentity, const std::string& trackId,
                          const TrackMidiInput& input)
{
    if (callerIdentity == 0 || callerIdentity != boundIdentity)
        throw std::invalid_argument(projectChanged);
    // The unsigned cast turns a negative channel into a huge value, so one test refuses both below
    // 0 and above 16: -1 becomes 4294967295.
    if (static_cast<std::uint32_t>(input.channel) > 16)
        throw std::invalid_argument("Choose All MIDI channels or a channel from 1 through 16.");
    if (input.monitor < 0 || input.monitor > 2)
        throw std::invalid_argument("Choose Auto, On or Off for MIDI monitoring.");
    if (input.source < 0 || input.source > 2)
        throw std::invalid_argument("Choose a supported MIDI input source.");
    if (input.source == static_cast<std::int32_t>(MidiInputSource::device) && input.device.empty())
        throw std::invalid_argument("Choose a MIDI input device.");
    const Track* track = trackId.empty() ? nullptr : song.findTrack(trackId);
    if (track == nullptr)
        throw std::invalid_argument("This MIDI input track no longer exists.");
    // Only kind 0 is required for storing; the plain-track, freeze and lock rules apply only when
    // arming, so an unarmed setting can be stored on a locked or frozen MIDI track.
    if (track->trackKind != 0)
        throw std::invalid_argument(notMidiTrack);
    if (input.armed)
        if (const std::string refusal = midiArmRefusal(song, *track); !refusal.empty())
            throw std::invalid_argument(refusal);
    // An identical setting is reported as no change, after all validation.
    if (inputFor(trackId) == input)
        return false;
    inputs.insert_or_assign(trackId, input);
    return true;
}

std::vector<MidiInputRequest>
TrackMidiInputs::requests(const Song& song, std::uint64_t callerIdentity, const std::string& selectedTrackId,
                          const std::string& liveDeviceId,
                          const std::vector<std::string>& availableDeviceIds) const
{
    if (callerIdentity == 0 || callerIdentity != boundIdentity)
        throw std::invalid_argument(projectChanged);
    static const TrackMidiInput defaultInput;
    std::vector<MidiInputRequest> requests;
    requests.reserve(song.tracks.size());
    bool anyArmed = false;
    for (const Track& track : song.tracks)
    {
        const auto stored = inputs.find(track.id);
        const TrackMidiInput& input = stored == inputs.end() ? defaultInput : stored->second;
        MidiInputRequest request;
        request.trackId = track.id;
        request.eligibility = midiInputEligibility(song, track);
        // Arming is rechecked at request time, so a track locked or frozen after it was armed is
        // not treated as armed.
        request.armedEffective = input.armed && midiArmRefusal(song, track).empty();
        request.monitor = input.monitor;
        // A source outside the enumerators matches no case and leaves the device empty.
        switch (static_cast<MidiInputSource>(input.source))
        {
            case MidiInputSource::defaultInput:
                request.device = liveDeviceId;
                break;
            case MidiInputSource::device:
                request.device = input.device;
                break;
            case MidiInputSource::keyboardOnly:
                break;
        }
        // 2 whenever no device name results, including the default source with an empty live
        // device id.
        request.effectiveSource = request.device.empty() ? 2 : 1;
        request.channel = input.channel;
        // Availability is an exact id match; an empty device is never available.
        request.deviceAvailable =
            !request.device.empty() && std::find(availableDeviceIds.begin(), availableDeviceIds.end(),
                                                 request.device) != availableDeviceIds.end();
        anyArmed = anyArmed || request.armedEffective;
        requests.push_back(std::move(request));
    }
    // Auto follows the armed tracks while any is armed, else the selected track.
    for (MidiInputRequest& request : requests)
    {
        const MonitorMode mode = midiMonitorMode(request.monitor);
        const bool autoListens = anyArmed ? request.armedEffective : request.trackId == selectedTrackId;
        // An ineligible track is never active; On listens whether armed or not.
        request.active = request.eligibility.empty() &&
                         (mode == MonitorMode::on || (mode == MonitorMode::automatic && autoListens));
    }
    return requests;
}

void TrackMidiInputs::reset(std::uint64_t newDocumentIdentity)
{
    // Unlike the audio settings, rebinding here cannot fail and changes only the identity and
    // entries.
    boundIdentity = newDocumentIdentity;
    inputs.clear();
}

} // namespace quillvane
