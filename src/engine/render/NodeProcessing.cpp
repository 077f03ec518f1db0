/*
 * Renders one graph node for one sub-block. processNode is the entry point. It clears the buffers
 * and copies input for buses and trackKind 1 nodes. It brackets playNodeSources with the live
 * instruments' MIDI calls; playNodeSources sends resets, chases and scheduled events and plays
 * audio regions or the node's own voices. It then applies plug-in automation, runs the chain with
 * the input delay in its place, and passes each sample through the fader into the output sums,
 * peaks and a published mix snapshot. A frozen node skips all of this and only publishes zero
 * peaks and silent pre-fader buffers.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/ChainChannels.h"
#include "engine/graph/PanLaw.h"
#include "engine/source/NodeAudioSource.h"
#include "engine/source/NodeMidiSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

// One node for one sub-block: its sources, its plug-in chain and its fader. Audio thread: no
// locks, no allocation, no I/O.

namespace quillvane
{
namespace
{

// The length of the gain and pan ramps is 5 ms of samples, never less than one. At 48000 Hz,
// floor(240.0) gives 240 steps; below 200 Hz the floor is 0 and the max lifts it to 1.
std::int32_t rampLength(double rate) noexcept
{
    return std::max(1, static_cast<std::int32_t>(std::floor(rate * 0.005)));
}

// A lane drives the fader only when its index lies within the track's lanes, its mode is read, and
// it has at least one point. A null track or index -1 (the callers' "no lane") yields false.
bool laneActive(const ScheduleTrack* track, std::int32_t lane) noexcept
{
    if (track == nullptr || lane < 0 || static_cast<std::size_t>(lane) >= track->lanes.size())
        return false;
    const AutomationLane& automation = track->lanes[static_cast<std::size_t>(lane)].lane;
    return automation.readMode == AutomationReadMode::read && !automation.points.empty();
}

// Moves current by an equal share of the remaining distance, so it lands exactly on target after
// `steps` calls. For example, 0 toward 1 with 4 steps goes 0.25, 0.5, 0.75, 1.0. At zero steps
// nothing moves.
void rampStep(float& current, float target, std::int32_t& steps) noexcept
{
    if (steps <= 0)
        return;
    current += (target - current) / static_cast<float>(steps);
    --steps;
}

// Peaks drop to zero and the pre-fader buffers go silent. The snapshot carries the stored gain and
// pan with zero channel gains, so channelGainNotZero is never set for a frozen node.
void frozenNode(GraphNode& node, std::size_t frames) noexcept
{
    NodeRenderState& render = node.render;
    render.peakLeftBits.exchange(0);
    render.peakRightBits.exchange(0);
    std::fill_n(render.preFaderLeft.begin(), frames, 0.0f);
    std::fill_n(render.preFaderRight.begin(), frames, 0.0f);
    std::uint32_t flags = MixSnapshot::writtenByAudio;
    if (node.mute.load(std::memory_order_relaxed))
        flags |= MixSnapshot::muted;
    if (node.solo.load(std::memory_order_relaxed))
        flags |= MixSnapshot::soloed;
    node.mixSnapshot.publish({ node.gain.load(std::memory_order_relaxed),
                               node.pan.load(std::memory_order_relaxed), 0.0f, 0.0f, flags });
}

} // namespace

// Sets plug-in parameters from their lanes once per sub-block. Any lane, slot or parameter index
// out of range, or an empty slot, skips that entry instead of failing.
void ArrangementEngine::Impl::automatePlugIns(GraphNode& node) noexcept
{
    const ScheduleTrack* track = node.scheduleTrack;
    if (track == nullptr)
        return;
    for (const std::int32_t laneIndex : track->activeParameterLanes)
    {
        if (laneIndex < 0 || static_cast<std::size_t>(laneIndex) >= track->lanes.size())
            continue;
        const ScheduleLane& bound = track->lanes[static_cast<std::size_t>(laneIndex)];
        if (bound.pluginIndex < 0 || static_cast<std::size_t>(bound.pluginIndex) >= node.chain.size())
            continue;
        auto* processor = node.chain[static_cast<std::size_t>(bound.pluginIndex)].processor.get();
        if (processor == nullptr)
            continue;
        const auto& parameters = processor->getParameters();
        if (bound.parameterIndex < 0 || bound.parameterIndex >= parameters.size())
            continue;
        // Each plug-in hears its parameters move only on the 32-sample grid of its own timeline.
        const std::int64_t p = wrapPosition(position - bound.latencyOffset);
        // Rounds p down to a multiple of 32, also for negative p, because the double modulo keeps
        // the remainder in 0..31. For example, p = 70 gives 64, and p = -5 gives remainder 27 and
        // grid -32.
        const std::int64_t grid = p - (((p % 32) + 32) % 32);
        const auto value = static_cast<float>(bound.lane.valueAt(tickAt(grid), bound.value));
        // setValue, not the notifying call: that one takes the host's listener lock.
        auto* parameter = parameters[bound.parameterIndex];
        // The parameter is only written when it moved by more than 1e-7, so a flat lane does not
        // call setValue every sub-block.
        if (std::abs(parameter->getValue() - value) > 1e-7f)
            parameter->setValue(value);
    }
}

// Fills render.midi and any sound the node makes itself. Reset, chase, the sustain resend and
// stopped-lane values go in first, then scheduled events. After that there are three paths:
// trackKind 1 nodes, instrument or bus-like nodes that only get MIDI, and nodes that voice the
// MIDI themselves.
void ArrangementEngine::Impl::playNodeSources(GraphNode& node, std::int32_t frames,
                                              std::int32_t nodeIndex) noexcept
{
    NodeRenderState& render = node.render;
    const ScheduleTrack* track = node.scheduleTrack;
    // With an instrument in the first slot the plug-in voices the MIDI, so voices stays empty.
    // Otherwise the node's sampler plays it if there is one, else its voice roles.
    const bool instrumentPlugIn = !node.chain.empty() && node.chain.front().instrument;
    NodeVoices voices;
    if (!instrumentPlugIn)
    {
        if (node.sampler != nullptr)
            voices.sampler = node.sampler.get();
        else
            voices.roles = &node.voices;
    }
    // Notes a player holds live or auditions are neither cut nor doubled by the song.
    LiveNoteProtection live;
    if (midiMonitorPlayer != nullptr)
    {
        live.auditioned = midiMonitor->auditionMixer.noteCounts(nodeIndex);
        live.monitored = midiMonitorPlayer->liveNoteCounts(nodeIndex);
        live.samplerLike = node.sampler != nullptr;
    }
    NodeMidiBlock block { render.midi,      node.currentState,      voices, live, node.midiChannel,
                          transportRunning, node.monitorSessionOpen };
    // Captured before the flags are cleared below, so deliverAuditions still learns that this
    // sub-block relocated.
    const bool relocated = node.resetPending || node.chasePending;
    const auto deliverAuditions = [&]
    {
        if (liveInstruments != nullptr)
            midiMonitor->auditionMixer.deliver(nodeIndex, relocated, *liveInstruments);
    };

    // Relocations, loop wraps and stops become MIDI exactly once.
    if (node.resetPending)
    {
        node.resetPending = false;
        // When both are pending, the reset goes out before the chase, and both take
        // node.pendingChase.
        sendMidiReset(block, node.pendingChase);
    }
    if (node.chasePending)
    {
        node.chasePending = false;
        sendMidiChase(block, node.pendingChase);
    }
    // Live input let go of the sustain pedal the song holds down: the instrument hears it again.
    if (liveInstruments != nullptr && liveInstruments->takeSustainResend(nodeIndex))
        resendSustain(block, node.currentState, node.currentState);
    // While stopped, no scheduled events are sent; the lanes' values at the sub-block's first tick
    // are sent instead.
    if (track != nullptr && !transportRunning)
        sendStoppedLanes(block, *track, render.ticks[0]);

    float* left = render.working[0].data();
    float* right = render.working[1].data();
    // trackKind 1 nodes already hold their input in working, copied there by processNode. Here,
    // only while the transport runs, they send their events and, unless bus-like, request upcoming
    // audio and mix their regions on top. They get no auditions and no voices.
    if (node.track.trackKind == 1)
    {
        if (track != nullptr && transportRunning)
        {
            // sendScheduledEvents returns the next event index, and storing it lets the following
            // sub-block continue where this one stopped.
            node.eventIndex = sendScheduledEvents(block, *track, node.eventIndex, position, frames);
            if (!node.busLike)
            {
                requestUpcomingAudio(*track, position, { sampleRate, loopEnabled, loopStart, loopEnd });
                playAudioRegions(*track, position, frames, sampleRate, left, right);
            }
        }
        return;
    }
    if (instrumentPlugIn || node.busLike)
    {
        if (track != nullptr && transportRunning)
            node.eventIndex = sendScheduledEvents(block, *track, node.eventIndex, position, frames);
        if (!node.busLike)
            deliverAuditions();
        return;
    }

    // The node's own voices, also while stopped: they ring out and play auditions and live input.
    const MidiChaseState startState = node.currentState;
    // startState and firstEvent mark where this sub-block began, so playNodeVoices gets the exact
    // event range that sendScheduledEvents just sent.
    const std::uint64_t firstEvent = node.eventIndex;
    if (track != nullptr && transportRunning)
        node.eventIndex = sendScheduledEvents(block, *track, node.eventIndex, position, frames);
    deliverAuditions();
    std::array<SamplerDestination, SamplerEngine::maxDestinations> destinations {};
    int destinationCount = 0;
    for (auto& aux : node.auxOutputs)
    {
        // At most maxDestinations aux outputs reach the voices; any further ones get nothing.
        if (destinationCount == SamplerEngine::maxDestinations)
            break;
        destinations[static_cast<std::size_t>(destinationCount++)] = { aux.auxIndex, aux.left.data(),
                                                                       aux.right.data() };
    }
    playNodeVoices(block, track, firstEvent, node.eventIndex, startState, position, frames, left, right,
                   destinations.data(), destinationCount);
}

void ArrangementEngine::Impl::processNode(GraphNode& node, std::int32_t frames, bool audible,
                                          std::int32_t nodeIndex)
{
    const auto count = static_cast<std::size_t>(frames);
    NodeRenderState& render = node.render;
    // A frozen node leaves its output sums untouched.
    if (node.frozen)
    {
        frozenNode(node, count);
        return;
    }

    // Sources: what reaches a bus or an audio track's input, the sidechain input beside it, and
    // the node's MIDI.
    for (auto& channel : render.working)
        std::fill_n(channel.begin(), count, 0.0f);
    // Buses and trackKind 1 nodes start from their input in channels 0 and 1. All other nodes
    // start from silence. Channels 2 and 3 are zeroed here in every case.
    if (node.busLike || node.track.trackKind == 1)
    {
        std::copy_n(render.inputLeft.begin(), count, render.working[0].begin());
        std::copy_n(render.inputRight.begin(), count, render.working[1].begin());
    }
    for (auto& aux : node.auxOutputs)
    {
        // Aux buffers are cleared before playNodeSources passes them to the voices as
        // destinations.
        std::fill_n(aux.left.begin(), count, 0.0f);
        std::fill_n(aux.right.begin(), count, 0.0f);
    }
    render.midi.clear();
    // beginNodeMidi and endNodeMidi bracket playNodeSources with the same render.midi.
    if (liveInstruments != nullptr)
        liveInstruments->beginNodeMidi(nodeIndex, render.midi);
    playNodeSources(node, frames, nodeIndex);
    if (liveInstruments != nullptr)
    {
        liveInstruments->endNodeMidi();
        // Live notes and auditions keep a stopped node sounding, and ring out after them.
        render.tailCountdown = std::max(render.tailCountdown, liveInstruments->takeTail(nodeIndex));
        const bool liveSounding = (midiMonitorPlayer != nullptr && midiMonitorPlayer->monitored(nodeIndex)) ||
                                  midiMonitor->auditionMixer.sounds(nodeIndex);
        if (liveSounding)
            render.tailCountdown =
                std::max(render.tailCountdown, static_cast<std::int64_t>(std::floor(10.0 * sampleRate)));
    }
    if (render.liveEditorOpen.load(std::memory_order_relaxed))
        render.tailCountdown = static_cast<std::int64_t>(std::floor(10.0 * sampleRate));

    // The chain: every processor on the four-channel working buffer with the node's MIDI, its
    // mono buses and sidechain fitted around it. A track's own sound waits for its input delay
    // before the first effect, or after its instrument.
    std::array<float*, NodeRenderState::workingChannels> channels {};
    for (std::size_t channel = 0; channel < channels.size(); ++channel)
        channels[channel] = render.working[channel].data();
    float* pool = delayPool.empty() ? nullptr : delayPool.data();
    const auto delayInput = [&]
    {
        for (std::size_t i = 0; i < count; ++i)
            pushDelay(node.inputDelay, pool, render.working[0][i], render.working[1][i]);
    };
    const bool instrumentPlugIn = !node.chain.empty() && node.chain.front().instrument;
    // Automation runs before the chain, so every processor sees this sub-block's parameter values.
    automatePlugIns(node);
    // With no instrument, the input delay runs before the first effect. With an instrument, it
    // runs right after that slot. Bus-like nodes get no input delay.
    if (!node.busLike && !instrumentPlugIn)
        delayInput();
    for (auto& slot : node.chain)
    {
        if (slot.processor == nullptr)
            continue;
        juce::AudioPluginInstance& processor = *slot.processor;
        foldMonoInput(processor, channels.data(), frames);
        if (slot.sidechainActive)
        {
            // The plug-in's own copy of the sidechain, aligned to where it sits in the chain.
            SubBlockBuffer& delayedLeft = render.sidechainScratchLeft;
            SubBlockBuffer& delayedRight = render.sidechainScratchRight;
            for (std::size_t i = 0; i < count; ++i)
            {
                // The sidechain is copied into scratch and delayed there.
                // render.sidechainLeft/Right thus stay undelayed for the next slot, which applies
                // its own delay.
                delayedLeft[i] = render.sidechainLeft[i];
                delayedRight[i] = render.sidechainRight[i];
                pushDelay(slot.sidechainDelay, pool, delayedLeft[i], delayedRight[i]);
            }
            fillSidechainBus(processor, channels.data(), NodeRenderState::workingChannels, delayedLeft.data(),
                             delayedRight.data(), frames);
        }
        // The buffer only refers to the channel pointers, so processBlock writes straight into
        // render.working.
        juce::AudioBuffer<float> buffer(channels.data(), NodeRenderState::workingChannels, frames);
        processor.processBlock(buffer, render.midi);
        spreadMonoOutput(processor, channels.data(), frames);
        if (slot.instrument)
        {
            // On failure the node ends here with sharedDrumPadsLost set. Nothing reaches the
            // output, peaks or snapshot this sub-block.
            if (!takePadOutputs(processor, node.auxOutputs, channels[0], channels[1], frames))
            {
                setFailure(sharedDrumPadsLost, nodeIndex);
                return;
            }
            delayInput();
        }
    }

    // Fader.
    const float gain = node.gain.load(std::memory_order_relaxed);
    const float pan = node.pan.load(std::memory_order_relaxed);
    // Audibility only zeroes the panned targets. The smoothed gain still follows the stored gain
    // and is what the snapshot reports.
    const float audibleGain = audible ? gain : 0.0f;
    const ScheduleTrack* track = node.scheduleTrack;
    const bool volumeActive = laneActive(track, track != nullptr ? track->gainLane : -1);
    const bool panActive = laneActive(track, track != nullptr ? track->panLane : -1);
    // "Ended" means a lane drove the value last sub-block but not this one.
    const bool volumeEnded = node.volumeAutomatedBefore && !volumeActive;
    const bool panEnded = node.panAutomatedBefore && !panActive;
    // When automation ends, the smoothed values restart from the last published snapshot, which
    // held the automated values. The ramp then starts there instead of at a stale value.
    if (volumeEnded || panEnded)
    {
        MixSnapshot::Values last;
        if (node.mixSnapshot.tryRead(last))
        {
            if (volumeEnded)
                node.smoothedGain = last.gain;
            if (panEnded)
                node.smoothedPan = last.pan;
        }
    }
    const std::int32_t ramp = rampLength(sampleRate);
    // A changed target, or automation that just ended, restarts the ramp at its full length.
    if (node.smoothedGainTarget != gain || volumeEnded)
    {
        node.smoothedGainTarget = gain;
        node.smoothedGainSteps = ramp;
    }
    if (node.smoothedPanTarget != pan || panEnded)
    {
        node.smoothedPanTarget = pan;
        node.smoothedPanSteps = ramp;
    }
    // Constant-power panning applies to every node that is not bus-like. A bus-like node uses it
    // only when constantPowerPan is set.
    const bool constantPower = !node.busLike || node.constantPowerPan;
    const StereoGains targets = panGains(audibleGain, pan, constantPower);
    if (targets.left != node.targetLeftGain || targets.right != node.targetRightGain || volumeEnded ||
        panEnded)
    {
        node.targetLeftGain = targets.left;
        node.targetRightGain = targets.right;
        node.gainRampSteps = ramp;
    }

    const bool automated = volumeActive || panActive;
    // These index reads are in range because laneActive checked the same indices.
    const AutomationLane* volumeLane =
        volumeActive ? &track->lanes[static_cast<std::size_t>(track->gainLane)].lane : nullptr;
    const AutomationLane* panLane =
        panActive ? &track->lanes[static_cast<std::size_t>(track->panLane)].lane : nullptr;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    float usedGain = gain;
    float usedPan = pan;
    StereoGains used { 0.0f, 0.0f };
    // The pan law's sine and cosine, kept while the pan stands still.
    float unitPan = std::numeric_limits<float>::quiet_NaN();
    StereoGains unitGains;
    for (std::int32_t i = 0; i < frames; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        const float a = render.working[0][at];
        const float b = render.working[1][at];
        // A non-finite sample fails the node at once. Samples before it have already been added to
        // the output; no peaks, tail update or snapshot follow.
        if (!std::isfinite(a) || !std::isfinite(b))
        {
            setFailure(invalidAudio, nodeIndex);
            return;
        }
        // The channel gains ramp inline the same way rampStep does.
        if (node.gainRampSteps > 0)
        {
            const auto steps = static_cast<float>(node.gainRampSteps);
            node.currentLeftGain += (node.targetLeftGain - node.currentLeftGain) / steps;
            node.currentRightGain += (node.targetRightGain - node.currentRightGain) / steps;
            --node.gainRampSteps;
        }
        // While stopped, only the first tailCountdown samples sound. With a countdown of 100 in a
        // 256-frame sub-block, samples 100 onward are silent.
        const bool sounding = transportRunning || i < render.tailCountdown;
        render.preFaderLeft[at] = sounding && audible ? a : 0.0f;
        render.preFaderRight[at] = sounding && audible ? b : 0.0f;
        rampStep(node.smoothedGain, node.smoothedGainTarget, node.smoothedGainSteps);
        rampStep(node.smoothedPan, node.smoothedPanTarget, node.smoothedPanSteps);
        // Without automation, the ramped channel gains apply; they already include audibility
        // through audibleGain. The smoothed gain and pan are only reported.
        if (!automated)
        {
            used = sounding ? StereoGains { node.currentLeftGain, node.currentRightGain }
                            : StereoGains { 0.0f, 0.0f };
            usedGain = node.smoothedGain;
            usedPan = node.smoothedPan;
        }
        else
        {
            // With automation, the lane values are read per sample at the timeline tick and bypass
            // the channel-gain ramp. A side with no lane uses its smoothed value.
            const std::int64_t tick = render.ticks[at];
            usedGain = volumeActive ? static_cast<float>(volumeLane->valueAt(tick, gain)) : node.smoothedGain;
            usedPan = panActive ? static_cast<float>(panLane->valueAt(tick, pan)) : node.smoothedPan;
            if (usedPan != unitPan)
            {
                unitPan = usedPan;
                unitGains = panGains(1.0f, usedPan, constantPower);
            }
            used = sounding && audible ? StereoGains { unitGains.left * usedGain, unitGains.right * usedGain }
                                       : StereoGains { 0.0f, 0.0f };
        }
        const float left = a * used.left;
        const float right = b * used.right;
        render.outputLeft[at] += left;
        render.outputRight[at] += right;
        peakLeft = std::max(peakLeft, std::abs(left));
        peakRight = std::max(peakRight, std::abs(right));
    }

    // Tail: live sound renews it, otherwise it runs down.
    if (render.liveInput)
        render.tailCountdown = static_cast<std::int64_t>(std::floor(10.0 * sampleRate));
    else
        render.tailCountdown = std::max<std::int64_t>(0, render.tailCountdown - frames);

    // The peaks are published as their float bit patterns.
    render.peakLeftBits.exchange(std::bit_cast<std::uint32_t>(peakLeft));
    render.peakRightBits.exchange(std::bit_cast<std::uint32_t>(peakRight));
    node.volumeAutomatedBefore = volumeActive;
    node.panAutomatedBefore = panActive;
    if (automated)
    {
        // The channel gains keep the last automated values, so the ramp that follows the end of
        // automation starts from them.
        node.currentLeftGain = used.left;
        node.currentRightGain = used.right;
    }

    std::uint32_t flags = MixSnapshot::writtenByAudio;
    if (volumeActive)
        flags |= MixSnapshot::volumeAutomated;
    if (panActive)
        flags |= MixSnapshot::panAutomated;
    if (node.mute.load(std::memory_order_relaxed))
        flags |= MixSnapshot::muted;
    if (node.solo.load(std::memory_order_relaxed))
        flags |= MixSnapshot::soloed;
    const float snapshotLeft = automated ? used.left : node.currentLeftGain;
    const float snapshotRight = automated ? used.right : node.currentRightGain;
    // channelGainNotZero is set when either published channel gain is nonzero.
    if (snapshotLeft != 0.0f || snapshotRight != 0.0f)
        flags |= MixSnapshot::channelGainNotZero;
    node.mixSnapshot.publish({ usedGain, usedPan, snapshotLeft, snapshotRight, flags });
}

} // namespace quillvane
