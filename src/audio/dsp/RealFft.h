#pragma once

#include "audio/dsp/SplitComplexFft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane
{

// FFT of N real samples (N even) through a complex transform of size N/2. The spectrum is
// N/2 interleaved complex values (re, im) in one of two layouts:
// - halfBin: X[k] = sum x[n] exp(-2 pi i n (k + 1/2) / N); bin k is centred on (k + 0.5) / N
//   cycles per sample and there is no DC or Nyquist bin. The signal is treated as
//   anti-periodic, which suits overlapping windowed frames.
// - packed: ordinary bins 1 .. N/2 - 1; bin 0 holds the DC sum in its real part and the
//   Nyquist sum (sum of (-1)^n x[n]) in its imaginary part.
// inverse(forward(x)) = N x. A transform can be run whole or one step at a time (stepCount:
// the input stage, the complex steps, the output stage).
//
// setSize allocates; transforms and steps allocate nothing, take no lock and throw nothing
// (audio thread safe). One object serves one thread at a time.
template <typename T>
class RealFft
{
public:
    enum class Layout : std::uint8_t
    {
        halfBin,
        packed,
    };

    explicit RealFft(Layout spectrumLayoutToUse = Layout::packed) noexcept
        : layout(spectrumLayoutToUse)
    {
    }

    void setSize(std::size_t n);

    [[nodiscard]] std::size_t size() const noexcept { return n; }
    [[nodiscard]] Layout spectrumLayout() const noexcept { return layout; }
    [[nodiscard]] std::size_t stepCount() const noexcept { return complex.stepCount() + 2; }

    // time: N reals; spectrum: N/2 interleaved complex values.
    void forwardStep(std::size_t s, const T* time, T* spectrum) noexcept;
    void inverseStep(std::size_t s, const T* spectrum, T* time) noexcept;

    void forward(const T* time, T* spectrum) noexcept;
    void inverse(const T* spectrum, T* time) noexcept;

private:
    void inputStage(const T* time) noexcept;
    void outputStage(T* spectrum) const noexcept;
    void spectrumStage(const T* spectrum) noexcept;
    void timeStage(T* time) const noexcept;

    Layout layout;
    std::size_t n = 0;
    std::size_t half = 0;
    SplitComplexFft<T> complex;
    std::vector<T> firstWork;  // half reals, then half imaginaries
    std::vector<T> secondWork; // half reals, then half imaginaries
    std::vector<T> postRe;     // N/4 + 1 post-processing twiddles
    std::vector<T> postIm;
    std::vector<T> rotationRe; // halfBin only: exp(-2 pi i p / N), p < N/2
    std::vector<T> rotationIm;
};

extern template class RealFft<float>;
extern template class RealFft<double>;

} // namespace quillvane
