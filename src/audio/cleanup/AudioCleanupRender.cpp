/*
 * Runs the cleanup pipeline on a span. It validates the source and the options, checks the noise
 * profile only when noise reduction will run, then passes the span through hum and click removal
 * and after that through spectral noise reduction. Each stage receives the previous stage's output
 * span and draws on one shared CleanupProgress. The preview entry validates an excerpt of the span
 * and renders it as if it were the whole source.
 */
#include "audio/cleanup/AudioCleanupRender.h"

#include "audio/cleanup/BandGainNoiseReduction.h"
#include "audio/cleanup/CleanupHannWindow.h"
#include "audio/cleanup/CleanupProgress.h"
#include "audio/cleanup/HumAndClickRemoval.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

// A profile is accepted only when it was measured at this asset's sample rate and channel count
// with the same FFT size and bin count, covers at least one full FFT frame, and holds a finite,
// non-negative level and powers.
void acceptNoiseProfile(const AudioNoiseProfile* profile, const AudioAsset& asset)
{
    if (profile == nullptr)
        throw std::invalid_argument("Learn a noise-only profile before reducing noise.");
    if (profile->sampleRate < 0 || static_cast<std::uint32_t>(profile->sampleRate) != asset.sampleRate ||
        profile->channels < 0 || static_cast<std::uint32_t>(profile->channels) != asset.channels ||
        profile->fftSize != cleanupFftSize || profile->power.size() != cleanupBins)
        throw std::invalid_argument("Learn a noise profile with this audio's sample rate and channel count.");
    if (profile->frameCount < cleanupFftSize || !std::isfinite(profile->rmsLevel) || profile->rmsLevel < 0.0)
        throw std::invalid_argument("The noise profile is incomplete or invalid.");
    if (!std::all_of(profile->power.begin(), profile->power.end(),
                     [](double p) { return std::isfinite(p) && p >= 0.0; }))
        throw std::invalid_argument("The noise profile contains invalid power values.");
}

} // namespace

AudioCleanupResult renderAudioCleanup(const AudioCleanupSource& source, const AudioCleanupOptions& options,
                                      const AudioNoiseProfile* profile,
                                      const AudioCleanupCallbacks& callbacks)
{
    validateCleanupSource(source);
    validateCleanupOptions(options);
    // A hum or noise stage enabled at 0 dB counts as inactive, so it neither needs a profile nor
    // writes media; the click stage has no amount, so its flag alone makes it run.
    const bool humActive = options.humEnabled && options.humReductionDb > 0.0;
    const bool noiseActive = options.noiseEnabled && options.noiseReductionDb > 0.0;
    if (noiseActive)
        acceptNoiseProfile(profile, *source.audio);

    CleanupProgress progress(callbacks);
    progress.report(0.0);
    AudioCleanupResult result;
    auto working = source;
    const bool firstStage = humActive || options.clicksEnabled;
    if (firstStage)
        working = removeHumAndClicks(working, options, result, progress, noiseActive ? 0.5 : 1.0);
    if (noiseActive)
        working = reduceSpectralNoise(working, options, *profile, progress, firstStage ? 0.5 : 0.0);
    progress.report(1.0);

    result.audio = working.audio;
    result.startFrame = working.startFrame;
    result.frameCount = working.frameCount;
    // The comparison is by asset pointer: if no stage ran, working still holds the source's asset
    // and changed is false.
    result.changed = working.audio != source.audio;
    return result;
}

AudioCleanupResult previewAudioCleanup(const AudioCleanupSource& source, const AudioCleanupOptions& options,
                                       std::uint64_t offset, std::uint64_t frames,
                                       const AudioNoiseProfile* profile,
                                       const AudioCleanupCallbacks& callbacks)
{
    validateCleanupSource(source);
    // Written so that no sum can overflow: in a 1,000-frame span, offset 900 allows at most 100
    // frames.
    if (frames == 0 || offset >= source.frameCount || source.frameCount - offset < frames)
        throw std::invalid_argument("Choose a nonempty cleanup preview inside the source range.");
    if (frames > static_cast<std::uint64_t>(source.audio->sampleRate) * 30)
        throw std::invalid_argument("Cleanup previews must be at most 30 seconds.");
    // The excerpt's start is moved into asset coordinates, so the render reads only those frames.
    return renderAudioCleanup({ source.audio, source.startFrame + offset, frames }, options, profile,
                              callbacks);
}

} // namespace quillvane
