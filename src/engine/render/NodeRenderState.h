#pragma once

#include "engine/realtime/EngineCapacities.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace quillvane
{

using SubBlockBuffer = std::array<float, maxSubBlockFrames>;

// The fields of a graph node that only the block renderer works with: its sub-block buffers,
// its timeline, meters, peaks and tail. Sized when the node is built, so the audio thread only
// reads and writes them.
//
// Audio thread: no locks, no allocation, no I/O.
struct NodeRenderState
{
    // Channels of the working buffer: the node's signal (0, 1) and its sidechain input (2, 3).
    static constexpr int workingChannels = 4;

    SubBlockBuffer inputLeft {};
    SubBlockBuffer inputRight {};
    SubBlockBuffer sidechainLeft {};
    SubBlockBuffer sidechainRight {};
    // A plug-in's delayed copy of the sidechain pair.
    SubBlockBuffer sidechainScratchLeft {};
    SubBlockBuffer sidechainScratchRight {};
    SubBlockBuffer outputLeft {};
    SubBlockBuffer outputRight {};
    SubBlockBuffer preFaderLeft {};
    SubBlockBuffer preFaderRight {};
    std::array<SubBlockBuffer, workingChannels> working {};
    juce::MidiBuffer midi;
    std::array<std::int64_t, maxSubBlockFrames> ticks {};
    // How far the node's timeline runs behind the transport, samples.
    std::int64_t latencyOffset = 0;

    std::atomic<std::uint32_t> peakLeftBits { 0 };
    std::atomic<std::uint32_t> peakRightBits { 0 };
    // Input, output and sidechain meters, left and right; read by the mixer unsynchronised.
    std::array<float, 6> meters {};

    // Samples the node still processes after the transport stopped.
    std::int64_t tailCountdown = 0;
    bool liveInput = false;
    // Set while an outside instrument's live editor window is open on the node (message thread),
    // so the node keeps rendering while stopped; read by the audio thread.
    std::atomic<bool> liveEditorOpen { false };
    // Per send of the track: whether a lane drove it in the frame before.
    std::vector<std::uint8_t> sendAutomatedBefore;

    NodeRenderState() { midi.ensureSize(4096); }
};

} // namespace quillvane
