/*
 * Short-time spectral noise reduction. The span is read through a CleanupSourceReader and cut into
 * Hann-windowed frames, and each channel is transformed. Every channel is scaled by gains computed
 * from the channel-averaged power against the noise profile, then transformed back and
 * overlap-added. Each frame, the accumulator and the running sum of squared windows slide forward
 * by one hop. Each hop whose frames are all added is divided by that sum and appended to the
 * writer, with progress running from progressStart to 1.
 */
#include "audio/cleanup/BandGainNoiseReduction.h"

#include "audio/cleanup/CleanupHannWindow.h"
#include "audio/cleanup/CleanupSourceReader.h"
#include "audio/dsp/RealFft.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace
{

// Four frames overlap every sample: 2,048 / 512.
constexpr std::int64_t hop = 512;
constexpr std::int64_t frameLength = static_cast<std::int64_t>(cleanupFftSize);

} // namespace

void updateSpectralGains(const double* framePower, const double* noisePower, double sensitivity, double floor,
                         double* rawGain, double* gain)
{
    for (std::size_t k = 0; k < cleanupBins; ++k)
    {
        if (!std::isfinite(framePower[k]))
            throw std::invalid_argument("Audio level is too large for spectral cleanup.");
        // Example: noise 1, sensitivity 2 and power 8 give 0.75, while power 1 gives -1, which is
        // raised to the floor. The 1e-30 bound keeps a silent bin finite.
        rawGain[k] = std::max(1.0 - noisePower[k] * sensitivity / std::max(framePower[k], 1e-30), floor);
    }
    for (std::size_t k = 0; k < cleanupBins; ++k)
    {
        // Edge bins stand in for their own missing neighbour.
        const double below = rawGain[k == 0 ? 0 : k - 1];
        const double above = rawGain[k + 1 == cleanupBins ? k : k + 1];
        const double target = std::max((2.0 * rawGain[k] + below + above) / 4.0, rawGain[k]);
        // `gain` carries over between frames. Example: gain 1 with target 0.4 becomes 0.64; gain
        // 0.4 with target 1 becomes 0.94.
        gain[k] += (target - gain[k]) * (target > gain[k] ? 0.9 : 0.6);
    }
}

