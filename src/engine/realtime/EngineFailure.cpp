/*
 * Turns a failure code into the sentence shown to the user; code 0 gives empty text, and the
 * lost-output text also serves every code not listed.
 */
#include "engine/realtime/EngineFailure.h"

namespace quillvane
{

std::string_view engineFailureText(std::int32_t code) noexcept
{
    switch (code)
    {
        case noEngineFailure:
            // An empty view, so engineFailureMessage yields an empty string for code 0 without
            // looking at the node.
            return {};
        case pluginFailedDuringStreaming:
            return "A plug-in failed during streaming playback.";
        case invalidAudio:
            return "A plug-in produced invalid audio; playback stopped.";
        case invalidLatency:
            return "A plug-in reports invalid latency or a routing path exceeds 10 seconds. Lower its "
                   "latency "
                   "settings and reload playback.";
        case invalidTransportState:
            return "Invalid transport state; reload playback.";
        case sharedDrumPadsLost:
            return "The shared drum instrument no longer exposes its pad outputs. Restore Drum mode or undo "
                   "the "
                   "instrument change.";
        case latencyChangedDuringExport:
            return "A plug-in changed latency during export. Select its final quality or latency settings "
                   "before "
                   "exporting, then try again.";
        case delayCompensationTooLarge:
            return "Plug-in delay compensation exceeds the 32 MiB limit. Bypass high-latency inserts and "
                   "reload "
                   "playback.";
        // Codes with no case of their own, such as -1 or 9, fall through to this text together
        // with audioOutputChanged.
        case audioOutputChanged:
        default:
            return "The audio output changed or stopped; reload playback to reconnect.";
    }
}

} // namespace quillvane
