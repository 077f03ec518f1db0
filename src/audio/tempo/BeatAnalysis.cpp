/*
 * Estimates tempo, onsets and beats over a frame range of an audio asset. analyzeAudioTiming
 * checks format and range, then analyse fills the result in stages: a novelty curve of spectral
 * flux, onset peaks, tempo candidates from autocorrelation, and a beat path from dynamic
 * programming. A stage that gives up throws Stop carrying a status, and other exceptions become
 * cancelled or unsupported, so callers always get a result. AudioFrameReader serves the
 * single-sample reads of the flux stage from one cached block. analyzeAudioClipTiming picks which
 * asset and range a clip is analysed over.
 */
#include "audio/tempo/BeatAnalysis.h"

#include "audio/clips/AudioWarpMap.h"
#include "audio/dsp/RealFft.h"
#include "project/media/AudioAssetReads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillvane
{
namespace
{

// FFT length; the window denominator 1023 and the centring offset 512 in analyse match this value.
constexpr std::size_t frameSize = 1024;
// The 32.0 scale in bandOfBin matches this count.
constexpr std::size_t bandCount = 32;
// Exceeding it throws length_error, which analyzeAudioTiming reports as unsupported unless
// cancelled.
constexpr std::size_t maximumAnalysisFrames = 800000;
// Reaching this many onsets ends the analysis as uncertain.
constexpr std::size_t maximumOnsets = 131072;
constexpr std::uint64_t readerBlockFrames = 65536;

// Reads single samples of one asset through a cached block of 65,536 frames.
class AudioFrameReader
{
public:
    explicit AudioFrameReader(const AudioAsset& asset)
        : asset_(asset)
        , frames_(asset.frameCount())
        , buffer_(readerBlockFrames * asset.channels)
    {
    }

    float sample(std::uint64_t frame, std::uint32_t channel)
    {
        // Frames past the asset's end read as silence.
        if (frame >= frames_)
            return 0.0f;
        // A miss loads the aligned block holding the frame; frame 70,000 loads frames 65,536 to
        // 131,071, or fewer at the asset's end.
        if (blockStart_ < 0 || frame < static_cast<std::uint64_t>(blockStart_) ||
            frame >= static_cast<std::uint64_t>(blockStart_) + cached_)
        {
            const std::uint64_t start = frame / readerBlockFrames * readerBlockFrames;
            cached_ = std::min(readerBlockFrames, frames_ - start);
            // Marked empty before the read, so a read that throws leaves no block claiming to be
            // cached.
            blockStart_ = -1;
            readAudioAssetFrames(asset_, start, cached_, buffer_.data());
            blockStart_ = static_cast<std::int64_t>(start);
        }
        // Samples are interleaved, channels per frame.
        return buffer_[(frame - static_cast<std::uint64_t>(blockStart_)) * asset_.channels + channel];
    }

private:
    const AudioAsset& asset_;
    std::uint64_t frames_;
    std::int64_t blockStart_ = -1;
    std::uint64_t cached_ = 0;
    std::vector<float> buffer_;
};

// Not derived from std::exception, so it is caught apart from real failures and carries the status
// to report.
struct Stop
{
    AudioTimingStatus status;
};

struct Candidate
{
    // Beat period in analysis frames, with a fractional part from peak interpolation.
    double lag = 0.0;
    double bpm = 0.0;
    double correlation = 0.0;
};

void checkCancel(const std::atomic<bool>* cancel)
{
    if (isTimingAnalysisCancelled(cancel))
        throw Stop { AudioTimingStatus::cancelled };
}

// Relies on analyzeAudioTiming's checks: rate 8,000 to 192,000 Hz, one or two channels, at least
// two seconds, range inside the asset.
void analyse(const AudioAsset& asset, AudioTimingAnalysis& result, const std::atomic<bool>* cancel)
{
    const std::uint64_t rate = asset.sampleRate;
    const std::uint32_t channels = asset.channels;
    const std::uint64_t startFrame = result.startFrame;
    const std::uint64_t frameCount = result.frameCount;

    // Decimation to at most 22,050 Hz and a hop of about 10 ms.
    const std::uint64_t d = std::max<std::uint64_t>(1, (rate + 22049) / 22050);
    // At 48,000 Hz d is 3, the decimated rate 16,000 Hz and the hop 160; at 44,100 Hz d is 2 and
    // the hop 221.
    const auto hop = static_cast<std::uint64_t>(
        std::max<long long>(64, std::llround(static_cast<double>(rate / d) * 0.01)));
    // The caller guarantees at least two seconds, so n is positive and n - 1 does not wrap; frames
    // is n / hop rounded up.
    const std::uint64_t n = frameCount / d;
    const std::uint64_t frames = (n - 1) / hop + 1;
    if (frames > maximumAnalysisFrames)
        throw std::length_error("Audio timing analysis exceeds its bounded frame budget.");

    // Hann window over the 1,024 samples.
    std::array<float, frameSize> window {};
    for (std::size_t i = 0; i < frameSize; ++i)
        window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 1023.0));

    // Log-spaced bands: bin 1 maps to band 3, bin 511 to 32 and is clamped to 31; bin 0 is never
    // read.
    std::array<std::size_t, frameSize / 2> bandOfBin {};
    for (std::size_t k = 1; k < frameSize / 2; ++k)
        bandOfBin[k] = std::min<std::size_t>(
            bandCount - 1,
            static_cast<std::size_t>(std::log2(static_cast<double>(k + 1)) * 32.0 / std::log2(512.0)));

    // Packed layout: bin k's real and imaginary parts sit at 2k and 2k + 1, as the loop below
    // reads them.
    RealFft<float> fft(RealFft<float>::Layout::packed);
    fft.setSize(frameSize);
    std::array<float, frameSize> buffer {};
    std::array<float, frameSize> spectrum {};
    // Each band's log level from the previous frame, carried across the loop for the flux
    // difference.
    std::array<double, bandCount> previous {};
    std::vector<float> novelty(frames);
    AudioFrameReader reader(asset);
    double totalEnergy = 0.0;

    // Spectral flux of the log band energies.
    for (std::uint64_t t = 0; t < frames; ++t)
    {
        checkCancel(cancel);
        std::array<double, bandCount> energy {};
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            for (std::size_t i = 0; i < frameSize; ++i)
            {
                // Frame t is centred on decimated sample t * hop; positions before 0 or from n on
                // are zero.
                const auto j = static_cast<std::int64_t>(t * hop) - 512 + static_cast<std::int64_t>(i);
                double value = 0.0;
                if (j >= 0 && static_cast<std::uint64_t>(j) < n)
                {
                    double sum = 0.0;
                    // Decimates by averaging d consecutive source frames.
                    for (std::uint64_t s = 0; s < d; ++s)
                        sum += reader.sample(startFrame + static_cast<std::uint64_t>(j) * d + s, c);
                    value = sum / static_cast<double>(d);
                }
                buffer[i] = static_cast<float>(value) * window[i];
            }
            fft.forward(buffer.data(), spectrum.data());
            for (std::size_t k = 1; k < frameSize / 2; ++k)
            {
                const float re = spectrum[2 * k];
                const float im = spectrum[2 * k + 1];
                // Energy of all channels sums into the same bands.
                energy[bandOfBin[k]] += static_cast<double>(re * re + im * im);
            }
        }
        double flux = 0.0;
        for (std::size_t b = 0; b < bandCount; ++b)
        {
            totalEnergy += energy[b];
            // log1p keeps silence at level 0; only rises in level add to the flux.
            const double level = std::log1p(energy[b]);
            flux += std::max(level - previous[b], 0.0);
            previous[b] = level;
        }
        novelty[t] = static_cast<float>(flux);
    }
    // Near-silent audio has no pulse.
    if (totalEnergy < 1e-7)
        throw Stop { AudioTimingStatus::noPulse };

    // Detrend with a slow running mean, then normalise to unit RMS.
    double mean = 0.0;
    double squares = 0.0;
    for (float& value : novelty)
    {
        // Slow running mean; only the part of each value above it is kept.
        mean = 0.99 * mean + 0.01 * value;
        value = static_cast<float>(std::max(static_cast<double>(value) - mean, 0.0));
        squares += static_cast<double>(value) * value;
    }
    if (novelty.empty() || squares < 1e-12)
        throw Stop { AudioTimingStatus::noPulse };
    // Afterwards novelty is in RMS units, which the fixed thresholds below assume.
    const double rms = std::sqrt(squares / static_cast<double>(frames));
    for (float& value : novelty)
        value = static_cast<float>(value / rms);

    // Onsets.
    const double fps = static_cast<double>(rate) / static_cast<double>(d) / static_cast<double>(hop);
    const auto gap = static_cast<std::uint64_t>(std::ceil(fps * 0.035));
    // Maps an analysis frame to an asset frame, clamped to the range's last frame.
    const auto assetFrame = [&](std::uint64_t t)
    { return startFrame + std::min(t * d * hop, frameCount - 1); };
    std::int64_t lastOnset = -1;
    for (std::uint64_t t = 1; t + 1 < frames; ++t)
    {
        // An onset is a local maximum above 0.7 RMS, at least gap frames after the previous onset.
        if (novelty[t] > 0.7f && novelty[t] > novelty[t - 1] && novelty[t] >= novelty[t + 1] &&
            (lastOnset < 0 || t - static_cast<std::uint64_t>(lastOnset) >= gap))
        {
            if (result.onsetFrames.size() == maximumOnsets)
                throw Stop { AudioTimingStatus::uncertain };
            result.onsetFrames.push_back(assetFrame(t));
            lastOnset = static_cast<std::int64_t>(t);
        }
    }
    if (result.onsetFrames.size() < 4)
        throw Stop { AudioTimingStatus::noPulse };

    // Autocorrelation over the lags of 240 down to 40 BPM (one lag beyond each end).
    const double fpm = fps * 60.0;
    const auto lagMin = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::floor(fpm / 240.0)));
    const auto lagMax = static_cast<std::int64_t>(std::ceil(fpm / 40.0));
    std::vector<double> corr(static_cast<std::size_t>(lagMax + 2), 0.0);
    for (std::int64_t lag = lagMin - 1; lag <= lagMax + 1; ++lag)
    {
        checkCancel(cancel);
        double s = 0.0;
        double a = 0.0;
        double b = 0.0;
        for (auto t = static_cast<std::uint64_t>(lag); t < frames; ++t)
        {
            const float x = novelty[t - static_cast<std::uint64_t>(lag)];
            const float y = novelty[t];
            s += x * y;
            a += x * x;
            b += y * y;
        }
        // Normalised correlation; the 1e-12 floor prevents dividing by zero on silent stretches.
        corr[static_cast<std::size_t>(lag)] = s / std::max(std::sqrt(a * b), 1e-12);
    }
    const auto at = [&](std::int64_t lag) { return corr[static_cast<std::size_t>(lag)]; };

    std::vector<Candidate> candidates;
    for (std::int64_t lag = lagMin; lag <= lagMax; ++lag)
    {
        // Only local maxima become candidates; the extra lag at each end supplies their
        // neighbours.
        if (!(at(lag) >= at(lag - 1) && at(lag) > at(lag + 1)))
            continue;
        // Parabolic interpolation: neighbours 0.4 and 0.5 around 0.6 give den -0.3 and shift about
        // 0.17 toward the higher side.
        const double den = at(lag - 1) - 2.0 * at(lag) + at(lag + 1);
        const double shift =
            std::fabs(den) > 1e-12 ? std::clamp((at(lag - 1) - at(lag + 1)) * 0.5 / den, -0.5, 0.5) : 0.0;
        const double fractional = static_cast<double>(lag) + shift;
        const double bpm = fpm / fractional;
        // The shift can carry a peak just outside the range, so the BPM is tested again.
        if (bpm >= 40.0 && bpm <= 240.0)
            candidates.push_back({ fractional, bpm, at(lag) });
    }
    if (candidates.empty())
        throw Stop { AudioTimingStatus::noPulse };

    // Rank, preferring tempos near 120 BPM, and measure how far the best stands out.
    const auto weight = [](const Candidate& c)
    {
        const double octaves = std::log2(c.bpm / 120.0);
        return c.correlation * std::exp(-0.08 * octaves * octaves);
    };
    std::sort(candidates.begin(), candidates.end(),
              [&](const Candidate& x, const Candidate& y) { return weight(x) > weight(y); });
    std::vector<double> sorted(corr.begin() + lagMin, corr.begin() + lagMax + 1);
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[static_cast<std::size_t>((lagMax - lagMin) / 2)];
    const Candidate& best = candidates.front();
    // How far the best peak stands above the median, scaled to the headroom left: best 0.6 and
    // median 0.2 give 0.5.
    const double peak = std::clamp((best.correlation - median) / std::max(1.0 - median, 0.01), 0.0, 1.0);
    // Candidates are recorded before the test below, so a noPulse result can still list them.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, candidates.size()); ++i)
        result.tempoCandidates.push_back(
            { candidates[i].bpm, std::clamp(candidates[i].correlation, 0.0, 1.0) });
    if (best.correlation < 0.12 || peak < 0.03)
        throw Stop { AudioTimingStatus::noPulse };

    // Beat tracking by dynamic programming around the best period.
    const double period = best.lag;
    // Steps between beats range from 0.65 to 1.45 periods; a period of 50 frames gives 32 to 72.
    const auto lmin = std::max<std::int64_t>(1, static_cast<std::int64_t>(0.65 * period));
    const auto lmax = static_cast<std::int64_t>(1.45 * period);
    std::vector<float> score(frames);
    std::vector<std::int64_t> backlink(frames);
    std::int64_t end = 0;
    float bestEnd = 0.0f;
    for (std::uint64_t t = 0; t < frames; ++t)
    {
        if (t % 256 == 0)
            checkCancel(cancel);
        double bestValue = 0.0;
        std::int64_t back = -1;
        for (std::int64_t l = lmin; l <= lmax && static_cast<std::uint64_t>(l) <= t; ++l)
        {
            // Squared log deviation from the period; a step of exactly one period costs nothing.
            const double penalty = std::log(static_cast<double>(l) / period);
            const double v = 0.98 * score[t - static_cast<std::uint64_t>(l)] - 4.0 * penalty * penalty;
            // bestValue starts at 0, so only a predecessor that adds value is linked; otherwise
            // back stays -1 and a new chain starts.
            if (v > bestValue)
            {
                bestValue = v;
                back = static_cast<std::int64_t>(t) - l;
            }
        }
        score[t] = static_cast<float>(novelty[t] + bestValue);
        backlink[t] = back;
        // The path's end is the highest score within the last 2 * lmax frames.
        if (static_cast<std::int64_t>(t) + 2 * lmax >= static_cast<std::int64_t>(frames) &&
            score[t] > bestEnd)
        {
            bestEnd = score[t];
            end = static_cast<std::int64_t>(t);
        }
    }
    std::vector<std::uint64_t> beats;
    // Follows backlinks until -1, then reverses to time order.
    for (std::int64_t t = end; t >= 0; t = backlink[static_cast<std::size_t>(t)])
        beats.push_back(static_cast<std::uint64_t>(t));
    std::reverse(beats.begin(), beats.end());

    // Weak beats at either end are dropped.
    std::size_t first = 0;
    std::size_t last = beats.size();
    // Beats with novelty below 0.25 are trimmed from both ends.
    while (first < last && novelty[beats[first]] < 0.25f)
        ++first;
    while (last > first && novelty[beats[last - 1]] < 0.25f)
        --last;
    if (last - first < 4)
        throw Stop { AudioTimingStatus::tooShort };

    std::size_t strong = 0;
    std::vector<std::uint64_t> intervals;
    std::vector<std::uint64_t> beatFrames;
    for (std::size_t i = first; i < last; ++i)
    {
        beatFrames.push_back(assetFrame(beats[i]));
        if (novelty[beats[i]] >= 0.5f)
            ++strong;
        if (i > first)
            intervals.push_back(beats[i] - beats[i - 1]);
    }
    std::vector<std::uint64_t> sortedIntervals = intervals;
    std::sort(sortedIntervals.begin(), sortedIntervals.end());
    const auto medianInterval = static_cast<double>(sortedIntervals[sortedIntervals.size() / 2]);
    double irregularity = 0.0;
    // Mean relative deviation from the median interval, each capped at 1.
    for (const std::uint64_t interval : intervals)
        irregularity +=
            std::min(std::fabs(static_cast<double>(interval) - medianInterval) / medianInterval, 1.0);
    irregularity /= static_cast<double>(intervals.size());
    const auto beatCount = static_cast<double>(beatFrames.size());
    result.beatFrames = std::move(beatFrames);
    // A median interval of 50 frames at 6,000 fpm gives 120 BPM.
    result.bpm = fpm / medianInterval;
    // Weighted mix of the share of strong beats, the peak prominence and the regularity.
    result.confidence = std::clamp(
        0.3 * static_cast<double>(strong) / beatCount + 0.55 * peak + 0.15 * (1.0 - irregularity), 0.0, 1.0);
    result.status = result.confidence >= 0.55 && irregularity < 0.18 ? AudioTimingStatus::detected
                                                                     : AudioTimingStatus::uncertain;
}

} // namespace

