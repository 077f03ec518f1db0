#pragma once

#include "engine/PlayheadSnapshot.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace quillvane
{

// A sequence lock with one writer (the device thread) and any number of readers: the counter is
// odd while the writer stores, and a reader that meets an odd or changed counter tries again, at
// most eight times, then settles for the unread snapshot. Readers never hold up the writer.
class PlayheadPublisher
{
public:
    static constexpr std::uint32_t streamingBit = 1;
    static constexpr std::uint32_t playingBit = 2;
    static constexpr std::uint32_t loopingBit = 4;
    static constexpr std::uint32_t counterClockBit = 8;

    PlayheadPublisher() noexcept { words[8].store(std::bit_cast<std::uint64_t>(120.0)); }

    // Device thread: no locks, no allocation. The streaming, playing, looping and counter flags
    // of the snapshot are taken from `flags`.
    void publish(const PlayheadSnapshot& values, std::uint32_t flags) noexcept
    {
        counter.fetch_add(1);
        store(0, values.graphIdentity);
        store(1, values.scheduleGeneration);
        store(2, values.transportSequence);
        store(3, values.deviceSampleClock);
        store(4, std::bit_cast<std::uint64_t>(values.deviceTime));
        store(5, std::bit_cast<std::uint64_t>(values.sampleRate));
        store(6, std::bit_cast<std::uint64_t>(values.positionSeconds));
        store(7, std::bit_cast<std::uint64_t>(values.positionQuarters));
        store(8, std::bit_cast<std::uint64_t>(values.tempo));
        store(9, std::bit_cast<std::uint64_t>(values.outputLatencySeconds));
        store(10, std::bit_cast<std::uint64_t>(values.lastBlockSeconds));
        flagsWord.store(flags, std::memory_order_release);
        counter.fetch_add(1);
    }

    // Device thread: forgets the flags (a device start), keeping the counter's parity.
    void clearFlags() noexcept
    {
        counter.fetch_add(1);
        flagsWord.store(0, std::memory_order_release);
        counter.fetch_add(1);
    }

    // Any thread, never blocks. `loaded` completes the streaming flag.
    [[nodiscard]] PlayheadSnapshot read(bool loaded) const noexcept
    {
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const std::uint64_t before = counter.load();
            if (before % 2 != 0)
                continue;
            PlayheadSnapshot values;
            values.graphIdentity = load(0);
            values.scheduleGeneration = load(1);
            values.transportSequence = load(2);
            values.deviceSampleClock = load(3);
            values.deviceTime = std::bit_cast<double>(load(4));
            values.sampleRate = std::bit_cast<double>(load(5));
            values.positionSeconds = std::bit_cast<double>(load(6));
            values.positionQuarters = std::bit_cast<double>(load(7));
            values.tempo = std::bit_cast<double>(load(8));
            values.outputLatencySeconds = std::bit_cast<double>(load(9));
            values.lastBlockSeconds = std::bit_cast<double>(load(10));
            const std::uint32_t flags = flagsWord.load(std::memory_order_acquire);
            if (counter.load() != before)
                continue;
            values.streaming = (flags & streamingBit) != 0 && loaded;
            values.playing = (flags & playingBit) != 0;
            values.looping = (flags & loopingBit) != 0;
            values.clockFollowsCounter = (flags & counterClockBit) != 0;
            return values;
        }
        return {};
    }

    // Tests: the counter a reader meets.
    std::atomic<std::uint64_t> counter { 0 };

private:
    void store(std::size_t index, std::uint64_t value) noexcept
    {
        // Release pairs with the reader's acquire: a reader that sees this value also sees the
        // odd counter before it.
        words[index].store(value, std::memory_order_release);
    }
    [[nodiscard]] std::uint64_t load(std::size_t index) const noexcept
    {
        // Acquire, so no copy drifts past the second reading of the counter.
        return words[index].load(std::memory_order_acquire);
    }

    std::array<std::atomic<std::uint64_t>, 11> words {};
    std::atomic<std::uint32_t> flagsWord { 0 };
};

} // namespace quillvane
