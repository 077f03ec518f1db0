/*
 * Renders pitch-corrected audio for one analysed span, one 256-frame block at a time.
 * renderAudioPitch checks the edited regions against the analysis and refuses a render that cannot
 * fit beside the analysis's memory share. For stereo it then measures whether the channels are
 * scaled copies. Next it drives a TimeStretcher at unchanged speed, whose frequency multiplier
 * follows the region holding each block's centre. Each output frame is blended with the dry
 * recording by wetWeight and appended to new media; previewAudioPitch cuts the regions to a window
 * of the span, shares the analysis's reservation and reuses renderAudioPitch.
 */
#include "audio/pitch/AudioPitchRender.h"

#include "audio/dsp/StretcherAdapters.h"
#include "audio/dsp/TimeStretcher.h"
#include "audio/pitch/PitchNoteChecks.h"
#include "audio/pitch/PitchSourceReader.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/AudioMediaWriter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Memory reserved for the render itself; together with 256 KiB per channel and the analysis's held
// share it must fit in memoryRenderBudget (64 MiB), so beside a stereo render the analysis may
// hold at most 47.5 MiB.
constexpr std::uint64_t renderBytes = 16'777'216;
constexpr std::uint64_t memoryRenderBudget = 64ull << 20;

void pollPitchCancel(const AudioCleanupCallbacks& callbacks)
{
    if (callbacks.cancel && callbacks.cancel())
        throw AudioPitchCancelled();
}

// Whether one stereo channel is a scaled copy of the other, and the scale from the louder.
struct StereoLink
{
    bool linked = false;
    unsigned louder = 0;
    double ratio = 1.0;
};

