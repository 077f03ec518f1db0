/*
 * Runs live MIDI on the message thread. It keeps a single selected hardware input when no
 * arrangement is attached. With an attached arrangement, it lets LiveRouter own per-route inputs.
 * The private Impl is the JUCE input callback: each incoming message is converted and handed to
 * the router from JUCE's input thread. Impl also owns the ArrangementMonitorPort the router and
 * MidiTakeControl use, and a retrospective history drained from that port. Route changes and
 * disable drain the history and detach its queue before touching routing. A synthetic session
 * replaces hardware with a caller-supplied device list and injected messages.
 */
#include "engine/live/LiveEngine.h"

#include "engine/ArrangementEngine.h"
#include "engine/live/ArrangementMonitorPort.h"
#include "engine/live/LiveRouter.h"
#include "engine/live/MidiTakeControl.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace quillvane
{

namespace
{

// Seconds from JUCE's high-resolution millisecond counter; the router uses this as its clock.
double liveClock()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Most public methods call this first and throw logic_error elsewhere. isLiveActive,
// failureMessage, isMidiTakeActive and the note methods do not.
void requireMessageThread()
{
    if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
        throw std::logic_error("Live audio controls must run on the application main thread.");
}

const char* const unavailableInput = "The selected MIDI input is disconnected or unavailable.";

// source() returns the wrapped juce::MidiInput, the same pointer JUCE passes to
// handleIncomingMidiMessage, which lets the router match a callback to its handle.
class JuceMidiInputHandle final : public LiveInputHandle
{
public:
    explicit JuceMidiInputHandle(std::unique_ptr<juce::MidiInput> opened) noexcept
        : input(std::move(opened))
    {
    }

    void start() override { input->start(); }
    void stop() override { input->stop(); }
    [[nodiscard]] const void* source() const noexcept override { return input.get(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

// Short messages only: anything longer (system exclusive) has no channel and routes nowhere.
LiveMidiMessage toLiveMessage(const juce::MidiMessage& message) noexcept
{
    LiveMidiMessage result;
    const int size = message.getRawDataSize();
    // Any other size returns a default LiveMidiMessage. A 2-byte program change keeps data2 at 0.
    if (size < 1 || size > 3)
        return result;
    const juce::uint8* data = message.getRawData();
    result.status = data[0];
    result.data1 = size > 1 ? data[1] : 0;
    result.data2 = size > 2 ? data[2] : 0;
    result.time = message.getTimeStamp();
    return result;
}

bool listed(const std::vector<MidiInputDevice>& devices, const std::string& identifier)
{
    // Devices are matched by identifier, not by display name.
    return std::any_of(devices.begin(), devices.end(),
                       [&](const MidiInputDevice& device) { return device.identifier == identifier; });
}

} // namespace

struct LiveEngine::Impl final : juce::MidiInputCallback
{
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        // Called on JUCE's MIDI input thread, not the message thread.
        router.fromInput(source, toLiveMessage(message));
    }

    // Stops and destroys every input outside the routing lock: JUCE's input thread holds its own
    // lock while it waits for ours, and destroying an input takes that lock.
    void closeInputs(std::vector<LiveRouter::OpenInput> inputs) noexcept
    {
        // Every input is stopped before any is destroyed; clearing the by-value vector destroys
        // the handles and with them the inputs.
        for (LiveRouter::OpenInput& entry : inputs)
            entry.input->stop();
        inputs.clear();
    }

    // Takes every record out of the attached arrangement's history ring.
    void drainHistory()
    {
        if (port == nullptr)
            return;
        // Read where the ring holds them: copying a full ring into fresh memory first cost more
        // than a tick on its first drain.
        port->drainMidiHistoryRecords(
            [this](std::span<const MidiHistoryRecord> records)
            {
                for (const MidiHistoryRecord& record : records)
                    history.consume(record);
            });
        // Trims with the graph identity from scheduleIdentity.
        history.trim(port->scheduleIdentity().first);
    }

    void setPort(std::unique_ptr<ArrangementMonitorPort> next)
    {
        port = std::move(next);
        // MidiTakeControl keeps a raw pointer, so it is updated together with the owning pointer.
        takes.setPort(port.get());
    }

    LiveRouter router { &liveClock };
    // The arrangement the router is attached to; replaced only after the router lets go of it.
    std::unique_ptr<ArrangementMonitorPort> port;
    RetrospectiveHistory history;
    // Declared after router and history, so both are constructed before this control that refers
    // to them.
    MidiTakeControl takes { router, [this] { drainHistory(); } };
    bool syntheticSession = false;
    std::vector<MidiInputDevice> syntheticInputs;
    // The saved device selection: opened directly when no arrangement is attached, otherwise only
    // recorded.
    std::string midiInputDeviceId;
    // Declared last so that it goes before the router it delivers into.
    std::unique_ptr<juce::MidiInput> selectedInput;
};

LiveEngine::LiveEngine()
    : impl(std::make_unique<Impl>())
{
    // Runs after impl is built; if it throws, the half-built object's impl is destroyed with it.
    requireMessageThread();
}

LiveEngine::~LiveEngine()
{
    try
    {
        disable();
    }
    catch (...)
    {
        // Nothing can be reported from here; what disable left is closed below.
    }
    // These repeat disable's closing steps, so inputs are stopped and released even when disable
    // threw part way.
    if (impl->selectedInput != nullptr)
        impl->selectedInput->stop();
    impl->selectedInput.reset();
    impl->router.stopRouting();
    impl->closeInputs(impl->router.detach());
}

void LiveEngine::setMidiInputRoutes(ArrangementEngine& arrangement,
                                    const std::vector<LiveMidiInputRoute>& routes)
{
    requireMessageThread();
    LiveRouter::checkRoutes(routes);
    // The same arrangement counts only if the current port wraps it and the router is attached to
    // that very port.
    const bool sameArrangement = impl->port != nullptr && &impl->port->engine() == &arrangement &&
                                 impl->router.attached() == impl->port.get();
    if (sameArrangement && impl->router.unchanged(*impl->port, routes))
        return;
    // Checked before anything is changed, so a rejection leaves the current routes running.
    impl->takes.checkRoutes(sameArrangement, routes);

    // Outstanding history is read out and the arrangement's queue detached before routing changes;
    // the routes generation then moves on.
    impl->drainHistory();
    if (impl->port != nullptr)
        impl->port->setMidiHistoryQueue(0);
    impl->history.advanceRoutesGeneration();

    if (routes.empty())
    {
        // With the same arrangement and an active take, the port is kept so the take survives;
        // otherwise everything is torn down and a fresh port is made.
        if (!sameArrangement || !impl->takes.active())
        {
            disable();
            impl->setPort(std::make_unique<ArrangementMonitorPort>(arrangement));
        }
        impl->router.attachEmpty(*impl->port);
    }
    else
    {
        std::unique_ptr<ArrangementMonitorPort> fresh;
        if (!sameArrangement)
            fresh = std::make_unique<ArrangementMonitorPort>(arrangement);
        // The plan is prepared against the new port before disable runs, so a throwing prepare
        // leaves the old routing in place.
        LiveRouter::Plan plan = impl->router.prepare(sameArrangement ? *impl->port : *fresh, routes);
        if (!sameArrangement)
        {
            disable();
            impl->setPort(std::move(fresh));
        }
        impl->router.install(std::move(plan));
    }
    // Then the failure message is cleared and notice flags reset for a new arrangement only.
    // Device refresh opens the devices the new routes need.
    impl->router.clearFailureMessage();
    if (!sameArrangement)
        impl->router.resetCaptureNoticeFlags();
    (void)refreshMidiInputs();
}

std::vector<LiveMidiInputRoute> LiveEngine::midiInputRoutes() const
{
    requireMessageThread();
    return impl->router.routes();
}

std::vector<MidiInputActivity> LiveEngine::midiInputActivity() const
{
    requireMessageThread();
    return impl->router.activity();
}

std::vector<MidiInputDevice> LiveEngine::availableMidiInputs() const
{
    requireMessageThread();
    std::vector<MidiInputDevice> devices;
    // A synthetic session reports only its supplied list, never JUCE devices.
    if (impl->syntheticSession)
        return impl->syntheticInputs;
    for (const juce::MidiDeviceInfo& info : juce::MidiInput::getAvailableDevices())
        devices.push_back({ info.name.toStdString(), info.identifier.toStdString() });
    return devices;
}

std::vector<MidiInputDevice> LiveEngine::refreshMidiInputs()
{
    requireMessageThread();
    std::vector<MidiInputDevice> devices = availableMidiInputs();
    if (impl->router.attached() == nullptr)
    {
        // Unattached mode watches only the selected input. If its device disappeared, the input is
        // dropped and all notes are turned off, since no note-off can come from it.
        if (!impl->midiInputDeviceId.empty() && !listed(devices, impl->midiInputDeviceId) &&
            impl->selectedInput != nullptr)
        {
            impl->selectedInput->stop();
            impl->selectedInput.reset();
            allNotesOff();
        }
        return devices;
    }

    std::vector<std::string> keep;
    // Keeps the devices the routes need that are still listed; every other router input is closed
    // outside the lock.
    for (const std::string& identifier : impl->router.neededDevices())
        if (listed(devices, identifier))
            keep.push_back(identifier);
    impl->closeInputs(impl->router.removeInputsExcept(keep));
    if (impl->syntheticSession)
        return devices; // its inputs are never opened

    const std::vector<std::string> open = impl->router.openDevices();
    for (const std::string& identifier : keep)
    {
        if (std::find(open.begin(), open.end(), identifier) != open.end())
            continue;
        std::unique_ptr<juce::MidiInput> input =
            juce::MidiInput::openDevice(juce::String::fromUTF8(identifier.c_str()), impl.get());
        // A device that fails to open is skipped without throwing.
        if (input == nullptr)
            continue; // its routes show the device as not open
        auto handle = std::make_unique<JuceMidiInputHandle>(std::move(input));
        // The reference is taken before the handle moves into the router. The input is started
        // only after the router holds it, so its first message finds a registered input.
        LiveInputHandle& started = *handle;
        impl->router.addInput({ identifier, std::move(handle) });
        started.start();
    }
    return devices;
}

void LiveEngine::setMidiInputDevice(const std::string& identifier)
{
    requireMessageThread();
    // In a synthetic session the identifier must be empty or listed, and nothing is opened.
    if (impl->syntheticSession)
    {
        if (!identifier.empty() && !listed(impl->syntheticInputs, identifier))
            throw std::logic_error("A synthetic MIDI session cannot open a hardware input.");
        impl->midiInputDeviceId = identifier;
        return;
    }
    // With an arrangement attached, only the identifier is checked and stored; this method opens
    // nothing here.
    if (impl->router.attached() != nullptr)
    {
        if (identifier == impl->midiInputDeviceId)
            return;
        if (!identifier.empty() && !listed(availableMidiInputs(), identifier))
            throw std::runtime_error(unavailableInput);
        impl->midiInputDeviceId = identifier;
        return;
    }
    // Returns early only when nothing would change. The same identifier with no open input falls
    // through and reopens it.
    if (identifier == impl->midiInputDeviceId && (identifier.empty() || impl->selectedInput != nullptr))
        return;
    std::unique_ptr<juce::MidiInput> opened;
    if (!identifier.empty())
    {
        // The new device is opened before the old one is touched, so an open failure leaves the
        // current input running.
        opened = juce::MidiInput::openDevice(juce::String::fromUTF8(identifier.c_str()), impl.get());
        if (opened == nullptr)
            throw std::runtime_error(unavailableInput);
    }
    if (impl->selectedInput != nullptr)
        impl->selectedInput->stop();
    allNotesOff();
    // The old input is destroyed when `previous` leaves scope, after the new one has started.
    std::unique_ptr<juce::MidiInput> previous = std::move(impl->selectedInput);
    impl->selectedInput = std::move(opened);
    impl->midiInputDeviceId = identifier;
    if (impl->selectedInput != nullptr)
        impl->selectedInput->start();
}

std::string LiveEngine::midiInputDeviceId() const
{
    requireMessageThread();
    return impl->midiInputDeviceId;
}

void LiveEngine::restoreMidiInputDevice(const std::string& identifier)
{
    requireMessageThread();
    // Allowed only while nothing is routing or open; it records the identifier without opening it.
    if (impl->router.routingEnabled() || impl->router.attached() != nullptr || impl->selectedInput != nullptr)
        throw std::logic_error("Restore a saved MIDI input before starting live monitoring.");
    impl->midiInputDeviceId = identifier;
}

void LiveEngine::beginSyntheticSession()
{
    requireMessageThread();
    // Every form of hardware use must be off, including route inputs the router still holds.
    if (impl->router.routingEnabled() || impl->router.attached() != nullptr ||
        impl->selectedInput != nullptr || impl->router.hasRouteInputs())
        throw std::logic_error("Disable MIDI hardware before starting a synthetic session.");
    impl->syntheticSession = true;
}

void LiveEngine::setSyntheticMidiInputs(std::vector<MidiInputDevice> devices)
{
    requireMessageThread();
    if (!impl->syntheticSession)
        throw std::logic_error("Begin a synthetic session before listing synthetic MIDI inputs.");
    impl->syntheticInputs = std::move(devices);
}

void LiveEngine::injectMidiMessage(const std::string& deviceId, int status, int data1, int data2,
                                   double timestamp)
{
    requireMessageThread();
    // Anything outside channel voice status 0x80–0xEF is dropped silently, as are data bytes over
    // 127 or a negative or non-finite timestamp. The unsigned casts turn negative data into large
    // values that fail the check.
    if (status < 0x80 || status > 0xEF || static_cast<unsigned>(data1) > 127U ||
        static_cast<unsigned>(data2) > 127U || !std::isfinite(timestamp) || timestamp < 0.0)
        return;
    const int type = status & 0xF0;
    // Program change and channel pressure carry one data byte. Status 0xC3 with data 5 and 99 goes
    // out with data2 0.
    const bool twoBytes = type == 0xC0 || type == 0xD0;
    impl->router.fromDevice(deviceId, LiveMidiMessage::make(status, data1, twoBytes ? 0 : data2, timestamp));
}

std::string LiveEngine::liveTrackId() const
{
    requireMessageThread();
    return impl->router.liveTrackId();
}

bool LiveEngine::hasArrangement() const
{
    requireMessageThread();
    return impl->router.attached() != nullptr;
}

bool LiveEngine::isLiveActive() const
{
    return impl->router.isLiveActive();
}

std::string LiveEngine::failureMessage() const
{
    return impl->router.failureMessage();
}

std::string LiveEngine::midiRoutingFault() const
{
    requireMessageThread();
    // Returns the same router value as failureMessage, but requires the message thread.
    return impl->router.failureMessage();
}

void LiveEngine::disable()
{
    requireMessageThread();
    // History is drained before its queue is detached, so records already in the ring are kept.
    impl->drainHistory();
    if (impl->port != nullptr)
        impl->port->setMidiHistoryQueue(0);
    impl->history.advanceRoutesGeneration();
    impl->router.stopRouting();
    if (impl->selectedInput != nullptr)
        impl->selectedInput->stop();
    impl->selectedInput.reset();
    // All inputs are stopped before takes are cancelled under the routing lock. The inputs are
    // then detached and destroyed outside it, per closeInputs.
    impl->router.forEachInput([](LiveInputHandle& input) { input.stop(); });
    impl->router.withRoutingLock([&] { impl->takes.cancelLocked(); });
    impl->closeInputs(impl->router.detach());
    impl->takes.clearAfterDisable();
    // The port goes last, after the router and takes no longer refer to it.
    impl->setPort(nullptr);
}

// No thread check: these forward straight to the router.
void LiveEngine::noteOn(int note, int velocity)
{
    impl->router.noteOn(note, velocity);
}

void LiveEngine::noteOff(int note)
{
    impl->router.noteOff(note);
}

void LiveEngine::allNotesOff()
{
    impl->router.allNotesOff();
}

void LiveEngine::releaseLiveNotes()
{
    requireMessageThread();
    impl->router.releaseLiveNotes();
}

void LiveEngine::startRecording(const Song& song, std::int64_t startTick,
                                const std::vector<std::string>& midiTrackIds, PreparedAudioCapture&& audio,
                                const RecordingBounds& bounds)
{
    requireMessageThread();
    impl->takes.start(song, startTick, midiTrackIds, std::move(audio), bounds);
}

void LiveEngine::pollMidiCapture()
{
    requireMessageThread();
    impl->takes.poll();
}

void LiveEngine::requestMidiCaptureStop()
{
    requireMessageThread();
    impl->takes.requestStop();
}

bool LiveEngine::isMidiTakeActive() const
{
    return impl->takes.active();
}

bool LiveEngine::isRecordingFinished()
{
    requireMessageThread();
    return impl->takes.recordingFinished();
}

std::vector<CapturedMidiPass> LiveEngine::finishRecordedTakes()
{
    requireMessageThread();
    return impl->takes.finishTakes();
}

CapturedMidi LiveEngine::finishRecordedTake()
{
    requireMessageThread();
    return impl->takes.finishTake();
}

void LiveEngine::cancelMidiTake()
{
    requireMessageThread();
    impl->takes.cancel();
}

std::vector<CapturedMidiPass> LiveEngine::recoverFailedAudioGroupMidi()
{
    requireMessageThread();
    return impl->takes.recoverFailedAudioGroup();
}

AudioTakeStatus LiveEngine::audioTakeStatus()
{
    requireMessageThread();
    return impl->takes.audioStatus();
}

std::vector<RecordedAudioPass> LiveEngine::collectAudioRecording()
{
    requireMessageThread();
    return impl->takes.collectAudio();
}

LiveCaptureSnapshot LiveEngine::captureSnapshot(std::uint64_t maxNotes)
{
    requireMessageThread();
    return impl->takes.snapshot(maxNotes);
}

std::vector<std::string> LiveEngine::midiCaptureNotices()
{
    requireMessageThread();
    return impl->takes.notices();
}

void LiveEngine::drainMidiHistory()
{
    requireMessageThread();
    impl->drainHistory();
}

void LiveEngine::retainSongContext(const Song& song, const void* documentIdentity, const void* sourceToken)
{
    requireMessageThread();
    // Both an attached port and a non-null document identity are required.
    if (impl->port == nullptr || documentIdentity == nullptr)
        throw std::invalid_argument(
            "Retrospective MIDI requires an attached arrangement and document identity.");
    const auto [graphIdentity, scheduleGeneration] = impl->port->scheduleIdentity();
    if (graphIdentity == 0 || scheduleGeneration == 0)
        throw std::runtime_error("Load the source arrangement before retaining MIDI history.");
    // An unchanged context returns early without reserving, draining or re-registering.
    if (impl->history.isCurrent(song, documentIdentity, sourceToken, graphIdentity, scheduleGeneration))
        return;
    // Memory is reserved and the old history drained before the new context is registered.
    impl->history.reserveRecordMemory();
    impl->drainHistory();
    std::uint64_t owner = 0;
    try
    {
        owner = impl->history.registerContext(song, documentIdentity, sourceToken, graphIdentity,
                                              scheduleGeneration, impl->router.routeSessions());
    }
    catch (const std::runtime_error&)
    {
        // On failure the arrangement's history queue is detached before rethrowing, so it feeds no
        // owner.
        impl->port->setMidiHistoryQueue(0);
        throw;
    }
    impl->port->setMidiHistoryQueue(owner);
}

std::vector<RetrospectiveMidiSegment> LiveEngine::retrospectiveSegments()
{
    requireMessageThread();
    // Draining first makes the segments include records still in the ring.
    impl->drainHistory();
    return impl->history.segments();
}

RetrospectiveMidiRecovery LiveEngine::recoverRecentMidi(std::uint64_t sectionId, double duration)
{
    requireMessageThread();
    // The duration is validated before any drain, so bad input changes no state.
    checkRetrospectiveDuration(duration);
    impl->drainHistory();
    return quillvane::recoverRecentMidi(impl->history, sectionId, duration);
}

void LiveEngine::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    // JUCE calls the Impl registered with openDevice directly; this public method only forwards.
    impl->handleIncomingMidiMessage(source, message);
}

} // namespace quillvane
