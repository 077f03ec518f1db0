#include "engine/ArrangementEngineImpl.h"

#include <cmath>

namespace quillvane
{

// What hosted plug-ins learn of the transport. They call it from inside the block, on the
// rendering thread, so the audio-thread fields are read as they are. No locks, no allocation.
juce::Optional<juce::AudioPlayHead::PositionInfo> ArrangementEngine::Impl::getPosition() const
{
    PositionInfo info;
    info.setTimeInSamples(position);
    info.setTimeInSeconds(sampleRate > 0.0 ? static_cast<double>(position) / sampleRate : 0.0);
    double quarters = 0.0;
    double bpm = 120.0;
    juce::AudioPlayHead::TimeSignature signature;
    std::int32_t bar = 0;
    double barStartQuarters = 0.0;
    if (scheduleInUse != nullptr)
    {
        quarters = scheduleInUse->quarterAtSample(position);
        bpm = scheduleInUse->tempoTimeline.bpmAtTick(quarters * 960.0);
        const auto tick = static_cast<std::int64_t>(std::floor(quarters * 960.0 + 1e-7));
        const MeterPoint& meter = scheduleInUse->meterMap.pointAt(tick);
        signature.numerator = meter.numerator;
        signature.denominator = meter.denominator;
        bar = scheduleInUse->meterMap.barAtTick(tick);
        barStartQuarters = static_cast<double>(scheduleInUse->meterMap.tickAtBar(bar)) / 960.0;
    }
    info.setPpqPosition(quarters);
    info.setBpm(bpm);
    info.setTimeSignature(signature);
    info.setBarCount(bar);
    info.setPpqPositionOfLastBarStart(barStartQuarters);
    const bool countInOver = countInElapsed >= countInTotal;
    info.setIsPlaying(transportRunning && countInOver && position < musicalEndSample);
    info.setIsRecording(takes->activeTakeId != 0);
    info.setIsLooping(loopEnabled);
    return info;
}

} // namespace quillvane
