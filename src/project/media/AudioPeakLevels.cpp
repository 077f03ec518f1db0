// Peak levels of disk audio: a pyramid of per-bucket maxima that waveform drawing reads
// instead of the file. The peak worker builds them once per source; readers take them
// without locks once published.

#include "project/media/AudioPCMSourceState.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quillvane
{
namespace
{

// Level 0 never uses buckets smaller than 256 frames, and never more than about 16384 of them.
// Long files get wider buckets instead.
constexpr std::uint64_t smallestBucket = 256;
constexpr std::uint64_t largestBucketCount = 16384;
// Frames are read in chunks of this size, so the scratch buffer stays small however long the
// source is.
constexpr std::uint64_t readChunkFrames = 65536;

std::int32_t stateValue(PeakState state) noexcept
{
    return static_cast<std::int32_t>(state);
}

std::unique_ptr<AudioPeakLevels> measureLevels(const AudioPCMSource& source,
                                               const AudioPCMSource::Impl& state, std::uint64_t bucketFrames,
                                               std::uint64_t bucketCount)
{
    auto record = std::make_unique<AudioPeakLevels>();
    record->framesPerBucket = bucketFrames;
    const std::uint32_t channels = state.channels;
    std::vector<float>& base = record->levels.emplace_back(bucketCount * channels, 0.0f);

    // The buffer is sized for the first chunk, which is also the largest. For an empty source it
    // stays empty and the loop below never runs.
    std::vector<float> chunk(static_cast<std::size_t>(std::min(state.frames, readChunkFrames) * channels));
    for (std::uint64_t start = 0; start < state.frames; start += readChunkFrames)
    {
        const std::uint64_t count = std::min(readChunkFrames, state.frames - start);
        source.readFrames(start, count, chunk.data());
        for (std::uint64_t i = 0; i < count; ++i)
        {
            // Frame f falls into bucket f / bucketFrames. For example, with 256-frame buckets,
            // frame 700 lands in bucket 2.
            float* bucket = base.data() + ((start + i) / bucketFrames) * channels;
            for (std::uint32_t channel = 0; channel < channels; ++channel)
                bucket[channel] = std::max(bucket[channel], std::abs(chunk[i * channels + channel]));
        }
    }

    // Each pass halves the top level until it holds a single bucket per channel. An empty level 0
    // gets no levels above it.
    while (record->levels.back().size() > channels)
    {
        const std::uint64_t below = record->levels.back().size() / channels;
        // An odd count rounds up. With 5 buckets below, the new level has 3: pairs (0,1), (2,3),
        // and then 4 alone.
        std::vector<float> level(((below + 1) / 2) * channels, 0.0f);
        const std::vector<float>& previous = record->levels.back();
        for (std::uint64_t j = 0; j < below; ++j)
            for (std::uint32_t channel = 0; channel < channels; ++channel)
            {
                float& target = level[(j / 2) * channels + channel];
                target = std::max(target, previous[j * channels + channel]);
            }
        record->levels.push_back(std::move(level));
    }
    return record;
}

} // namespace

std::atomic<std::uint64_t>& peakBudgetTotal() noexcept
{
    // The total is a function-local static, so it is created on first use and shared by every
    // source in the process.
    static std::atomic<std::uint64_t> total { 0 };
    return total;
}

void AudioPCMSource::buildPeakLevels() const
{
    Impl& state = requireStoreState(*this);
    // Only the one caller that moves the state from notBuilt to building measures the source.
    // Callers that find it building, built or failed return at once.
    std::int32_t expected = stateValue(PeakState::notBuilt);
    if (!state.peakState.compare_exchange_strong(expected, stateValue(PeakState::building)))
        return;

    // For example, 10,000,000 frames give max(256, 611) = 611 frames per bucket and 16367 buckets.
    // 44,100 frames give 256 frames per bucket and 173 buckets.
    const std::uint64_t bucketFrames =
        std::max(smallestBucket, (state.frames + largestBucketCount - 1) / largestBucketCount);
    const std::uint64_t bucketCount = (state.frames + bucketFrames - 1) / bucketFrames;
    // The estimate is 8 bytes per level-0 value: 4 for its float and about 4 more for the halving
    // levels above, whose sizes add up to nearly level 0's. A fixed 256 is added on top. For 16367
    // stereo buckets this is 262,128 bytes.
    const std::uint64_t bytes = bucketCount * state.channels * 8 + 256;

    std::atomic<std::uint64_t>& budget = peakBudgetTotal();
    // The bytes are added before the check, so concurrent builders cannot both slip under the
    // limit.
    if (budget.fetch_add(bytes) + bytes > peakBudgetLimit)
    {
        // Postponed: a later pass tries again, when other sources may have gone.
        budget.fetch_sub(bytes);
        state.peakState.store(stateValue(PeakState::notBuilt));
        return;
    }

    try
    {
        std::unique_ptr<AudioPeakLevels> record = measureLevels(*this, state, bucketFrames, bucketCount);
        record->bytes = bytes;
        // The release store pairs with the acquire load in peak(). A reader that sees the pointer
        // also sees every level filled in.
        state.peakLevels.store(record.release(), std::memory_order_release);
        state.peakState.store(stateValue(PeakState::built), std::memory_order_release);
    }
    catch (...)
    {
        budget.fetch_sub(bytes);
        state.peakState.store(stateValue(PeakState::failed));
        throw;
    }
}

float AudioPCMSource::peak(std::uint64_t startFrame, std::uint64_t count,
                           std::uint32_t channel) const noexcept
{
    Impl* state = storeState();
    if (state == nullptr || startFrame >= state->frames || count == 0 || channel >= state->channels)
        return 0.0f;
    // Readers never take a lock. The record is published once and is never replaced while the
    // source lives.
    const AudioPeakLevels* record = state->peakLevels.load(std::memory_order_acquire);
    if (record == nullptr)
    {
        // While the peaks are not built yet, this asks for the block holding startFrame and
        // reports silence for now.
        state->requestBlock(startFrame >> audioBlockShift);
        return 0.0f;
    }

    const std::uint64_t span = std::min(state->frames - startFrame, count);
    std::uint64_t bucketFrames = record->framesPerBucket;
    std::size_t level = 0;
    // The code climbs to the coarsest level whose bucket still fits in the span. For example,
    // 256-frame buckets and a span of 1000 stop at 512-frame buckets, so starting at frame 0 only
    // buckets 0 and 1 are read.
    while (level + 1 < record->levels.size() && 2 * bucketFrames <= span)
    {
        ++level;
        bucketFrames *= 2;
    }
    const std::vector<float>& buckets = record->levels[level];
    float largest = 0.0f;
    // The end is clipped to the source by `span`, so the last bucket index stays inside the level.
    for (std::uint64_t bucket = startFrame / bucketFrames; bucket <= (startFrame + span - 1) / bucketFrames;
         ++bucket)
        largest = std::max(largest, buckets[bucket * state->channels + channel]);
    return largest;
}

} // namespace quillvane
