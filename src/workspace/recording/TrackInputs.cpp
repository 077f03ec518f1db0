// Each track's live input, arming and monitoring, and how they reach the engines: the audio
// device's input endpoint and channels, the arrangement's audio input routes and the live
// engine's MIDI routes are derived from the stored settings on every apply and rolled back
// together when one of them refuses.

#include "workspace/recording/TrackInputs.h"

#include "workspace/core/Workspace.h"

#include "document/session/StaleEdit.h"
#include "recording/inputs/TrackAudioInputs.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// Caps both the audio routes and the MIDI routes passed to the engines.
constexpr std::size_t maxInputRoutes = 64;

// The Workspace's own engines.
class WorkspaceInputEngines final : public TrackInputEngines
{
public:
    explicit WorkspaceInputEngines(Workspace& owner)
        : workspace(owner)
    {
    }

    void setAudioDeviceSettings(const AudioDeviceSettings& settings) override
    {
        workspace.engine.setAudioDeviceSettings(settings);
    }
    void setAudioInputRoutes(const std::vector<AudioInputRoute>& routes) override
    {
        workspace.engine.setAudioInputRoutes(routes);
    }
    void setMidiInputRoutes(const std::vector<LiveMidiInputRoute>& routes) override
    {
        workspace.liveEngine.setMidiInputRoutes(workspace.engine, routes);
    }
    // The recent-MIDI history keeps the committed song as the context of what is played live.
    void publishRecentMidiSource() override { workspace.publishRecentMidiSource(); }

private:
    Workspace& workspace;
};

// Monitoring always takes part in the input plan; arming counts only in strict mode, which
// applyTrackInputs forces while a recording is in progress.
bool takesPart(const AudioInputRequest& request, bool strict)
{
    return request.monitorActive || (strict && request.armed);
}

// Binary search assumes the channels are sorted ascending, as planAudioInput leaves them.
bool contains(const std::vector<std::int32_t>& channels, std::int32_t channel)
{
    return std::binary_search(channels.begin(), channels.end(), channel);
}

const char* monitorText(MonitorMode mode)
{
    switch (mode)
    {
        case MonitorMode::automatic:
            return "Auto";
        case MonitorMode::on:
            return "On";
        case MonitorMode::off:
            break;
    }
    return "Off";
}

} // namespace

// Endpoints with an empty id are skipped, so they can never be planned or chosen.
std::vector<AudioInputEndpointSummary> summarizeEndpoints(const std::vector<AudioInputEndpoint>& endpoints)
{
    std::vector<AudioInputEndpointSummary> summaries;
    summaries.reserve(endpoints.size());
    for (const AudioInputEndpoint& endpoint : endpoints)
        if (!endpoint.id.empty())
            summaries.push_back(
                { endpoint.id, endpoint.name, static_cast<std::int64_t>(endpoint.channelNames.size()) });
    return summaries;
}

// Routes are made for every active or armed request. The selected track, when eligible, is then
// put first and marked live: for routes [A, B, C] with B selected, rotate gives [B, A, C] and
// keeps the others' order. A selected track with no route yet gets a new one with no device and
// channel 0, active unless its monitoring is off.
std::vector<LiveMidiInputRoute> buildLiveMidiRoutes(const std::vector<MidiInputRequest>& requests,
                                                    const std::string& selectedTrackId)
{
    std::vector<LiveMidiInputRoute> routes;
    for (const MidiInputRequest& request : requests)
        if (request.active || request.armedEffective)
            routes.push_back({ request.trackId, request.device, request.channel, request.active, false });

    if (selectedTrackId.empty())
        return routes;
    const auto selected =
        std::find_if(requests.begin(), requests.end(),
                     [&](const MidiInputRequest& request)
                     { return request.trackId == selectedTrackId && request.eligibility.empty(); });
    if (selected == requests.end())
        return routes;
    const auto existing =
        std::find_if(routes.begin(), routes.end(),
                     [&](const LiveMidiInputRoute& route) { return route.trackId == selectedTrackId; });
    if (existing != routes.end())
    {
        existing->live = true;
        std::rotate(routes.begin(), existing, existing + 1);
    }
    else
        routes.insert(
            routes.begin(),
            { selectedTrackId, {}, 0, midiMonitorMode(selected->monitor) != MonitorMode::off, true });
    return routes;
}

// The first participating request fixes the interface, and any other interface is refused. A
// request with a status message fails with that message. Channels are sorted and deduplicated:
// mono 2 plus stereo 1/2 gives [2, 1, 2], then [1, 2]. With no participant, the plan has an empty
// interface and no channels, which closes the device's input.
AudioInputPlan planAudioInput(const std::vector<AudioInputRequest>& requests, bool strict)
{
    AudioInputPlan plan;
    bool taken = false;
    for (const AudioInputRequest& request : requests)
    {
        if (!takesPart(request, strict))
            continue;
        if (!request.status.empty())
            throw std::runtime_error(request.status);
        if (!taken)
            plan.interfaceId = request.interfaceId;
        else if (request.interfaceId != plan.interfaceId)
            throw std::runtime_error(
                "Armed and monitored audio tracks must use one input interface. Turn off the "
                "other interface's inputs first.");
        taken = true;
        plan.channels.push_back(request.firstChannel);
        if (request.secondChannel >= 0)
            plan.channels.push_back(request.secondChannel);
    }
    std::sort(plan.channels.begin(), plan.channels.end());
    plan.channels.erase(std::unique(plan.channels.begin(), plan.channels.end()), plan.channels.end());
    return plan;
}