// Least-squares fit of the quieter channel onto the louder: ratio is s01 / big, and min(s0, s1) -
// s01² / big is the energy the fit leaves over. This pass covers progress 0 to 0.05 and polls for
// a cancel every 65,536 frames.
StereoLink measureStereoLink(PitchSourceReader& reader, std::uint64_t frames,
                             const AudioCleanupCallbacks& callbacks)
{
    double s0 = 0.0;
    double s1 = 0.0;
    double s01 = 0.0;
    for (std::uint64_t j = 0; j < frames; ++j)
    {
        if (j % 65'536 == 0)
        {
            pollPitchCancel(callbacks);
            reportPitchProgress(callbacks, static_cast<double>(j) * 0.05 / static_cast<double>(frames));
        }
        const double left = reader.sample(static_cast<std::int64_t>(j), 0);
        const double right = reader.sample(static_cast<std::int64_t>(j), 1);
        s0 += left * left;
        s1 += right * right;
        s01 += left * right;
    }
    StereoLink link;
    // On equal energies channel 0 counts as the louder.
    link.louder = s0 < s1 ? 1 : 0;
    const double big = std::max(s0, s1);
    // Near-silent audio (louder energy at most 1e-20) stays unlinked with ratio 1.
    if (big > 1e-20)
    {
        link.ratio = s01 / big;
        // Linked only when the leftover is at most 1e-14 of the louder channel's energy, so only
        // copies equal up to rounding qualify.
        link.linked = big * 1e-14 >= std::max(0.0, std::min(s0, s1) - s01 * s01 / big);
    }
    if (!link.linked)
        link.ratio = 1.0;
    return link;
}

// The correction is in semitones, so +1 gives 2^(1/12) ≈ 1.0595 and -12 gives 0.5; outside any
// region, or in a disabled one, the multiplier is 1.
void setPitch(TimeStretcher& stretcher, const std::vector<AudioPitchNote>& notes, std::uint64_t position)
{
    const auto* note = findPitchNoteAt(notes, position);
    const double correction = note != nullptr ? pitchCorrection(*note) : 0.0;
    stretcher.frequencyMultiplier = std::pow(2.0f, static_cast<float>(correction) / 12.0f);
    stretcher.tonalityLimit = 1.0f;
    stretcher.frequencyMap = nullptr;
}

// The share of the corrected signal at frame h: a raised cosine over min(a quarter of the
// region, the transition) at both ends of a corrected region, 0 elsewhere.
double wetWeight(const std::vector<AudioPitchNote>& notes, std::uint64_t h, std::uint64_t transition)
{
    const auto* note = findPitchNoteAt(notes, h);
    if (note == nullptr || !(std::abs(pitchCorrection(*note)) > 1e-8))
        return 0.0;
    // The ramp is 0 for regions shorter than 4 frames, which then get full weight throughout.
    // Example: 100 frames with a 441-frame transition gives a ramp of 25; at startFrame + 5, x =
    // 0.2 and w ≈ 0.095. The first and last frames have x = 0, so w = 0 and they stay dry.
    const auto ramp = std::min(note->frameCount / 4, transition);
    double x = 1.0;
    if (ramp > 0)
    {
        const double r = static_cast<double>(ramp);
        x = std::min({ 1.0, static_cast<double>(h - note->startFrame) / r,
                       static_cast<double>(note->startFrame + note->frameCount - 1 - h) / r });
    }
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

} // namespace

AudioPitchResult renderAudioPitch(const AudioPitchAnalysis& analysis,
                                  const std::vector<AudioPitchNote>& notes,
                                  const AudioPitchRenderOptions& options,
                                  const AudioCleanupCallbacks& callbacks)
{
    checkPitchNotes(analysis, notes);
    // Checked before any progress is reported or work done.
    if (!std::isfinite(options.transitionMs) || options.transitionMs < 2.0 || options.transitionMs > 30.0)
        throw std::invalid_argument("Pitch boundary transition must be 2\u201330 milliseconds.");
    reportPitchProgress(callbacks, 0.0);

    const auto& source = analysis.source;
    const auto& asset = *source.audio;
    const auto n = source.frameCount;
    const auto rate = asset.sampleRate;
    const unsigned channels = asset.channels;
    std::uint64_t active = 0;
    for (const auto& note : notes)
        active += std::abs(pitchCorrection(note)) > 1e-8 ? 1 : 0;
    // No region moves by more than 1e-8 semitone: the untouched source span comes back and no
    // media is written.
    if (active == 0)
    {
        reportPitchProgress(callbacks, 1.0);
        return { source.audio, source.startFrame, n, false, 0 };
    }

    // Beside a long analysis's share the render cannot fit the budget, and waiting would not
    // help: refuse before any media is made.
    const auto held = analysis.reservation != nullptr ? analysis.reservation->byteCount() : 0;
    if (held + renderBytes + static_cast<std::uint64_t>(channels) * 262'144 > memoryRenderBudget)
        throw std::invalid_argument(
            "This recording is too long to correct its pitch. Split the clip and correct a shorter part.");
    const auto reservation = reserveMemoryRender(renderBytes);
    PitchSourceReader reader(source);
    // Mono keeps the default, unlinked StereoLink.
    const auto link = channels == 2 ? measureStereoLink(reader, n, callbacks) : StereoLink {};

    // The rate goes through float before sizing the stretcher: block is 0.12 s and interval 0.03
    // s, e.g. 5,760 and 1,440 frames at 48 kHz.
    const double singleRate = static_cast<double>(static_cast<float>(rate));
    int block = static_cast<int>(singleRate * 0.12);
    int interval = static_cast<int>(singleRate * 0.03);
    TimeStretcher stretcher(0);
    stretcher.configure(static_cast<int>(channels), block, interval);
    stretcher.formantMultiplier = 1.0f;
    stretcher.formantSourceScale = 1.0f;
    stretcher.formantCompensation = options.preserveFormants;
    // A short span halves the block until block + interval fits or the block reaches 64,
    // reconfiguring each time; at 48 kHz a 3,000-frame span ends at block 1,440, interval 360.
    while (n < static_cast<std::uint64_t>(block + interval) && block > 64)
    {
        block = std::max(64, block / 2);
        interval = std::max(16, block / 4);
        stretcher.configure(static_cast<int>(channels), block, interval);
    }

    // The multiplier is set for frame 0 before priming, so the primed frames carry the first
    // region's correction; process then reads lookAhead frames past b, continuing from where the
    // priming stopped.
    setPitch(stretcher, notes, 0);
    const int lookAhead = stretcher.inputLatencyFrames() + stretcher.outputLatencyFrames();
    stretcher.primeOutput(PitchStretcherInput { &reader, 0 }, lookAhead);

    AudioMediaWriter writer(asset.name + " pitch corrected", rate, channels, n);
    // Fade length in frames: 10 ms at 44,100 Hz is 441.
    const auto transition = static_cast<std::uint64_t>(std::llround(rate * options.transitionMs / 1'000.0));
    std::vector<float> output(256 * channels);

    for (std::uint64_t b = 0; b < n;)
    {
        pollPitchCancel(callbacks);
        const auto m = std::min<std::uint64_t>(256, n - b);
        // The whole block takes the correction of the region at its centre, clamped to the last
        // frame for a short final block.
        setPitch(stretcher, notes, std::min(b + m / 2, n - 1));
        stretcher.process(PitchStretcherInput { &reader, lookAhead + static_cast<std::int64_t>(b) },
                          static_cast<int>(m), InterleavedOutput { output.data(), channels },
                          static_cast<int>(m));
        for (std::uint64_t j = 0; j < m; ++j)
        {
            const auto h = b + j;
            const double w = wetWeight(notes, h, transition);
            float* frame = output.data() + static_cast<std::size_t>(j) * channels;
            // The quieter linked channel is rebuilt from the louder one before blending, so stereo
            // that was a scaled copy stays one inside the regions.
            if (link.linked)
                frame[1 - link.louder] = static_cast<float>(frame[link.louder] * link.ratio);
            for (unsigned c = 0; c < channels; ++c)
            {
                const float dry = reader.sample(static_cast<std::int64_t>(h), c);
                // When w is 0 the dry sample is written exactly, so frames outside corrected
                // regions, and at their first and last frames, are the recording's bit for bit.
                frame[c] = w == 0.0 ? dry : static_cast<float>(static_cast<double>(frame[c] - dry) * w + dry);
            }
        }
        writer.append(output.data(), m);
        b += m;
        // 8,192 is a multiple of 256, so every 32nd full block reports; this loop covers progress
        // 0.05 to 1.
        if (b % 8'192 == 0 || b == n)
            reportPitchProgress(callbacks, 0.05 + 0.95 * static_cast<double>(b) / static_cast<double>(n));
    }

    // A last poll before finishing, so a cancel during the final block produces no finished media.
    pollPitchCancel(callbacks);
    auto finished = writer.finish();
    reportPitchProgress(callbacks, 1.0);
    // The result is new media counted from frame 0, not an offset into the source asset.
    return { std::move(finished), 0, n, true, active };
}

AudioPitchResult previewAudioPitch(const AudioPitchAnalysis& analysis,
                                   const std::vector<AudioPitchNote>& notes, std::uint64_t startFrame,
                                   std::uint64_t frameCount, const AudioPitchRenderOptions& options,
                                   const AudioCleanupCallbacks& callbacks)
{
    checkPitchNotes(analysis, notes);
    const auto span = analysis.source.frameCount;
    // The window must be nonempty, lie inside the span (tested by subtraction, so nothing wraps)
    // and last at most 30 s at the asset's rate.
    if (frameCount == 0 || startFrame >= span || span - startFrame < frameCount ||
        frameCount > static_cast<std::uint64_t>(analysis.source.audio->sampleRate) * 30)
        throw std::invalid_argument("Choose a pitch preview inside the recording, up to 30 seconds.");

    AudioPitchAnalysis window;
    window.source = { analysis.source.audio, analysis.source.startFrame + startFrame, frameCount };
    window.hopFrames = analysis.hopFrames;
    // The window's render runs beside the caller's analysis, so it counts that share too.
    window.reservation = analysis.reservation;
    std::vector<AudioPitchNote> edited;
    const auto windowEnd = startFrame + frameCount;
    // Each region meeting the window is cut to it in both lists together, keeping the index
    // pairing and equal measurements that checkPitchNotes demands; other regions are dropped from
    // both. Example: window 1,000–2,000 and region 800–1,200 give start 0, 200 frames. The fades
    // are then computed on the cut region, so a cut edge fades as well.
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto first = std::max(startFrame, notes[i].startFrame);
        const auto last = std::min(windowEnd, notes[i].startFrame + notes[i].frameCount);
        if (first >= last)
            continue;
        auto e = notes[i];
        auto d = analysis.notes[i];
        e.startFrame = d.startFrame = first - startFrame;
        e.frameCount = d.frameCount = last - first;
        edited.push_back(e);
        window.notes.push_back(d);
    }
    return renderAudioPitch(window, edited, options, callbacks);
}

} // namespace quillvane
