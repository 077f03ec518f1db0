/*
 * Analyses a clip's source audio for pitch. After the source range and options are checked, the
 * audio is decimated to at most 12 kHz and a pitch detector runs on a window centred on each hop
 * of about 10 ms. Each hop keeps one estimate from the louder channel, and the hop frames are then
 * segmented into notes. Cancel is polled at each hop and around every progress report, throwing
 * AudioPitchCancelled.
 */
#include "audio/pitch/AudioPitchAnalysis.h"

#include "audio/cleanup/AudioClipCleanup.h"
#include "audio/pitch/PitchDecimator.h"
#include "audio/pitch/PitchDetector.h"
#include "audio/pitch/PitchNoteSegmentation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

void pollPitchCancel(const AudioCleanupCallbacks& callbacks)
{
    if (callbacks.cancel && callbacks.cancel())
        throw AudioPitchCancelled();
}

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void checkPitchOptions(const AudioPitchAnalysisOptions& options)
{
    if (!within(options.minPitchHz, 30.0, 1'000.0) || !within(options.maxPitchHz, 60.0, 2'000.0) ||
        !(options.maxPitchHz > options.minPitchHz))
        throw std::invalid_argument("Choose a pitch range between 30 and 2,000 Hz.");
    if (!within(options.minNoteMs, 30.0, 500.0))
        throw std::invalid_argument("Minimum note length must be 30\u2013500 milliseconds.");
    if (!within(options.silenceDbfs, -90.0, -30.0))
        throw std::invalid_argument("Silence threshold must be -90 to -30 dBFS.");
}

} // namespace

