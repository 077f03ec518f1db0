#pragma once

#include <cstddef>
#include <vector>

namespace quillvane
{

// Complex FFT of a power-of-two size over split arrays (real parts and imaginary parts apart):
// self-sorting radix-4 passes, with one radix-2 pass innermost when the exponent is odd, so
// the result lands in natural order without a bit-reversal pass. Neither direction scales.
//
// Tables and scratch are sized by setSize; a transform allocates nothing, takes no lock and
// throws nothing, so it may run on the audio thread. One object serves one thread at a time.
template <typename T>
class PowerOfTwoFft
{
public:
    // Size 0 (no tables) until setSize; n must be 0 or a power of two.
    void setSize(std::size_t n);

    [[nodiscard]] std::size_t size() const noexcept { return n; }

    // n complex values from the input arrays to the output arrays, natural order in and out.
    // Input and output arrays are distinct; neither may be this object's scratch.
    void forward(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept;
    void inverse(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept;

private:
    template <bool Inverse>
    void transform(std::size_t s, std::size_t stride, const T* inRe, const T* inIm, T* outRe, T* outIm,
                   T* thirdRe, T* thirdIm) noexcept;

    template <bool Inverse>
    void radix4Pass(std::size_t s, std::size_t stride, const T* inRe, const T* inIm, T* outRe,
                    T* outIm) const noexcept;

    std::size_t n = 0;
    std::vector<T> twiddleRe; // exp(-2 pi i k / n), 0 <= k < 3n/4
    std::vector<T> twiddleIm;
    std::vector<T> scratchRe;
    std::vector<T> scratchIm;
};

extern template class PowerOfTwoFft<float>;
extern template class PowerOfTwoFft<double>;

} // namespace quillvane
