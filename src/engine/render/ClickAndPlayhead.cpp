/*
 * Mixes a short fading sine click into both output channels for the count-in and the metronome,
 * and publishes a playhead snapshot for other threads. mixClicks keeps its click state in Impl
 * members between calls: phase, frames left, frequency, last clicked beat and next count-in click.
 * A click started near the end of a block therefore carries on into the next one. publishPlayhead
 * reads the schedule in use and the position, and hands a flagged snapshot to the publisher.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The metronome and count-in click mixed into the output, and the play position published for
// other threads. Audio thread: no locks, no allocation, no I/O.

namespace quillvane
{
namespace
{

constexpr double clickSeconds = 0.022;
constexpr double clickLevel = 0.12;
constexpr double accentHz = 1760.0;
constexpr double beatHz = 1174.0;

} // namespace

void ArrangementEngine::Impl::mixClicks(float* left, float* right, std::int32_t frames, bool countIn) noexcept
{
    // At 48000 Hz a click lasts 48000 × 0.022 = 1056 frames; startClick truncates this and forces
    // at least 1 frame.
    const double fullLength = sampleRate * clickSeconds;
    const auto startClick = [&](bool accent)
    {
        clickPhase = 0.0;
        clickFramesRemaining = std::max<std::int64_t>(1, static_cast<std::int64_t>(fullLength));
        clickFrequency = accent ? accentHz : beatHz;
    };
    const auto runClick = [&](std::int32_t i)
    {
        if (clickFramesRemaining <= 0)
            return;
        // The fade runs linearly from about 1 down to 1/fullLength. The min caps it when
        // fullLength is under one frame and the click was forced to a single frame.
        const double envelope = std::min(1.0, static_cast<double>(clickFramesRemaining) / fullLength);
        const auto v = static_cast<float>(std::sin(clickPhase) * clickLevel * envelope);
        --clickFramesRemaining;
        clickPhase += 2.0 * std::numbers::pi * clickFrequency / sampleRate;
        left[i] += v;
        right[i] += v;
    };

    if (countIn)
    {
        // The count-in clicks whatever the metronome switch says.
        for (std::int32_t i = 0; i < frames; ++i)
        {
            // A frame starts at most one count-in click, when the elapsed count-in reaches that
            // click's offset; a downbeat flag selects the accent pitch.
            if (nextClick < clickCount &&
                countInElapsed + i >= clickOffsets[static_cast<std::size_t>(nextClick)])
            {
                startClick(downbeats[static_cast<std::size_t>(nextClick)] != 0);
                ++nextClick;
            }
            runClick(i);
        }
        return;
    }

    if (!metronomeEnabled.load(std::memory_order_relaxed) || !transportRunning || scheduleInUse == nullptr)
    {
        // Forgetting the last beat makes the first beat after a restart click again, and clearing
        // the frames left cuts off a sounding click.
        lastClickedBeat = -1;
        clickFramesRemaining = 0;
        return;
    }
    const MeterMap& meters = scheduleInUse->meterMap;
    const bool muted = !monitoredNoteSounding && !inputMonitoringAudible;
    const std::int64_t lastSample = std::max<std::int64_t>(0, playbackEndSample - 1);
    for (std::int32_t i = 0; i < frames; ++i)
    {
        // Frames inside the pre-roll mute are skipped only when nothing is monitored; on those
        // frames a click neither starts nor advances.
        if (muted && i < preRollMuteRemaining)
            continue;
        // The click sounds where the beat reaches the output, so the render latency is taken back.
        std::int64_t p = position + i - routingLatency;
        if (p >= 0 || loopEnabled)
        {
            if (loopEnabled && loopStart < loopEnd && p < loopStart)
            {
                const std::int64_t length = loopEnd - loopStart;
                // A position before the loop start moves forward by whole loop lengths to the
                // first value at or after loopStart. For a loop from 1000 to 3000 and p = -500,
                // the length is 2000, the step count is 3499 / 2000 = 1, and p becomes 1500.
                p += ((loopStart - p + length - 1) / length) * length;
            }
            p = std::clamp(p, std::int64_t { 0 }, lastSample);
            const auto tick =
                static_cast<std::int64_t>(std::floor(scheduleInUse->quarterAtSample(p) * 960.0 + 0.0000001));
            const std::int64_t beat = meters.beatStartAtOrBefore(tick);
            if (beat != lastClickedBeat)
            {
                // A beat gets the accent frequency when it is the first tick of its bar.
                startClick(meters.tickAtBar(meters.barAtTick(beat)) == beat);
                lastClickedBeat = beat;
            }
        }
        // runClick runs on every frame, including negative positions without a loop, so a click
        // that has already started keeps sounding.
        runClick(i);
    }
}

void ArrangementEngine::Impl::publishPlayhead() noexcept
{
    // Nothing is published without a schedule in use or without nodes.
    if (scheduleInUse == nullptr || nodes.empty())
        return;
    PlayheadSnapshot values;
    values.graphIdentity = scheduleInUse->graphIdentity;
    values.scheduleGeneration = scheduleInUse->generation;
    values.transportSequence = appliedTransportSequence;
    values.deviceSampleClock = framesRendered.load(std::memory_order_relaxed);
    values.deviceTime = clockCursor;
    values.sampleRate = sampleRate;
    values.positionSeconds = static_cast<double>(position) / sampleRate;
    values.positionQuarters = scheduleInUse->quarterAtSample(position);
    values.tempo = scheduleInUse->tempoTimeline.bpmAtTick(values.positionQuarters * 960.0);
    values.outputLatencySeconds = static_cast<double>(routingLatency) / sampleRate + deviceLatencySeconds;
    values.lastBlockSeconds = lastBlockDuration;
    std::uint32_t flags = PlayheadPublisher::streamingBit;
    // The playing bit is set only once the count-in has fully elapsed, so during a count-in the
    // transport reads as not playing.
    if (transportRunning && countInElapsed >= countInTotal)
        flags |= PlayheadPublisher::playingBit;
    if (loopEnabled)
        flags |= PlayheadPublisher::loopingBit;
    if (clockSource == ClockSource::counter)
        flags |= PlayheadPublisher::counterClockBit;
    playhead.publish(values, flags);
}

} // namespace quillvane
