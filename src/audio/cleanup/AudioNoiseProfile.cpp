/*
 * Measures a noise profile in two passes. The first takes Hann-windowed 2,048-frame analysis
 * frames at a 512-frame hop, runs a packed real FFT on each channel, adds each bin's power divided
 * by the channel count, and finally divides every bin by the number of analysis frames. The second
 * pass reads every sample of the span for the RMS level. Progress runs 0..0.9 over the spectral
 * pass and 0.9..1 over the RMS pass.
 */
#include "audio/cleanup/AudioNoiseProfile.h"

#include "audio/cleanup/CleanupHannWindow.h"
#include "audio/cleanup/CleanupProgress.h"
#include "audio/cleanup/CleanupSourceReader.h"
#include "audio/dsp/RealFft.h"
#include "project/media/AudioMediaBudgets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace quillvane
{

AudioNoiseProfile learnAudioNoiseProfile(const AudioCleanupSource& source,
                                         const AudioCleanupCallbacks& callbacks)
{
    validateCleanupSource(source);
    const auto& asset = *source.audio;
    const auto frames = source.frameCount;
    // At least one full analysis frame is required; at 48,000 Hz the upper limit is 5,760,000
    // frames.
    if (frames < cleanupFftSize || frames > static_cast<std::uint64_t>(asset.sampleRate) * 120)
        throw std::invalid_argument("Select at least 2048 frames and at most 120 seconds of noise only.");

    CleanupProgress progress(callbacks);
    progress.report(0.0);

    const auto channels = asset.channels;
    const auto reservation = reserveMemoryRender((static_cast<std::uint64_t>(channels) + 1) * 262'144);
    CleanupSourceReader reader(source);
    RealFft<float> fft(RealFft<float>::Layout::packed);
    fft.setSize(cleanupFftSize);
    std::array<float, cleanupFftSize> window {};
    cleanupHannWindow(window);
    std::vector<float> input(cleanupFftSize);
    std::vector<float> spectrum(cleanupFftSize);

    AudioNoiseProfile profile;
    profile.sampleRate = static_cast<std::int32_t>(asset.sampleRate);
    profile.channels = static_cast<std::int32_t>(channels);
    profile.fftSize = cleanupFftSize;
    profile.power.assign(cleanupBins, 0.0);
    profile.frameCount = frames;
    profile.assetId = asset.id;
    profile.startFrame = source.startFrame;

    std::uint64_t analysisFrames = 0;
    for (std::uint64_t h = 0;;)
    {
        progress.poll();
        for (unsigned c = 0; c < channels; ++c)
        {
            for (std::size_t n = 0; n < cleanupFftSize; ++n)
                input[n] = reader.sample(static_cast<std::int64_t>(h + n), c) * window[n];
            fft.forward(input.data(), spectrum.data());
            // The indexing below reads the packed layout as: DC in slot 0, Nyquist in slot 1, then
            // real and imaginary pairs for bins 1 to cleanupBins − 2 from slot 2 on.
            const double dc = spectrum[0];
            const double nyquist = spectrum[1];
            // Dividing each channel's power by the channel count makes every bin a mean over
            // channels.
            profile.power[0] += dc * dc / channels;
            profile.power[cleanupBins - 1] += nyquist * nyquist / channels;
            for (std::size_t k = 1; k + 1 < cleanupBins; ++k)
            {
                const double re = spectrum[2 * k];
                const double im = spectrum[2 * k + 1];
                profile.power[k] += (re * re + im * im) / channels;
            }
        }
        ++analysisFrames;
        progress.report(0.9 * static_cast<double>(h + cleanupFftSize) / static_cast<double>(frames));
        if (h + cleanupFftSize == frames)
            break;
        // The last hop is shortened so the final frame ends exactly at the span's end: 3,000
        // frames give frames starting at 0, 512 and 952; exactly 2,048 frames give a single frame.
        h = std::min<std::uint64_t>(h + 512, frames - cleanupFftSize);
    }

    for (auto& value : profile.power)
    {
        value /= static_cast<double>(analysisFrames);
        // Squares of very large sample values can overflow the sums to infinity, which is refused
        // here.
        if (!std::isfinite(value))
            throw std::invalid_argument("Audio level is too large to learn a noise profile.");
    }

    double sum = 0.0;
    for (std::uint64_t j = 0; j < frames; ++j)
    {
        if (j % 65'536 == 0)
            progress.report(0.9 + 0.1 * static_cast<double>(j) / static_cast<double>(frames));
        for (unsigned c = 0; c < channels; ++c)
        {
            const double s = reader.sample(static_cast<std::int64_t>(j), c);
            sum += s * s;
        }
    }
    // Mean square over frames times channels, then its square root.
    profile.rmsLevel = std::sqrt(sum / (static_cast<double>(frames) * channels));

    progress.report(1.0);
    return profile;
}

} // namespace quillvane
