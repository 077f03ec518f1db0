#include "engine/ArrangementEngineImpl.h"

#include <algorithm>

// Live MIDI and note auditions in the render core: the monitor sessions are brought up to date
// once per block, due live events are played before each sub-block (which ends where the next
// one is due), and each instrument node's MIDI stage takes what live input and auditions left it.

namespace quillvane
{

void ArrangementEngine::Impl::prepareLiveMidi()
{
    midiMonitorPlayer.reset();
    liveInstruments = std::make_unique<GraphLiveInstruments>(nodes);
    midiMonitorPlayer =
        std::make_unique<MidiMonitorPlayer>(midiMonitor->sessions, midiMonitor->queue, *liveInstruments,
                                            midiMonitor->capture, midiMonitor->takeState, midiHistory.get());
    liveInstruments->attach(midiMonitorPlayer.get(), &midiMonitor->auditionMixer);
}

void ArrangementEngine::Impl::beginLiveMidiBlock() noexcept
{
    if (midiMonitorPlayer == nullptr)
        return;
    MidiMonitorPlayer& player = *midiMonitorPlayer;
    player.setEngineUsable(true);
    // A seek applied at this block's start moved the transport: live input is stamped where the
    // transport is now, not where the last block left it.
    storedQuarterPosition = scheduleInUse != nullptr ? scheduleInUse->quarterAtSample(position) : 0.0;
    player.setSubBlock({ framesRendered.load(std::memory_order_relaxed), blockStartTime, sampleRate,
                         storedQuarterPosition });
    player.updateSessions();
    midiMonitor->auditionMixer.beginCallback(midiMonitor->auditions, *liveInstruments, sampleRate);
    for (std::size_t index = 0; index < nodes.size(); ++index)
        nodes[index]->monitorSessionOpen = player.monitored(static_cast<std::int32_t>(index));
}

std::int64_t ArrangementEngine::Impl::serviceLiveMidi(std::int64_t frames, std::int32_t done) noexcept
{
    if (midiMonitorPlayer == nullptr || frames < 1)
        return frames;
    MidiMonitorPlayer& player = *midiMonitorPlayer;
    player.setSubBlock({ framesRendered.load(std::memory_order_relaxed),
                         blockStartTime + static_cast<double>(done) / sampleRate, sampleRate,
                         storedQuarterPosition });
    const int allowed =
        player.serviceQueue(static_cast<int>(std::min<std::int64_t>(frames, maxSubBlockFrames)));
    monitoredNoteSounding = player.anyLiveNote();
    return std::clamp<std::int64_t>(allowed, 1, frames);
}

} // namespace quillvane
