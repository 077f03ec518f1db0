/*
 * Builds and starts recording takes on the message thread and reads back their results.
 * prepareRecording turns a request into a validated PreparedAudioRecording. beginAudioRecording
 * rebuilds it to catch staleness, installs the audio capture in EngineTakeState and calls
 * startMidiRecording. startMidiRecording resolves the CaptureWindow, checks MIDI destinations and
 * pushes a startTake entry for the device thread. Stop and cancel only post atomic requests for
 * that thread, while status, progress and collection read the installed capture, whose release
 * depends on lastLetGoTakeId.
 */
#include "engine/ArrangementEngine.h"

#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

// The message thread's half of a recording take: requests are checked against the loaded
// arrangement, the take's window and destinations are written, and its start is handed to the
// device thread through the MIDI input queue. Every refusal leaves the engine as it was.

namespace quillvane
{
namespace
{

using Impl = ArrangementEngine::Impl;

// Saturates instead of wrapping: a latency of 3000000000 samples becomes 2147483647.
std::int32_t toFrames(std::int64_t samples) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        samples, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A missing schedule or unhealthy engine yields a default timeline with graphLoaded false. The
// lambda holds its own shared_ptr, so the schedule lives as long as the function. Ticks map to
// quarters at 960 per quarter, e.g. tick 1920 is quarter 2.0.
CaptureTimeline timelineOf(const std::shared_ptr<const Impl::ScheduleData>& schedule, bool healthy)
{
    CaptureTimeline timeline;
    if (schedule == nullptr || !healthy)
        return timeline;
    timeline.graphLoaded = true;
    timeline.graphIdentity = schedule->graphIdentity;
    timeline.scheduleGeneration = schedule->generation;
    timeline.arrangementEndTick = schedule->arrangementEndTick;
    timeline.sampleOfTick = [schedule](std::int64_t tick)
    { return schedule->sampleAtQuarter(static_cast<double>(tick) / 960.0); };
    return timeline;
}

bool healthy(const Impl& impl)
{
    return impl.loaded.load() && impl.failureCode.load() == noEngineFailure;
}

// Linear search. Bus-like nodes are skipped even when their track id matches, and null comes back
// when no track node has the id.
const GraphNode* trackNode(const Impl& impl, const std::string& trackId)
{
    for (const auto& node : impl.nodes)
        if (!node->busLike && node->track.id == trackId)
            return node.get();
    return nullptr;
}

bool recordableAudioTrack(const GraphNode* node)
{
    return node != nullptr && node->track.trackKind == 1 && !node->track.locked &&
           node->track.sharedKitOwnerID.empty() && !node->track.sharedKit && !node->busLike && !node->frozen;
}

// Used at prepare time and again at begin time, so both refuse the same way. The resolved window
// is discarded: the call only lets its std::invalid_argument surface before anything is built.
// Latencies and inputs are read live, which lets beginAudioRecording compare two builds.
PreparedAudioRecording prepareRecording(Impl& impl, const AudioDeviceSettings& device,
                                        const std::vector<AudioRecordingDestination>& destinations,
                                        std::int64_t startTick, std::uint64_t maximumFrames,
                                        std::int32_t extraLatency, const RecordingBounds& bounds)
{
    const std::shared_ptr<const Impl::ScheduleData> schedule = impl.scheduleNow();
    if (!healthy(impl) || schedule == nullptr || impl.nodes.empty())
        throw std::logic_error("Load a working arrangement before preparing audio recording.");
    (void)resolveCaptureWindow(bounds, startTick, timelineOf(schedule, true));

    PreparedAudioRecording request;
    request.graphIdentity = schedule->graphIdentity;
    request.scheduleGeneration = schedule->generation;
    request.sampleRate = impl.sampleRate;
    request.inputDeviceName = device.inputDeviceName;
    request.inputEndpointId = device.inputEndpointId;
    request.enabledInputs.assign(impl.openInputChannels.begin(), impl.openInputChannels.end());
    request.destinations = destinations;
    request.maximumFrames = maximumFrames;
    request.startTick = startTick;
    request.bounds = bounds;
    request.inputLatency = toFrames(impl.deviceInputLatency);
    request.outputLatency = toFrames(impl.deviceOutputLatency);
    request.renderLatency = impl.routingLatency;
    request.extraLatency = extraLatency;
    validateAudioRecording(request);

    // Track eligibility is checked after validateAudioRecording, so request-shape errors are
    // reported first.
    for (const AudioRecordingDestination& destination : destinations)
        if (!recordableAudioTrack(trackNode(impl, destination.trackId)))
            throw std::invalid_argument("Record onto unlocked, unfrozen Audio tracks.");
    return request;
}

// A new take needs the earlier audio capture let go by the device thread, its writer done and a
// successful result collected (a failed capture has nothing to collect).
void requireEarlierCaptureDone(const EngineTakeState& takes, const char* waitText, const char* collectText)
{
    if (takes.installed.empty())
        return;
    // The capture counts as let go only when the device thread has published this installed take's
    // id; an installed id of 0 never counts.
    const bool letGo = takes.installedTakeId != 0 &&
                       takes.lastLetGoTakeId.load(std::memory_order_acquire) == takes.installedTakeId;
    const AudioTakeStatus status = takes.installed.status(letGo);
    if (!status.finished || !status.writerDone)
        throw std::logic_error(waitText);
    // A finished capture with reason 0 still holds its passes, so a new take waits until
    // collectAudioRecording has taken them.
    if (status.reason == 0)
        throw std::logic_error(collectText);
}

bool capturesLetGo(const EngineTakeState& takes)
{
    return takes.installedTakeId != 0 &&
           takes.lastLetGoTakeId.load(std::memory_order_acquire) == takes.installedTakeId;
}

} // namespace

PreparedAudioRecording
ArrangementEngine::prepareAudioRecording(const std::vector<AudioRecordingDestination>& destinations,
                                         std::int64_t startTick, std::uint64_t maximumFrames,
                                         std::int32_t extraLatency, const RecordingBounds& bounds)
{
    impl->requireMessageThread();
    return prepareRecording(*impl, audioDeviceSettings(), destinations, startTick, maximumFrames,
                            extraLatency, bounds);
}

// Consumes the prepared capture and starts its take. The preparation is rebuilt from the live
// engine, and any difference in graph, schedule generation, sample rate, inputs, endpoint or
// latencies refuses the take with std::runtime_error.
std::uint64_t ArrangementEngine::beginAudioRecording(const std::vector<std::uint64_t>& sessionIds,
                                                     PreparedAudioCapture&& capture)
{
    impl->requireMessageThread();
    if (capture.empty())
        throw std::invalid_argument("Prepare all audio destinations before beginning recording.");
    const PreparedAudioRecording& prepared = *capture.request();
    const PreparedAudioRecording fresh =
        prepareRecording(*impl, audioDeviceSettings(), prepared.destinations, prepared.startTick,
                         prepared.maximumFrames, prepared.extraLatency, prepared.bounds);
    if (fresh.graphIdentity != prepared.graphIdentity ||
        fresh.scheduleGeneration != prepared.scheduleGeneration || fresh.sampleRate != prepared.sampleRate ||
        fresh.enabledInputs != prepared.enabledInputs || fresh.inputEndpointId != prepared.inputEndpointId ||
        fresh.inputLatency != prepared.inputLatency || fresh.outputLatency != prepared.outputLatency ||
        fresh.renderLatency != prepared.renderLatency)
        throw std::runtime_error("Audio recording preparation became stale. Prepare the take again.");
    // Only the loop flag is compared here; startMidiRecording checks the loop points against the
    // resolved window.
    if (prepared.bounds.loop != impl->stagingTransport.loopEnabled)
        throw std::invalid_argument("The transport loop must match the prepared recording bounds.");

    EngineTakeState& takes = *impl->takes;
    requireEarlierCaptureDone(takes,
                              "Wait for the previous audio take and its media cleanup to finish before "
                              "recording another.",
                              "Collect the preceding audio take before recording another.");

    const std::int64_t startTick = prepared.startTick;
    const RecordingBounds bounds = prepared.bounds;
    // The earlier capture is moved aside, not dropped, so it can be restored if starting fails.
    // pendingCapture tells startMidiRecording that the installed capture belongs to this take, so
    // it accepts an empty session list and skips its own earlier-capture check.
    PreparedAudioCapture earlier = std::move(takes.installed);
    const std::uint64_t earlierTakeId = takes.installedTakeId;
    takes.installed = std::move(capture);
    takes.installedTakeId = 0;
    takes.pendingCapture = true;
    try
    {
        const std::uint64_t takeId = startMidiRecording(sessionIds, startTick, bounds);
        takes.pendingCapture = false;
        takes.installedTakeId = takeId;
        return takeId; // `earlier` is let go on the way out
    }
    catch (...)
    {
        takes.pendingCapture = false;
        // The refused capture is released only after the earlier one is back in place, and the
        // original exception is rethrown.
        PreparedAudioCapture refused = std::move(takes.installed);
        takes.installed = std::move(earlier);
        takes.installedTakeId = earlierTakeId;
        refused.reset();
        throw;
    }
}

std::uint64_t ArrangementEngine::startMidiRecording(const std::vector<std::uint64_t>& sessionIds,
                                                    std::int64_t startTick, const RecordingBounds& bounds)
{
    impl->requireMessageThread();
    EngineTakeState& takes = *impl->takes;
    MidiMonitorState& monitor = *impl->midiMonitor;
    const bool withAudio = takes.pendingCapture && !takes.installed.empty();
    // Up to 64 sessions are allowed, and an empty list is accepted only for an audio take; e.g. 65
    // sessions, or 0 without audio, throw.
    if (sessionIds.size() > 64 || (sessionIds.empty() && !withAudio))
        throw std::invalid_argument("Choose 1–64 MIDI recording destinations.");
    if (!withAudio)
        requireEarlierCaptureDone(
            takes, "Wait for the previous audio take and its media cleanup before recording again.",
            "Collect the preceding audio take before recording again.");

    // Loop points are compared in samples, so the transport loop must sit on exactly the samples
    // the recording loop resolved to.
    const CaptureWindow window =
        resolveCaptureWindow(bounds, startTick, timelineOf(impl->scheduleNow(), healthy(*impl)));
    const TransportState& transport = impl->stagingTransport;
    if (bounds.loop && (!transport.loopEnabled || transport.loopStart != window.loopInSample ||
                        transport.loopEnd != window.loopOutSample))
        throw std::invalid_argument("The transport loop must match the recording loop.");
    if (bounds.punch && !bounds.loop && transport.loopEnabled)
        throw std::invalid_argument("Disable transport looping for a single punch take.");

    std::array<std::uint64_t, MidiMonitorSessions::slotCount> destinations {};
    std::set<std::uint64_t> named;
    // Each session must still be held by the monitor, its track and instrument nodes must be in
    // range and unlocked, and it may appear only once. It is stored at its monitor slot, so
    // destinations is indexed by slot, not by list order.
    for (const std::uint64_t sessionId : sessionIds)
    {
        if (sessionId == 0 || !monitor.sessions.holds(sessionId))
            throw std::invalid_argument("A MIDI recording destination is no longer available.");
        const std::size_t slot = midiMonitorSlotOf(sessionId);
        const std::int32_t track = monitor.sessions.trackIndexAt(slot);
        const std::int32_t instrument = midiMonitorNodeOf(sessionId);
        const auto usable = [&](std::int32_t node)
        {
            return node >= 0 && static_cast<std::size_t>(node) < impl->nodes.size() &&
                   !impl->nodes[static_cast<std::size_t>(node)]->track.locked;
        };
        if (!usable(track) || !usable(instrument))
            throw std::invalid_argument(
                "Unlock the MIDI recording destination and its shared instrument before "
                "recording.");
        if (!named.insert(sessionId).second)
            throw std::invalid_argument("A MIDI recording destination was included twice.");
        destinations[slot] = sessionId;
    }

    // A previous MIDI take blocks only while its finished bit is clear, and any unread captured
    // events must be collected first.
    const MidiTakeState previous = monitor.takeState.load();
    if (takes.currentTakeId.load() != 0 && (previous.bits & MidiTakeState::finished) == 0)
        throw std::logic_error("Finish the current MIDI take before recording another.");
    if (monitor.capture.unread() > 0)
        throw std::logic_error("Collect the preceding MIDI take before recording another.");

    // Window and destinations are stored before currentTakeId changes. The device thread trusts
    // them only for a command whose id matches currentTakeId. Stop and cancel requests left for
    // earlier ids are cleared after the switch.
    const std::uint64_t takeId = takes.takeCounter.fetch_add(1);
    takes.window = window;
    takes.destinations = destinations;
    takes.currentTakeId.exchange(takeId);
    monitor.takeState.reset(takeId);
    takes.cancelRequest.exchange(0);
    takes.stopRequest.exchange(0);
    // The capture receives its take id with release ordering before the command carrying its
    // pointer is queued.
    PreparedAudioCapture::Data* capture = withAudio ? takes.installed.data() : nullptr;
    if (capture != nullptr)
        capture->captureId.store(takeId, std::memory_order_release);

    MidiInputEntry command;
    command.kind = MidiInputEntryKind::startTake;
    command.sessionId = sessionIds.empty() ? 0 : sessionIds.front();
    command.takeId = takeId;
    command.latencyGeneration = takes.latencyGeneration.load();
    command.pendingAudioCapture = capture;
    const MidiInputPushResult pushed = monitor.queue.push(command);
    // A refused push ends the take at once: it is marked finished and failed so the next take is
    // not blocked. When the queue was full, the first session is also closed.
    if (pushed != MidiInputPushResult::pushed)
    {
        monitor.takeState.add(MidiTakeState::finished | MidiTakeState::failed);
        if (pushed == MidiInputPushResult::full && command.sessionId != 0)
            monitor.sessions.close(command.sessionId);
        throw std::runtime_error("MIDI input queue is full; recording was not started.");
    }
    return takeId;
}

// Returns false only for an id that is not the current take, and a repeat or late request returns
// true without change. The queue's write index is stored before the id. The device thread, once it
// sees the id, therefore ends the take only after reading every entry queued before the stop.
bool ArrangementEngine::requestCaptureStop(std::uint64_t takeId)
{
    EngineTakeState& takes = *impl->takes;
    if (takeId == 0 || takes.currentTakeId.load() != takeId)
        return false;
    if (takes.stopRequest.load() == takeId ||
        (impl->midiMonitor->takeState.load().bits & MidiTakeState::finished) != 0)
        return true;
    takes.stopWriteIndex.store(impl->midiMonitor->queue.writeIndex(), std::memory_order_release);
    takes.stopRequest.store(takeId, std::memory_order_release);
    return true;
}

// Only posts the id; the device thread reacts in beginTakeBlock or while the start is parked. Ids
// other than the current take are ignored.
void ArrangementEngine::cancelCapture(std::uint64_t takeId)
{
    EngineTakeState& takes = *impl->takes;
    if (takeId != 0 && takes.currentTakeId.load() == takeId)
        takes.cancelRequest.store(takeId, std::memory_order_release);
}

AudioTakeStatus ArrangementEngine::audioRecordingStatus() const
{
    impl->requireMessageThread();
    EngineTakeState& takes = *impl->takes;
    PreparedAudioCapture::Data* data = takes.installed.data();
    if (data == nullptr)
        return {};
    // An engine failure sets reason 2 only if no reason is set yet, and raises the cancel flag;
    // repeated calls keep the first reason.
    if (impl->failureCode.load() != noEngineFailure)
    {
        std::int32_t expected = 0;
        data->reason.compare_exchange_strong(expected, 2);
        data->cancel.store(true, std::memory_order_release);
    }
    return takes.installed.status(capturesLetGo(takes));
}

AudioCaptureProgress ArrangementEngine::audioCaptureProgress() const
{
    impl->requireMessageThread();
    const EngineTakeState& takes = *impl->takes;
    const std::shared_ptr<const Impl::ScheduleData> schedule = impl->scheduleNow();
    if (schedule == nullptr)
        return takes.installed.progress();
    // Progress is reported in ticks as the sample's quarter position times 960, rounded, e.g.
    // quarter 2.5 gives 2400. Without a schedule the capture's own progress is returned.
    return takes.installed.progress([schedule](std::int64_t sample)
                                    { return std::llround(schedule->quarterAtSample(sample) * 960.0); },
                                    schedule->arrangementEndTick);
}

// Resetting installed and clearing installedTakeId afterwards means requireEarlierCaptureDone no
// longer blocks a new take.
std::vector<RecordedAudioPass> ArrangementEngine::collectAudioRecording()
{
    impl->requireMessageThread();
    EngineTakeState& takes = *impl->takes;
    if (takes.installed.empty())
        return {};
    std::vector<RecordedAudioPass> passes = takes.installed.collect(capturesLetGo(takes));
    takes.installed.reset();
    takes.installedTakeId = 0;
    return passes;
}

} // namespace quillvane