bool isTimingAnalysisCancelled(const std::atomic<bool>* cancel) noexcept
{
    // A null flag means never cancelled.
    return cancel != nullptr && cancel->load();
}

AudioTimingAnalysis analyzeAudioTiming(const AudioAsset& asset, std::uint64_t startFrame,
                                       std::uint64_t frameCount, const std::atomic<bool>* cancel)
{
    AudioTimingAnalysis result;
    result.sourceId = asset.id;
    result.startFrame = startFrame;
    const std::uint64_t rate = asset.sampleRate;
    const std::uint64_t total = asset.frameCount();
    // Cancelled before anything is read.
    if (isTimingAnalysisCancelled(cancel))
    {
        result.status = AudioTimingStatus::cancelled;
        return result;
    }
    // Returns the default status, unsupported.
    if (rate < 8000 || rate > 192000 || (asset.channels != 1 && asset.channels != 2) || startFrame >= total)
        return result; // unsupported
    if (frameCount == 0)
        frameCount = total - startFrame;
    result.frameCount = frameCount;
    // A range past the asset's end or above 7,210 seconds is unsupported.
    if (frameCount > total - startFrame || frameCount > rate * 7210)
        return result;
    if (frameCount < 2 * rate)
    {
        result.status = AudioTimingStatus::tooShort;
        return result;
    }
    try
    {
        analyse(asset, result, cancel);
    }
    catch (const Stop& stop)
    {
        result.status = stop.status;
    }
    catch (const std::exception&)
    {
        result.status =
            isTimingAnalysisCancelled(cancel) ? AudioTimingStatus::cancelled : AudioTimingStatus::unsupported;
    }
    return result;
}

AudioTimingAnalysis analyzeAudioClipTiming(const AudioClip& clip, const std::atomic<bool>* cancel)
{
    // A tempo-following clip is analysed on its original source over the source range it plays.
    if (clip.tempoFollow && clip.tempoFollow->originalSource)
    {
        const AudioFrameRange range = tempoFollowSourceRange(*clip.tempoFollow);
        return analyzeAudioTiming(*clip.tempoFollow->originalSource, range.startFrame, range.frameCount,
                                  cancel);
    }
    if (!clip.tempoFollow && clip.asset)
        return analyzeAudioTiming(*clip.asset, clip.sourceStartFrame, clip.frameCount, cancel);
    return AudioTimingAnalysis {};
}

} // namespace quillvane
