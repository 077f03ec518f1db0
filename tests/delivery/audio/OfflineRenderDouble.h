#pragma once

#include "engine/ArrangementEngine.h"

#include <cstdint>
#include <string>

namespace quillvane::tests
{

// How the test double of the engine's offline range render behaves, and what it was asked. The
// double delivers constant samples in blocks of 512 frames, polls the cancel query before every
// block and reports progress as the engine does; the asset form goes through the media store.
struct OfflineRenderDouble
{
    float left = 0.05f;
    float right = -0.025f;
    std::int64_t frameError = 0;       // frames more (or fewer) than the range asks for
    std::int64_t nanRightAtFrame = -1; // a NaN in the right channel there
    int rangeRenders = 0;              // renderOfflineRangeTo calls made by callers
    int assetRenders = 0;              // renderOfflineRangeAsset calls
    std::string lastSongTitle;
    std::uint64_t lastTotalFrames = 0;
    bool lastRoundedEnd = false;
    ArrangementEngine::OfflineRoutingOptions lastRouting;
};

// Reset at the start of every test that uses it.
OfflineRenderDouble& offlineRenderDouble();

} // namespace quillvane::tests
