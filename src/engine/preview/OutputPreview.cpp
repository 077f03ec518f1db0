#include "engine/ArrangementEngineImpl.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{

void ArrangementEngine::Impl::detachPreview(ArrangementEngine& preview)
{
    Impl& child = *preview.impl;
    child.previewParent = nullptr;
    child.sharedPreview = false;
    if (child.loaded.load())
    {
        TransportState& state = child.editTransportState(TransportOperation::stopAndRewind);
        state.running = false;
        state.position = 0;
        child.postTransportState();
    }
}

bool ArrangementEngine::Impl::holdsPreview() const noexcept
{
    for (const auto& slot : previews.slots)
        if (slot.engine != nullptr)
            return true;
    return false;
}

void ArrangementEngine::Impl::collectRetiredPreviews()
{
    for (auto& slot : previews.slots)
    {
        if (slot.state.load(std::memory_order_acquire) != 0 || slot.engine == nullptr)
            continue;
        detachPreview(*slot.engine);
        slot.engine.reset();
    }
}

void ArrangementEngine::Impl::clearPreviewSlots()
{
    for (auto& slot : previews.slots)
    {
        if (slot.engine != nullptr)
            detachPreview(*slot.engine);
        slot.engine.reset();
        slot.state.store(0);
        slot.sequence.store(0);
    }
    previews.currentEngine = nullptr;
    previews.appliedSequence = 0;
    previews.publications = 0;
    previews.currentSlot = -1;
}

void ArrangementEngine::attachOutputPreview(const std::shared_ptr<ArrangementEngine>& preview)
{
    impl->requireMessageThread();
    impl->collectRetiredPreviews();
    if (preview.get() == impl->previews.currentEngine)
        return;
    if (preview != nullptr)
    {
        if (!impl->loaded.load() || impl->failureCode.load() != 0 || impl->exportRender ||
            impl->previewParent != nullptr)
            throw std::logic_error("Load the song's output before previewing a sound.");
        const Impl& child = *preview->impl;
        if (preview.get() == this || !child.loaded.load() || child.failureCode.load() != 0 ||
            child.deviceBacked || child.exportRender ||
            std::abs(child.sampleRate - impl->sampleRate) > 0.001 || !child.openInputChannels.empty() ||
            child.previewParent != nullptr)
            throw std::logic_error("Prepare a fresh output-only preview at the song's sample rate.");
        if (child.holdsPreview())
            throw std::logic_error("Nested output previews are unavailable.");
    }

    OutputPreviewSlots::Slot* claimed = nullptr;
    for (auto& slot : impl->previews.slots)
    {
        for (const std::uint32_t from : { 0u, 2u })
        {
            std::uint32_t expected = from;
            if (claimed == nullptr &&
                slot.state.compare_exchange_strong(expected, 1u, std::memory_order_acq_rel))
                claimed = &slot;
        }
        if (claimed != nullptr)
            break;
    }
    if (claimed == nullptr)
        throw std::logic_error("The output preview mailbox is busy; retry the preview.");

    if (claimed->engine != nullptr)
        Impl::detachPreview(*claimed->engine);
    claimed->engine = preview;
    if (preview != nullptr)
    {
        preview->impl->previewParent = impl.get();
        preview->impl->sharedPreview = true;
    }
    impl->previews.currentEngine = preview.get();
    claimed->sequence.store(++impl->previews.publications, std::memory_order_relaxed);
    claimed->state.store(2u, std::memory_order_release);
}

void ArrangementEngine::detachOutputPreview()
{
    attachOutputPreview(nullptr);
}

void ArrangementEngine::collectRetiredPreviews()
{
    impl->requireMessageThread();
    impl->collectRetiredPreviews();
}

bool ArrangementEngine::retireOutputPreviews()
{
    impl->requireMessageThread();
    if (impl->previewParent != nullptr)
        throw std::logic_error("Retire previews from the main song output.");
    detachOutputPreview();
    juce::AudioIODevice* device = impl->deviceManager.getCurrentAudioDevice();
    if (impl->deviceBacked && impl->failureCode.load() == 0 && device != nullptr && device->isOpen())
    {
        impl->collectRetiredPreviews();
        return !impl->holdsPreview();
    }
    if (impl->deviceBacked)
        impl->deviceManager.removeAudioCallback(impl.get());
    impl->clearPreviewSlots();
    return true;
}

} // namespace quillvane
