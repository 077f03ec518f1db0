#pragma once

#include <cstddef>

namespace quillvane
{

// Sizes fixed when an engine is built, so nothing the audio thread touches ever grows.
// 193 nodes: 64 tracks, 64 buses and returns, one kit-mix channel per track and the master.
inline constexpr std::size_t maxGraphNodes = 193;
inline constexpr std::size_t maxSubBlockFrames = 512;
inline constexpr std::size_t maxCountInClicks = 128;

} // namespace quillvane
