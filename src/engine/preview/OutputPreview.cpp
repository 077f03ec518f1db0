/*
 * Runs the message-thread side of the output preview mailbox: slots hold a preview engine or a
 * browser loop, and their atomic state goes 0 (free), 1 (claimed here), 2 (published), 3 (taken by
 * the audio thread), and back to 0 when the audio thread retires them. Attaching claims a slot,
 * fills it and publishes it with a rising sequence; the audio thread keeps only the newest. Shared
 * pointers are reset only here, once a slot's state shows the audio thread has given it up.
 */
#include "engine/ArrangementEngineImpl.h"

#include "audio/preview/BrowserLoopPreview.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{

void ArrangementEngine::Impl::detachPreview(ArrangementEngine& preview)
{
    Impl& child = *preview.impl;
    child.previewParent = nullptr;
    child.sharedPreview = false;
    // A loaded child is stopped at position 0 and posted, so its transport no longer runs once it
    // leaves the parent.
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
        if (slot.engine != nullptr || slot.loop != nullptr)
            return true;
    return false;
}

void ArrangementEngine::Impl::collectRetiredPreviews()
{
    for (auto& slot : previews.slots)
    {
        // A slot that is claimed, published or in use by the audio thread is left alone; only free
        // slots drop their engine and loop.
        if (slot.state.load(std::memory_order_acquire) != 0)
            continue;
        if (slot.engine != nullptr)
            detachPreview(*slot.engine);
        slot.engine.reset();
        slot.loop.reset();
    }
}

void ArrangementEngine::Impl::clearPreviewSlots()
{
    for (auto& slot : previews.slots)
    {
        if (slot.engine != nullptr)
            detachPreview(*slot.engine);
        slot.engine.reset();
        slot.loop.reset();
        slot.state.store(0);
        slot.sequence.store(0);
    }
    previews.currentEngine = nullptr;
    previews.currentLoop = nullptr;
    previews.appliedSequence = 0;
    previews.publications = 0;
    previews.currentSlot = -1;
}

OutputPreviewSlots::Slot& ArrangementEngine::Impl::claimPreviewSlot()
{
    // A published slot the audio thread has not taken yet may be overwritten.
    for (auto& slot : previews.slots)
        for (const std::uint32_t from : { 0u, 2u })
        {
            // Each slot in turn is claimed if free (0) or published but not yet taken (2); the
            // compare-exchange to 1 keeps the audio thread from taking it meanwhile. Slots in use
            // (3) are never touched, so with every slot in use this throws.
            std::uint32_t expected = from;
            if (!slot.state.compare_exchange_strong(expected, 1u, std::memory_order_acq_rel))
                continue;
            if (slot.engine != nullptr)
                detachPreview(*slot.engine);
            slot.engine.reset();
            slot.loop.reset();
            return slot;
        }
    throw std::logic_error("The output preview mailbox is busy; retry the preview.");
}

void ArrangementEngine::Impl::publishPreviewSlot(OutputPreviewSlots::Slot& slot) noexcept
{
    // The sequence is stored before the release store of state 2, so the audio thread that
    // acquires state 2 reads it; it applies a slot only when its sequence exceeds the one already
    // applied.
    slot.sequence.store(++previews.publications, std::memory_order_relaxed);
    slot.state.store(2u, std::memory_order_release);
}

void ArrangementEngine::attachOutputPreview(const std::shared_ptr<ArrangementEngine>& preview)
{
    impl->requireMessageThread();
    impl->collectRetiredPreviews();
    // A current loop is replaced even by an empty preview: that is how a loop is detached.
    if (preview.get() == impl->previews.currentEngine && impl->previews.currentLoop == nullptr)
        return;
    if (preview != nullptr)
    {
        if (!impl->loaded.load() || impl->failureCode.load() != 0 || impl->exportRender ||
            impl->previewParent != nullptr)
            throw std::logic_error("Load the song's output before previewing a sound.");
        const Impl& child = *preview->impl;
        // The child must be loaded, healthy, not device-backed, not exporting, free of input
        // channels, unattached and within 0.001 Hz of the parent's rate; 44100 against 48000 is
        // refused.
        if (preview.get() == this || !child.loaded.load() || child.failureCode.load() != 0 ||
            child.deviceBacked || child.exportRender ||
            std::abs(child.sampleRate - impl->sampleRate) > 0.001 || !child.openInputChannels.empty() ||
            child.previewParent != nullptr)
            throw std::logic_error("Prepare a fresh output-only preview at the song's sample rate.");
        if (child.holdsPreview())
            throw std::logic_error("Nested output previews are unavailable.");
    }

    // Claiming comes after every check, so a refused preview leaves the mailbox as it was.
    OutputPreviewSlots::Slot& claimed = impl->claimPreviewSlot();
    claimed.engine = preview;
    if (preview != nullptr)
    {
        preview->impl->previewParent = impl.get();
        preview->impl->sharedPreview = true;
    }
    impl->previews.currentLoop = nullptr;
    impl->previews.currentEngine = preview.get();
    impl->publishPreviewSlot(claimed);
}

void ArrangementEngine::setLoopPreview(const std::shared_ptr<BrowserLoopPreview>& loop)
{
    impl->requireMessageThread();
    impl->collectRetiredPreviews();
    // A null loop goes through attachOutputPreview(nullptr), which publishes an empty slot as the
    // detach.
    if (loop == nullptr)
    {
        attachOutputPreview(nullptr);
        return;
    }
    if (loop.get() == impl->previews.currentLoop)
        return;
    if (!impl->loaded.load() || impl->failureCode.load() != 0 || impl->exportRender ||
        impl->previewParent != nullptr || std::abs(loop->sampleRate() - impl->sampleRate) > 0.001)
        throw std::logic_error(
            "Prepare the loop at the song output's current sample rate before previewing it.");

    OutputPreviewSlots::Slot& claimed = impl->claimPreviewSlot();
    claimed.loop = loop;
    impl->previews.currentLoop = loop.get();
    impl->previews.currentEngine = nullptr;
    impl->publishPreviewSlot(claimed);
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
    // With an open, healthy device the audio thread still runs, so only slots it has already freed
    // are collected; false reports that some preview is still held.
    if (impl->deviceBacked && impl->failureCode.load() == 0 && device != nullptr && device->isOpen())
    {
        impl->collectRetiredPreviews();
        return !impl->holdsPreview();
    }
    // Otherwise the callback is removed first when device-backed, so no callback runs while every
    // slot is cleared and the mailbox counters return to their start.
    if (impl->deviceBacked)
        impl->deviceManager.removeAudioCallback(impl.get());
    impl->clearPreviewSlots();
    return true;
}

} // namespace quillvane
