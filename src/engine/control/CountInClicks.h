#pragma once

#include "engine/realtime/TransportState.h"

#include "document/model/MeterPoint.h"

#include <cstdint>

namespace quillvane
{

// Fills the click table of a transport request with a count-in of `bars` bars (1 or 2) of the
// given meter at the given tempo, and returns the count-in's length in samples. Clicks fall on
// the meter's click groups when it has them, on dotted beats in compound meters (6/8, 9/8,
// 12/8), else on every beat; the first click of each bar is a downbeat.
std::int64_t fillCountInClicks(TransportState& state, const MeterPoint& meter, double bpm, double sampleRate,
                               unsigned int bars) noexcept;

} // namespace quillvane
