/*
 * Keeps the audio input settings of every track of one bound document, validates changes against
 * the song, and derives per-track requests against the connected endpoints. set and requests first
 * compare the caller's identity with the bound one; the bound identity starts at 0 and 0 is always
 * refused, so both are refused until reset binds a nonzero identity. set and reset raise the
 * revision that menus compare. requests combines stored settings, audioInputEligibility and
 * endpoint lookup into one status and a live-monitoring flag per track.
 */
#include "recording/inputs/TrackAudioInputs.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/StaleEdit.h"
#include "recording/inputs/AudioInputEligibility.h"
#include "recording/inputs/AudioInputRequests.h"
#include "recording/inputs/TrackMidiInputs.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace
{

// The stored monitoring numbers, fixed by the settings format.
constexpr int monitorOff = 0;
constexpr int monitorOn = 1;
constexpr int monitorAuto = 2;

bool isChannel(int channel)
{
    return channel >= 0 && channel <= 127;
}

void requireValidRoute(const TrackAudioInput& input)
{
    // With an interface the first channel must be 0-127 and the second -1 or a different 0-127:
    // (0,-1) is mono, (0,1) stereo, (1,1) refused. Without one, both must stay -1.
    if (!input.interfaceId.empty())
    {
        if (!isChannel(input.firstChannel) || input.secondChannel < -1 || input.secondChannel > 127 ||
            input.firstChannel == input.secondChannel)
            throw std::invalid_argument("Choose one mono input or two distinct physical input channels.");
    }
    else if (input.firstChannel != -1 || input.secondChannel != -1)
        throw std::invalid_argument("Choose an input interface before its channels.");
}

// The first track with the id decides: null for an empty id, an unknown id, or a matching track
// whose kind is not 1.
const Track* audioTrack(const Song& song, const std::string& trackId)
{
    if (trackId.empty())
        return nullptr;
    for (const Track& track : song.tracks)
        if (track.id == trackId)
            return track.trackKind == 1 ? &track : nullptr;
    return nullptr;
}

constexpr const char* disconnected =
    "The selected input interface is disconnected. Reconnect it or explicitly choose another interface.";

const AudioInputEndpointSummary* findEndpoint(const std::vector<AudioInputEndpointSummary>& endpoints,
                                              const std::string& identity)
{
    const auto found =
        std::find_if(endpoints.begin(), endpoints.end(),
                     [&](const AudioInputEndpointSummary& e) { return e.identity == identity; });
    return found == endpoints.end() ? nullptr : &*found;
}

// A second channel of -1 always fits; on a 2-channel interface (1,-1) fits and (0,2) does not.
bool channelsFit(const TrackAudioInput& input, std::int64_t channelCount)
{
    return input.firstChannel >= 0 && input.firstChannel < channelCount && input.secondChannel < channelCount;
}

} // namespace

// Any number other than 1 or 2, including invalid ones, reads as Off.
MonitorMode audioMonitorMode(int monitoring) noexcept
{
    switch (monitoring)
    {
        case monitorOn:
            return MonitorMode::on;
        case monitorAuto:
            return MonitorMode::automatic;
        default:
            return MonitorMode::off;
    }
}

// Off breaks to the shared return, so a value outside the enumerators also maps to 0.
int audioMonitoring(MonitorMode mode) noexcept
{
    switch (mode)
    {
        case MonitorMode::on:
            return monitorOn;
        case MonitorMode::automatic:
            return monitorAuto;
        case MonitorMode::off:
            break;
    }
    return monitorOff;
}

// Checks run in order: no interface chosen, the interface gone from `endpoints`, then channels
// beyond its count.
void TrackAudioInput::requireAvailable(const std::vector<AudioInputEndpointSummary>& endpoints) const
{
    if (interfaceId.empty())
        throw std::runtime_error("Choose this track's input interface and mono or stereo channels first.");
    const AudioInputEndpointSummary* endpoint = findEndpoint(endpoints, interfaceId);
    if (endpoint == nullptr)
        throw StaleEdit(disconnected);
    if (!channelsFit(*this, endpoint->channelCount))
        throw StaleEdit("The selected physical input channels changed. Open this track's input menu again.");
}

std::vector<AudioInputRequest>
TrackAudioInputs::requests(const Song& song, std::uint64_t callerIdentity,
                           const std::vector<AudioInputEndpointSummary>& endpoints) const
{
    if (callerIdentity == 0 || callerIdentity != boundIdentity)
        throw std::invalid_argument("The project changed. Reopen its audio input controls.");
    // One shared default for tracks without an entry, referenced rather than built per track.
    static const TrackAudioInput defaultInput;
    std::vector<AudioInputRequest> requests;
    requests.reserve(song.tracks.size());
    for (const Track& track : song.tracks)
    {
        const auto stored = inputs.find(track.id);
        const TrackAudioInput& input = stored == inputs.end() ? defaultInput : stored->second;
        AudioInputRequest request;
        request.trackId = track.id;
        request.interfaceId = input.interfaceId;
        request.firstChannel = input.firstChannel;
        request.secondChannel = input.secondChannel;
        request.armed = input.armed;
        // Eligibility comes first, so a locked or frozen track reports that, not a missing or
        // disconnected interface.
        request.status = audioInputEligibility(song, track);
        if (request.status.empty())
        {
            const AudioInputEndpointSummary* endpoint =
                input.interfaceId.empty() ? nullptr : findEndpoint(endpoints, input.interfaceId);
            if (input.interfaceId.empty())
                request.status = "Choose an audio interface and input channels.";
            else if (endpoint == nullptr)
                request.status = disconnected;
            else if (!channelsFit(input, endpoint->channelCount))
                request.status = "The selected physical input channels are unavailable on this interface.";
        }
        const MonitorMode mode = audioMonitorMode(input.monitoring);
        // On listens whenever the status is empty; Auto only while armed. An armed Auto track
        // whose interface is disconnected has a status and is not monitored.
        request.monitorActive = request.status.empty() &&
                                (mode == MonitorMode::on || (mode == MonitorMode::automatic && input.armed));
        requests.push_back(std::move(request));
    }
    return requests;
}

// Returns a copy, so callers cannot change stored settings except through set.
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
    // Only the three stored numbers are accepted here, though audioMonitorMode reads any other
    // number as Off.
    if (input.monitoring != monitorOff && input.monitoring != monitorOn && input.monitoring != monitorAuto)
        throw std::invalid_argument("Choose Auto, On or Off for audio monitoring.");
    requireValidRoute(input);
    // Only existence and kind are checked here; lock, freeze and ownership come from eligibility
    // when the change listens.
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

    // Validation runs first, so even an unchanged setting is refused when the track was deleted or
    // the identity changed.
    if (input == current)
        return false;
    // Refusing before storing leaves both the entry and the revision unchanged.
    if (changeCount == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Reopen the project before changing audio input again.");
    inputs.insert_or_assign(trackId, input);
    ++changeCount;
    return true;
}

void TrackAudioInputs::reset(std::uint64_t newDocumentIdentity)
{
    // The limit check precedes every change, so a refused reset keeps the old document, entries
    // and revision.
    if (changeCount == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Reopen the workspace before changing audio input again.");
    // The revision grows on rebinding, so a menu opened for the previous document sees a different
    // revision.
    ++changeCount;
    boundIdentity = newDocumentIdentity;
    inputs.clear();
}

} // namespace quillvane
