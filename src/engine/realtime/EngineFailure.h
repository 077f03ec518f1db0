#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{

// The faults an engine's audio thread can raise. A device thread never throws: it stores one of
// these codes (with the failing node, if any), renders silence, and the message thread turns the
// code into its text when it polls.
enum EngineFailureCode : std::int32_t
{
    noEngineFailure = 0,
    pluginFailedDuringStreaming = 1,
    invalidAudio = 2,
    invalidLatency = 3,
    audioOutputChanged = 4,
    invalidTransportState = 5,
    sharedDrumPadsLost = 6,
    latencyChangedDuringExport = 7,
    delayCompensationTooLarge = 8,
};

// The text of a failure code; codes outside 0-8 read as a lost output.
[[nodiscard]] std::string_view engineFailureText(std::int32_t code) noexcept;

// The text with "<track name>: " in front when the node index names one of nodeCount nodes
// (trackNameOf(index) gives its track name); an index outside the graph gives the text alone.
template <typename NameOf>
[[nodiscard]] std::string engineFailureMessage(std::int32_t code, std::int32_t node, std::size_t nodeCount,
                                               NameOf&& trackNameOf)
{
    std::string text(engineFailureText(code));
    if (code == noEngineFailure || node < 0 || static_cast<std::size_t>(node) >= nodeCount)
        return text;
    return std::string(trackNameOf(static_cast<std::size_t>(node))) + ": " + text;
}

} // namespace quillvane
