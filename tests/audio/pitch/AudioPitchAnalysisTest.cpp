/*
 * Tests analyzeAudioPitch on synthetic assets: sine tones from sines, silence, a long 16-bit asset
 * and a tone with a NaN sample. The tests pin the analysis hop near 10 ms, and the rule that
 * source refusals come before option refusals. They check note pitch in MIDI numbers, agreement
 * between stereo channels and cancellation. They also check how the result's share of the memory
 * render budget is held and given back. Refusal texts are compared through refusal, which gives
 * "accepted" when nothing is thrown.
 */
#include "audio/pitch/AudioPitchAnalysis.h"

#include "audio/RenderTestMedia.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Default callbacks, with no progress or cancel set.
const AudioCleanupCallbacks none;

// The braces are { asset, first frame, frame count }, as the range cases below use them; this one
// covers the whole asset.
AudioCleanupSource wholeOf(std::shared_ptr<const AudioAsset> asset)
{
    const auto frames = asset->frameCount();
    return { std::move(asset), 0, frames };
}

// Channel c carries a sine of hz[c] (0 for silence) at the given amplitude.
std::shared_ptr<AudioAsset> sines(std::uint32_t rate, double seconds, std::vector<double> hz,
                                  double amplitude)
{
    // The frame count is truncated: 0.5 s at 48,000 Hz gives 24,000 frames.
    const auto frames = static_cast<std::uint64_t>(seconds * rate);
    return shapedAsset("tone", frames, static_cast<std::uint32_t>(hz.size()), rate,
                       [=](std::uint32_t c, std::uint64_t t)
                       {
                           // A channel given 0 Hz stays at sin(0) = 0, so it is silent.
                           return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz[c] *
                                                                          static_cast<double>(t) / rate));
                       });
}

