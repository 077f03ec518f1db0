#pragma once

#include <cstddef>
#include <cstdint>

namespace quillvane::audio_limits
{

// The bounds the audio side of a song keeps. Sources are bounded by duration (a little over two
// hours at their own rate) and bytes; a whole song by counts and totals, so that a project
// stays loadable, saveable and playable within the program's memory budgets.

inline constexpr std::uint32_t minSampleRate = 8'000;
inline constexpr std::uint32_t maxSampleRate = 192'000;
inline constexpr std::uint64_t maxSourceSeconds = 7'210;

inline constexpr std::size_t maxTextBytes = 65'536;
inline constexpr std::size_t maxPlacedClips = 4'096;
inline constexpr std::size_t maxHistoryEntries = 8;
inline constexpr std::size_t maxSourceClipsPerEntry = 256;
inline constexpr std::size_t maxHistorySourceClips = 4'096;
inline constexpr std::size_t maxRetainedSources = 256;

inline constexpr std::uint64_t maxRetainedResidentBytes = 134'217'728;      // 128 MiB
inline constexpr std::uint64_t smallProjectMediaBudget = 83'886'080;        // 80 MiB
inline constexpr std::uint64_t largeProjectMediaBudget = 1'099'511'627'776; // 1 TiB
inline constexpr std::uint64_t maxPcm16Bytes = 67'108'864;                  // 64 MiB
inline constexpr std::uint64_t maxFloatPcmBytes = 17'179'869'184;           // 16 GiB, also disk PCM

inline constexpr std::size_t maxWarpMarkersPerList = 131'072;
inline constexpr std::uint64_t maxRetainedWarpMarkers = 2'097'152;
inline constexpr std::size_t maxAnchorsPerBlock = 262'146;
inline constexpr std::uint64_t maxRetainedAnchors = 4'194'304;
inline constexpr std::int64_t maxMusicalSpan = std::int64_t { 1 } << 40; // ticks

inline constexpr double maxAnchoredSeconds = 7'200.0;
inline constexpr float maxClipGain = 2.0f;

[[nodiscard]] constexpr std::uint64_t maxSourceFrames(std::uint32_t sampleRate) noexcept
{
    return std::uint64_t { sampleRate } * maxSourceSeconds;
}

// A song without a bar count is a sketch and keeps the small budget.
[[nodiscard]] constexpr std::uint64_t projectMediaBudget(std::int32_t arrangementBars) noexcept
{
    return arrangementBars <= 0 ? smallProjectMediaBudget : largeProjectMediaBudget;
}

} // namespace quillvane::audio_limits
