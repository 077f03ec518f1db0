// The steps that turn one block's analysed input spectra into its output spectra: the phase
// rotation that follows the hop, peak detection and the output-to-input bin map that moves
// peaks to their new frequency, the optional formant correction, and the prediction of each
// output bin's magnitude and phase. Each step has bounded cost (a channel, a pass over the
// bins or an eighth of them) and allocates nothing.

#include "audio/dsp/TimeStretcher.h"

#include "audio/dsp/FftTables.h"

namespace quillvane
{

namespace
{

using Complex = std::complex<float>;

// Added to energy divisors in predict, and the power below which predictPhases falls back to the
// input's phase.
constexpr float energyFloor = 1e-15f;
constexpr float divisionFloor = 1e-30f;

// Plain products: std::complex's own operator* checks for infinities on every call.
inline Complex mul(Complex a, Complex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

inline Complex conjugate(Complex a) noexcept
{
    return { a.real(), -a.imag() };
}

inline float squaredMagnitude(Complex a) noexcept
{
    return a.real() * a.real() + a.imag() * a.imag();
}

inline Complex scaled(Complex a, float s) noexcept
{
    return { a.real() * s, a.imag() * s };
}

// Linear read of a per-bin field at the fractional bin x; bins outside 0 .. count - 1 read 0.
template <typename Value, typename Row, typename Get>
Value readAt(const Row* row, int count, float x, Get get) noexcept
{
    // NaN compares false, so it reads 0. With count 4, x = -0.5 gives half of bin 0 and x = 3.25
    // gives 0.75 of bin 3, fading towards the zeros outside.
    const float lower = std::floor(x);
    if (!(lower >= -1.0f && lower < static_cast<float>(count)))
        return Value {};
    const auto f = static_cast<int>(lower);
    const float fraction = x - lower;
    const Value a = f >= 0 ? get(row[f]) : Value {};
    const Value b = f + 1 < count ? get(row[f + 1]) : Value {};
    return a + (b - a) * fraction;
}

inline Complex inputAt(const TimeStretcher::SpectrumBand* row, int count, float x) noexcept
{
    return readAt<Complex>(row, count, x, [](const TimeStretcher::SpectrumBand& band) { return band.input; });
}

// A bin bound for a loop over 0 .. count, from a float that may be out of range or not a number.
inline int clampedBin(float value, int count) noexcept
{
    // NaN and values up to 0 give 0, values from count up give count, others truncate.
    if (!(value > 0.0f))
        return 0;
    if (value >= static_cast<float>(count))
        return count;
    return static_cast<int>(value);
}

} // namespace

// Must equal the steps runSpectrumStep dispatches for the same flags: per channel a rotation (new
// spectrum), 4 energy and peak steps (mapped), the map, 3 formant steps, per channel a prediction,
// 8 phase parts and a history copy (new spectrum). Stereo, new spectrum, mapped, no formants: 4 +
// 2 + 2 + 9 + 1 = 18.
int TimeStretcher::spectrumStepCount() const noexcept
{
    return 4 * static_cast<int>(frequenciesMapped) + channels * static_cast<int>(newSpectrum) + channels + 9 +
           static_cast<int>(newSpectrum) + 3 * static_cast<int>(formantsActive);
}

void TimeStretcher::runSpectrumStep(int step) noexcept
{
    // Optional stages are skipped exactly when planBlock left their flag false, so the flags must
    // stay fixed until the block's last step.
    int s = step;
    if (newSpectrum)
    {
        if (s < channels)
        {
            rotatePrevious(s);
            return;
        }
        s -= channels;
    }
    if (frequenciesMapped)
    {
        if (s == 0)
            measureEnergy();
        else if (s == 1 || s == 2)
            smoothEnergy();
        else if (s == 3)
            findPeaks();
        if (s < 4)
            return;
        s -= 4;
    }
    if (s == 0)
    {
        buildOutputMap();
        return;
    }
    s -= 1;
    if (formantsActive)
    {
        if (s == 0)
            sumFormantEnvelope();
        else if (s == 1)
            smoothFormantEnvelope();
        else if (s == 2)
            applyFormants();
        if (s < 3)
            return;
        s -= 3;
    }
    // Every channel's prediction must exist before any phase part, which picks the loudest channel
    // per bin.
    if (s < channels)
    {
        predict(s);
        return;
    }
    s -= channels;
    if (s < 8)
    {
        predictPhases(s);
        return;
    }
    // Without a new spectrum the old history stays for the next block.
    if (newSpectrum)
        for (auto& band : spectrumBands)
            band.previousInput = band.input;
}

void TimeStretcher::rotatePrevious(int channel) noexcept
{
    // Bin b turns by 2 pi x h x (b + 0.5) / N, the phase its centre frequency gains over one
    // interval, advancing the last block's input and output by one hop; the rotor steps by
    // multiplication instead of a sin and cos per bin.
    const double hop = static_cast<double>(interval) / static_cast<double>(fftSize);
    const auto startAngle = static_cast<float>(dsp::twoPi * hop * 0.5);
    const auto stepAngle = static_cast<float>(dsp::twoPi * hop);
    Complex rotor { std::cos(startAngle), std::sin(startAngle) };
    const Complex advance { std::cos(stepAngle), std::sin(stepAngle) };
    SpectrumBand* row = bandRow(channel);
    for (int b = 0; b < bands; ++b)
    {
        row[b].previousInput = mul(row[b].previousInput, rotor);
        row[b].output = mul(row[b].output, rotor);
        rotor = mul(rotor, advance);
    }
}

void TimeStretcher::measureEnergy() noexcept
{
    std::fill(energy.begin(), energy.end(), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        SpectrumBand* row = bandRow(c);
        for (int b = 0; b < bands; ++b)
        {
            row[b].inputEnergy = squaredMagnitude(row[b].input);
            energy[static_cast<std::size_t>(b)] += row[b].inputEnergy;
        }
    }
    // smoothEnergy runs twice as separate steps; smootherValue carries on through all four passes.
    smoothedEnergy = energy;
    smootherValue = 0.0f;
}

void TimeStretcher::smoothEnergy() noexcept
{
    // Backward then forward one-pole passes, so the smoothing leans to neither side. With fftSize
    // = 4 x interval, slew = 1 / 3.
    const float slew = 1.0f / (1.0f + 0.5f * static_cast<float>(fftSize) / static_cast<float>(interval));
    for (int b = bands - 1; b >= 0; --b)
    {
        smootherValue += (smoothedEnergy[static_cast<std::size_t>(b)] - smootherValue) * slew;
        smoothedEnergy[static_cast<std::size_t>(b)] = smootherValue;
    }
    for (int b = 0; b < bands; ++b)
    {
        smootherValue += (smoothedEnergy[static_cast<std::size_t>(b)] - smootherValue) * slew;
        smoothedEnergy[static_cast<std::size_t>(b)] = smootherValue;
    }
}

float TimeStretcher::mapFrequency(float frequency) const
{
    if (frequencyMap)
        return frequencyMap(frequency);
    // Above the limit frequencies shift by the limit's own move, so the curve is continuous:
    // multiplier 2 and limit 0.25 map 0.1 to 0.2 and 0.3 to 0.55.
    if (frequency > tonalityLimit)
        return frequency + tonalityLimit * (frequencyMultiplier - 1.0f);
    return frequencyMultiplier * frequency;
}

void TimeStretcher::findPeaks() noexcept
{
    peaks.clear();
    const auto n = static_cast<float>(fftSize);
    int b = 0;
    while (b < bands)
    {
        // Energies are non-negative, so every bin in a run is positive and total is never 0.
        if (!(energy[static_cast<std::size_t>(b)] > smoothedEnergy[static_cast<std::size_t>(b)]))
        {
            ++b;
            continue;
        }
        float weighted = 0.0f;
        float total = 0.0f;
        while (b < bands && energy[static_cast<std::size_t>(b)] > smoothedEnergy[static_cast<std::size_t>(b)])
        {
            weighted += energy[static_cast<std::size_t>(b)] * static_cast<float>(b);
            total += energy[static_cast<std::size_t>(b)];
            ++b;
        }
        ++b; // the bin that ended the run cannot start one
        if (peaks.size() == peaks.capacity())
            continue; // cannot happen with runs of at least two bins; never grow on this thread
        // The run's energy-weighted centre bin is mapped through its frequency (bin + 0.5) / N and
        // turned back into a fractional output bin.
        const float centre = weighted / total;
        const float mapped = mapFrequency((centre + 0.5f) / n);
        peaks.push_back({ centre, mapped * n - 0.5f });
    }
}

void TimeStretcher::buildOutputMap() noexcept
{
    // measureEnergy did not run, so the band energies that predict and the formant steps read are
    // filled here.
    if (!frequenciesMapped)
    {
        for (int c = 0; c < channels; ++c)
        {
            SpectrumBand* row = bandRow(c);
            for (int b = 0; b < bands; ++b)
                row[b].inputEnergy = squaredMagnitude(row[b].input);
        }
    }
    if (!frequenciesMapped || peaks.empty())
    {
        for (int b = 0; b < bands; ++b)
            outputMap[static_cast<std::size_t>(b)] = { static_cast<float>(b), 1.0f };
        return;
    }

    const SpectralPeak& first = peaks.front();
    // Below the first peak and from the last one upwards bins keep that peak's shift: a peak moved
    // from input 10 to output 20 makes output bin 5 read input -5, which readAt returns as 0.
    for (int b = 0, end = clampedBin(std::ceil(first.outputBin), bands); b < end; ++b)
        outputMap[static_cast<std::size_t>(b)] = { static_cast<float>(b) + (first.inputBin - first.outputBin),
                                                   1.0f };

    // Between two peaks the shift eases from one peak's to the other's along a smoothstep, and
    // the gradient is that curve's slope (it scales the energy a bin takes).
    for (std::size_t p = 1; p < peaks.size(); ++p)
    {
        const SpectralPeak& a = peaks[p - 1];
        const SpectralPeak& z = peaks[p];
        const float span = z.outputBin - a.outputBin;
        const float change = (z.inputBin - z.outputBin) - (a.inputBin - a.outputBin);
        const int end = clampedBin(std::ceil(z.outputBin), bands);
        for (int b = clampedBin(std::ceil(a.outputBin), bands); b < end; ++b)
        {
            // Peaks (10, 20) and (15, 30): span 10, change -5; at bin 25, w = 0.5, the map reads
            // input 25 - 10 - 2.5 = 12.5 with gradient 1 - 0.75 = 0.25. The gradient is 1 at both
            // peaks and averages 5 / 10.
            const float w = (static_cast<float>(b) - a.outputBin) / span;
            outputMap[static_cast<std::size_t>(b)] = { static_cast<float>(b) + (a.inputBin - a.outputBin) +
                                                           (3.0f - 2.0f * w) * w * w * change,
                                                       1.0f + 6.0f * w * (1.0f - w) * change / span };
        }
    }

    const SpectralPeak& last = peaks.back();
    for (int b = clampedBin(std::trunc(last.outputBin), bands); b < bands; ++b)
        outputMap[static_cast<std::size_t>(b)] = { static_cast<float>(b) + (last.inputBin - last.outputBin),
                                                   1.0f };
}

void TimeStretcher::sumFormantEnvelope() noexcept
{
    // The envelope's two entries past the last bin stay 0 for applyFormants' interpolation at the
    // top.
    std::fill(formantEnvelope.begin(), formantEnvelope.end(), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const SpectrumBand* row = bandRow(c);
        for (int b = 0; b < bands; ++b)
            formantEnvelope[static_cast<std::size_t>(b)] += row[b].inputEnergy;
    }
    // Cycles per sample become a bin position with the (b + 0.5) / N convention: 0.01 at fftSize
    // 1024 gives 9.74.
    if (formantBaseFrequency > 0.0f)
        frequencyEstimate = static_cast<float>(fftSize) * formantBaseFrequency - 0.5f;
    else
        estimateFundamental();
    // A negative estimate would turn the decay below negative and the envelope into noise.
    if (!(frequencyEstimate >= 0.0f))
        frequencyEstimate = 0.0f;
}

void TimeStretcher::estimateFundamental() noexcept
{
    const auto env = [this](int b) { return formantEnvelope[static_cast<std::size_t>(b)]; };
    // The three strongest local maxima over bins 1 .. bands - 2, strongest first; all start at bin
    // 0, which a maximum must beat to be taken.
    int a = 0, b = 0, c = 0;
    for (int i = 1; i + 1 < bands; ++i)
    {
        if (!(env(i) >= env(i - 1) && env(i) > env(i + 1)))
            continue;
        if (env(i) > env(a))
        {
            c = b;
            b = a;
            a = i;
        }
        else if (env(i) > env(b))
        {
            c = b;
            b = i;
        }
        else if (env(i) > env(c))
            c = i;
    }
    const float e = env(a);
    // Two strong peaks whose distance is a plausible fraction of the strongest one's bin hint
    // at harmonics of a lower fundamental: fold the strongest one down onto that spacing.
    const auto refine = [&a](int p)
    {
        const int d = std::abs(p - a);
        // a = 250, b = 350: d = 100 lies in 31 .. 218, so a becomes 50; refine(c) then sees the
        // folded a.
        if (a / 8 < d && d < 7 * a / 8)
            a %= d;
    };
    if (env(b) > 0.1f * e)
    {
        refine(b);
        if (env(c) > 0.01f * e)
            refine(c);
    }
    // One-pole sums over blocks, so the estimate is an energy-weighted running average of the
    // chosen bin; divisionFloor keeps it finite once both decay to 0.
    estimateWeight += (e - estimateWeight) * 0.25f;
    estimateWeighted += (static_cast<float>(a) * e - estimateWeighted) * 0.25f;
    frequencyEstimate = estimateWeighted / (estimateWeight + divisionFloor);
}

void TimeStretcher::smoothFormantEnvelope() noexcept
{
    // An estimate of 0 bins gives decay 0, 8 gives 0.8. The max passes raise each bin to at least
    // decay times its neighbour, spreading every peak outward by that factor per bin.
    const float decay = 1.0f - 1.0f / (0.5f * frequencyEstimate + 1.0f);
    float* env = formantEnvelope.data();
    for (int repeat = 0; repeat < 2; ++repeat)
    {
        float value = 0.0f;
        for (int b = bands - 1; b >= 0; --b)
            value = env[b] = std::max(value * decay, env[b]);
        value = 0.0f;
        for (int b = 0; b < bands; ++b)
            value = env[b] = std::max(value * decay, env[b]);
    }
    // The lower bound starts from infinity (from 0 it would pull the whole envelope to 0);
    // without any decay it has nothing to bound.
    if (!(decay > 0.0f))
        return;
    constexpr float unbounded = std::numeric_limits<float>::infinity();
    for (int repeat = 0; repeat < 2; ++repeat)
    {
        float value = unbounded;
        for (int b = bands - 1; b >= 0; --b)
            value = env[b] = std::min(value / decay, env[b]);
        value = unbounded;
        for (int b = 0; b < bands; ++b)
            value = env[b] = std::min(value / decay, env[b]);
    }
}

void TimeStretcher::applyFormants() noexcept
{
    const auto n = static_cast<float>(fftSize);
    const float* env = formantEnvelope.data();
    for (int b = 0; b < bands; ++b)
    {
        const float f = (static_cast<float>(b) + 0.5f) / n;
        const float t = formantCompensation ? mapFrequency(f) : f;
        // Each bin's frequency, mapped like the peaks when compensating, is scaled by
        // formantSourceScale; above tonalityLimit the target is offset by (1 - formantMultiplier)
        // x tonalityLimit instead.
        float v = t * formantSourceScale;
        if (v > tonalityLimit)
            v = t + (1.0f - formantMultiplier) * tonalityLimit;
        const float x = v * n - 0.5f;
        float source = 0.0f;
        // A negative or NaN source position leaves the source at 0, silencing the bin; the cap at
        // bands lets i + 1 reach the last zero entry.
        if (x >= 0.0f)
        {
            const float at = std::min(x, static_cast<float>(bands));
            const float lower = std::floor(at);
            const auto i = static_cast<int>(lower);
            source = env[i] + (env[i + 1] - env[i]) * (at - lower);
        }
        // Every channel's band energy at this bin is scaled by the envelope at the source over the
        // envelope here.
        const float ratio = source / (env[b] + divisionFloor);
        for (int c = 0; c < channels; ++c)
            bandRow(c)[b].inputEnergy *= ratio;
    }
}

void TimeStretcher::predict(int channel) noexcept
{
    SpectrumBand* row = bandRow(channel);
    BandPrediction* prediction = predictionRow(channel);
    for (int b = 0; b < bands; ++b)
    {
        const MapPoint point = outputMap[static_cast<std::size_t>(b)];
        BandPrediction& p = prediction[b];
        const float previous = p.energy;
        // A gradient below 1 thins the energy an output bin takes: 0.25 quarters it; a negative
        // gradient gives 0.
        p.energy = readAt<float>(row, bands, point.inputBin,
                                 [](const SpectrumBand& band) { return band.inputEnergy; }) *
                   std::max(point.frequencyGradient, 0.0f);
        p.input = inputAt(row, bands, point.inputBin);
        const Complex before = readAt<Complex>(row, bands, point.inputBin,
                                               [](const SpectrumBand& band) { return band.previousInput; });
        // twist is the input's phase change between the previous and current analysis at the
        // mapped position; applied to the last output, rotated by rotatePrevious when a new
        // spectrum came, it gives a phase reference that predictPhases rescales.
        const Complex twist = mul(p.input, conjugate(before));
        row[b].output =
            scaled(mul(row[b].output, twist), 1.0f / (std::max(p.energy, previous) + energyFloor));
    }
}

float TimeStretcher::drawOffset(float g) noexcept
{
    if (g > 2.0f)
    {
        // The top 24 of 32 bits give u in [0, 1), so the offset is uniform in [4 - g, g), centred
        // on 2: g = 3 gives 1 .. 3.
        const float u = static_cast<float>(generator() >> 8) * 0x1p-24f;
        return u * (2.0f * g - 4.0f) + (4.0f - g);
    }
    return g;
}

void TimeStretcher::predictPhases(int part) noexcept
{
    // With 1000 bins part 3 covers 375 .. 499. Parts must run in order, as each bin reads the
    // final output of the bins below it.
    const int begin = part * bands / 8;
    const int end = (part + 1) * bands / 8;
    const float g = std::max(0.5f, timeFactor);
    // k = round(N / h) bins: 4 when fftSize = 4 x interval.
    const auto k =
        static_cast<int>(std::lround(static_cast<double>(fftSize) / static_cast<double>(interval)));
    for (int b = begin; b < end; ++b)
    {
        // The loudest predicted channel sets the phase; ties keep the lower channel.
        int m = 0;
        for (int c = 1; c < channels; ++c)
            if (predictionRow(c)[b].energy > predictionRow(m)[b].energy)
                m = c;
        SpectrumBand* row = bandRow(m);
        const BandPrediction* prediction = predictionRow(m);
        const Complex x = prediction[b].input;
        const auto mapped = [this](int bin) { return outputMap[static_cast<std::size_t>(bin)].inputBin; };

        // Neighbours at distance 1 and k each propose a phase: their output, final below this bin
        // and still predict's value above, turned by the input's phase difference across d or k x
        // d bins. Complex sums weigh louder neighbours more.
        Complex phase {};
        if (b >= 1)
        {
            const float d = drawOffset(g);
            phase += mul(mul(row[b - 1].output, x), conjugate(inputAt(row, bands, mapped(b) - d)));
            if (b >= k)
                phase += mul(mul(row[b - k].output, x),
                             conjugate(inputAt(row, bands, mapped(b) - static_cast<float>(k) * d)));
        }
        if (b < bands - 1)
        {
            const float d = drawOffset(g);
            const Complex y = prediction[b + 1].input;
            phase +=
                mul(row[b + 1].output, conjugate(mul(y, conjugate(inputAt(row, bands, mapped(b + 1) - d)))));
            if (b < bands - k)
            {
                const Complex z = prediction[b + k].input;
                phase +=
                    mul(row[b + k].output,
                        conjugate(mul(
                            z, conjugate(inputAt(row, bands, mapped(b + k) - static_cast<float>(k) * d)))));
            }
        }

        float power = squaredMagnitude(phase);
        // If the proposals cancel or none exist, the input's own phase is used, still scaled to
        // the square root of the predicted energy.
        if (power <= energyFloor)
        {
            phase = x;
            power = squaredMagnitude(x) + energyFloor;
        }
        const Complex main = scaled(phase, std::sqrt(prediction[b].energy / power));
        row[b].output = main;

        // The other channels keep their phase difference to the main channel's input.
        for (int c = 0; c < channels; ++c)
        {
            if (c == m)
                continue;
            const BandPrediction& other = predictionRow(c)[b];
            Complex y = mul(mul(main, conjugate(x)), other.input);
            float yPower = squaredMagnitude(y);
            // A near-zero product falls back to the channel's own input phase.
            if (yPower <= energyFloor)
            {
                y = other.input;
                yPower = squaredMagnitude(y) + energyFloor;
            }
            bandRow(c)[b].output = scaled(y, std::sqrt(other.energy / yPower));
        }
    }
}

} // namespace quillvane
