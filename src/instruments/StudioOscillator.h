#pragma once

namespace quillvane
{

// Band-limited oscillators of the Studio engines. Phases run from 0 to 1; `dt` is the phase
// increment per sample. Pure functions, safe on the audio thread.

// Polynomial band-limited step residual (the Classic engine's form, without a guard).
[[nodiscard]] double polyBlep(double t, double dt) noexcept;

// The same residual, 0 when dt <= 0.
[[nodiscard]] double polyBlepGuarded(double t, double dt) noexcept;

// Polynomial band-limited ramp residual, for the corners of a triangle; 0 when dt <= 0.
[[nodiscard]] double polyBlamp(double t, double dt) noexcept;

// One sample of shape 0 sine, 1 saw, 2 pulse of width w (without its DC offset), 3 (and any
// other value) triangle.
[[nodiscard]] double studioOscillator(int shape, double t, double dt, double w) noexcept;

} // namespace quillvane
