#pragma once

#include <cstddef>
#include <cstdint>

namespace quillvane
{

// Musical time as the whole program counts it. Ticks are signed 64-bit everywhere; bars and
// beats are signed 32-bit and 0-based inside the model (texts shown to the user count from 1).
inline constexpr std::int64_t ticksPerQuarterNote = 960;
inline constexpr std::int64_t ticksPerWholeNote = 3840; // one 4/4 bar; a bar of n/d lasts n x 3840 / d
inline constexpr std::int64_t maxArrangementTicks = 115'200'000; // 120,000 quarter notes
inline constexpr std::int32_t maxArrangementBars = 120'000;
inline constexpr double maxSongSeconds = 7200.0;
inline constexpr double minTempoBpm = 4.0;
inline constexpr double maxTempoBpm = 1000.0;
inline constexpr std::size_t maxTempoPoints = 65'536;
inline constexpr std::size_t maxMeterPoints = 65'536;

} // namespace quillvane
