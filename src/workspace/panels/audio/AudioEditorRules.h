#pragma once

// The Audio panel's arithmetic without a window: the start bar a tick shows as and the tick a
// typed start bar means, the gain of a typed decibel amount, the field columns of a width and
// the vertical span of one waveform line.

#include <cstdint>
#include <utility>

namespace quillvane
{
class MeterMap;
} // namespace quillvane

namespace quillvane::desktop
{

// 1-based bar position with the fraction of the bar: tick 5,760 of a 4/4 song is 2.5.
[[nodiscard]] double audioStartBarAt(const MeterMap& meters, std::int64_t tick);
// The tick of a typed 1-based bar position (the inverse of audioStartBarAt).
[[nodiscard]] std::int64_t audioTickAtStartBar(const MeterMap& meters, double startBar);

// 10^(dB / 20) in single precision; -100 dB or less is silence.
[[nodiscard]] float audioGainOfDecibels(double decibels);

// Field columns for an inner width: 3 from 620, 2 from 380, else 1.
[[nodiscard]] int audioFieldColumns(int innerWidth) noexcept;

// The top and bottom of a waveform line for a peak (capped at full scale), `height` high.
[[nodiscard]] std::pair<float, float> waveformLineSpan(float peak, float height) noexcept;

} // namespace quillvane::desktop
