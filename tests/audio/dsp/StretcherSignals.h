/*
 * Helpers shared by the stretcher tests: a planar multichannel signal with a zero-padded reader,
 * signal generators, an offline render loop that drives a TimeStretcher call by call, and
 * measurements of the result. stretch primes the stretcher, then keeps input consumed in step with
 * output produced at the given ratio. It reads through SignalFrom, so each call sees the input
 * from its own offset. measuredFrequency and cents turn a rendered channel into a pitch error.
 * halfLevelLength gives the span over which the channel's level stays above half.
 */
#pragma once

#include "audio/dsp/StretcherAdapters.h"
#include "audio/dsp/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quillvane::tests
{

// Planar test signal: channel c, frame t at samples[c x frames + t]; frames outside read 0.
struct PlanarSignal
{
    int channels = 1;
    std::int64_t frames = 0;
    std::vector<float> samples;

    // Unchecked index; sample() is the bounds-checked reader.
    [[nodiscard]] float at(int channel, std::int64_t frame) const
    {
        return samples[static_cast<std::size_t>(channel * frames + frame)];
    }

    float sample(int channel, std::int64_t frame) const
    {
        // Frames past either end, and channels past the last, read 0, so a stretcher can look
        // before frame 0 or beyond the end.
        if (frame < 0 || frame >= frames || channel >= channels)
            return 0.0f;
        return at(channel, frame);
    }

    [[nodiscard]] std::vector<float> channel(int c) const
    {
        // Copies channel c's contiguous run of frames out of the planar buffer.
        return { samples.begin() + c * frames, samples.begin() + (c + 1) * frames };
    }
};

// Input view of a signal starting at a given source frame (as consecutive process calls see it).
struct SignalFrom
{
    const PlanarSignal& signal;
    std::int64_t start = 0;

    // Frame 0 of the view is signal frame start, so consecutive process calls can each index from
    // 0.
    float sample(int channel, std::int64_t frame) const { return signal.sample(channel, start + frame); }
};

template <typename Shape>
PlanarSignal makeSignal(int channels, std::int64_t frames, Shape shape)
{
    // Channel c occupies samples[c x frames, (c + 1) x frames), filled from shape(c, t).
    PlanarSignal signal { channels, frames, std::vector<float>(static_cast<std::size_t>(channels * frames)) };
    for (int c = 0; c < channels; ++c)
        for (std::int64_t t = 0; t < frames; ++t)
            signal.samples[static_cast<std::size_t>(c * frames + t)] = shape(c, t);
    return signal;
}

inline PlanarSignal sine(int channels, std::int64_t frames, double hz, double rate, float amplitude = 0.5f)
{
    // Every channel gets the same sine, starting at phase 0 on frame 0.
    return makeSignal(channels, frames,
                      [=](int, std::int64_t t)
                      {
                          return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz *
                                                                         static_cast<double>(t) / rate));
                      });
}

// Renders `outputFrames` frames at output/input ratio `ratio`, primed the way the offline
// renders prime (input latency plus the mapped output latency), in calls of `callFrames`.
inline PlanarSignal stretch(TimeStretcher& stretcher, const PlanarSignal& input, double ratio,
                            std::int64_t outputFrames, int callFrames = 256)
{
    // Priming feeds the input latency plus the output latency converted to input frames. For
    // example, latencies of 1,000 and 2,000 frames at ratio 2 give 1,000 + 1,000 = 2,000 input
    // frames.
    const int primed = stretcher.inputLatencyFrames() +
                       static_cast<int>(std::lround(stretcher.outputLatencyFrames() / ratio));
    stretcher.primeOutput(input, primed);
    PlanarSignal out { input.channels, outputFrames,
                       std::vector<float>(static_cast<std::size_t>(input.channels * outputFrames)) };
    std::vector<float> block(static_cast<std::size_t>(input.channels * callFrames));
    std::int64_t produced = 0;
    std::int64_t consumed = 0;
    while (produced < outputFrames)
    {
        const int count = static_cast<int>(std::min<std::int64_t>(callFrames, outputFrames - produced));
        // The input target comes from the total output so far, not from each call's count, so
        // rounding never accumulates. At ratio 1.5 with 256-frame calls, the first call consumes
        // round(170.67) = 171 frames and the second consumes round(341.33) - 171 = 170.
        const auto target =
            static_cast<std::int64_t>(std::llround(static_cast<double>(produced + count) / ratio));
        const auto inputCount = static_cast<int>(target - consumed);
        // The view starts after the primed frames, which primeOutput has already consumed.
        stretcher.process(SignalFrom { input, primed + consumed }, inputCount,
                          PlanarOutput { block.data(), static_cast<std::size_t>(callFrames) }, count);
        // block is planar with stride callFrames, and on the last, shorter call only the first
        // count frames of each channel are filled.
        for (int c = 0; c < input.channels; ++c)
            std::copy_n(block.begin() + c * callFrames, count,
                        out.samples.begin() + c * outputFrames + produced);
        produced += count;
        consumed = target;
    }
    return out;
}

