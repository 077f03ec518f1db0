#pragma once

#include "engine/ArrangementEngine.h"

#include <cstdint>
#include <functional>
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

    // Whether a graph node carries this track or routing node id.
    [[nodiscard]] static bool hasNode(const ArrangementEngine& engine, const std::string& id);
    // The loaded song's end frame (the arrangement's musical end at the engine's rate).
    [[nodiscard]] static std::int64_t songEndFrame(const ArrangementEngine& engine);
    // After the load: the song ends at `endFrame` for this render. Audio regions stop there (one
    // that may ring past the arrangement runs on into the tail when the range reaches the
    // arrangement's end), MIDI events from `endFrame` on are dropped and a sustain-off then an
    // all-notes-off follow at `endFrame`; playback ends after the tail and the latency.
    // `masterAutomation` false switches the master's gain and pan lanes off.
    static void endRangeAt(ArrangementEngine& engine, std::int64_t endFrame, std::int64_t tailFrames,
                           bool masterAutomation);
    // Starts the transport at frame 0.
    static void play(ArrangementEngine& engine);
    // Asks the disk-backed sources of the frame window to read ahead. Allocates nothing for
    // resident media.
    static void prefetch(ArrangementEngine& engine, std::int64_t startFrame, std::int64_t frames);
    // After a successful render, on the message thread: re-plans the latencies, asks every
    // plug-in for its final latency and fails the engine when one differs from what the render
    // used. Returns the engine's failure text, empty when none.
    [[nodiscard]] static std::string checkFinalLatencies(ArrangementEngine& engine);

    // Tests only: called with every private render engine right after it is made, before the
    // load (a test installs its processors here). Empty in the program.
    static void setPrivateEngineHook(std::function<void(ArrangementEngine&)> hook);
    static void runPrivateEngineHook(ArrangementEngine& engine);
};

} // namespace quillvane
