/*
 * Computes a real FFT of N samples by reading sample pairs as N/2 complex values, running a
 * SplitComplexFft of that size, and separating the result into the spectrum with post-processing
 * twiddles; the inverse runs the mirror stages. Step 0 fills firstWork, the middle steps run the
 * complex transform from firstWork into secondWork, and the last step reads secondWork. The steps
 * of one transform must therefore run in order 0 .. stepCount - 1 before another transform begins.
 */
#include "audio/dsp/RealFft.h"

#include "audio/dsp/FftTables.h"

namespace quillvane
{

template <typename T>
void RealFft<T>::setSize(std::size_t size)
{
    n = size;
    half = n / 2;
    complex.setSize(half);
    firstWork.assign(2 * half, T(0));
    secondWork.assign(2 * half, T(0));
    // outputStage reads twiddles for k up to half / 2 = N / 4, so N / 4 + 1 entries are needed; N
    // = 8 uses k = 0, 1, 2.
    const std::size_t postSize = n / 4 + 1;
    postRe.resize(postSize);
    postIm.resize(postSize);
    // Each twiddle is -i exp(-2 pi i (k + offset) / N), with the quarter-turn giving the -i. For
    // halfBin the offset 0.5 carries the share of the half-bin shift that odd samples need beyond
    // the input rotation.
    const double offset = layout == Layout::halfBin ? 0.5 : 0.0;
    const double quarterTurn = dsp::twoPi / 4.0;
    for (std::size_t k = 0; k < postSize; ++k)
    {
        const auto w = dsp::unitPhasor<T>(
            -dsp::twoPi * (static_cast<double>(k) + offset) / static_cast<double>(n) - quarterTurn);
        postRe[k] = w.re;
        postIm[k] = w.im;
    }
    rotationRe.clear();
    rotationIm.clear();
    // Rotating pair p by exp(-2 pi i p / N) gives the even samples the factor exp(-pi i n / N)
    // that moves every bin up by half a bin.
    if (layout == Layout::halfBin)
    {
        rotationRe.resize(half);
        rotationIm.resize(half);
        for (std::size_t p = 0; p < half; ++p)
        {
            const auto w = dsp::unitPhasor<T>(-dsp::twoPi * static_cast<double>(p) / static_cast<double>(n));
            rotationRe[p] = w.re;
            rotationIm[p] = w.im;
        }
    }
}

template <typename T>
void RealFft<T>::forwardStep(std::size_t s, const T* time, T* spectrum) noexcept
{
    const std::size_t steps = stepCount();
    // The complex transform numbers its steps from 0, so step s here is its step s - 1. An index
    // at or past stepCount does nothing.
    if (s == 0)
        inputStage(time);
    else if (s + 1 < steps)
        complex.forwardStep(s - 1, firstWork.data(), firstWork.data() + half, secondWork.data(),
                            secondWork.data() + half);
    else if (s + 1 == steps)
        outputStage(spectrum);
}

template <typename T>
void RealFft<T>::inverseStep(std::size_t s, const T* spectrum, T* time) noexcept
{
    const std::size_t steps = stepCount();
    if (s == 0)
        spectrumStage(spectrum);
    else if (s + 1 < steps)
        complex.inverseStep(s - 1, firstWork.data(), firstWork.data() + half, secondWork.data(),
                            secondWork.data() + half);
    else if (s + 1 == steps)
        timeStage(time);
}

template <typename T>
void RealFft<T>::forward(const T* time, T* spectrum) noexcept
{
    const std::size_t steps = stepCount();
    for (std::size_t s = 0; s < steps; ++s)
        forwardStep(s, time, spectrum);
}

template <typename T>
void RealFft<T>::inverse(const T* spectrum, T* time) noexcept
{
    const std::size_t steps = stepCount();
    for (std::size_t s = 0; s < steps; ++s)
        inverseStep(s, spectrum, time);
}

template <typename T>
void RealFft<T>::inputStage(const T* time) noexcept
{
    T* re = firstWork.data();
    T* im = firstWork.data() + half;
    if (layout == Layout::halfBin)
        for (std::size_t p = 0; p < half; ++p)
        {
            const T xr = time[2 * p], xi = time[2 * p + 1];
            re[p] = xr * rotationRe[p] - xi * rotationIm[p];
            im[p] = xr * rotationIm[p] + xi * rotationRe[p];
        }
    else
        for (std::size_t p = 0; p < half; ++p)
        {
            re[p] = time[2 * p];
            im[p] = time[2 * p + 1];
        }
}

// Bins k and its partner k' combine Z[k] and conj Z[k']: with E = (Z[k] + conj Z[k']) / 2 and
// D = (Z[k] - conj Z[k']) / 2, X[k] = E + T[k] D and X[k'] = conj(E - T[k] D). The partner
// is M - 1 - k for halfBin and M - k for packed (whose bin 0 pairs with itself).
template <typename T>
void RealFft<T>::outputStage(T* spectrum) const noexcept
{
    const T* re = secondWork.data();
    const T* im = secondWork.data() + half;
    const T h = static_cast<T>(0.5);
    const bool halfBin = layout == Layout::halfBin;
    std::size_t first = 0;
    if (!halfBin)
    {
        if (half == 0)
            return;
        // Packed bin 0 comes from Z[0] alone: its real plus imaginary part is the DC sum, and
        // their difference is the Nyquist sum.
        spectrum[0] = re[0] + im[0];
        spectrum[1] = re[0] - im[0];
        first = 1;
    }
    // Each pair is visited once. For half = 4, halfBin pairs (0, 3) and (1, 2) and then breaks.
    // Packed pairs (1, 3) and then bin 2 with itself, where the later write to index k wins. The k
    // < half test keeps half = 0 out of the halfBin loop.
    for (std::size_t k = first; k <= half / 2 && k < half; ++k)
    {
        const std::size_t partner = halfBin ? half - 1 - k : half - k;
        if (halfBin && partner < k)
            break;
        const T zr = re[k], zi = im[k], pr = re[partner], pi = -im[partner];
        const T er = (zr + pr) * h, ei = (zi + pi) * h;
        const T dr = (zr - pr) * h, di = (zi - pi) * h;
        const T tr = postRe[k], ti = postIm[k];
        const T tdr = tr * dr - ti * di, tdi = tr * di + ti * dr;
        // The partner takes conj(E - T D), hence the negated imaginary part.
        spectrum[2 * partner] = er - tdr;
        spectrum[2 * partner + 1] = -(ei - tdi);
        spectrum[2 * k] = er + tdr;
        spectrum[2 * k + 1] = ei + tdi;
    }
}

// The inverse of outputStage without the factor 1/2: E2 = X[k] + conj X[k'],
// D2 = conj(T[k]) (X[k] - conj X[k']), Z[k] = E2 + D2, Z[k'] = conj(E2 - D2).
template <typename T>
void RealFft<T>::spectrumStage(const T* spectrum) noexcept
{
    T* re = firstWork.data();
    T* im = firstWork.data() + half;
    const bool halfBin = layout == Layout::halfBin;
    std::size_t first = 0;
    if (!halfBin)
    {
        if (half == 0)
            return;
        const T dc = spectrum[0], nyquist = spectrum[1];
        // DC + Nyquist and DC - Nyquist rebuild twice Z[0], matching the factor 2 that the other
        // bins carry here.
        re[0] = dc + nyquist;
        im[0] = dc - nyquist;
        first = 1;
    }
    for (std::size_t k = first; k <= half / 2 && k < half; ++k)
    {
        const std::size_t partner = halfBin ? half - 1 - k : half - k;
        if (halfBin && partner < k)
            break;
        const T xr = spectrum[2 * k], xi = spectrum[2 * k + 1];
        const T pr = spectrum[2 * partner], pi = -spectrum[2 * partner + 1];
        const T er = xr + pr, ei = xi + pi;
        const T fr = xr - pr, fi = xi - pi;
        // The conjugate twiddle undoes T[k], whose magnitude is one.
        const T tr = postRe[k], ti = -postIm[k];
        const T dr = tr * fr - ti * fi, di = tr * fi + ti * fr;
        re[partner] = er - dr;
        im[partner] = -(ei - di);
        re[k] = er + dr;
        im[k] = ei + di;
    }
}

template <typename T>
void RealFft<T>::timeStage(T* time) const noexcept
{
    const T* re = secondWork.data();
    const T* im = secondWork.data() + half;
    if (layout == Layout::halfBin)
        for (std::size_t p = 0; p < half; ++p)
        {
            // The conjugate rotation removes the input stage's rotation before each value is split
            // back into two samples.
            const T cr = rotationRe[p], ci = -rotationIm[p];
            time[2 * p] = re[p] * cr - im[p] * ci;
            time[2 * p + 1] = re[p] * ci + im[p] * cr;
        }
    else
        for (std::size_t p = 0; p < half; ++p)
        {
            time[2 * p] = re[p];
            time[2 * p + 1] = im[p];
        }
}

template class RealFft<float>;
template class RealFft<double>;

} // namespace quillvane