// Frequency of a near-sinusoid around `hz` over [begin, end): the phase of the signal
// demodulated at hz, taken over whole cycles, fitted by least squares to a line.
inline double measuredFrequency(const std::vector<float>& x, std::int64_t begin, std::int64_t end, double hz,
                                double rate)
{
    // Each window spans about 11 cycles of hz. For example, 440 Hz at 48 kHz gives 48,000 / 440 x
    // 11 = 1,200 frames.
    const auto window = static_cast<std::int64_t>(std::lround(rate / hz * 11.0));
    std::vector<double> times, phases;
    double unwrapped = 0.0, last = 0.0;
    for (std::int64_t start = begin; start + window <= end; start += window)
    {
        std::complex<double> sum;
        for (std::int64_t t = start; t < start + window; ++t)
            sum += static_cast<double>(x[static_cast<std::size_t>(t)]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(t) / rate);
        // Demodulating by hz leaves a phase that drifts linearly at the signal's offset from hz.
        const double phase = std::arg(sum);
        if (phases.empty())
            unwrapped = phase;
        else
            unwrapped += std::remainder(phase - last, 2.0 * std::numbers::pi);
        last = phase;
        times.push_back(static_cast<double>(start) + window / 2.0);
        phases.push_back(unwrapped);
    }
    const double n = static_cast<double>(times.size());
    double st = 0, sp = 0, stt = 0, stp = 0;
    for (std::size_t i = 0; i < times.size(); ++i)
    {
        st += times[i];
        sp += phases[i];
        stt += times[i] * times[i];
        stp += times[i] * phases[i];
    }
    // Ordinary least-squares slope of phase against window centre. At least two windows must fit
    // in [begin, end), or the denominator is zero.
    const double slope = (n * stp - st * sp) / (n * stt - st * st); // radians per frame
    // Converts radians per frame to Hz (multiply by rate, divide by 2 pi), then adds back the
    // demodulation frequency.
    return hz + slope * rate / (2.0 * std::numbers::pi);
}

inline double cents(double measured, double expected)
{
    // For example, 441 Hz measured against 440 Hz gives about +3.9 cents, and a low measurement
    // gives a negative value.
    return 1200.0 * std::log2(measured / expected);
}

// Distance in frames between the first and last points where the RMS envelope (over `window`
// frames) reaches half its steady-state level.
inline double halfLevelLength(const std::vector<float>& x, std::int64_t window)
{
    std::vector<double> level;
    for (std::size_t start = 0; start + static_cast<std::size_t>(window) <= x.size();
         start += static_cast<std::size_t>(window))
    {
        double sum = 0.0;
        for (std::int64_t t = 0; t < window; ++t)
            sum += static_cast<double>(x[start + static_cast<std::size_t>(t)]) *
                   x[start + static_cast<std::size_t>(t)];
        level.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    std::vector<double> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    // The steady level is the 75th-percentile window, so quiet lead-in and tail windows do not
    // pull it down. x must hold at least one whole window.
    const double steady = sorted[sorted.size() * 3 / 4];
    const double half = steady / 2.0;
    std::size_t first = 0, last = level.size() - 1;
    // first and last end on the outermost windows at or above half level.
    while (first < level.size() && level[first] < half)
        ++first;
    while (last > 0 && level[last] < half)
        --last;
    // Interpolate the crossings between window centres.
    const auto centre = [window](double index) { return (index + 0.5) * static_cast<double>(window); };
    double rise = centre(static_cast<double>(first));
    if (first > 0)
        rise = centre(static_cast<double>(first - 1) +
                      (half - level[first - 1]) / (level[first] - level[first - 1]));
    double fall = centre(static_cast<double>(last));
    if (last + 1 < level.size())
        fall = centre(static_cast<double>(last) + (level[last] - half) / (level[last] - level[last + 1]));
    return fall - rise;
}

} // namespace quillvane::tests
