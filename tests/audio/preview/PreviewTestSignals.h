#pragma once

#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/TempoPoint.h"
#include "document/time/TempoTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace quillvane::tests
{

constexpr double previewRate = 48'000.0;
constexpr int previewBlock = 512;

// A fixed tempo long enough for every test (about 14 hours at 120 BPM).
inline TempoTimeline steadyTempo(double bpm)
{
    return buildTempoTimeline({ TempoPoint { 0, bpm } }, bpm, TempoMode::tempoMap, 100'000'000);
}

// A resident float loop whose channel c, frame t is shape(c, t).
inline std::shared_ptr<AudioAsset> loopAsset(std::uint64_t frames, std::uint32_t channels, std::uint32_t rate,
                                             const std::function<float(std::uint32_t, std::uint64_t)>& shape)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "loop";
    asset->name = "Loop";
    asset->sampleRate = rate;
    asset->channels = channels;
    asset->floatSamples.resize(static_cast<std::size_t>(frames * channels));
    for (std::uint64_t t = 0; t < frames; ++t)
        for (std::uint32_t c = 0; c < channels; ++c)
            asset->floatSamples[static_cast<std::size_t>(t * channels + c)] = shape(c, t);
    return asset;
}

// Two seconds at 48 kHz with a single full-scale impulse on frame 0.
inline std::shared_ptr<AudioAsset> impulseLoop(std::uint32_t channels = 1)
{
    return loopAsset(96'000, channels, 48'000,
                     [](std::uint32_t, std::uint64_t t) { return t == 0 ? 1.0f : 0.0f; });
}

// Two seconds of a 440 Hz sine (880 whole cycles, so the loop joins without a click).
inline std::shared_ptr<AudioAsset> toneLoop(std::uint32_t channels = 1)
{
    return loopAsset(
        96'000, channels, 48'000,
        [](std::uint32_t, std::uint64_t t)
        { return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t / 48'000.0)); });
}

struct RenderedLoop
{
    std::vector<float> left;
    std::vector<float> right;
};

// `blocks` consecutive calls from `start`: while following the song sample advances with the
// output, while stopped it stays where it is.
inline RenderedLoop renderBlocks(BrowserLoopPreview& preview, const TempoTimeline& timeline, int blocks,
                                 std::int64_t start = 0, bool following = true, double anchorTick = 0.0)
{
    RenderedLoop out;
    out.left.assign(static_cast<std::size_t>(blocks) * previewBlock, 0.0f);
    out.right.assign(out.left.size(), 0.0f);
    for (int b = 0; b < blocks; ++b)
    {
        const auto offset = static_cast<std::size_t>(b) * previewBlock;
        const std::int64_t songSample = following ? start + static_cast<std::int64_t>(offset) : start;
        preview.render(out.left.data() + offset, out.right.data() + offset, previewBlock, timeline,
                       songSample, following, anchorTick);
    }
    return out;
}

} // namespace quillvane::tests
