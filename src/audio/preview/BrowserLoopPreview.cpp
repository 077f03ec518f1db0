/*
 * Decodes a loop into memory and plays it through a TimeStretcher aligned to the song.
 * makeBrowserLoopPreview validates the request, reserves the memory, decodes in chunks, and
 * configures and primes the stretcher. On each call, render derives the stretch ratio from the
 * tempo at the block's first sample. It then decides whether the stretcher can continue from its
 * last input position or must be re-primed at a new loop position. Finally it feeds just enough
 * input for the block and applies the gain. The sync fields of Impl carry that decision from one
 * render call to the next.
 */
#include "audio/preview/BrowserLoopPreview.h"

#include "audio/dsp/StretcherAdapters.h"
#include "audio/dsp/TimeStretcher.h"
#include "audio/preview/LoopPreviewInput.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quillvane
{

struct BrowserLoopPreview::Impl
{
    // Members are destroyed in reverse: the stretcher, the decoded samples, then the budget.
    std::shared_ptr<RenderReservation> reservation;
    std::vector<float> samples; // interleaved, frames x channels
    std::uint32_t channels = 0;
    std::uint32_t sourceRate = 0;
    double outputRate = 0.0;
    double beats = 0.0;
    double frameCount = 0.0;
    // A 96,000-frame loop of 4 beats, decoded and output at 48 kHz, gives 96,000 / 3,840 = 25.
    double samplesPerTick = 0.0; // output-rate frames of the unstretched loop per tick of its length
    TimeStretcher stretcher { 0 };
    std::atomic<float> gain { 0.7f };
    std::atomic<bool> ratioOutOfRange { false };
    // When false, the next render re-primes the stretcher.
    bool primed = false;
    bool lastFollowing = false;
    // The song sample at which the next block must start to count as continuing.
    std::int64_t nextPosition = 0;
    double lastAnchorTick = 0.0;
    double lastTempo = 0.0;
    // The loop position, in output-rate frames, where the last block predicted the next one would
    // start.
    double expectedSourcePosition = 0.0;
    // Output frames rendered since the last prime; only the stopped-transport mapping uses it.
    double elapsedFrames = 0.0;
    // The next input frame, in output-rate loop position, to hand the stretcher.
    double inputPosition = 0.0;
    double sourceOffset = 0.0;
    std::uint64_t resynchronisations = 0;
};

namespace
{

constexpr const char* cancelledMessage = "Loop preview cancelled.";
constexpr const char* badRequestMessage =
    "Choose a nonempty mono or stereo loop and a positive musical length.";
constexpr const char* tooLongMessage =
    "Sync preview supports loops up to 64 MiB of decoded audio. Trim a longer "
    "recording before auditioning it as a loop.";
constexpr const char* invalidSamplesMessage = "The loop contains invalid audio samples.";

constexpr double minimumRate = 8'000.0;
constexpr double maximumRate = 192'000.0;
constexpr double maximumBeats = 120'000.0;
constexpr std::uint64_t minimumFrames = 64;
constexpr std::uint64_t decodeChunkFrames = 65'536;
constexpr double minimumRatio = 0.0625;
constexpr double maximumRatio = 16.0;
constexpr double resyncTolerance = 0.501; // source frames the tempo map may drift before a restart

// The stretcher's view of the loop: input frame i is source position i + startOffset.
struct LoopPreviewInput
{
    // Positions are in output-rate frames; loopPreviewSample wraps them into the loop and
    // resamples.
    const BrowserLoopPreview::Impl& impl;
    double startOffset = 0.0;

    float sample(int channel, std::int64_t frame) const noexcept
    {
        return loopPreviewSample(impl.samples.data(), impl.channels,
                                 static_cast<std::uint64_t>(impl.frameCount),
                                 static_cast<double>(impl.sourceRate), impl.outputRate, channel,
                                 static_cast<double>(frame) + startOffset);
    }
};

void checkCancel(const std::function<bool()>& cancelled)
{
    if (cancelled && cancelled())
        throw std::runtime_error(cancelledMessage);
}

bool rateInRange(double rate) noexcept
{
    return std::isfinite(rate) && rate >= minimumRate && rate <= maximumRate;
}

// Rounded half away from zero into a frame count the stretcher takes; whatever the tempo map
// asks, the conversion stays defined.
int frameCountOf(double frames) noexcept
{
    const double rounded = std::round(frames);
    // NaN fails this test, so it gives 0 frames, just as zero and negative counts do.
    if (!(rounded > 0.0))
        return 0;
    return static_cast<int>(std::min(rounded, static_cast<double>(std::numeric_limits<int>::max() / 2)));
}

} // namespace

BrowserLoopPreview::BrowserLoopPreview(std::unique_ptr<Impl> state) noexcept
    : impl(std::move(state))
{
}

BrowserLoopPreview::~BrowserLoopPreview() = default;

double BrowserLoopPreview::beats() const noexcept
{
    return impl->beats;
}

double BrowserLoopPreview::sampleRate() const noexcept
{
    return impl->outputRate;
}

void BrowserLoopPreview::setGain(float gain) noexcept
{
    impl->gain.store(std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f, std::memory_order_relaxed);
}

bool BrowserLoopPreview::tempoRatioOutOfRange() const noexcept
{
    return impl->ratioOutOfRange.load(std::memory_order_relaxed);
}

std::uint64_t BrowserLoopPreview::resynchronisationCount() const noexcept
{
    return impl->resynchronisations;
}

void BrowserLoopPreview::render(float* left, float* right, int frames, const TempoTimeline& timeline,
                                std::int64_t songSample, bool following, double anchorTick) noexcept
{
    Impl& s = *impl;
    if (frames <= 0)
        return;

    const double u = timeline.tickAtSeconds(static_cast<double>(songSample) / s.outputRate);
    const double t = timeline.bpmAtTick(u);
    // The ratio is the loop's audio length over its musical length at tempo t. A 2-second loop of
    // 4 beats at 120 bpm gives 1.0; at 60 bpm it gives 0.5.
    const double ratio = t * s.frameCount / (static_cast<double>(s.sourceRate) * 60.0 * s.beats);
    if (!std::isfinite(ratio) || ratio < minimumRatio || ratio > maximumRatio)
    {
        s.ratioOutOfRange.store(true, std::memory_order_relaxed);
        // Leaving the stretcher unprimed makes the next in-range block restart at the song
        // position.
        s.primed = false;
        return;
    }
    s.ratioOutOfRange.store(false, std::memory_order_relaxed);
    // No source position belongs to an anchor that is not a number: stay silent until a real one
    // comes, rather than feed the stretcher undefined positions.
    if (!std::isfinite(anchorTick))
    {
        s.primed = false;
        return;
    }

    const double outputRate = s.outputRate;
    // Maps an output frame x within the block to a loop position in output-rate frames. When
    // following, it takes the song tick at that frame minus the anchor, so the anchor tick maps to
    // position 0. When stopped, it advances linearly at the ratio from the position of the last
    // prime.
    const auto map = [&](double x)
    {
        if (following)
            return (timeline.tickAtSeconds((static_cast<double>(songSample) + x) / outputRate) - anchorTick) *
                   s.samplesPerTick;
        return (x + s.elapsedFrames) * ratio + s.sourceOffset;
    };

    const double startSource = (u - anchorTick) * s.samplesPerTick;
    // Playback continues only with the same mode and anchor and a contiguous song sample. When
    // following, the new start must also lie within 0.501 frames of the predicted position; when
    // stopped, the tempo must be unchanged.
    const bool continues =
        s.primed && following == s.lastFollowing && anchorTick == s.lastAnchorTick &&
        songSample == s.nextPosition &&
        (following ? std::abs(startSource - s.expectedSourcePosition) <= resyncTolerance : t == s.lastTempo);

    const int li = s.stretcher.inputLatencyFrames();
    const int lo = s.stretcher.outputLatencyFrames();
    if (!continues)
    {
        s.elapsedFrames = 0.0;
        s.sourceOffset = startSource;
        const double v = map(0.0);
        // Priming covers the input latency plus the input spanned by the first lo output frames,
        // so inputPosition ends up that far ahead of position v.
        const int n = li + frameCountOf(map(static_cast<double>(lo)) - v);
        s.stretcher.primeOutput(LoopPreviewInput { s, v }, n);
        s.inputPosition = v + static_cast<double>(n);
        ++s.resynchronisations;
    }

    // Feeds input up to the position lo frames past this block, plus the input latency. Stopped at
    // ratio 1, right after a prime at v, a 512-frame block gives v+512+lo+li minus (v+li+lo),
    // which is 512.
    const int g = frameCountOf(map(static_cast<double>(frames) + lo) + li - s.inputPosition);
    float* const outputs[2] = { left, right };
    s.stretcher.process(LoopPreviewInput { s, s.inputPosition }, g, ChannelPointersOutput { outputs },
                        frames);
    s.inputPosition += static_cast<double>(g);
    // The stretcher carries the second channel by its phase difference to the first, which in
    // near-silent bins falls back to that channel's own phase; a mono loop would then sound
    // slightly apart on the two sides. Its right side is its left.
    if (s.channels == 1)
        std::copy(left, left + frames, right);

    const float gain = s.gain.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i)
    {
        left[i] *= gain;
        right[i] *= gain;
    }

    s.primed = true;
    s.lastFollowing = following;
    s.lastAnchorTick = anchorTick;
    s.lastTempo = t;
    s.expectedSourcePosition = map(static_cast<double>(frames));
    // A stopped transport does not advance the playhead, so the next block is expected at the same
    // song sample.
    s.nextPosition = following ? songSample + frames : songSample;
    // Successive stopped blocks keep running on from the position where the stretcher was primed.
    s.elapsedFrames += static_cast<double>(frames);
}