std::vector<AudioInputRoute> buildAudioInputRoutes(const std::vector<AudioInputRequest>& requests,
                                                   bool strict, const AudioDeviceSettings& device)
{
    std::vector<AudioInputRoute> routes;
    for (const AudioInputRequest& request : requests)
    {
        // Requests whose interface or channels are not open on the device get no route; this
        // happens when the device was not reconfigured on this apply.
        if (!takesPart(request, strict) || !request.status.empty() ||
            request.interfaceId != device.inputEndpointId ||
            !contains(device.inputChannels, request.firstChannel) ||
            (request.secondChannel >= 0 && !contains(device.inputChannels, request.secondChannel)))
            continue;
        routes.push_back(
            { request.trackId, request.firstChannel, request.secondChannel, request.monitorActive });
    }
    if (routes.size() > maxInputRoutes)
        throw std::runtime_error("At most 64 audio tracks can receive physical input at once.");
    return routes;
}

// The stored settings are turned into a device configuration and routes on every call.
// refreshAudio re-reads the endpoints and allows the device's input to be reopened; without it,
// the device stays as it is and routes are limited to the channels it already has open. Every
// route is checked before anything is applied.
void Workspace::applyTrackInputs(bool refreshAudio, bool strict)
{
    if (!engine.isLoaded())
        return;
    const std::uint64_t identity = documentSession.identity();
    // Settings stored for another document are discarded before any route is built from them.
    if (trackMidiInputs.documentIdentity() != identity || trackAudioInputs.documentIdentity() != identity)
        resetTrackInputs();
    // While a recording is on its way the armed tracks keep their routes whatever the monitoring.
    strict = strict || trackRecording != nullptr || liveEngine.isMidiTakeActive();

    const Song& song = documentSession.song();
    const Track* selected = selectedTrack();
    const std::string selectedId = selected == nullptr ? std::string {} : selected->id;
    std::vector<std::string> availableMidi;
    availableMidi.reserve(midiInputs.size());
    for (const auto& input : midiInputs)
        availableMidi.push_back(input.second);
    const std::vector<MidiInputRequest> midiRequests =
        trackMidiInputs.requests(song, identity, selectedId, liveEngine.midiInputDeviceId(), availableMidi);

    if (refreshAudio && !headless)
        inputEndpoints = engine.audioInputEndpoints();
    const std::vector<AudioInputRequest> audioRequests =
        trackAudioInputs.requests(song, identity, summarizeEndpoints(inputEndpoints));
    const AudioInputPlan plan = planAudioInput(audioRequests, strict);

    // The device and both route lists are captured from the engines as they run now, so a failure
    // can put them back.
    const AudioDeviceSettings previousDevice = engine.audioDeviceSettings();
    AudioDeviceSettings device = previousDevice;
    bool deviceChanges = false;
    if (refreshAudio && (device.inputEndpointId != plan.interfaceId || device.inputChannels != plan.channels))
    {
        // With nothing heard (or, recording, nothing armed) the device's input closes.
        const auto endpoint =
            std::find_if(inputEndpoints.begin(), inputEndpoints.end(),
                         [&](const AudioInputEndpoint& e) { return e.id == plan.interfaceId; });
        device.inputEndpointId = plan.interfaceId;
        device.inputDeviceName =
            plan.interfaceId.empty() || endpoint == inputEndpoints.end() ? std::string {} : endpoint->name;
        device.inputChannels = plan.channels;
        deviceChanges = true;
    }
    const std::vector<AudioInputRoute> audioRoutes = buildAudioInputRoutes(audioRequests, strict, device);
    const std::vector<LiveMidiInputRoute> midiRoutes = buildLiveMidiRoutes(midiRequests, selectedId);
    if (midiRoutes.size() > maxInputRoutes)
        throw std::runtime_error("At most 64 MIDI tracks can receive input at once.");

    const std::vector<LiveMidiInputRoute> previousMidi = liveEngine.midiInputRoutes();
    std::vector<AudioInputRoute> previousAudio;
    for (const AudioInputRouteStatus& status : engine.audioInputRouteStatus())
        previousAudio.push_back(
            { status.trackId, status.firstChannel, status.secondChannel, status.monitor });

    // An installed TrackInputEngines replaces the Workspace's own engines for every call below.
    WorkspaceInputEngines ownEngines(*this);
    TrackInputEngines& engines = trackInputEngines != nullptr ? *trackInputEngines : ownEngines;
    bool deviceApplied = false;
    try
    {
        if (deviceChanges)
        {
            engines.setAudioDeviceSettings(device);
            deviceApplied = true;
        }
        engines.setAudioInputRoutes(audioRoutes);
        engines.setMidiInputRoutes(midiRoutes);
        engines.publishRecentMidiSource();
    }
    catch (const std::exception&)
    {
        const std::exception_ptr failure = std::current_exception();
        try
        {
            // The device is restored only if it was changed. If restoring also fails, that failure
            // is reported in place of the original one; otherwise the original exception is
            // rethrown unchanged.
            if (deviceApplied)
                engines.setAudioDeviceSettings(previousDevice);
            engines.setAudioInputRoutes(previousAudio);
            engines.setMidiInputRoutes(previousMidi);
        }
        catch (const std::exception& restoreFailure)
        {
            throw std::runtime_error(
                std::string("The input change failed, and the prior routing could not be restored: ") +
                restoreFailure.what());
        }
        std::rethrow_exception(failure);
    }
}

