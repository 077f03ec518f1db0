/*
 * Complex FFT for power-of-two sizes in float and double, on separate real and imaginary arrays.
 * setSize must run before forward or inverse, because it fills the twiddle table and the two
 * scratch buffers that every transform uses. Because of that shared scratch, one instance cannot
 * run two transforms at once. transform recurses on four interleaved subsequences and swaps the
 * roles of the output and scratch buffers at each level. radix4Pass combines the sub-results with
 * twiddles from the shared table. The inverse conjugates the twiddles and applies no 1/n scaling.
 */
#include "audio/dsp/PowerOfTwoFft.h"

#include "audio/dsp/FftTables.h"

namespace quillvane
{

template <typename T>
void PowerOfTwoFft<T>::setSize(std::size_t size)
{
    n = size;
    // The largest index any pass reads is 3(s/4 - 1)(n/s), which is below 3n/4, so three quarters
    // of a turn suffices; n = 16 gives 12 entries.
    const std::size_t tableSize = 3 * n / 4;
    twiddleRe.assign(tableSize, T(0));
    twiddleIm.assign(tableSize, T(0));
    for (std::size_t k = 0; k < tableSize; ++k)
    {
        // The negative angle gives the forward kernel exp(-2πik/n); the angle is formed in double
        // before conversion to T.
        const auto w = dsp::unitPhasor<T>(-dsp::twoPi * static_cast<double>(k) / static_cast<double>(n));
        twiddleRe[k] = w.re;
        twiddleIm[k] = w.im;
    }
    scratchRe.assign(n, T(0));
    scratchIm.assign(n, T(0));
}

template <typename T>
void PowerOfTwoFft<T>::forward(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept
{
    // With n of 0 the call writes nothing.
    if (n > 0)
        transform<false>(n, 1, inRe, inIm, outRe, outIm, scratchRe.data(), scratchIm.data());
}

template <typename T>
void PowerOfTwoFft<T>::inverse(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept
{
    if (n > 0)
        transform<true>(n, 1, inRe, inIm, outRe, outIm, scratchRe.data(), scratchIm.data());
}

// Transform of size s over elements k x stride + j (k < s, j < stride): the sub-transforms of
// the four decimated sequences land in the third pair, then one radix-4 pass combines them
// into the output. The innermost call (size 1, 2 or 4) reads the input.
template <typename T>
template <bool Inverse>
void PowerOfTwoFft<T>::transform(std::size_t s, std::size_t stride, const T* inRe, const T* inIm, T* outRe,
                                 T* outIm, T* thirdRe, T* thirdIm) noexcept
{
    if (s == 1)
    {
        for (std::size_t j = 0; j < stride; ++j)
        {
            outRe[j] = inRe[j];
            outIm[j] = inIm[j];
        }
        return;
    }
    // The recursion by 4 stops at size 1, 2 or 4 depending on log2 of n. For example, n = 32
    // reaches size 2 at stride 16, where the only twiddle is 1.
    if (s == 2)
    {
        for (std::size_t j = 0; j < stride; ++j)
        {
            const T ar = inRe[j], ai = inIm[j], br = inRe[j + stride], bi = inIm[j + stride];
            outRe[j] = ar + br;
            outIm[j] = ai + bi;
            outRe[j + stride] = ar - br;
            outIm[j + stride] = ai - bi;
        }
        return;
    }
    if (s == 4)
    {
        radix4Pass<Inverse>(4, stride, inRe, inIm, outRe, outIm);
        return;
    }
    // The sub-transforms write into the third pair and use the output as their own scratch. The
    // radix-4 pass can then read from third and write to out without overlap.
    transform<Inverse>(s / 4, stride * 4, inRe, inIm, thirdRe, thirdIm, outRe, outIm);
    radix4Pass<Inverse>(s, stride, thirdRe, thirdIm, outRe, outIm);
}

template <typename T>
template <bool Inverse>
void PowerOfTwoFft<T>::radix4Pass(std::size_t s, std::size_t stride, const T* inRe, const T* inIm, T* outRe,
                                  T* outIm) const noexcept
{
    const std::size_t q = s / 4;
    // step maps this level's twiddle index onto the size-n table, so index i x step holds
    // exp(-2πi·i/s) at size s.
    const std::size_t step = n / s;
    for (std::size_t i = 0; i < q; ++i)
    {
        const T w1r = twiddleRe[i * step], w2r = twiddleRe[2 * i * step], w3r = twiddleRe[3 * i * step];
        const T w1i = Inverse ? -twiddleIm[i * step] : twiddleIm[i * step];
        const T w2i = Inverse ? -twiddleIm[2 * i * step] : twiddleIm[2 * i * step];
        const T w3i = Inverse ? -twiddleIm[3 * i * step] : twiddleIm[3 * i * step];
        // The four sub-results for index i sit at 4i x stride; their combinations go to outputs i,
        // i+q, i+2q and i+3q.
        const T* a0r = inRe + (4 * i) * stride;
        const T* a0i = inIm + (4 * i) * stride;
        T* o0r = outRe + i * stride;
        T* o0i = outIm + i * stride;
        const std::size_t qs = q * stride;
        for (std::size_t j = 0; j < stride; ++j)
        {
            const T x0r = a0r[j], x0i = a0i[j];
            const T x1r = a0r[j + stride], x1i = a0i[j + stride];
            const T x2r = a0r[j + 2 * stride], x2i = a0i[j + 2 * stride];
            const T x3r = a0r[j + 3 * stride], x3i = a0i[j + 3 * stride];
            const T b1r = x1r * w1r - x1i * w1i, b1i = x1r * w1i + x1i * w1r;
            const T b2r = x2r * w2r - x2i * w2i, b2i = x2r * w2i + x2i * w2r;
            const T b3r = x3r * w3r - x3i * w3i, b3i = x3r * w3i + x3i * w3r;
            const T sumR = x0r + b2r, sumI = x0i + b2i;     // a0 + b2
            const T difR = x0r - b2r, difI = x0i - b2i;     // a0 - b2
            const T oddR = b1r + b3r, oddI = b1i + b3i;     // b1 + b3
            const T crossR = b1r - b3r, crossI = b1i - b3i; // b1 - b3
            // i(b1 - b3) = (-crossI, crossR); the inverse swaps its signs.
            const T rotR = Inverse ? crossI : -crossI;
            const T rotI = Inverse ? -crossR : crossR;
            o0r[j] = sumR + oddR;
            o0i[j] = sumI + oddI;
            o0r[j + qs] = difR - rotR;
            o0i[j + qs] = difI - rotI;
            o0r[j + 2 * qs] = sumR - oddR;
            o0i[j + 2 * qs] = sumI - oddI;
            o0r[j + 3 * qs] = difR + rotR;
            o0i[j + 3 * qs] = difI + rotI;
        }
    }
}

// Explicit instantiation emits the float and double versions in this translation unit, so the
// template bodies need not be in the header.
template class PowerOfTwoFft<float>;
template class PowerOfTwoFft<double>;

} // namespace quillvane
