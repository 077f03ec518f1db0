#pragma once

#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace quillvane::bench
{

// Starts the engine's loaded song playing from frame 0, looping [0, loopEnd), and renders one
// 512-frame block at 48 kHz through the render core per benchmark iteration. Reports the graph's
// node count and, as "realtime", how many times faster than realtime the render runs.
inline void renderLoopedBlocks(benchmark::State& state, ArrangementEngine& engine,
                               ArrangementEngine::Impl& impl, std::int64_t loopEnd)
{
    auto& start = impl.editTransportState(TransportOperation::play);
    start.running = true;
    start.loopEnabled = true;
    start.loopStart = 0;
    start.loopEnd = loopEnd;
    ++start.seekGeneration;
    ++start.runGeneration;
    impl.evaluateNodeStates(start.statesAtPosition, 0);
    impl.evaluateNodeStates(start.statesAtLoopStart, 0);
    impl.postTransportState();
    std::vector<float> left(512);
    std::vector<float> right(512);
    for (auto _ : state)
    {
        engine.processDeterministic(left.data(), right.data(), 512);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["nodes"] = static_cast<double>(impl.nodes.size());
    state.counters["realtime"] =
        benchmark::Counter(512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    if (!engine.failureMessage().empty())
        state.SkipWithError(engine.failureMessage().c_str());
}

} // namespace quillvane::bench
