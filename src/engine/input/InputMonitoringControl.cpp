/*
 * Message-thread side of live audio input. Routes are checked against the loaded schedule and the
 * enabled physical channels, turned into a table of node indices and channel positions, and
 * published through the input route mailbox for the audio thread to take. Status reads combine the
 * audio thread's per-route flags with whether it has acknowledged the latest published generation.
 * Routes require a loaded arrangement, because their node indices come from the current schedule.
 * A synthetic topology and a caller-driven block entry let a session without a live device feed
 * and render input blocks itself.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/monitor/MidiMonitorState.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace quillvane
{
namespace
{

// The position of a physical channel in the enabled list, or -1.
std::int32_t positionOf(const std::vector<int>& enabled, std::int32_t channel)
{
    // The table keeps this position, not the physical channel number, because the render side
    // indexes its block inputs by it. Example: with channels {2, 5} enabled, channel 5 gives 1.
    const auto found = std::find(enabled.begin(), enabled.end(), channel);
    return found == enabled.end() ? -1 : static_cast<std::int32_t>(found - enabled.begin());
}

} // namespace

void ArrangementEngine::Impl::resetInputState()
{
    // Routes, channel list, latencies and block pointers are all forgotten, so routes must be set
    // again after a new topology.
    inputRouteMailbox.reset();
    currentInputRoutes.clear();
    openInputChannels.clear();
    openInputEndpointId.clear();
    inputsMatch.store(true);
    deviceInputLatency = 0;
    deviceOutputLatency = 0;
    blockInputs = nullptr;
    blockInputCount = 0;
    syntheticSettings.reset();
}

void ArrangementEngine::setAudioInputRoutes(const std::vector<AudioInputRoute>& routes)
{
    impl->requireMessageThread();
    std::shared_ptr<const PreparedSchedule::Data> schedule;
    {
        // The schedule pointer is copied under the engine lock and used without it; the shared_ptr
        // keeps that schedule alive even if it is replaced meanwhile.
        const std::lock_guard lock(impl->engineMutex);
        schedule = impl->currentSchedule;
    }
    if (!impl->loaded.load() || schedule == nullptr)
        throw std::logic_error("Load an arrangement before configuring audio input.");
    if (routes.size() > static_cast<std::size_t>(maxInputRoutes))
        throw std::invalid_argument("At most 64 audio tracks can receive physical input.");
    // An unchanged list publishes nothing, so the acknowledged generation and the per-route
    // statuses stay as they are.
    if (routes == impl->currentInputRoutes)
        return;

    InputRouteTable table;
    std::set<std::string> seen;
    // Only song tracks can take input, and the min keeps the search inside the track list even if
    // the count is larger.
    const std::size_t songTracks = std::min<std::size_t>(schedule->songTrackCount, schedule->tracks.size());
    for (const AudioInputRoute& route : routes)
    {
        // A duplicate track id is refused. A throw anywhere in this loop happens before
        // publishing, so the previous routes stay live.
        if (!seen.insert(route.trackId).second)
            throw std::invalid_argument("An audio track may have only one input route.");
        std::int32_t node = -1;
        for (std::size_t index = 0; index < songTracks && node < 0; ++index)
            if (schedule->tracks[index].track.id == route.trackId)
                node = static_cast<std::int32_t>(index);
        const Track* track = node >= 0 ? &schedule->tracks[static_cast<std::size_t>(node)].track : nullptr;
        // The bus check applies only when the index has a node; without one, the node is not
        // treated as bus-like.
        const bool busLike = node >= 0 && static_cast<std::size_t>(node) < impl->nodes.size() &&
                             impl->nodes[static_cast<std::size_t>(node)]->busLike;
        // Any one of these properties refuses the route, with the same message.
        if (track == nullptr || track->trackKind != 1 || track->locked || busLike || track->auxiliaryOwner ||
            track->sharedKit || !track->sharedKitOwnerID.empty())
            throw std::invalid_argument("Audio input requires an unlocked ordinary Audio track.");
        if (static_cast<std::size_t>(node) < impl->nodes.size() &&
            impl->nodes[static_cast<std::size_t>(node)]->frozen)
            throw std::invalid_argument("Unfreeze the Audio track before monitoring input.");
        // The second channel must be -1 for mono or a channel other than the first. Example: first
        // 3 with second 3 is refused, and so is any second channel below -1.
        if (route.secondChannel < -1 || route.secondChannel == route.firstChannel)
            throw std::invalid_argument("Choose one mono input or two distinct stereo inputs.");
        // A negative first channel becomes -1 and is refused just below.
        const std::int32_t first =
            route.firstChannel < 0 ? -1 : positionOf(impl->openInputChannels, route.firstChannel);
        const std::int32_t second =
            route.secondChannel == -1 ? -1 : positionOf(impl->openInputChannels, route.secondChannel);
        if (first < 0 || (route.secondChannel != -1 && second < 0))
            throw std::invalid_argument(
                "Enable the selected physical input channel in Audio Settings first.");
        // Entries are added in route order, so entry i matches currentInputRoutes[i] and its
        // status slot i.
        table.entries[static_cast<std::size_t>(table.count++)] = { node, first, second, route.monitor };
    }
    // currentInputRoutes changes only after a successful publish, so a failed attempt leaves the
    // status view on the routes still published.
    if (!impl->inputRouteMailbox.publish(table))
        throw std::runtime_error("The audio input route update could not be published. Try again.");
    impl->currentInputRoutes = routes;
}

std::vector<AudioInputRouteStatus> ArrangementEngine::audioInputRouteStatus() const
{
    impl->requireMessageThread();
    const InputRouteMailbox& mailbox = impl->inputRouteMailbox;
    // Only when the audio thread has acknowledged the latest table do its flags describe these
    // routes; until then they read as 0.
    const bool current =
        mailbox.acknowledged.load(std::memory_order_acquire) == mailbox.publishedGeneration();
    const bool engineUp = impl->loaded.load() && impl->failureCode.load() == 0;
    const bool match = impl->inputsMatch.load();
    std::vector<AudioInputRouteStatus> statuses;
    for (std::size_t index = 0; index < impl->currentInputRoutes.size(); ++index)
    {
        const AudioInputRoute& route = impl->currentInputRoutes[index];
        const std::uint32_t flags = current ? mailbox.status[index].load(std::memory_order_relaxed) : 0u;
        AudioInputRouteStatus status {
            route.trackId, route.firstChannel, route.secondChannel, route.monitor, false, false, {}
        };
        // Available needs the engine up, matching inputs and no flags. Monitoring also needs the
        // route's monitor switch and an acknowledged table.
        status.available = engineUp && match && flags == 0;
        status.monitoring = status.available && route.monitor && current;
        // The first matching reason wins, in this order. A route that is available, monitored and
        // acknowledged keeps an empty text.
        if (!engineUp)
            status.statusText = "The audio engine is unavailable.";
        else if (!match || (flags & inputUnavailable) != 0)
            status.statusText = "The selected physical audio input is unavailable.";
        else if ((flags & inputInvalidSamples) != 0)
            status.statusText = "The audio input produced invalid samples; monitoring is suspended.";
        else if ((flags & inputTrackLockedOrFrozen) != 0)
            status.statusText = "The Audio track is locked or frozen.";
        else if (!route.monitor)
            status.statusText = "Monitoring is Off.";
        else if (!current)
            status.statusText = "Waiting for the audio callback.";
        statuses.push_back(std::move(status));
    }
    return statuses;
}

double ArrangementEngine::recordingLatencySeconds() const
{
    impl->requireMessageThread();
    // The round trip is the input, output and routing latencies together. Example: 128 + 256 + 64
    // = 448 samples at 48000 Hz is about 0.00933 s.
    const double samples = static_cast<double>(impl->deviceInputLatency) +
                           static_cast<double>(impl->deviceOutputLatency) +
                           static_cast<double>(impl->routingLatency);
    return samples / impl->sampleRate;
}

void ArrangementEngine::setSyntheticInputTopology(const std::vector<std::int32_t>& inputChannels,
                                                  std::int32_t inputLatency, std::int32_t outputLatency,
                                                  const std::string& inputDeviceName,
                                                  const std::string& inputEndpointId)
{
    impl->requireMessageThread();
    // Allowed only while neither a live device nor the shared preview drives the engine.
    if (impl->deviceBacked || impl->sharedPreview)
        throw std::logic_error("Synthetic input topology cannot replace a live audio device.");
    if (!impl->loaded.load())
        throw std::logic_error("Load a deterministic arrangement before setting synthetic inputs.");
    validateInputChannels(inputChannels);
    constexpr std::int32_t latencyLimit = 1'920'000;
    // Either latency outside 0 .. latencyLimit samples is refused.
    if (inputLatency < 0 || inputLatency > latencyLimit || outputLatency < 0 || outputLatency > latencyLimit)
        throw std::invalid_argument("Invalid synthetic device latency.");
    // This is the last check, so a refused call changes nothing; past it, the input state is
    // rebuilt from scratch.
    if (impl->captureInProgress())
        throw std::logic_error("Finish the capture before replacing its synthetic topology.");

    impl->resetInputState();
    impl->openInputChannels.assign(inputChannels.begin(), inputChannels.end());
    impl->deviceInputLatency = inputLatency;
    impl->deviceOutputLatency = outputLatency;
    AudioDeviceSettings engaged;
    engaged.sampleRate = impl->sampleRate;
    engaged.bufferSize = 256;
    engaged.inputDeviceName = inputDeviceName;
    engaged.inputEndpointId = inputEndpointId;
    engaged.inputChannels = inputChannels;
    impl->syntheticSettings = engaged;
}

void ArrangementEngine::processSyntheticInput(const float* const* inputs, int inputCount, float* left,
                                              float* right, int frames, double blockTime)
{
    // The full thread check takes a lock; a self-check calls this once per block, so the thread
    // that passed it last is remembered and later blocks compare identities only.
    const juce::Thread::ThreadID caller = juce::Thread::getCurrentThreadId();
    // Only a thread that passes the full message-thread check is remembered; a different thread
    // later goes through the full check again.
    if (impl->checkedSyntheticThread.load(std::memory_order_relaxed) != caller)
    {
        impl->requireMessageThread();
        impl->checkedSyntheticThread.store(caller, std::memory_order_relaxed);
    }
    if (impl->deviceBacked || impl->sharedPreview)
        throw std::logic_error("Synthetic input cannot run alongside a live audio device.");
    // Example: frames 0, left equal to right, or a NaN block time all fail. An input count of 0
    // accepts a null inputs array.
    bool valid = left != nullptr && right != nullptr && left != right && frames >= 1 && inputCount >= 0 &&
                 inputCount <= maxPhysicalInputs && (inputCount == 0 || inputs != nullptr) &&
                 std::isfinite(blockTime) && blockTime >= 0.0;
    // With a nonzero count, every listed channel pointer must be non-null too.
    for (int channel = 0; valid && channel < inputCount; ++channel)
        valid = inputs[channel] != nullptr;
    if (!valid)
        throw std::invalid_argument(
            "Provide valid input pointers, disjoint stereo output and a positive frame count.");
    // The block time is stored before renderBlock runs for this block.
    impl->midiMonitor->syntheticBlockTime.store(blockTime, std::memory_order_relaxed);
    impl->renderBlock(left, right, frames, blockTime, inputs, inputCount);
}

} // namespace quillvane
