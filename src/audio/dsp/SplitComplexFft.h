#pragma once

#include "audio/dsp/PowerOfTwoFft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane
{

// One step of a SplitComplexFft plan.
struct FftStep
{
    enum class Kind : std::uint8_t
    {
        wholePowerOfTwo,
        permute,
        firstSub,
        nextSub,
        twiddle,
        radix3,
        radix5,
        radixGeneric,
    };

    Kind kind = Kind::wholePowerOfTwo;
    std::size_t offset = 0;
};

// Complex FFT of any size n = 2^k x m (m odd) over split arrays: the input is de-interleaved
// by m, m power-of-two transforms of size 2^k follow, then a twiddle multiplication and one
// radix-m stage. The plan is a list of steps that can be run one at a time, so a caller can
// spread one transform over several calls of bounded cost. Neither direction scales.
//
// setSize allocates; the transforms and steps allocate nothing, take no lock and throw
// nothing (audio thread safe). Nothing else may use the object between the steps of one
// transform.
template <typename T>
class SplitComplexFft
{
public:
    void setSize(std::size_t n);

    [[nodiscard]] std::size_t size() const noexcept { return n; }
    [[nodiscard]] std::size_t stepCount() const noexcept { return plan.size(); }

    // Step s of the plan. The first step reads the input arrays; later steps work in the
    // output arrays and the scratch. Input and output arrays are distinct.
    void forwardStep(std::size_t s, const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept;
    void inverseStep(std::size_t s, const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept;

    void forward(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept;
    void inverse(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept;

private:
    template <bool Inverse>
    void runStep(const FftStep& step, const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept;

    template <bool Inverse>
    void radix3(T* outRe, T* outIm) const noexcept;
    template <bool Inverse>
    void radix5(T* outRe, T* outIm) const noexcept;
    template <bool Inverse>
    void radixGeneric(T* outRe, T* outIm) noexcept;

    std::size_t n = 0;
    std::size_t inner = 0;
    std::size_t outer = 0;
    PowerOfTwoFft<T> subTransform;
    std::vector<T> scratch; // n reals followed by n imaginaries
    std::vector<T> stageRe; // exp(-2 pi i x i x j / n) at i + inner x (j - 1)
    std::vector<T> stageIm;
    std::vector<T> radixRe; // exp(-2 pi i s / m), m >= 7 only
    std::vector<T> radixIm;
    std::vector<T> radixScratch; // m reals followed by m imaginaries, m >= 7 only
    std::vector<FftStep> plan;
};

extern template class SplitComplexFft<float>;
extern template class SplitComplexFft<double>;

} // namespace quillvane
