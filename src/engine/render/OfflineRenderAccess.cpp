#include "engine/render/OfflineRenderAccess.h"

#include "engine/ArrangementEngineImpl.h"

#include <stdexcept>

namespace quillvane
{
namespace
{

std::int32_t nodeIndexOf(const ArrangementEngine::Impl& impl, const std::string& id)
{
    for (std::size_t index = 0; index < impl.nodes.size(); ++index)
        if (impl.nodes[index]->track.id == id)
            return static_cast<std::int32_t>(index);
    throw std::out_of_range("No graph node carries " + id + ".");
}

} // namespace

void OfflineRenderAccess::setExportRender(ArrangementEngine& engine, bool exportRender)
{
    engine.impl->exportRender = exportRender;
}

void OfflineRenderAccess::routeOffline(ArrangementEngine& engine,
                                       const std::vector<std::string>& routingTargetIds,
                                       const std::vector<std::string>& captureIds)
{
    ArrangementEngine::Impl& impl = *engine.impl;
    if (captureIds.size() > maxOutputCaptures)
        throw std::invalid_argument("An offline render captures at most 64 outputs.");
    for (const auto& id : routingTargetIds)
        impl.nodes[static_cast<std::size_t>(nodeIndexOf(impl, id))]->offlineRoutingTarget = true;
    impl.outputCaptures.clear();
    for (const auto& id : captureIds)
        impl.outputCaptures.push_back({ nodeIndexOf(impl, id), {} });
    const std::int32_t before = impl.routingLatency;
    if (!impl.planDelayCompensation(false))
    {
        const std::string text = impl.failureMessage();
        throw std::invalid_argument(text);
    }
    impl.playbackEndSample += impl.routingLatency - before;
}

void OfflineRenderAccess::setHardClip(ArrangementEngine& engine, bool clip)
{
    engine.impl->outputHardClip = clip;
}

void OfflineRenderAccess::render(ArrangementEngine& engine, float* left, float* right, std::int32_t frames)
{
    engine.impl->renderBlock(left, right, frames, 0.0, nullptr, 0);
}

std::int64_t OfflineRenderAccess::playbackEndSample(const ArrangementEngine& engine)
{
    return engine.impl->playbackEndSample;
}

std::int64_t OfflineRenderAccess::routingLatency(const ArrangementEngine& engine)
{
    return engine.impl->routingLatency;
}

} // namespace quillvane
