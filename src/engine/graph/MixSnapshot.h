#pragma once

#include <atomic>
#include <cstdint>

namespace quillvane
{

// What a node last rendered with, for the mixer's display: a sequence lock whose only writer is
// the audio thread (the load writes the first one before the audio thread runs). The sequence is
// odd while a write is under way; a reader takes the values between two equal, even readings.
struct MixSnapshot
{
    static constexpr std::uint32_t volumeAutomated = 1;
    static constexpr std::uint32_t panAutomated = 2;
    static constexpr std::uint32_t muted = 4;
    static constexpr std::uint32_t soloed = 8;
    static constexpr std::uint32_t channelGainNotZero = 16;
    static constexpr std::uint32_t writtenByAudio = 32;

    struct Values
    {
        float gain = 1.0f;
        float pan = 0.0f;
        float leftGain = 0.0f;
        float rightGain = 0.0f;
        std::uint32_t flags = 0;
    };

    // Writer side: no locks, no allocation. Each value is a release store, so a reader that sees
    // any of them also sees the odd sequence stored before it.
    void publish(const Values& values) noexcept
    {
        const std::uint64_t start = sequence.load(std::memory_order_relaxed);
        sequence.store(start + 1, std::memory_order_relaxed);
        gain.store(values.gain, std::memory_order_release);
        pan.store(values.pan, std::memory_order_release);
        leftGain.store(values.leftGain, std::memory_order_release);
        rightGain.store(values.rightGain, std::memory_order_release);
        flags.store(values.flags, std::memory_order_release);
        sequence.store(start + 2, std::memory_order_release);
    }

    // One reading attempt: false when a write was under way or happened meanwhile. The values
    // are acquire loads, so the second reading of the sequence cannot move before them.
    [[nodiscard]] bool tryRead(Values& values) const noexcept
    {
        const std::uint64_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1U) != 0)
            return false;
        values.gain = gain.load(std::memory_order_acquire);
        values.pan = pan.load(std::memory_order_acquire);
        values.leftGain = leftGain.load(std::memory_order_acquire);
        values.rightGain = rightGain.load(std::memory_order_acquire);
        values.flags = flags.load(std::memory_order_acquire);
        return sequence.load(std::memory_order_acquire) == before;
    }

    std::atomic<std::uint64_t> sequence { 0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<float> leftGain { 0.0f };
    std::atomic<float> rightGain { 0.0f };
    std::atomic<std::uint32_t> flags { 0 };
};

} // namespace quillvane
