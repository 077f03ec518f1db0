#pragma once

#include "document/model/SamplerState.h"

namespace quillvane
{

// The two sounds a new song starts with, synthesised rather than shipped as files. Each is
// built once per process on first use (concurrent first calls build it once; a failed build is
// tried again on the next call) and handed out as a copy that shares the immutable samples.

// A melodic sub 808: two seconds of a saturated 55 Hz tone with a one-second loop, mono,
// legato, with glide, rooted on A1 (note 33).
[[nodiscard]] SamplerState starter808Sampler();

// A Drum Rack of 16 one-shot pads (kick, snare, clap, hats, toms, rim, cowbell, cymbals,
// shaker, claves, tambourine, woodblock) on their General MIDI notes; the two hats choke each
// other.
[[nodiscard]] SamplerState starterDrumKit();

} // namespace quillvane
