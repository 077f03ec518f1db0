/*
 * Computes an unscaled complex FFT of size n = inner x outer, where inner is the largest power of
 * two dividing n and outer is the odd rest. setSize precomputes tables and a plan of steps;
 * forward and inverse run the whole plan, while forwardStep and inverseStep run one step by index
 * so the work can be spread over calls. A mixed size decimates the input into scratch and runs
 * outer PowerOfTwoFft transforms of size inner into the output. It then multiplies by stage
 * twiddles and finishes with an in-place radix-outer butterfly. The steps pass data through
 * scratch and the output arrays, so a plan's steps must run in order on the same buffers.
 */
#include "audio/dsp/SplitComplexFft.h"

#include "audio/dsp/FftTables.h"

namespace quillvane
{

template <typename T>
void SplitComplexFft<T>::setSize(std::size_t size)
{
    n = size;
    inner = 1;
    outer = n;
    plan.clear();
    stageRe.clear();
    stageIm.clear();
    radixRe.clear();
    radixIm.clear();
    radixScratch.clear();
    // Size 0 leaves the plan empty, so every transform and step does nothing.
    if (n == 0)
    {
        inner = 0;
        outer = 0;
        subTransform.setSize(0);
        scratch.clear();
        return;
    }
    // Strips the factors of two: n = 24 gives inner = 8, outer = 3; n = 16 gives inner = 16, outer
    // = 1.
    while (outer % 2 == 0)
    {
        inner *= 2;
        outer /= 2;
    }
    subTransform.setSize(inner);
    scratch.assign(2 * n, T(0));

    // A power of two needs no decimation: one step transforms the input straight into the output.
    if (outer == 1)
    {
        plan.push_back({ FftStep::Kind::wholePowerOfTwo, 0 });
        return;
    }

    // The twiddle for block j >= 1, element i, is exp(-2 pi i ij / n), stored at i + inner (j -
    // 1). Block 0 needs none, so the table holds (outer - 1) inner entries in the order the
    // twiddle step walks the output.
    stageRe.resize((outer - 1) * inner);
    stageIm.resize((outer - 1) * inner);
    for (std::size_t j = 1; j < outer; ++j)
        for (std::size_t i = 0; i < inner; ++i)
        {
            const auto w =
                dsp::unitPhasor<T>(-dsp::twoPi * static_cast<double>(i * j) / static_cast<double>(n));
            stageRe[i + inner * (j - 1)] = w.re;
            stageIm[i + inner * (j - 1)] = w.im;
        }

    // The plan is permute, then outer sub-transforms at offsets j inner, then twiddle, then one
    // radix step. Outer 3 and 5 get fixed butterflies; other odd sizes get the generic one with
    // its own root table.
    plan.push_back({ FftStep::Kind::permute, 0 });
    plan.push_back({ FftStep::Kind::firstSub, 0 });
    for (std::size_t j = 1; j < outer; ++j)
        plan.push_back({ FftStep::Kind::nextSub, j * inner });
    plan.push_back({ FftStep::Kind::twiddle, 0 });
    if (outer == 3)
        plan.push_back({ FftStep::Kind::radix3, 0 });
    else if (outer == 5)
        plan.push_back({ FftStep::Kind::radix5, 0 });
    else
    {
        radixRe.resize(outer);
        radixIm.resize(outer);
        for (std::size_t s = 0; s < outer; ++s)
        {
            const auto w =
                dsp::unitPhasor<T>(-dsp::twoPi * static_cast<double>(s) / static_cast<double>(outer));
            radixRe[s] = w.re;
            radixIm[s] = w.im;
        }
        radixScratch.assign(2 * outer, T(0));
        plan.push_back({ FftStep::Kind::radixGeneric, 0 });
    }
}

template <typename T>
void SplitComplexFft<T>::forwardStep(std::size_t s, const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept
{
    // A step index past the plan does nothing.
    if (s < plan.size())
        runStep<false>(plan[s], inRe, inIm, outRe, outIm);
}

template <typename T>
void SplitComplexFft<T>::inverseStep(std::size_t s, const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept
{
    if (s < plan.size())
        runStep<true>(plan[s], inRe, inIm, outRe, outIm);
}

template <typename T>
void SplitComplexFft<T>::forward(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept
{
    for (const auto& step : plan)
        runStep<false>(step, inRe, inIm, outRe, outIm);
}

template <typename T>
void SplitComplexFft<T>::inverse(const T* inRe, const T* inIm, T* outRe, T* outIm) noexcept
{
    for (const auto& step : plan)
        runStep<true>(step, inRe, inIm, outRe, outIm);
}

template <typename T>
template <bool Inverse>
void SplitComplexFft<T>::runStep(const FftStep& step, const T* inRe, const T* inIm, T* outRe,
                                 T* outIm) noexcept
{
    // scratch holds the permuted input from the permute step until the sub-transform steps have
    // read it.
    T* scratchRe = scratch.data();
    T* scratchIm = scratch.data() + n;
    switch (step.kind)
    {
        case FftStep::Kind::wholePowerOfTwo:
            if constexpr (Inverse)
                subTransform.inverse(inRe, inIm, outRe, outIm);
            else
                subTransform.forward(inRe, inIm, outRe, outIm);
            break;
        case FftStep::Kind::permute:
            for (std::size_t j = 0; j < outer; ++j)
                for (std::size_t l = 0; l < inner; ++l)
                {
                    // Block j of scratch receives x[j], x[j + outer], x[j + 2 outer], ..., the
                    // j-th decimated subsequence of length inner.
                    scratchRe[j * inner + l] = inRe[outer * l + j];
                    scratchIm[j * inner + l] = inIm[outer * l + j];
                }
            break;
        case FftStep::Kind::firstSub:
        case FftStep::Kind::nextSub:
            // Each sub-transform reads block j of scratch and writes the same span of the output,
            // giving Y_j.
            if constexpr (Inverse)
                subTransform.inverse(scratchRe + step.offset, scratchIm + step.offset, outRe + step.offset,
                                     outIm + step.offset);
            else
                subTransform.forward(scratchRe + step.offset, scratchIm + step.offset, outRe + step.offset,
                                     outIm + step.offset);
            break;
        case FftStep::Kind::twiddle:
        {
            // Blocks 1 .. outer - 1 follow block 0 in the output, so one pass over n - inner
            // values from out + inner meets the table in order. The inverse uses the conjugate
            // twiddles.
            const std::size_t count = n - inner;
            T* re = outRe + inner;
            T* im = outIm + inner;
            for (std::size_t k = 0; k < count; ++k)
            {
                const T wr = stageRe[k];
                const T wi = Inverse ? -stageIm[k] : stageIm[k];
                const T xr = re[k], xi = im[k];
                re[k] = xr * wr - xi * wi;
                im[k] = xr * wi + xi * wr;
            }
            break;
        }
        case FftStep::Kind::radix3:
            // For each i, the radix step combines the outer values at i + j inner into X[i + k
            // inner] = sum over j of W_outer^(jk) times the twiddled Y_j[i].
            radix3<Inverse>(outRe, outIm);
            break;
        case FftStep::Kind::radix5:
            radix5<Inverse>(outRe, outIm);
            break;
        case FftStep::Kind::radixGeneric:
            radixGeneric<Inverse>(outRe, outIm);
            break;
    }
}

template <typename T>
template <bool Inverse>
void SplitComplexFft<T>::radix3(T* re, T* im) const noexcept
{
    // sqrt(3)/2 in the element precision; the inverse mirrors the sign of the sine term.
    const T s = Inverse ? -static_cast<T>(0.86602540378443864676) : static_cast<T>(0.86602540378443864676);
    const T half = static_cast<T>(0.5);
    // With W = exp(-2 pi i / 3): X0 = y0 + y1 + y2, and X1, X2 = y0 - (y1 + y2)/2 -/+ i s (y1 -
    // y2).
    for (std::size_t i = 0; i < inner; ++i)
    {
        const std::size_t i1 = i + inner, i2 = i + 2 * inner;
        const T y0r = re[i], y0i = im[i];
        const T sumR = re[i1] + re[i2], sumI = im[i1] + im[i2];
        const T difR = re[i1] - re[i2], difI = im[i1] - im[i2];
        const T midR = y0r - sumR * half, midI = y0i - sumI * half;
        // -i s (y1 - y2) = (s difI, -s difR)
        const T rotR = s * difI, rotI = -s * difR;
        re[i] = y0r + sumR;
        im[i] = y0i + sumI;
        re[i1] = midR + rotR;
        im[i1] = midI + rotI;
        re[i2] = midR - rotR;
        im[i2] = midI - rotI;
    }
}

template <typename T>
template <bool Inverse>
void SplitComplexFft<T>::radix5(T* re, T* im) const noexcept
{
    const T c1 = static_cast<T>(0.30901699437494742410);  // cos 72
    const T c2 = static_cast<T>(-0.80901699437494742410); // cos 144
    const T s1 = Inverse ? -static_cast<T>(0.95105651629515357212) : static_cast<T>(0.95105651629515357212);
    const T s2 = Inverse ? -static_cast<T>(0.58778525229247312917) : static_cast<T>(0.58778525229247312917);
    for (std::size_t i = 0; i < inner; ++i)
    {
        const std::size_t k1 = i + inner, k2 = i + 2 * inner, k3 = i + 3 * inner, k4 = i + 4 * inner;
        const T y0r = re[i], y0i = im[i];
        // The roots for j and 5 - j are conjugate. Pairing y1 with y4 and y2 with y3 therefore
        // splits each output into a cosine part from the sums t1, t2 and a sine part from the
        // differences t3, t4.
        const T t1r = re[k1] + re[k4], t1i = im[k1] + im[k4];
        const T t2r = re[k2] + re[k3], t2i = im[k2] + im[k3];
        const T t3r = re[k1] - re[k4], t3i = im[k1] - im[k4];
        const T t4r = re[k2] - re[k3], t4i = im[k2] - im[k3];
        const T a1r = y0r + c1 * t1r + c2 * t2r, a1i = y0i + c1 * t1i + c2 * t2i;
        const T a2r = y0r + c2 * t1r + c1 * t2r, a2i = y0i + c2 * t1i + c1 * t2i;
        const T b1r = s1 * t3r + s2 * t4r, b1i = s1 * t3i + s2 * t4i;
        const T b2r = s2 * t3r - s1 * t4r, b2i = s2 * t3i - s1 * t4i;
        re[i] = y0r + t1r + t2r;
        im[i] = y0i + t1i + t2i;
        // Y1 = a1 - i b1, Y4 = a1 + i b1, Y2 = a2 - i b2, Y3 = a2 + i b2
        re[k1] = a1r + b1i;
        im[k1] = a1i - b1r;
        re[k4] = a1r - b1i;
        im[k4] = a1i + b1r;
        re[k2] = a2r + b2i;
        im[k2] = a2i - b2r;
        re[k3] = a2r - b2i;
        im[k3] = a2i + b2r;
    }
}

template <typename T>
template <bool Inverse>
void SplitComplexFft<T>::radixGeneric(T* re, T* im) noexcept
{
    const std::size_t m = outer;
    // The inputs are copied out first because the outputs overwrite the same positions in place.
    T* yRe = radixScratch.data();
    T* yIm = radixScratch.data() + m;
    for (std::size_t i = 0; i < inner; ++i)
    {
        for (std::size_t j = 0; j < m; ++j)
        {
            yRe[j] = re[i + j * inner];
            yIm[j] = im[i + j * inner];
        }
        for (std::size_t k = 0; k < m; ++k)
        {
            T accR = yRe[0], accI = yIm[0];
            std::size_t index = 0;
            for (std::size_t j = 1; j < m; ++j)
            {
                // index tracks j k mod m by adding k each pass; since k < m, one subtraction is
                // enough. For m = 7 and k = 3 it runs 3, 6, 2, 5, 1, 4. Each output costs m - 1
                // complex multiplies.
                index += k;
                if (index >= m)
                    index -= m;
                const T wr = radixRe[index];
                const T wi = Inverse ? -radixIm[index] : radixIm[index];
                accR += yRe[j] * wr - yIm[j] * wi;
                accI += yRe[j] * wi + yIm[j] * wr;
            }
            re[i + k * inner] = accR;
            im[i + k * inner] = accI;
        }
    }
}

template class SplitComplexFft<float>;
template class SplitComplexFft<double>;

} // namespace quillvane