AudioCleanupSource reduceSpectralNoise(const AudioCleanupSource& input, const AudioCleanupOptions& options,
                                       const AudioNoiseProfile& profile, CleanupProgress& progress,
                                       double progressStart)
{
    // With zero noise every raw gain is 1 - 0 = 1, so the input is returned without a pass.
    if (std::all_of(profile.power.begin(), profile.power.end(), [](double p) { return p == 0.0; }))
        return input;

    const auto& asset = *input.audio;
    const unsigned channels = asset.channels;
    const auto reservation = reserveMemoryRender((static_cast<std::uint64_t>(channels) + 2) * 262'144);
    // As read below, the packed layout holds DC in slot 0, Nyquist in slot 1 and bins 1..1,023 as
    // re/im pairs from slot 2.
    RealFft<float> fft(RealFft<float>::Layout::packed);
    fft.setSize(cleanupFftSize);
    std::array<float, cleanupFftSize> window {};
    cleanupHannWindow(window);
    CleanupSourceReader reader(input);

    std::vector<float> frame(cleanupFftSize);
    std::vector<float> synthesis(cleanupFftSize);
    // Every channel's spectrum is kept until the shared gains are known, because they need the
    // power of all channels.
    std::vector<std::vector<float>> spectra(channels, std::vector<float>(cleanupFftSize));
    std::vector<double> framePower(cleanupBins);
    std::vector<double> rawGain(cleanupBins);
    std::vector<double> gain(cleanupBins, 1.0);
    std::vector<float> accumulator(channels * cleanupFftSize, 0.0f);
    std::vector<float> windowSum(cleanupFftSize, 0.0f);
    std::vector<float> outputBlock(channels * static_cast<std::size_t>(hop));

    // Example: a reduction of 20 dB gives a floor of 0.1.
    const double floor = std::pow(10.0, -options.noiseReductionDb / 20.0);
    const double sensitivity = options.noiseSensitivity;
    const auto& noise = profile.power;
    const auto frames = static_cast<std::int64_t>(input.frameCount);

    AudioMediaWriter writer(asset.name + " \u2014 noise reduced", asset.sampleRate, channels,
                            input.frameCount);

    // The first frame starts 1,536 frames before the span and reads zeros there, so by t = 0 four
    // frames have covered frames 0..511. Frames past the end read zeros too.
    for (std::int64_t t = -(frameLength - hop); t < frames; t += hop)
    {
        progress.poll();

        std::fill(framePower.begin(), framePower.end(), 0.0);
        for (unsigned c = 0; c < channels; ++c)
        {
            for (std::size_t n = 0; n < cleanupFftSize; ++n)
                frame[n] = reader.sample(t + static_cast<std::int64_t>(n), c) * window[n];
            auto& spectrum = spectra[c];
            fft.forward(frame.data(), spectrum.data());
            const double dc = spectrum[0];
            const double nyquist = spectrum[1];
            // Dividing by the channel count makes the power a mean over channels.
            framePower[0] += dc * dc / channels;
            framePower[cleanupBins - 1] += nyquist * nyquist / channels;
            for (std::size_t k = 1; k + 1 < cleanupBins; ++k)
            {
                const double re = spectrum[2 * k];
                const double im = spectrum[2 * k + 1];
                framePower[k] += (re * re + im * im) / channels;
            }
        }

        updateSpectralGains(framePower.data(), noise.data(), sensitivity, floor, rawGain.data(), gain.data());

        for (unsigned c = 0; c < channels; ++c)
        {
            auto& spectrum = spectra[c];
            // The DC and Nyquist slots take the first and last bin gains.
            spectrum[0] = static_cast<float>(spectrum[0] * gain[0]);
            spectrum[1] = static_cast<float>(spectrum[1] * gain[cleanupBins - 1]);
            for (std::size_t k = 1; k + 1 < cleanupBins; ++k)
            {
                spectrum[2 * k] = static_cast<float>(spectrum[2 * k] * gain[k]);
                spectrum[2 * k + 1] = static_cast<float>(spectrum[2 * k + 1] * gain[k]);
            }
            fft.inverse(spectrum.data(), synthesis.data());
            // The window is applied again for synthesis, so each frame contributes its window
            // squared, which windowSum tracks.
            for (std::size_t n = 0; n < cleanupFftSize; ++n)
                accumulator[n * channels + c] +=
                    synthesis[n] * window[n] / static_cast<float>(cleanupFftSize);
        }
        for (std::size_t n = 0; n < cleanupFftSize; ++n)
            windowSum[n] += window[n] * window[n];

        // Slots 0..511 now hold frames t..t+511 with every overlapping frame added; the frame
        // starting at t + 512 does not reach them.
        if (t >= 0)
        {
            // Example: with 1,000 frames, t = 512 emits 488.
            const auto emitted = std::min<std::int64_t>(hop, frames - t);
            for (std::int64_t i = 0; i < emitted; ++i)
                for (unsigned c = 0; c < channels; ++c)
                {
                    const auto index = static_cast<std::size_t>(i) * channels + c;
                    outputBlock[index] = accumulator[index] / windowSum[static_cast<std::size_t>(i)];
                }
            writer.append(outputBlock.data(), static_cast<std::uint64_t>(emitted));
            // Example: progressStart 0.5 with half the frames written reports 0.75.
            progress.report(progressStart + (1.0 - progressStart) * static_cast<double>(t + emitted) /
                                                static_cast<double>(frames));
        }

        // Slide both buffers by one hop and clear the freed tail for the next frame's sums.
        const auto kept = (cleanupFftSize - static_cast<std::size_t>(hop));
        std::copy(accumulator.begin() + static_cast<std::ptrdiff_t>(hop * channels), accumulator.end(),
                  accumulator.begin());
        std::fill(accumulator.begin() + static_cast<std::ptrdiff_t>(kept * channels), accumulator.end(),
                  0.0f);
        std::copy(windowSum.begin() + hop, windowSum.end(), windowSum.begin());
        std::fill(windowSum.begin() + static_cast<std::ptrdiff_t>(kept), windowSum.end(), 0.0f);
    }

    // A cancel after the last block still throws before the media is finished.
    progress.poll();
    return { writer.finish(), 0, input.frameCount };
}

} // namespace quillvane
