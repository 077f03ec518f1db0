/*
 * Sizes the stretcher's buffers and splits each output block into numbered steps that process runs
 * one at a time. planBlock sets the block's flags, time factor and step count; runBlockStep maps a
 * step index onto re-analysis of the previous spectrum, analysis of the new input, the spectrum
 * steps, copying the predictions back and one synthesis per channel. Both read the same flags,
 * which must not change between planBlock and the block's last step.
 */
#include "audio/dsp/TimeStretcher.h"

namespace quillvane
{

TimeStretcher::TimeStretcher(unsigned seed)
    : generator(seed)
{
}

void TimeStretcher::configure(int channelCount, int blockFrameCount, int intervalFrameCount)
{
    // Clamped so no count is negative and block and interval are at least 1.
    channels = std::max(channelCount, 0);
    blockSize = std::max(blockFrameCount, 1);
    interval = std::max(intervalFrameCount, 1);
    spectrum.configure(channels, channels, blockSize, interval + 1);
    spectrum.setInterval(interval);
    spectrum.reset(0.1f);
    fftSize = spectrum.fftSize();
    bands = spectrum.binCount();

    const auto cells = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bands);
    const auto binCount = static_cast<std::size_t>(bands);
    spectrumBands.assign(cells, SpectrumBand {});
    predictions.resize(cells);
    outputMap.resize(binCount);
    energy.resize(binCount);
    smoothedEnergy.resize(binCount);
    // Two spare zero entries serve applyFormants' interpolation past the top bin; peaks is
    // reserved so findPeaks never grows it.
    formantEnvelope.resize(binCount + 2);
    peaks.clear();
    peaks.reserve(binCount / 2);
    clearBlockState();
    inputScratch.assign(static_cast<std::size_t>(blockSize + interval), 0.0f);
    preRoll.assign(static_cast<std::size_t>(outputLatencyFrames()) * static_cast<std::size_t>(channels),
                   0.0f);
}

void TimeStretcher::reset() noexcept
{
    spectrum.reset(0.1f);
    // -1 makes the first block's input interval its offset plus 1.
    previousInputOffset = -1;
    clearBands();
    silentFrames = 0;
    seekPending = false;
    clearBlockState();
    estimateWeighted = 0.0f;
    estimateWeight = 0.0f;
}

void TimeStretcher::clearBlockState() noexcept
{
    // The maximum makes the next output frame start a block at once.
    framesSinceBlock = std::numeric_limits<std::uint64_t>::max();
    stepCount = 0;
    stepsDone = 0;
    newSpectrum = false;
    frequenciesMapped = false;
    reanalysePrevious = false;
    formantsActive = false;
}

void TimeStretcher::clearBands() noexcept
{
    std::fill(spectrumBands.begin(), spectrumBands.end(), SpectrumBand {});
}

void TimeStretcher::planBlock(std::int64_t inputInterval) noexcept
{
    newSpectrum = seekPending || inputInterval > 0;
    frequenciesMapped = static_cast<bool>(frequencyMap) || frequencyMultiplier != 1.0f;
    reanalysePrevious = false;
    if (newSpectrum)
    {
        // After a seek, or when the input moved more than 1 frame off the interval, the previous
        // spectrum is analysed again instead of kept from the last block.
        reanalysePrevious = seekPending || std::abs(inputInterval - interval) > 1;
        stepCount += channels + 1;
        if (reanalysePrevious)
            stepCount += channels + 1;
    }
    formantsActive = formantMultiplier != 1.0f || (formantCompensation && frequenciesMapped);
    // The block's stretch: interval 256 with 128 new input frames gives 2; no advance counts as 1
    // frame.
    timeFactor = seekPending ? seekTimeFactor
                             : static_cast<float>(interval) /
                                   static_cast<float>(std::max<std::int64_t>(inputInterval, 1));
    seekPending = false;
    // Adds to the 0 that process set; spectrumStepCount must come after the flags above.
    stepCount += spectrumStepCount() + 1 + channels;
}

void TimeStretcher::runBlockStep(int step) noexcept
{
    int s = step;
    if (reanalysePrevious)
    {
        if (s < channels)
        {
            spectrum.analyse(s, interval);
            return;
        }
        if (s == channels)
        {
            copySpectraTo(&SpectrumBand::previousInput);
            return;
        }
        s -= channels + 1;
    }
    if (newSpectrum)
    {
        if (s < channels)
        {
            spectrum.analyse(s, 0);
            return;
        }
        if (s == channels)
        {
            copySpectraTo(&SpectrumBand::input);
            return;
        }
        s -= channels + 1;
    }
    const int spectrumSteps = spectrumStepCount();
    if (s < spectrumSteps)
    {
        runSpectrumStep(s);
        return;
    }
    s -= spectrumSteps;
    if (s == 0)
    {
        copyOutputToSpectra();
        return;
    }
    spectrum.synthesise(s - 1);
}

// field selects whether the fresh analysis becomes the current or the previous input.
void TimeStretcher::copySpectraTo(Complex SpectrumBand::*field) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        const Complex* source = spectrum.spectrum(c);
        SpectrumBand* row = bandRow(c);
        for (int b = 0; b < bands; ++b)
            row[b].*field = source[b];
    }
}

void TimeStretcher::copyOutputToSpectra() noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        Complex* target = spectrum.spectrum(c);
        const SpectrumBand* row = bandRow(c);
        for (int b = 0; b < bands; ++b)
            target[b] = row[b].output;
    }
}

} // namespace quillvane
