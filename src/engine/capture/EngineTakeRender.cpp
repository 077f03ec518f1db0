/*
 * Runs a recording take on the device thread. takeStartCommand receives a start from the MIDI
 * input queue and either ends it, parks it or arms it. serviceParkedTake re-checks a parked start
 * each sub-block until armTake activates it. While a take is active, beginTakeBlock,
 * limitTakeSubBlock, appendTakeInput and endTakeSubBlock drive CaptureWindowStep, the audio
 * capture and the MIDI player, with passes opened and closed through openPass and closePass.
 * Starts end through endStart before arming and through endTake after, and the message thread sees
 * the outcome through takeState bits and lastLetGoTakeId.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>

// The device thread's half of a recording take: start commands taken from the MIDI input queue
// are parked until the transport reaches the take's first sample, then armed; the capture window
// is asked before every sub-block how far it may go, so passes open and close on exact samples;
// and every way a take can end (stop, cancel, limits, faults) closes its markers and its audio
// capture the same way. Audio thread: no locks, no allocation, no I/O, nothing thrown.

namespace quillvane
{
namespace
{

using Impl = ArrangementEngine::Impl;
using CaptureData = PreparedAudioCapture::Data;

constexpr std::uint32_t failedEnd = MidiTakeState::finished | MidiTakeState::failed;

// While countInElapsed is below countInTotal, transportRuns reports the transport as not running.
bool countingIn(const Impl& impl) noexcept
{
    return impl.countInElapsed < impl.countInTotal;
}

bool transportRuns(const Impl& impl) noexcept
{
    return impl.transportRunning && !countingIn(impl);
}

// The transport still plays what the window was resolved against, from the same seek.
bool transportUnchanged(const Impl& impl, const CaptureWindow& window, std::uint64_t seekGeneration) noexcept
{
    // A different graph, schedule generation, applied seek generation or loop flag each count as a
    // change; loop points are compared only for a looping window.
    const auto* schedule = impl.scheduleInUse;
    if (schedule == nullptr || schedule->graphIdentity != window.graphIdentity ||
        schedule->generation != window.scheduleGeneration || impl.appliedSeekGeneration != seekGeneration ||
        impl.loopEnabled != window.bounds.loop)
        return false;
    return !window.bounds.loop ||
           (impl.loopStart == window.loopInSample && impl.loopEnd == window.loopOutSample);
}

// Channels must match in count, order and value; the relaxed inputsMatch flag is checked first.
bool inputsUnchanged(const Impl& impl, const CaptureData& capture) noexcept
{
    const auto& enabled = capture.request.enabledInputs;
    if (!impl.inputsMatch.load(std::memory_order_relaxed) || impl.openInputChannels.size() != enabled.size())
        return false;
    for (std::size_t index = 0; index < enabled.size(); ++index)
        if (impl.openInputChannels[index] != enabled[index])
            return false;
    return true;
}

// Empty slots (id 0) are skipped, and a single destination no longer held by the monitor
// invalidates the whole take.
bool destinationsValid(const Impl& impl) noexcept
{
    for (const std::uint64_t sessionId : impl.takes->destinations)
        if (sessionId != 0 && !impl.midiMonitor->sessions.holds(sessionId))
            return false;
    return true;
}

// framesRendered, not the transport position, is the clock CaptureWindowStep compares when
// deciding whether a pass may reopen.
std::uint64_t deviceClock(const Impl& impl) noexcept
{
    return impl.framesRendered.load(std::memory_order_relaxed);
}

double quartersAt(const Impl& impl, std::int64_t sample) noexcept
{
    return impl.scheduleInUse != nullptr ? impl.scheduleInUse->quarterAtSample(sample) : 0.0;
}

// Same scale as the message thread: tick 480 is quarter 0.5.
double quartersOfTick(std::int64_t tick) noexcept
{
    return static_cast<double>(tick) / 960.0;
}

// The device thread lets a capture go once it will append nothing more.
void letGoFinishedCapture(EngineTakeState& takes) noexcept
{
    // The release store lets the message thread, which acquires lastLetGoTakeId, treat this
    // capture as no longer used by the device thread.
    if (takes.deviceCapture == nullptr || !takes.deviceCapture->isFinished())
        return;
    takes.lastLetGoTakeId.store(takes.deviceCaptureTakeId, std::memory_order_release);
    takes.deviceCapture = nullptr;
    takes.deviceCaptureTakeId = 0;
}

// A start command that ends before its take was armed.
void endStart(Impl& impl, const MidiInputEntry& command, std::int32_t reason) noexcept
{
    // Any attached capture fails with the reason and is let go. The parked slot is cleared only
    // when it holds this id, and the MIDI state is marked failed only if the id is still current.
    EngineTakeState& takes = *impl.takes;
    if (auto* capture = static_cast<CaptureData*>(command.pendingAudioCapture))
    {
        capture->fail(reason);
        takes.lastLetGoTakeId.store(command.takeId, std::memory_order_release);
    }
    if (takes.parked && takes.parkedCommand.takeId == command.takeId)
        takes.parked = false;
    if (command.takeId == takes.currentTakeId.load(std::memory_order_acquire))
        impl.midiMonitor->takeState.add(failedEnd);
}

// Brings the player's clocks to the current sub-block edge before markers are written there.
void stampPlayer(Impl& impl) noexcept
{
    if (impl.midiMonitorPlayer != nullptr)
        impl.midiMonitorPlayer->setSubBlock(
            { deviceClock(impl), impl.clockCursor, impl.sampleRate, quartersAt(impl, impl.position) });
}

void publishCaptureTake(Impl& impl) noexcept
{
    const EngineTakeState& takes = *impl.takes;
    if (impl.midiMonitorPlayer == nullptr)
        return;
    MidiCaptureTake take;
    take.active = takes.activeTakeId != 0;
    take.passOpen = take.active && takes.passOpen;
    take.takeId = takes.activeTakeId;
    take.passIndex = takes.passIndex;
    if (take.active)
        take.destinations = takes.destinations;
    impl.midiMonitorPlayer->setCaptureTake(take);
}

bool midiTakeLive(const Impl& impl) noexcept
{
    return impl.midiMonitorPlayer != nullptr && impl.midiMonitorPlayer->captureTake().active;
}

// After a take ends, its capture may stay held until finished, but activeCapture returns null for
// it, so passes and stops no longer reach it.
CaptureData* activeCapture(const Impl& impl) noexcept
{
    const EngineTakeState& takes = *impl.takes;
    return takes.deviceCapture != nullptr && takes.deviceCaptureTakeId == takes.activeTakeId
               ? takes.deviceCapture
               : nullptr;
}

// Opens a pass of the active take; false when the take ended instead.
bool openPass(Impl& impl, bool first) noexcept
{
    EngineTakeState& takes = *impl.takes;
    const CaptureWindow& window = takes.activeWindow;
    // A fenced take whose destination history overflowed ends with reason 10 before any marker is
    // written.
    if (takes.fenced && impl.midiMonitorPlayer != nullptr &&
        impl.midiMonitorPlayer->destinationHistoryOverflowed())
    {
        impl.endTake(true, 10);
        return false;
    }
    // Only later passes advance passIndex and ask the audio capture to open a pass; a refusal ends
    // the take with reason 9.
    if (!first)
    {
        ++takes.passIndex;
        if (CaptureData* capture = activeCapture(impl))
            if (!capture->openPass(deviceClock(impl), impl.position, window.windowStartTick))
            {
                impl.endTake(true, 9);
                return false;
            }
    }
    takes.passOpen = true;
    publishCaptureTake(impl);
    if (impl.midiMonitorPlayer == nullptr)
        return true;
    // A fenced take stamps windowStartTick rather than the position's quarter, so every pass
    // starts on the same musical point; an unfenced take uses where the transport is.
    const double quarters =
        takes.fenced ? quartersOfTick(window.windowStartTick) : quartersAt(impl, impl.position);
    MidiMonitorPlayer& player = *impl.midiMonitorPlayer;
    // The pass chase is written only for fenced takes, and a failure of either write ends the take
    // with reason 0.
    const bool written =
        player.writeCaptureMarker(first ? MidiCaptureRecordKind::takeStart : MidiCaptureRecordKind::passStart,
                                  takes.passIndex, false, quarters) &&
        (!takes.fenced || player.writePassChase(quarters));
    if (!written)
    {
        impl.endTake(true, 0);
        return false;
    }
    return true;
}

// Closes the open pass of a windowed take; false when the take ended instead.
bool closePass(Impl& impl, bool complete) noexcept
{
    EngineTakeState& takes = *impl.takes;
    const CaptureWindow& window = takes.activeWindow;
    if (!takes.passOpen)
        return true;
    takes.passOpen = false;
    publishCaptureTake(impl);
    // A complete pass ends on windowEndTick exactly, and an interrupted one at the current tick.
    // For markers, an interruption right at windowStartSample uses windowStartTick.
    const std::int64_t endTick = complete ? window.windowEndTick : impl.tickAt(impl.position);
    if (CaptureData* capture = activeCapture(impl))
        capture->closePass(deviceClock(impl), endTick, complete);
    if (impl.midiMonitorPlayer == nullptr)
        return true;
    const double quarters = complete ? quartersOfTick(window.windowEndTick)
                            : impl.position == window.windowStartSample
                                ? quartersOfTick(window.windowStartTick)
                                : quartersAt(impl, impl.position);
    // passOpen is already false here, so when endTake runs for reason 4 it does not try to close
    // the pass again.
    if (!impl.midiMonitorPlayer->writeCaptureMarker(MidiCaptureRecordKind::passEnd, takes.passIndex, complete,
                                                    quarters))
    {
        impl.endTake(true, 4);
        return false;
    }
    return true;
}

// The window step of a fenced take: frames the sub-block may have (at most `asked`).
std::int64_t stepWindow(Impl& impl, std::int64_t asked) noexcept
{
    EngineTakeState& takes = *impl.takes;
    // A parked fenced start clips the sub-block to end at windowStartSample, so serviceParkedTake
    // sees the transport exactly there; e.g. position 1000, start 1100 and asked 512 give 100.
    if (takes.activeTakeId == 0)
    {
        // A windowed start waits for the window's first sample.
        if (takes.parked && isFenced(takes.window) && transportRuns(impl) &&
            impl.position < takes.window.windowStartSample)
            return std::min(asked, takes.window.windowStartSample - impl.position);
        return asked;
    }
    if (!takes.fenced)
        return asked;

    CaptureTransport transport;
    transport.position = impl.position;
    transport.deviceClock = deviceClock(impl);
    transport.running = transportRuns(impl);
    transport.unchanged = transportUnchanged(impl, takes.activeWindow, takes.notedSeekGeneration);
    const CaptureWindowStepResult result = takes.windowStep.step(transport, asked);
    // The closing pass is handled before the outcome, so a take ending at the window edge first
    // writes passEnd at windowEndTick. If closing ends the take itself, the remaining steps are
    // skipped.
    if (result.closedPass && !closePass(impl, result.closedComplete))
        return asked;
    if (result.outcome == CaptureWindowOutcome::endedNormally)
    {
        impl.endTake(false, 0);
        return asked;
    }
    if (result.outcome == CaptureWindowOutcome::failed)
    {
        impl.endTake(true, 8);
        return asked;
    }
    if (result.openedPass && !openPass(impl, false))
        return asked;
    return result.frames >= 1 ? std::min(asked, result.frames) : asked;
}

// The audio length limit: the frames left before `maximumFrames`; the take ends normally there.
std::int64_t limitAudio(Impl& impl, std::int64_t frames) noexcept
{
    // Only a started capture that is neither stopping nor finished limits the block. When
    // framesLeft reports 0, the take ends normally and the block keeps its full size.
    CaptureData* capture = activeCapture(impl);
    if (capture == nullptr || !capture->isStarted() || capture->isStopping() || capture->isFinished())
        return frames;
    const std::uint64_t left = capture->framesLeft(deviceClock(impl), static_cast<std::uint64_t>(frames));
    if (left == 0)
    {
        impl.endTake(false, 0);
        return frames;
    }
    return static_cast<std::int64_t>(left);
}

// The player ends a take by itself when its capture buffer overflows or a destination goes.
void followPlayer(Impl& impl, std::int32_t audioReason) noexcept
{
    // A take still set in activeTakeId but no longer live in the player has been ended by the
    // player. A vanished destination turns the reason into 6, and otherwise the caller's reason is
    // used.
    if (impl.takes->activeTakeId != 0 && impl.midiMonitorPlayer != nullptr && !midiTakeLive(impl))
        impl.endTake(true, destinationsValid(impl) ? audioReason : 6);
}

// Arms a start command whose take may begin at this sample.
void armTake(Impl& impl, const MidiInputEntry& command) noexcept
{
    EngineTakeState& takes = *impl.takes;
    const CaptureWindow& window = takes.window;
    // An audio take arms only if it passes these checks in order, and any refusal ends just the
    // start through endStart. Schedule, window start, running state and transport must match what
    // was prepared, or the reason is 8. Inputs must be unchanged, or 6. Render latency must equal
    // the prepared value, or 7. Finally the capture must accept arm, or 9.
    auto* capture = static_cast<CaptureData*>(command.pendingAudioCapture);
    const std::uint64_t clock = deviceClock(impl);
    if (capture != nullptr)
    {
        const auto* schedule = impl.scheduleInUse;
        std::int32_t reason = 0;
        if (schedule == nullptr || schedule->graphIdentity != capture->request.graphIdentity ||
            schedule->generation != capture->request.scheduleGeneration ||
            impl.position != window.windowStartSample || !transportRuns(impl) ||
            !transportUnchanged(impl, window, takes.notedSeekGeneration))
            reason = 8;
        else if (!inputsUnchanged(impl, *capture))
            reason = 6;
        else if (impl.routingLatency != capture->request.renderLatency)
            reason = 7;
        if (reason == 0 && !capture->arm(command.takeId, clock, impl.position, window.windowStartTick))
            reason = 9;
        if (reason != 0)
        {
            endStart(impl, command, reason);
            return;
        }
        takes.deviceCapture = capture;
        takes.deviceCaptureTakeId = command.takeId;
    }
    // The window is copied into activeWindow, so a later start rewriting takes.window does not
    // move the active take.
    takes.parked = false;
    takes.activeTakeId = command.takeId;
    takes.activeWindow = window;
    takes.fenced = isFenced(window);
    takes.passIndex = 0;
    takes.passOpen = false;
    if (takes.fenced)
        takes.windowStep.begin(window, clock);
    impl.midiMonitor->takeState.add(MidiTakeState::started);
    (void)openPass(impl, true);
}

bool takeCancelled(const EngineTakeState& takes, std::uint64_t takeId) noexcept
{
    return takes.cancelRequest.load(std::memory_order_acquire) == takeId;
}

} // namespace

// True while the MIDI take has an id without its finished bit, or while an installed capture with
// a take id has not been let go.
bool ArrangementEngine::Impl::captureInProgress() const noexcept
{
    const MidiTakeState take = midiMonitor->takeState.load();
    const bool takeOpen = take.takeId != 0 && (take.bits & MidiTakeState::finished) == 0;
    const bool captureHeld = !takes->installed.empty() && takes->installedTakeId != 0 &&
                             takes->lastLetGoTakeId.load(std::memory_order_acquire) != takes->installedTakeId;
    return takeOpen || captureHeld;
}

// Does nothing without an active take. Markers are written only while the player still has the
// take live; a windowed pass is first closed as incomplete, and takeEnd lands on windowEndTick
// when a fenced take stops at the window end. A non-zero reason is recorded on the capture before
// it stops. activeTakeId is cleared before publishing, and an already finished capture is let go
// at once.
void ArrangementEngine::Impl::endTake(bool failed, std::int32_t audioReason) noexcept
{
    EngineTakeState& take = *takes;
    if (take.activeTakeId == 0)
        return;
    if (midiTakeLive(*this))
    {
        if (take.passOpen && take.activeWindow.windowed)
            (void)closePass(*this, false);
        if (take.activeTakeId == 0)
            return; // closing the pass ended the take already
        const bool atEnd = take.fenced && position == take.activeWindow.windowEndSample;
        (void)midiMonitorPlayer->writeCaptureMarker(MidiCaptureRecordKind::takeEnd, take.passIndex, false,
                                                    atEnd ? quartersOfTick(take.activeWindow.windowEndTick)
                                                          : quartersAt(*this, position));
    }
    if (CaptureData* capture = activeCapture(*this))
    {
        if (audioReason != 0)
            capture->fail(audioReason);
        capture->stop(deviceClock(*this), tickAt(position), failed);
    }
    take.activeTakeId = 0;
    take.passOpen = false;
    publishCaptureTake(*this);
    midiMonitor->takeState.add(failed ? failedEnd : MidiTakeState::finished);
    letGoFinishedCapture(take);
}

// The first block after load only records the render latency. Any later change bumps
// latencyGeneration, which makes queued or parked starts end with reason 7, and ends an active
// take after posting its cancel request. The player, destinations and cancel request are then
// checked in turn, each only while a take is still active.
void ArrangementEngine::Impl::beginTakeBlock() noexcept
{
    EngineTakeState& take = *takes;
    if (midiMonitorPlayer != nullptr)
        midiMonitorPlayer->setTakeCommands(&takeCommands);
    if (!take.renderLatencySeen || routingLatency != take.seenRenderLatency)
    {
        if (take.renderLatencySeen)
        {
            take.latencyGeneration.fetch_add(1, std::memory_order_acq_rel);
            if (take.activeTakeId != 0)
            {
                take.cancelRequest.store(take.activeTakeId, std::memory_order_release);
                endTake(true, 7);
            }
        }
        take.renderLatencySeen = true;
        take.seenRenderLatency = routingLatency;
    }
    if (take.activeTakeId != 0)
    {
        followPlayer(*this, 6);
        if (take.activeTakeId != 0 && !destinationsValid(*this))
            endTake(true, 6);
        if (take.activeTakeId != 0 && takeCancelled(take, take.activeTakeId))
            endTake(true, 1);
    }
    letGoFinishedCapture(take);
}

// Called with 0 frames, so only boundary actions run at the current position: a pass closes or
// opens, or the take ends.
void ArrangementEngine::Impl::stepTakeWindow() noexcept
{
    if (takes->activeTakeId == 0)
        return;
    stampPlayer(*this);
    (void)stepWindow(*this, 0);
}

// The audio limit is applied before and after live MIDI servicing and the player check, and the
// window step comes last, so the returned count respects each of them.
std::int64_t ArrangementEngine::Impl::limitTakeSubBlock(std::int64_t frames, std::int32_t done) noexcept
{
    std::int64_t m = limitAudio(*this, frames);
    m = serviceLiveMidi(m, done);
    followPlayer(*this, 0);
    m = limitAudio(*this, m);
    return stepWindow(*this, m);
}

void ArrangementEngine::Impl::appendTakeInput(std::int32_t frames, std::int32_t offset) noexcept
{
    EngineTakeState& take = *takes;
    CaptureData* capture = take.deviceCapture;
    if (capture == nullptr)
        return;
    CaptureBlockContext context;
    context.deviceClock = deviceClock(*this);
    context.transportPosition = position;
    context.transportRunning = transportRuns(*this);
    // Once the capture is no longer the active take's, because it is finishing after its take
    // ended, the transport is not compared.
    context.transportUnchanged = take.deviceCaptureTakeId != take.activeTakeId ||
                                 transportUnchanged(*this, take.activeWindow, take.notedSeekGeneration);
    context.inputsUnchanged = inputsUnchanged(*this, *capture);
    context.renderLatency = routingLatency;
    context.cancelRequested = takeCancelled(take, take.deviceCaptureTakeId);
    capture->appendBlock(blockInputs, blockInputCount, offset, frames, context);
    // A failure found while appending ends the take with audio reason 0, so endTake does not call
    // fail on the capture again.
    if (capture->failureReason() != 0 && activeCapture(*this) == capture)
        endTake(true, 0);
    letGoFinishedCapture(take);
}

void ArrangementEngine::Impl::endTakeSubBlock(bool countInEnded) noexcept
{
    EngineTakeState& take = *takes;
    if (take.activeTakeId == 0 && !take.parked)
        return;
    stampPlayer(*this);
    if (countInEnded && midiMonitorPlayer != nullptr)
    {
        // A start parked for the count-in arms exactly where the count-in ends.
        (void)midiMonitorPlayer->serviceQueue(0);
        followPlayer(*this, 0);
        return;
    }
    (void)stepWindow(*this, 0);
}

// Runs each sub-block for a parked start. The first time the transport or count-in is seen
// running, the seek generation is noted, and a fenced start away from startSample counts as moved.
// For audio or fenced starts, a later stop or any transport change also counts as moved. A start
// that is stale, cancelled, stopped, missing a destination, hit by a latency change or moved ends
// with 7 first, then 8, else 1.
void ArrangementEngine::Impl::serviceParkedTake() noexcept
{
    EngineTakeState& take = *takes;
    if (!take.parked)
        return;
    const MidiInputEntry command = take.parkedCommand;
    const bool withAudio = command.pendingAudioCapture != nullptr;
    const bool fenced = isFenced(take.window);
    const bool running = transportRuns(*this);
    bool moved = false;
    if (transportRunning || countingIn(*this))
    {
        if (!take.sawTransportStart)
        {
            take.sawTransportStart = true;
            take.notedSeekGeneration = appliedSeekGeneration;
            moved = fenced && position != take.window.startSample;
        }
    }
    else if ((withAudio || fenced) && take.sawTransportStart)
    {
        moved = true;
    }
    if ((withAudio || fenced) && take.sawTransportStart &&
        !transportUnchanged(*this, take.window, take.notedSeekGeneration))
        moved = true;

    const bool latencyChanged =
        command.latencyGeneration != take.latencyGeneration.load(std::memory_order_acquire);
    if (command.takeId != take.currentTakeId.load(std::memory_order_acquire) ||
        takeCancelled(take, command.takeId) ||
        take.stopRequest.load(std::memory_order_acquire) == command.takeId || !destinationsValid(*this) ||
        latencyChanged || moved)
    {
        endStart(*this, command, latencyChanged ? 7 : moved ? 8 : 1);
        return;
    }
    // Nothing arms during the count-in. A fenced start arms only at windowStartSample exactly and
    // ends with 8 once past it. An unfenced start arms at once unless it carries audio and the
    // transport is stopped.
    if (countingIn(*this))
        return;
    if (!fenced)
    {
        if (!withAudio || running)
            armTake(*this, command);
        return;
    }
    if (!running)
        return;
    if (position == take.window.windowStartSample)
        armTake(*this, command);
    else if (position > take.window.windowStartSample)
        endStart(*this, command, 8);
}

void ArrangementEngine::Impl::checkTakeStopRequest() noexcept
{
    const EngineTakeState& take = *takes;
    // readIndex reaching the stored write index means every entry queued before the stop has been
    // read, and only then does the take end normally.
    if (take.activeTakeId != 0 && take.stopRequest.load(std::memory_order_acquire) == take.activeTakeId &&
        midiMonitor->queue.readIndex() >= take.stopWriteIndex.load(std::memory_order_acquire))
        endTake(false, 0);
}

// A command for an id that is no longer current fails its capture with reason 1 and is dropped. A
// current start replaces any parked one, which ends with reason 1.
void ArrangementEngine::Impl::takeStartCommand(const MidiInputEntry& command) noexcept
{
    EngineTakeState& take = *takes;
    auto* capture = static_cast<CaptureData*>(command.pendingAudioCapture);
    if (command.takeId != take.currentTakeId.load(std::memory_order_acquire))
    {
        if (capture != nullptr)
        {
            capture->fail(1);
            take.lastLetGoTakeId.store(command.takeId, std::memory_order_release);
        }
        return;
    }
    // From here on the take's window and destinations are the message thread's finished writes.
    if (take.parked)
        endStart(*this, take.parkedCommand, 1);
    const bool latencyChanged =
        command.latencyGeneration != take.latencyGeneration.load(std::memory_order_acquire);
    if (takeCancelled(take, command.takeId) || !destinationsValid(*this) || latencyChanged)
    {
        const bool interrupted = (midiMonitor->takeState.load().bits & MidiTakeState::clockInterrupted) != 0;
        endStart(*this, command, interrupted ? 11 : latencyChanged ? 7 : 1);
        return;
    }
    const CaptureWindow& window = take.window;
    const bool fenced = isFenced(window);
    // If the transport already runs or counts in, a fenced start must find it at startSample or it
    // ends with 8. A start parks during count-in, or while stopped if it has audio or a window, or
    // before a fenced window opens.
    take.sawTransportStart = transportRunning || countingIn(*this);
    if (take.sawTransportStart)
        take.notedSeekGeneration = appliedSeekGeneration;
    if (fenced && take.sawTransportStart && position != window.startSample)
    {
        endStart(*this, command, 8);
        return;
    }
    const bool park = countingIn(*this) || ((capture != nullptr || fenced) && !transportRuns(*this)) ||
                      (fenced && position < window.windowStartSample);
    if (park)
    {
        take.parked = true;
        take.parkedCommand = command;
        return;
    }
    if (fenced && position > window.windowStartSample)
    {
        endStart(*this, command, 8);
        return;
    }
    armTake(*this, command);
}

// Drains at most capacity entries and ends each startTake among them with the given reason. The
// parked start, the active take and any capture still held then fail with the same reason.
void ArrangementEngine::Impl::abandonCaptures(std::int32_t reason) noexcept
{
    EngineTakeState& take = *takes;
    // The queue is emptied: its events drop, and a start waiting in it ends with the others.
    MidiInputQueue& queue = midiMonitor->queue;
    for (std::size_t index = 0; index < MidiInputQueue::capacity; ++index)
    {
        const MidiInputEntry* next = queue.peek();
        if (next == nullptr)
            break;
        const MidiInputEntry entry = *next;
        queue.pop();
        if (entry.kind == MidiInputEntryKind::startTake)
            endStart(*this, entry, reason);
    }
    if (take.parked)
        endStart(*this, take.parkedCommand, reason);
    endTake(true, reason);
    if (take.deviceCapture != nullptr)
        take.deviceCapture->fail(reason);
    letGoFinishedCapture(take);
}

// Returns early when nothing is active, held, parked or pending. Otherwise the current id gets a
// cancel request and everything fails with 11. clockInterrupted is raised last, so a start still
// queued reports 11 in takeStartCommand.
void ArrangementEngine::Impl::interruptCaptures() noexcept
{
    EngineTakeState& take = *takes;
    const std::uint64_t current = take.currentTakeId.load(std::memory_order_acquire);
    const MidiTakeState state = midiMonitor->takeState.load();
    const bool startPending = current != 0 && (state.bits & MidiTakeState::finished) == 0;
    if (take.activeTakeId == 0 && take.deviceCapture == nullptr && !take.parked && !startPending)
        return;
    if (current != 0)
        take.cancelRequest.store(current, std::memory_order_release);
    if (take.parked)
        endStart(*this, take.parkedCommand, 11);
    endTake(true, 11);
    if (take.deviceCapture != nullptr)
        take.deviceCapture->fail(11);
    letGoFinishedCapture(take);
    if (startPending)
        midiMonitor->takeState.add(failedEnd);
    midiMonitor->takeState.add(MidiTakeState::clockInterrupted);
}

// The installed capture is also failed, cancelled and marked let go, so capturesLetGo holds for
// it. renderLatencySeen is cleared, so the next load's first block sets a new baseline without
// bumping latencyGeneration.
void ArrangementEngine::Impl::endTakesForUnload() noexcept
{
    EngineTakeState& take = *takes;
    if (CaptureData* installed = take.installed.data())
    {
        installed->fail(1);
        installed->cancel.store(true, std::memory_order_release);
        if (take.installedTakeId != 0)
            take.lastLetGoTakeId.store(take.installedTakeId, std::memory_order_release);
    }
    if (take.parked)
        endStart(*this, take.parkedCommand, 1);
    endTake(true, 1);
    if (take.deviceCapture != nullptr)
        take.deviceCapture->fail(1);
    letGoFinishedCapture(take);
    const MidiTakeState state = midiMonitor->takeState.load();
    if (take.currentTakeId.load() != 0 && (state.bits & MidiTakeState::finished) == 0)
        midiMonitor->takeState.add(failedEnd);
    // Nothing renders now: the queue is the message thread's to empty.
    MidiInputQueue& queue = midiMonitor->queue;
    while (queue.peek() != nullptr)
        queue.pop();
    take.renderLatencySeen = false;
}

void EngineTakeCommands::serviceParkedTake() noexcept
{
    impl.serviceParkedTake();
}

void EngineTakeCommands::checkTakeStopRequest() noexcept
{
    impl.checkTakeStopRequest();
}

// A stop entry ends the take only when it names the active take; other kinds are ignored.
void EngineTakeCommands::takeCommand(const MidiInputEntry& entry) noexcept
{
    if (entry.kind == MidiInputEntryKind::startTake)
        impl.takeStartCommand(entry);
    else if (entry.kind == MidiInputEntryKind::stopTake && entry.takeId == impl.takes->activeTakeId)
        impl.endTake(false, 0);
}

} // namespace quillvane