double midiOf(double hz)
{
    // 440 Hz is MIDI 69 and each octave adds 12, so 220 Hz is 57.
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

TEST(AudioPitchAnalysis, FramesAreTenMillisecondsApartAtEveryRate)
{
    struct Case
    {
        std::uint32_t rate;
        std::uint64_t hopFrames;
    };
    // 44,100 Hz expects 440 frames, not 441, so the hop is not simply rate / 100.
    for (const auto& c :
         { Case { 48'000, 480 }, Case { 44'100, 440 }, Case { 8'000, 80 }, Case { 96'000, 960 } })
    {
        const auto asset = sines(c.rate, 0.5, { 0.0 }, 0.0);
        // The span starts at frame 7, and frame positions below count from the span's start.
        const auto analysis = analyzeAudioPitch({ asset, 7, asset->frameCount() - 7 }, {}, none);
        EXPECT_EQ(analysis.hopFrames, c.hopFrames) << c.rate;
        // Rounds up: at 48 kHz, 24,000 − 7 = 23,993 frames / 480 gives 50 frames.
        const auto expected = (asset->frameCount() - 7 + c.hopFrames - 1) / c.hopFrames;
        ASSERT_EQ(analysis.frames.size(), expected) << c.rate;
        for (std::size_t i = 0; i < analysis.frames.size(); ++i)
        {
            ASSERT_EQ(analysis.frames[i].frame, i * c.hopFrames);
            ASSERT_EQ(analysis.frames[i].voicing, AudioPitchVoicing::silent);
        }
        EXPECT_TRUE(analysis.notes.empty());
    }
}

TEST(AudioPitchAnalysis, RefusesBadSourcesBeforeBadOptions)
{
    const auto asset = sines(48'000, 0.1, { 220.0 }, 0.25);
    auto slow = sines(48'000, 0.1, { 220.0 }, 0.25);
    // One hertz under the lowest rate the analysis supports.
    slow->sampleRate = 7'999;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        AudioCleanupSource source;
        std::function<void(AudioPitchAnalysisOptions&)> change;
        const char* result;
    };
    const auto keep = [](AudioPitchAnalysisOptions&) {};
    const auto range = "Choose a pitch range between 30 and 2,000 Hz.";
    // The first case pairs a null asset with a bad option and expects the source message. The
    // range cases start at frame 4,800, the end of the 0.1 s asset, or ask for zero frames. The
    // pitch cases cover max equal to min, max above 2,000, min below 30 and a NaN min; the last
    // case shows 2,000 Hz itself is accepted.
    const Case cases[] = {
        { { nullptr, 0, 1 },
          [](auto& o) { o.minNoteMs = 0; },
          "Choose mono or stereo audio for pitch editing." },
        { { slow, 0, 10 }, keep, "Pitch analysis supports 8,000\u2013192,000 Hz sources." },
        { { asset, 4'800, 1 }, keep, "Pitch source range must be inside its recording." },
        { { asset, 0, 0 }, keep, "Pitch source range must be inside its recording." },
        { wholeOf(asset), [](auto& o) { o.maxPitchHz = o.minPitchHz; }, range },
        { wholeOf(asset), [](auto& o) { o.maxPitchHz = 2'000.5; }, range },
        { wholeOf(asset), [](auto& o) { o.minPitchHz = 29.0; }, range },
        { wholeOf(asset), [=](auto& o) { o.minPitchHz = nan; }, range },
        { wholeOf(asset), [](auto& o) { o.minNoteMs = 29.9; },
          "Minimum note length must be 30\u2013500 milliseconds." },
        { wholeOf(asset), [](auto& o) { o.silenceDbfs = -29.0; },
          "Silence threshold must be -90 to -30 dBFS." },
        { wholeOf(asset), [](auto& o) { o.maxPitchHz = 2'000.0; }, "accepted" },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        AudioPitchAnalysisOptions options;
        cases[i].change(options);
        EXPECT_EQ(refusal([&] { (void)analyzeAudioPitch(cases[i].source, options, none); }), cases[i].result)
            << "case " << i;
    }
}

TEST(AudioPitchAnalysis, TheLongestSpanNeedsMoreThanTheMemoryRenderBudget)
{
    // 8,000 × 7,210 = 57,680,000 frames, 7,210 s at 8 kHz.
    auto asset = pcm16Asset("long", 8'000ull * 7'210, 1, 8'000);
    bool polled = false;
    AudioCleanupCallbacks callbacks;
    callbacks.cancel = [&]
    {
        polled = true;
        return false;
    };
    EXPECT_EQ(refusal([&] { (void)analyzeAudioPitch(wholeOf(asset), {}, callbacks); }),
              "This render requires disk-backed delivery.");
    // The cancel callback was queried before the refusal came.
    EXPECT_TRUE(polled);
    // One frame past the end is refused by the range check instead.
    EXPECT_EQ(refusal(
                  [&] {
                      (void)analyzeAudioPitch({ asset, 0, 8'000ull * 7'210 + 1 }, {}, callbacks);
                  }),
              "Pitch source range must be inside its recording.");
}

TEST(AudioPitchAnalysis, ASineReadsAsOneNoteAtItsPitch)
{
    // −12 dBFS is 10^(−12/20) ≈ 0.251 in amplitude.
    const auto asset = sines(48'000, 2.0, { 220.0 }, std::pow(10.0, -12.0 / 20.0));
    const auto analysis = analyzeAudioPitch(wholeOf(asset), {}, none);
    int voiced = 0;
    for (const auto& frame : analysis.frames)
        if (frame.voicing == AudioPitchVoicing::voiced)
        {
            ++voiced;
            // The first frame's window is half before the span, which reads 5 cents high.
            EXPECT_LT(std::abs(frame.pitch - 57.0), frame.frame == 0 ? 0.1 : 0.05) << frame.frame;
        }
    // 2 s at 48 kHz is 96,000 frames, or 200 analysis frames of 480, so nearly all must be voiced.
    EXPECT_GT(voiced, 190);
    ASSERT_EQ(analysis.notes.size(), 1u);
    const auto& note = analysis.notes.front();
    EXPECT_EQ(note.targetNote, 57);
    EXPECT_EQ(note.cents, 0.0);
    EXPECT_EQ(note.strength, 1.0);
    EXPECT_EQ(note.enabled, note.confidence >= 0.8);
    EXPECT_GT(note.confidence, 0.8);
    EXPECT_EQ(note.startFrame, 0u) << "the first frame lies within a quarter window of the start";
    EXPECT_EQ(note.startFrame + note.frameCount, asset->frameCount());
    // The RMS of a sine is its amplitude / √2, about 0.178 here.
    EXPECT_NEAR(note.level, 0.251 / std::sqrt(2.0), 0.01);
}

TEST(AudioPitchAnalysis, PitchesReadWithinFiveCentsAtCommonRates)
{
    for (std::uint32_t rate : { 44'100u, 48'000u, 96'000u })
        for (double hz : { 110.0, 440.0, 880.0 })
        {
            const auto analysis = analyzeAudioPitch(wholeOf(sines(rate, 0.6, { hz }, 0.3)), {}, none);
            ASSERT_EQ(analysis.notes.size(), 1u) << rate << " " << hz;
            // 0.05 of a MIDI semitone is 5 cents.
            EXPECT_LT(std::abs(analysis.notes.front().detectedPitch - midiOf(hz)), 0.05) << rate << " " << hz;
        }
}

TEST(AudioPitchAnalysis, StereoChannelsMustAgree)
{
    // Left is silent and right carries 330 Hz; the silent channel does not block the note.
    const auto silentLeft = analyzeAudioPitch(wholeOf(sines(48'000, 0.6, { 0.0, 330.0 }, 0.3)), {}, none);
    ASSERT_EQ(silentLeft.notes.size(), 1u);
    EXPECT_LT(std::abs(silentLeft.notes.front().detectedPitch - midiOf(330.0)), 0.05);

    auto twoTunes = sines(48'000, 0.6, { 220.0, 330.0 }, 0.3);
    for (std::uint64_t t = 0; t < twoTunes->frameCount(); ++t)
        twoTunes->floatSamples[2 * t + 1] *= 0.9f;
    const auto analysis = analyzeAudioPitch(wholeOf(twoTunes), {}, none);
    int unclear = 0;
    for (const auto& frame : analysis.frames)
    {
        EXPECT_NE(frame.voicing, AudioPitchVoicing::voiced) << frame.frame;
        unclear += frame.voicing == AudioPitchVoicing::unclear ? 1 : 0;
        EXPECT_EQ(frame.confidence, 0.0);
    }
    // Every frame must be unclear: none voiced and none silent.
    EXPECT_EQ(unclear, static_cast<int>(analysis.frames.size()));
    EXPECT_TRUE(analysis.notes.empty());
}

TEST(AudioPitchAnalysis, NonfiniteAudioCancelAndTheBudgetShare)
{
    auto asset = sines(48'000, 1.0, { 220.0 }, 0.3);
    // The mono asset has one sample per frame, so this corrupts frame 40,000 of 48,000.
    asset->floatSamples[40'000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(refusal([&] { (void)analyzeAudioPitch(wholeOf(asset), {}, none); }),
              "Pitch source contains nonfinite audio.");
    // This reservation succeeds after the refusal, so the refused analysis holds no share.
    EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20));

    asset->floatSamples[40'000] = 0.0f;
    int reports = 0;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double) { ++reports; };
    // Cancels once two progress reports have arrived.
    callbacks.cancel = [&] { return reports >= 2; };
    EXPECT_THROW((void)analyzeAudioPitch(wholeOf(asset), {}, callbacks), AudioPitchCancelled);
    EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20));

    auto analysis = std::make_unique<AudioPitchAnalysis>(analyzeAudioPitch(wholeOf(asset), {}, none));
    const auto copy = std::make_unique<AudioPitchAnalysis>(*analysis);
    analysis.reset();
    // With the original destroyed, the copy keeps the share and this reservation fails.
    EXPECT_THROW((void)reserveMemoryRender(64ull << 20), std::runtime_error)
        << "a copy still holds the share";
}

TEST(AudioPitchAnalysis, MedianIsTheUpperMiddle)
{
    EXPECT_EQ(pitchMedian({ 3.0, 1.0, 2.0 }), 2.0);
    // For an even count the higher of the two middle values wins: sorted 1, 2, 3, 4 gives 3.
    EXPECT_EQ(pitchMedian({ 4.0, 1.0, 3.0, 2.0 }), 3.0);
    EXPECT_EQ(pitchMedian({ 5.0 }), 5.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