std::shared_ptr<BrowserLoopPreview> makeBrowserLoopPreview(const AudioAsset& asset, double outputSampleRate,
                                                           double beats,
                                                           const std::function<bool()>& cancelled)
{
    checkCancel(cancelled);
    const std::uint64_t frames = asset.frameCount();
    const bool valid = rateInRange(outputSampleRate) && std::isfinite(beats) && beats > 0.0 &&
                       beats <= maximumBeats && (asset.channels == 1 || asset.channels == 2) &&
                       rateInRange(static_cast<double>(asset.sampleRate)) && frames >= minimumFrames;
    if (!valid)
        throw std::invalid_argument(badRequestMessage);
    // Decoded floats take 4 bytes per value; dividing the limit avoids overflow in frames × 4 ×
    // channels.
    if (frames > memoryRenderLimit / (4ull * asset.channels))
        throw std::invalid_argument(tooLongMessage);

    auto impl = std::make_unique<BrowserLoopPreview::Impl>();
    impl->channels = asset.channels;
    impl->sourceRate = asset.sampleRate;
    impl->outputRate = outputSampleRate;
    impl->beats = beats;
    impl->frameCount = static_cast<double>(frames);
    // The length in ticks is beats × 960.
    impl->samplesPerTick =
        impl->frameCount * outputSampleRate / static_cast<double>(asset.sampleRate) / (beats * 960.0);

    const std::uint64_t values = frames * asset.channels;
    // The budget is reserved before the buffer grows, and Impl releases it only after the samples
    // are freed.
    impl->reservation = reserveMemoryRender(values * 4);
    impl->samples.resize(static_cast<std::size_t>(values));
    // A cancel is checked before each chunk of 65,536 frames.
    for (std::uint64_t start = 0; start < frames; start += decodeChunkFrames)
    {
        checkCancel(cancelled);
        const std::uint64_t count = std::min(decodeChunkFrames, frames - start);
        readAudioAssetFrames(asset, start, count, impl->samples.data() + start * asset.channels);
    }
    if (!std::all_of(impl->samples.begin(), impl->samples.end(), [](float x) { return std::isfinite(x); }))
        throw std::invalid_argument(invalidSamplesMessage);

    // A block of 120 ms and an interval of 30 ms at the output rate.
    const auto rate = static_cast<float>(outputSampleRate);
    // The stretcher is always given two channels; a mono loop answers both from channel 0.
    impl->stretcher.configure(2, static_cast<int>(rate * 0.12f), static_cast<int>(rate * 0.03f));
    const int primeFrames = impl->stretcher.inputLatencyFrames() + impl->stretcher.outputLatencyFrames();
    // Because primed starts false, the first render still re-primes at the song position.
    impl->stretcher.primeOutput(LoopPreviewInput { *impl, 0.0 }, primeFrames);
    checkCancel(cancelled);
    return std::make_shared<BrowserLoopPreview>(std::move(impl));
}

} // namespace quillvane
