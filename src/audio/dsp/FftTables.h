#pragma once

#include <cmath>

namespace quillvane::dsp
{

// One table entry exp(i x angle): the angle is formed by the caller in double precision and
// the cosine and sine are taken in the element precision, so the float and double transforms
// are the same algorithm with only the element type changed.
template <typename T>
struct TableEntry
{
    T re;
    T im;
};

template <typename T>
[[nodiscard]] inline TableEntry<T> unitPhasor(double angle) noexcept
{
    const T a = static_cast<T>(angle);
    return { std::cos(a), std::sin(a) };
}

inline constexpr double twoPi = 6.283185307179586476925286766559;

} // namespace quillvane::dsp
