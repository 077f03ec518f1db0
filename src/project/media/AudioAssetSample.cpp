// Audio thread: no locks, no allocation, no I/O. A reader enters a block slot only by one
// compare-and-swap that adds 2 to a ready state and leaves by subtracting 2; see AudioBlockSlot
// for why that keeps fills away from it.

#include "project/media/AudioAssetSample.h"

#include "project/media/AudioMediaStore.h"
#include "project/media/AudioPCMSourceState.h"

namespace quillvane
{
namespace
{

constexpr float int16Scale = 1.0f / 32768.0f;
constexpr std::uint64_t nearBlockStart = 256;
constexpr std::uint64_t nearBlockEnd = audioBlockFrames - 256;

float residentSample(const AudioAsset& asset, std::uint64_t frame, std::uint32_t channel) noexcept
{
    if (asset.channels == 0 || channel >= asset.channels || frame >= asset.frameCount())
        return 0.0f;
    const std::uint64_t index = frame * asset.channels + channel;
    if (!asset.floatSamples.empty())
        return asset.floatSamples[index];
    return static_cast<float>(asset.samples[index]) * int16Scale;
}

void countMiss(AudioPCMSource::Impl& state, std::uint64_t block) noexcept
{
    state.requestBlock(block);
    state.misses.fetch_add(1, std::memory_order_relaxed);
    AudioMediaStore::instance().misses.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

float audioAssetSample(const AudioAsset& asset, std::uint64_t frame, std::uint32_t channel) noexcept
{
    if (asset.diskSource == nullptr)
        return residentSample(asset, frame, channel);
    AudioPCMSource::Impl* state = asset.diskSource->storeState();
    if (state == nullptr || frame >= state->frames || channel >= state->channels)
        return 0.0f;

    const std::uint64_t block = frame >> audioBlockShift;
    const std::uint64_t position = frame & (audioBlockFrames - 1);
    AudioBlockSlot* slot = state->blockTable[block].load(std::memory_order_acquire);
    if (slot == nullptr)
    {
        countMiss(*state, block);
        return 0.0f;
    }
    std::uint32_t observed = slot->state.load(std::memory_order_relaxed);
    if ((observed & 1u) == 0 ||
        !slot->state.compare_exchange_strong(observed, observed + 2, std::memory_order_acquire,
                                             std::memory_order_relaxed))
    {
        countMiss(*state, block);
        return 0.0f;
    }
    // Inside: no fill can claim the slot until we leave, so its identifiers and data hold still.
    const bool matches = slot->sourceId == state->sourceId && slot->blockIndex == block;
    const float value = matches ? slot->buffer[position * state->channels + channel] : 0.0f;
    slot->state.fetch_sub(2, std::memory_order_release);
    if (!matches)
    {
        countMiss(*state, block);
        return 0.0f;
    }
    if (position < nearBlockStart || position > nearBlockEnd)
        state->requestBlock(block);
    return value;
}

void requestAudioAssetBlock(const AudioAsset& asset, std::uint64_t frame) noexcept
{
    if (asset.diskSource == nullptr)
        return;
    AudioPCMSource::Impl* state = asset.diskSource->storeState();
    if (state != nullptr && frame < state->frames)
        state->requestBlock(frame >> audioBlockShift);
}

} // namespace quillvane