// Kind 1 is audio; every other kind is handled as MIDI. Arming audio needs a chosen interface that
// is available now, while disarming skips those checks. Unlike the menu actions, this returns
// silently when editing is not allowed.
void Workspace::toggleTrackArm(const std::string& trackId)
{
    if (!editingAllowed())
        return;
    const Track* track = documentSession.song().findTrack(trackId);
    if (track == nullptr || trackId.empty())
        throw StaleEdit("This track no longer exists.");
    const bool audio = track->trackKind == 1;
    prepareTransport();
    const std::uint64_t identity = documentSession.identity();

    if (audio)
    {
        TrackAudioInput input = trackAudioInputs.inputFor(trackId);
        input.armed = !input.armed;
        if (input.armed)
        {
            if (input.interfaceId.empty())
                throw std::runtime_error("Choose this track's input interface and mono or stereo channels in "
                                         "its Monitor menu, then arm it.");
            if (!headless)
                inputEndpoints = engine.audioInputEndpoints();
            input.requireAvailable(summarizeEndpoints(inputEndpoints));
        }
        // Restoring the stored settings on failure keeps them matching what the engines are
        // running.
        const TrackAudioInputs kept = trackAudioInputs;
        try
        {
            trackAudioInputs.set(documentSession.song(), identity, trackId, input);
            applyTrackInputs(true, false);
        }
        catch (...)
        {
            trackAudioInputs = kept;
            throw;
        }
    }
    else
    {
        const TrackMidiInputs kept = trackMidiInputs;
        TrackMidiInput input = trackMidiInputs.inputFor(trackId);
        input.armed = !input.armed;
        try
        {
            trackMidiInputs.set(documentSession.song(), identity, trackId, input);
            applyTrackInputs(false, false);
        }
        catch (...)
        {
            trackMidiInputs = kept;
            throw;
        }
    }
    refresh();
}

// Resets both input stores to the current document's identity, which is what applyTrackInputs
// compares against, and closes the recording windows that belonged to the previous project.
void Workspace::resetTrackInputs()
{
    const std::uint64_t identity = documentSession.identity();
    midiActivity.clear();
    trackMidiInputs.reset(identity);
    trackAudioInputs.reset(identity);
    // Punch and pass limits were set for the previous project.
    recordingSettings = RecordingSettings {};
    recordingSetupWindow.reset();
    takeEditorWindow.reset();
    takeEditorContext.reset();
    // A device without input is left alone, so opening a project does not reopen the output.
    AudioDeviceSettings device = engine.audioDeviceSettings();
    // The engine is called only when some input is actually set.
    if (device.inputDeviceName.empty() && device.inputEndpointId.empty() && device.inputChannels.empty())
        return;
    device.inputDeviceName.clear();
    device.inputEndpointId.clear();
    device.inputChannels.clear();
    engine.setAudioDeviceSettings(device);
}

// Unknown tracks read "Input", and audio tracks without an interface read "No input"; otherwise
// the label shows the monitoring mode.
juce::String Workspace::trackMonitorLabel(const std::string& trackId) const
{
    const Track* track = documentSession.song().findTrack(trackId);
    if (track == nullptr || trackId.empty())
        return "Input";
    if (track->trackKind == 1)
    {
        const TrackAudioInput input = trackAudioInputs.inputFor(trackId);
        return input.interfaceId.empty() ? "No input" : monitorText(audioMonitorMode(input.monitoring));
    }
    return monitorText(midiMonitorMode(trackMidiInputs.inputFor(trackId).monitor));
}

bool Workspace::isTrackArmed(const std::string& trackId) const
{
    const Track* track = documentSession.song().findTrack(trackId);
    if (track == nullptr || trackId.empty())
        return false;
    return track->trackKind == 1 ? trackAudioInputs.inputFor(trackId).armed
                                 : trackMidiInputs.inputFor(trackId).armed;
}

} // namespace quillvane::desktop