void checkPitchSource(const AudioCleanupSource& source)
{
    if (source.audio == nullptr || (source.audio->channels != 1 && source.audio->channels != 2))
        throw std::invalid_argument("Choose mono or stereo audio for pitch editing.");
    const auto rate = source.audio->sampleRate;
    // Unsigned wrap-around makes one comparison test both ends: 7,999 wraps to a huge value and is
    // refused, while 192,000 gives 184,000 and passes.
    if (rate - 8'000u > 184'000u)
        throw std::invalid_argument("Pitch analysis supports 8,000\u2013192,000 Hz sources.");
    const auto assetFrames = source.audio->frameCount();
    // The start is checked first so the subtraction cannot wrap: 100 frames from frame 950 of a
    // 1,000-frame asset leaves only 50 and is refused.
    if (source.frameCount == 0 || source.startFrame >= assetFrames ||
        assetFrames - source.startFrame < source.frameCount)
        throw std::invalid_argument("Pitch source range must be inside its recording.");
    if (source.frameCount > static_cast<std::uint64_t>(rate) * 7'210)
        throw std::invalid_argument("Pitch source exceeds the supported recording duration.");
}

void reportPitchProgress(const AudioCleanupCallbacks& callbacks, double value)
{
    pollPitchCancel(callbacks);
    if (callbacks.progress)
        callbacks.progress(value);
    pollPitchCancel(callbacks);
}

AudioCleanupSource pitchSourceForClip(const Song& song, int trackIndex, const std::string& clipId)
{
    return cleanupSourceForClip(song, trackIndex, clipId);
}

double pitchMedian(std::vector<double> values)
{
    // For an even count this is the upper middle value: {1, 2, 3, 4} gives 3.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

AudioPitchAnalysis analyzeAudioPitch(const AudioCleanupSource& source,
                                     const AudioPitchAnalysisOptions& options,
                                     const AudioCleanupCallbacks& callbacks)
{
    checkPitchSource(source);
    checkPitchOptions(options);
    reportPitchProgress(callbacks, 0.0);

    const auto sampleRate = source.audio->sampleRate;
    // A ceiling division keeps the analysis rate at or below 12 kHz: 44,100 Hz gives decimation 4
    // and an analysis rate of 11,025 Hz, while 8,000 Hz keeps decimation 1.
    const std::uint64_t decimation = std::max<std::uint64_t>(1, (sampleRate + 11'999) / 12'000);
    const double analysisRate = static_cast<double>(sampleRate) / static_cast<double>(decimation);
    // Four periods of the lowest pitch, at least 60 ms.
    const auto window =
        static_cast<std::size_t>(std::ceil(std::max(4.0 / options.minPitchHz, 0.06) * analysisRate));
    // About 10 ms per hop: at 11,025 Hz the hop is 110 analysis samples, or 440 source frames, so
    // one second of 44,100 frames yields 101 hop frames.
    const auto hop = std::max<std::int64_t>(1, std::llround(analysisRate * 0.01));
    const auto hopFrames = static_cast<std::uint64_t>(hop) * decimation;
    const auto frameCount = (source.frameCount + hopFrames - 1) / hopFrames;

    AudioPitchAnalysis analysis;
    analysis.source = source;
    analysis.hopFrames = hopFrames;
    analysis.reservation = reserveMemoryRender(frameCount * 112 + 4'194'304);
    analysis.frames.reserve(static_cast<std::size_t>(frameCount));

    PitchDecimator decimator(source, decimation);
    // With a 100 Hz minimum pitch at 11,025 Hz, the 60 ms floor sets the window: ceil(0.06 ×
    // 11,025) = 662 samples.
    PitchDetector detector(analysisRate, options.minPitchHz, options.maxPitchHz, window);
    // A threshold of -60 dBFS gives a linear value of 0.001.
    const double threshold = std::pow(10.0, options.silenceDbfs / 20.0);
    const unsigned channels = source.audio->channels;
    std::vector<double> samples(window);
    PitchEstimate estimates[2];

    for (std::uint64_t n = 0; n * hopFrames < source.frameCount; ++n)
    {
        pollPitchCancel(callbacks);
        // Starts half a window before the hop position, so each window is centred on it.
        const auto first = static_cast<std::int64_t>(n) * hop - static_cast<std::int64_t>(window / 2);
        for (unsigned c = 0; c < channels; ++c)
        {
            for (std::size_t j = 0; j < window; ++j)
                samples[j] = decimator.sample(first + static_cast<std::int64_t>(j), c);
            estimates[c] = detector.detect(samples, threshold);
        }
        // The channel with the higher RMS leads; a tie picks the first.
        const unsigned chosen = channels == 2 && estimates[0].rms < estimates[1].rms ? 1 : 0;
        const auto& mine = estimates[chosen];

        AudioPitchFrame frame;
        frame.frame = n * hopFrames;
        frame.level = mine.rms;
        // A frame above the threshold but without a voiced estimate is marked unclear rather than
        // silent.
        frame.voicing = frame.level >= threshold ? AudioPitchVoicing::unclear : AudioPitchVoicing::silent;
        if (mine.isVoiced)
        {
            frame.pitch = mine.pitch;
            frame.confidence = mine.confidence;
            frame.voicing = AudioPitchVoicing::voiced;
            if (channels == 2)
            {
                const auto& other = estimates[1 - chosen];
                // In stereo, if the other channel is above 35% of the chosen level and is either
                // unvoiced or differs in pitch by more than 0.5, the frame becomes unclear with
                // zero confidence.
                if (other.rms > 0.35 * frame.level &&
                    (!other.isVoiced || std::abs(other.pitch - frame.pitch) > 0.5))
                {
                    frame.voicing = AudioPitchVoicing::unclear;
                    frame.confidence = 0.0;
                }
            }
        }
        analysis.frames.push_back(frame);
        // Every 32nd hop reports progress scaled to 0.95, which leaves the rest for segmentation.
        if (n % 32 == 0)
            reportPitchProgress(callbacks, static_cast<double>(n * hopFrames) * 0.95 /
                                               static_cast<double>(source.frameCount));
    }

    PitchSegmentationShape shape;
    shape.hopFrames = hopFrames;
    shape.frameCount = source.frameCount;
    // Segmentation lengths are in source frames: 80 ms at 44,100 Hz is 3,528, and a 662-sample
    // window at decimation 4 gives a quarter window of 662.
    shape.minimumFrames = static_cast<std::uint64_t>(std::llround(sampleRate * options.minNoteMs / 1'000.0));
    shape.quarterWindow = window * decimation / 4;
    analysis.notes = segmentPitchNotes(analysis.frames, shape);
    reportPitchProgress(callbacks, 1.0);
    return analysis;
}

} // namespace quillvane
