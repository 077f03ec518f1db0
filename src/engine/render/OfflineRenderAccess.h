#pragma once

#include "engine/ArrangementEngine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// What an offline render needs of its private, render-only engine beyond the public controls.
// Engine-internal: only the audio delivery code includes it. Everything here runs on the
// render's own thread, which stands in for the engine's message and audio threads alike.
struct OfflineRenderAccess
{
    // Before the load: the engine renders an export (a latency change mid-render then fails).
    static void setExportRender(ArrangementEngine& engine, bool exportRender);
    // After the load: marks the nodes of these track or routing node ids as offline routing
    // targets, and lets the output hear only the nodes of `captureIds`, each delayed to the
    // latest of them. Re-plans the delays; throws std::invalid_argument with the failure text
    // when the plan fails and std::out_of_range for an unknown id.
    static void routeOffline(ArrangementEngine& engine, const std::vector<std::string>& routingTargetIds,
                             const std::vector<std::string>& captureIds);
    // After the load: false leaves the output unclipped.
    static void setHardClip(ArrangementEngine& engine, bool clip);
    // One block of the core with block time 0 into two buffers of `frames` samples.
    static void render(ArrangementEngine& engine, float* left, float* right, std::int32_t frames);
    [[nodiscard]] static std::int64_t playbackEndSample(const ArrangementEngine& engine);
    [[nodiscard]] static std::int64_t routingLatency(const ArrangementEngine& engine);
};

} // namespace quillvane
