#pragma once

namespace quillvane
{

struct StereoGains
{
    float left = 1.0f;
    float right = 1.0f;
};

// Left and right gains of a channel at `pan` (-1 ... 1) and gain factor `gain`. Constant power
// (cos and sin of (pan + 1) x pi / 4) keeps a track's loudness steady across the stereo field;
// balance (min(1, 1 - pan), min(1, 1 + pan)) leaves a centred bus at unity.
[[nodiscard]] StereoGains panGains(float gain, float pan, bool constantPower) noexcept;

} // namespace quillvane
