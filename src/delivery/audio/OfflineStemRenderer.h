#pragma once

#include "engine/ArrangementEngine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillvane
{

struct AudioAsset;

// The two offline renders a stem goes through. The program always renders with the engine;
// the delivery tests put a scripted renderer in their place to reach outcomes no real render
// produces (a wrong length, a non-finite sample).
struct OfflineStemRenderer
{
    using RangeTo = void (*)(const Song&, AudioRenderSink&, double, std::uint64_t, std::uint64_t,
                             std::uint64_t, bool, const ArrangementEngine::OfflineRoutingOptions&,
                             const AudioRenderControl&);
    using RangeAsset = std::shared_ptr<const AudioAsset> (*)(const Song&, const std::string&, double,
                                                             std::uint64_t, std::uint64_t, std::uint64_t,
                                                             bool,
                                                             const ArrangementEngine::OfflineRoutingOptions&,
                                                             const AudioRenderControl&);

    RangeTo rangeTo = &ArrangementEngine::renderOfflineRangeTo;
    RangeAsset rangeAsset = &ArrangementEngine::renderOfflineRangeAsset;
};

// The renderer in use; set once before any render starts.
OfflineStemRenderer& offlineStemRenderer();

} // namespace quillvane
