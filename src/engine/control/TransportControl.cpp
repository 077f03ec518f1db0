/*
 * Handles the message-thread transport commands (play with optional count-in, stop, rewind, seek
 * and loop) and the lock-free queries for position, count-in, latency and peaks. Each command
 * validates its input first and may prefetch the current schedule from the new position. It then
 * edits a TransportState through editTransportState, fills node states with evaluateNodeStates and
 * posts it with postTransportState. Every position jump increments seekGeneration and every play
 * increments runGeneration. isPlaying treats a recorded engine failure as not playing.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/control/CountInClicks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

// The transport as the Workspace drives it. Every check comes before any change; the request is
// filled into the staging record, with the node states at the new position worked out here, and
// posted through the transport mailbox. The published position and the playing flag change at
// once, so the queries show the request before the audio thread has taken it.

namespace quillvane
{
namespace
{

// At 48,000 Hz this prefetches 96,000 samples ahead of the new position.
constexpr double prefetchSeconds = 2.0;

const char* const loopOutsideText = "The loop must lie inside the musical arrangement.";

} // namespace

// The shared pointer is copied under engineMutex, so the caller keeps the schedule alive after the
// lock is released.
std::shared_ptr<const ArrangementEngine::Impl::ScheduleData> ArrangementEngine::Impl::scheduleNow() const
{
    const std::lock_guard lock(engineMutex);
    return currentSchedule;
}

std::int64_t ArrangementEngine::Impl::playbackEndOf(const ScheduleData& schedule) const noexcept
{
    // The end is shifted by the change in routing latency since the schedule was built. An end of
    // 480,000 samples built at latency 256 gives 480,256 when the current latency is 512.
    return schedule.playbackEndSample + routingLatency - schedule.routingLatency;
}

void ArrangementEngine::Impl::prefetchFrom(const std::shared_ptr<const ScheduleData>& schedule,
                                           std::int64_t sample) const
{
    if (schedule == nullptr)
        return;
    const PreparedSchedule prepared { schedule };
    // A negative start is clamped to sample 0.
    prepared.prefetch(std::max<std::int64_t>(0, sample),
                      static_cast<std::int64_t>(prefetchSeconds * schedule->sampleRate));
}

void ArrangementEngine::play()
{
    playWithCountIn(0);
}

void ArrangementEngine::playWithCountIn(unsigned int bars)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    // Only 0, 1 or 2 bars are accepted.
    if (bars > 2)
        throw std::invalid_argument("Count-in must be Off, one bar or two bars.");
    if (!engine.loaded.load())
        throw std::runtime_error("Load a song before playback.");
    if (const std::string failure = engine.failureMessage(); !failure.empty())
        throw std::runtime_error(failure);
    // A second play while already running without failure changes nothing.
    if (engine.playing.load() && engine.failureCode.load() == noEngineFailure)
        return;

    const auto schedule = engine.scheduleNow();
    TransportState& staging = engine.stagingTransport;
    std::int64_t start = engine.publishedPosition.load();
    // An enabled loop pulls a position outside [loopStart, loopEnd) back to loopStart. Otherwise a
    // position at or past the playback end restarts from 0. With a loop of 96,000–192,000 samples,
    // a position of 200,000 starts at 96,000.
    if (staging.loopEnabled && (start < staging.loopStart || start >= staging.loopEnd))
        start = staging.loopStart;
    else if (schedule != nullptr && start >= engine.playbackEndOf(*schedule))
        start = 0;

    engine.prefetchFrom(schedule, start);

    TransportState& state = engine.editTransportState(TransportOperation::play);
    state.position = start;
    // Node states are worked out for the same sample that becomes the position, so the receiver
    // gets both together.
    engine.evaluateNodeStates(state.statesAtPosition, start);
    ++state.seekGeneration;
    state.running = true;
    ++state.runGeneration;
    // Count-in fields are zeroed first, so a play without count-in never keeps a previous
    // count-in.
    state.countInLength = 0;
    state.clickCount = 0;

    if (bars > 0 && schedule != nullptr)
    {
        const double quarters = schedule->quarterAtSample(start);
        // 960 ticks per quarter: quarter 4.5 gives tick 4,320, whose meter point and tempo set the
        // clicks.
        const auto tick = static_cast<std::int64_t>(quarters * 960.0);
        fillCountInClicks(state, schedule->meterMap.pointAt(tick),
                          schedule->tempoTimeline.bpmAtTick(quarters * 960.0), schedule->sampleRate, bars);
    }

    engine.playbackStartTime.exchange(0.0);
    // countInRemaining receives the length filled into the state, or 0 without a count-in.
    engine.countInRemaining.exchange(state.countInLength);
    engine.postTransportState();
    engine.publishedPosition.exchange(start);
    engine.playing.exchange(true);
}

void ArrangementEngine::stop()
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    // On an unloaded engine stop does nothing; when stopping, the position is left where it is.
    if (!engine.loaded.load())
        return;
    TransportState& state = engine.editTransportState(TransportOperation::stop);
    state.running = false;
    engine.postTransportState();
    engine.playing.exchange(false);
}

void ArrangementEngine::stopAndRewind()
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    // Note auditions are stopped even when no arrangement is loaded.
    stopAllNoteAuditions();
    if (!engine.loaded.load())
        return;
    TransportState& state = engine.editTransportState(TransportOperation::stopAndRewind);
    state.position = 0;
    engine.evaluateNodeStates(state.statesAtPosition, 0);
    ++state.seekGeneration;
    state.running = false;
    engine.postTransportState();
    engine.playing.exchange(false);
    engine.publishedPosition.exchange(0);
}

void ArrangementEngine::seek(double seconds)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    // The finiteness check comes before the load check, so a NaN throws even on an unloaded
    // engine.
    if (!std::isfinite(seconds))
        throw std::invalid_argument("Seek position must be finite.");
    if (!engine.loaded.load())
        return;

    const TransportState& staging = engine.stagingTransport;
    // The time is clamped to [0, length] and rounded to a sample: 1.5 s at 44,100 Hz gives 66,150.
    std::int64_t target = std::llround(std::clamp(seconds, 0.0, lengthSeconds()) * engine.sampleRate);
    if (staging.loopEnabled && (target < staging.loopStart || target >= staging.loopEnd))
        target = staging.loopStart;

    engine.prefetchFrom(engine.scheduleNow(), target);

    TransportState& state = engine.editTransportState(TransportOperation::seek);
    state.position = target;
    // A seek keeps the current running state and does not start or stop playback.
    state.running = engine.playing.load() && engine.failureCode.load() == noEngineFailure;
    engine.evaluateNodeStates(state.statesAtPosition, target);
    ++state.seekGeneration;
    engine.postTransportState();
    engine.publishedPosition.exchange(target);
}

void ArrangementEngine::setLoop(bool enabled, double startSeconds, double endSeconds)
{
    Impl& engine = *impl;
    engine.requireMessageThread();
    if (!engine.loaded.load())
        return;
    // A disabled loop accepts any finite bounds; an enabled one needs 0 ≤ start < end in seconds.
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds) ||
        (enabled && (startSeconds < 0.0 || startSeconds >= endSeconds)))
        throw std::invalid_argument(loopOutsideText);

    const auto schedule = engine.scheduleNow();
    const double length = lengthSeconds();
    const double rate = engine.sampleRate;
    const std::int64_t start = std::llround(std::clamp(startSeconds, 0.0, length) * rate);
    const std::int64_t end = std::llround(std::clamp(endSeconds, 0.0, length) * rate);
    if (enabled)
    {
        const std::int64_t musicalEnd = schedule != nullptr ? schedule->musicalEndSample : 0;
        // Without a schedule musicalEnd is 0, so an enabled loop whose end rounds above 0 is
        // rejected.
        if (end > musicalEnd)
            throw std::invalid_argument(loopOutsideText);
        // Bounds less than half a sample apart round to the same sample and are rejected here.
        if (start >= end)
            throw std::invalid_argument("The loop must contain at least one sample.");
    }

    const TransportState& staging = engine.stagingTransport;
    // Disabling an already disabled loop, or re-enabling identical bounds, posts nothing.
    // Disabling an enabled loop falls through without prefetching.
    if (enabled == staging.loopEnabled)
    {
        if (!enabled || (start == staging.loopStart && end == staging.loopEnd))
            return;
        engine.prefetchFrom(schedule, start);
    }
    else if (enabled)
    {
        engine.prefetchFrom(schedule, start);
    }

    TransportState& state = engine.editTransportState(TransportOperation::loop);
    state.loopEnabled = enabled;
    state.loopEnd = end;
    state.loopStart = start;
    state.running = engine.playing.load() && engine.failureCode.load() == noEngineFailure;
    // statesAtLoopStart is recomputed on every posted loop change, including a disable.
    engine.evaluateNodeStates(state.statesAtLoopStart, start);

    const std::int64_t published = engine.publishedPosition.load();
    // A position outside the new loop jumps to its start and reuses the loop-start states instead
    // of evaluating them again.
    if (enabled && (published < start || published >= end))
    {
        state.position = start;
        state.statesAtPosition = state.statesAtLoopStart;
        ++state.seekGeneration;
        engine.postTransportState();
        engine.publishedPosition.exchange(start);
        return;
    }
    // Otherwise the position is kept and only the loop fields change.
    engine.postTransportState();
}

double ArrangementEngine::positionSeconds() const
{
    // The published sample position divided by the rate: 96,000 samples at 48,000 Hz is 2.0 s.
    return static_cast<double>(impl->publishedPosition.load()) / impl->sampleRate;
}

bool ArrangementEngine::isPlaying() const
{
    return impl->playing.load() && impl->failureCode.load() == noEngineFailure;
}

bool ArrangementEngine::isCountingIn() const
{
    return impl->countInRemaining.load() > 0;
}

double ArrangementEngine::countInRemainingSeconds() const
{
    return static_cast<double>(impl->countInRemaining.load()) / impl->sampleRate;
}

double ArrangementEngine::playbackStartTime() const
{
    return impl->playbackStartTime.load();
}

double ArrangementEngine::outputLatencySeconds() const
{
    // Routing latency in samples converted to seconds, plus the device latency: 480 samples at
    // 48,000 Hz adds 0.01 s.
    return static_cast<double>(impl->routingLatency) / impl->sampleRate + impl->deviceLatencySeconds;
}

std::pair<float, float> ArrangementEngine::outputPeaks() const
{
    // Peaks are held as float bit patterns in integer atomics; bit_cast turns them back into
    // floats without conversion.
    return { std::bit_cast<float>(impl->outputPeakLeftBits.load()),
             std::bit_cast<float>(impl->outputPeakRightBits.load()) };
}

std::pair<float, float> ArrangementEngine::nodePeaks(std::size_t nodeIndex) const
{
    // An index past the node list reads as silence rather than throwing.
    if (nodeIndex >= impl->nodes.size())
        return { 0.0f, 0.0f };
    const auto& render = impl->nodes[nodeIndex]->render;
    return { std::bit_cast<float>(render.peakLeftBits.load()),
             std::bit_cast<float>(render.peakRightBits.load()) };
}

} // namespace quillvane
