#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

// Counters and figures of a running engine, each read once when asked. The load, device start,
// plug-in, render callback, overrun, delay plan and kept-device counts only grow for the
// engine's lifetime.
struct EngineDiagnostics
{
    std::uint64_t loadCount = 0;
    std::uint64_t deviceStartCount = 0;
    std::uint64_t pluginInstanceCount = 0;
    std::uint64_t preparedScheduleGeneration = 0;
    std::uint64_t publishedScheduleGeneration = 0;
    std::uint64_t activeScheduleGeneration = 0;
    std::uint64_t renderCallbacks = 0;
    std::uint64_t overruns = 0;
    double longestProcessingSeconds = 0.0;
    std::uint64_t residentAudioSources = 0;
    std::uint64_t residentAudioBytes = 0;
    std::uint64_t heldNotes = 0;
    std::uint64_t noteIdentitiesIssued = 0;
    std::uint64_t delayPlans = 0;
    std::uint64_t delayMemoryBytes = 0;
    std::uint64_t deviceKeptLoads = 0;
    // Moves whenever the graph's routing latency changes after it was first seen; a recording
    // that sees another value than at its start knows a plug-in changed latency meanwhile.
    std::uint64_t latencyIdentity = 0;
};

// One automatable parameter of a running plug-in, as its live editor lists it.
struct LivePluginParameter
{
    std::string parameterId;
    std::string name; // as the plug-in reported it at load, at most 128 characters
    float value = 0.0f;
};

// What a mixer strip shows: the values the audio thread rendered with when `rendered`, else the
// values set on the node.
struct TrackMixState
{
    float gain = 0.0f;
    float pan = 0.0f;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    bool present = false;
    bool rendered = false;
    bool gainAutomated = false;
    bool panAutomated = false;
    bool mute = false;
    bool solo = false;
    bool audible = false;
};

// What the mixer reads back of a send: the level the audio thread used when `rendered`, else
// the committed one. (The graph's own SendState is the word pair this is read from.)
struct SendControlState
{
    float gain = 0.0f;
    float baseline = 0.0f;
    bool present = false;
    bool rendered = false;
    bool read = false;
    bool preview = false;
    bool enabled = false;
};

// The six peak meters of a node (input, output and sidechain, left and right).
struct TrackMeter
{
    float inputLeft = 0.0f;
    float inputRight = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;
    float sidechainLeft = 0.0f;
    float sidechainRight = 0.0f;
    bool present = false;
};

} // namespace quillvane
