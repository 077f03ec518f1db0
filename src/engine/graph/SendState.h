#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace quillvane
{

// One send of a node's track as the mixer and the audio thread share it. Each side owns one
// 64-bit word, so either reads the other's values in one load without a lock:
// - the level word (message thread): committed level in the low half, preview level in the high
//   half (negative: no preview);
// - the used word (audio thread): the level it played last in the low half, flags in the high half.
// The ramp fields belong to the audio thread alone.
struct SendState
{
    static constexpr std::uint32_t renderedFlag = 1;
    static constexpr std::uint32_t automatedFlag = 2;
    static constexpr std::uint32_t previewingFlag = 4;
    static constexpr float noPreview = -1.0f;

    [[nodiscard]] static constexpr std::uint64_t pack(std::uint32_t low, std::uint32_t high) noexcept
    {
        return static_cast<std::uint64_t>(low) | (static_cast<std::uint64_t>(high) << 32);
    }
    [[nodiscard]] static constexpr std::uint64_t pack(float low, float high) noexcept
    {
        return pack(std::bit_cast<std::uint32_t>(low), std::bit_cast<std::uint32_t>(high));
    }
    [[nodiscard]] static constexpr float lowLevel(std::uint64_t word) noexcept
    {
        return std::bit_cast<float>(static_cast<std::uint32_t>(word));
    }
    [[nodiscard]] static constexpr float highLevel(std::uint64_t word) noexcept
    {
        return std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32));
    }
    [[nodiscard]] static constexpr std::uint32_t flags(std::uint64_t word) noexcept
    {
        return static_cast<std::uint32_t>(word >> 32);
    }

    // A send at its level with no preview, not yet rendered.
    void reset(float level) noexcept
    {
        levelWord.store(pack(level, noPreview));
        usedWord.store(0);
        currentLevel = level;
        targetLevel = level;
        rampSteps = 0;
    }

    std::atomic<std::uint64_t> levelWord { pack(1.0f, noPreview) };
    std::atomic<std::uint64_t> usedWord { 0 };
    float currentLevel = 1.0f;
    float targetLevel = 1.0f;
    std::int32_t rampSteps = 0;
};

} // namespace quillvane
