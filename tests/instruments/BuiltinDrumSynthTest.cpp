/*
 * Checks the drum synth instrument under both sound engines, labelled Studio and Classic: which
 * notes play, how pad outputs relate to the main mix, choke groups, all-notes-off, the limit on
 * voice length, and the shapes of the Studio hat and clap. Each test renders through the
 * Instrument helper and inspects its voices or the per-pad buffers that the processor keeps after
 * a block. Timing checks count 48 samples per millisecond, and 193 samples is just over 4 ms.
 */
#include "instruments/BuiltinInstrumentProcessor.h"

#include "BuiltinInstrumentTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

const char* engineName(bool studio)
{
    // Labels failure messages with the engine under test.
    return studio ? "Studio" : "Classic";
}

// Copies padOutputSampleCount samples from one pad channel, or returns an empty vector when that
// pad has no buffer.
std::vector<float> padSamples(const BuiltinInstrumentProcessor& drums, int pad, int channel)
{
    const float* start = drums.padOutput(pad, channel);
    if (start == nullptr)
        return {};
    return { start, start + drums.padOutputSampleCount() };
}

TEST(BuiltinDrumSynth, PlaysOnlyItsSixteenPadsAndIgnoresNoteOff)
{
    for (const bool studio : { false, true })
    {
        Instrument drums("drumsynth", studio);
        // Notes 35 and 52 fall just outside pads 36 to 51, and 127 is far outside them, so nothing
        // sounds.
        const auto out = drums.render(512, { noteOn(0, 35), noteOn(0, 52), noteOn(0, 127) });
        EXPECT_TRUE(silent(out.left)) << engineName(studio);
        EXPECT_EQ(drums.activeVoices(), 0);

        // Note 51 is pad 15. The note-off at sample 10 leaves the voice in stage 1 with its key
        // still down.
        drums.render(512, { noteOn(0, 51), noteOff(10, 51) });
        EXPECT_EQ(drums.activeVoices(), 1);
        EXPECT_EQ(drums.processor.voice(0).pad, 15);
        EXPECT_EQ(drums.processor.voice(0).stage, 1) << engineName(studio);
        EXPECT_TRUE(drums.processor.voice(0).keyDown);
    }
}

TEST(BuiltinDrumSynth, PadOutputsCarryEachPadAndChannelSixteenOnlyWhenAsked)
{
    for (const bool studio : { false, true })
    {
        // Channel 1: the snare's pad output is exactly what it adds to the main mix.
        Instrument drums("drumsynth", studio);
        const auto out = drums.render(512, { noteOn(0, 38) });
        EXPECT_EQ(padSamples(drums.processor, 2, 0), out.left) << engineName(studio);
        EXPECT_EQ(padSamples(drums.processor, 2, 1), out.right);
        EXPECT_TRUE(silent(padSamples(drums.processor, 0, 0)));

        // Channel 16 plays in voice 48 and reaches the kick's pad output only once the engine
        // says the kit feeds separate pad tracks.
        Instrument kit("drumsynth", studio);
        const auto mixOnly = kit.render(512, { noteOn(0, 36, 16) });
        EXPECT_NE(kit.processor.voice(48).stage, 0);
        EXPECT_FALSE(silent(mixOnly.left));
        EXPECT_TRUE(silent(padSamples(kit.processor, 0, 0))) << engineName(studio);
        kit.processor.setFeedsSeparatePads(true);
        // A second, empty block renders the kick that is still ringing.
        const auto fed = kit.render(512);
        EXPECT_EQ(padSamples(kit.processor, 0, 0), fed.left) << engineName(studio);
        EXPECT_FALSE(silent(fed.left));
    }
}

TEST(BuiltinDrumSynth, ABlockLongerThanThePadBuffersPlaysWithoutPadOutputs)
{
    Instrument drums("drumsynth");
    // A 20,000-sample block is longer than the 16,384-sample pad buffers, so no pad output is kept
    // while the main mix still plays.
    const auto out = drums.render(20'000, { noteOn(0, 36) }, 20'000);
    EXPECT_EQ(drums.processor.padOutputSampleCount(), 0);
    EXPECT_EQ(drums.processor.padOutput(0, 0), nullptr);
    EXPECT_FALSE(silent(out.left));
}

TEST(BuiltinDrumSynth, ClosedHatChokesTheOpenHatWithinFourMilliseconds)
{
    for (const bool studio : { false, true })
    {
        Instrument drums("drumsynth", studio);
        // Open hat (46, pad 10) at sample 0 and closed hat (42, pad 6) at sample 2,400. Both pads
        // default to choke group 1.
        drums.render(4'800, { noteOn(0, 46), noteOn(2'400, 42) }, 4'800);
        const auto openHat = padSamples(drums.processor, 10, 0);
        EXPECT_FALSE(silent({ openHat.begin() + 2'300, openHat.begin() + 2'400 })) << engineName(studio);
        // The open hat is silent from sample 2,593, 193 samples after the choke.
        EXPECT_TRUE(silent(openHat, 2'400 + 193)) << engineName(studio);
        EXPECT_FALSE(silent(padSamples(drums.processor, 6, 0), 2'400));
        // Only the closed hat is left; the choked open hat has freed its voice.
        EXPECT_EQ(drums.activeVoices(), 1);

        // Group 0 never chokes: two kicks ring together.
        Instrument kicks("drumsynth", studio);
        kicks.render(512, { noteOn(0, 36), noteOn(100, 36) });
        EXPECT_EQ(kicks.activeVoices(), 2);
    }
}

TEST(BuiltinDrumSynth, AllNotesOffSilencesEveryRingingDrumWithinFourMilliseconds)
{
    for (const bool studio : { false, true })
    {
        Instrument drums("drumsynth", studio);
        // 4-second decays keep these drums ringing when CC 123 arrives at sample 4,800.
        for (const std::string pad : { "pad0", "pad2", "pad10", "pad11", "pad15" })
            setPlain(drums.processor, pad + ".decay", 4.0f);
        // The synths read their release time at this position; on the Drum Synth it is a tune,
        // and a released drum must not take 24 seconds to fade because of it.
        setPlain(drums.processor, "pad1.tune", 24.0f);
        const auto out = drums.render(9'600,
                                      { noteOn(0, 36), noteOn(0, 38), noteOn(0, 46), noteOn(0, 47),
                                        noteOn(0, 51), controller(4'800, 123, 0) },
                                      9'600);
        EXPECT_FALSE(silent({ out.left.begin() + 4'700, out.left.begin() + 4'800 })) << engineName(studio);
        // From sample 4,993, that is 4,800 + 193, both channels are silent.
        EXPECT_TRUE(silent(out.left, 4'800 + 193)) << engineName(studio);
        EXPECT_TRUE(silent(out.right, 4'800 + 193));
        EXPECT_EQ(drums.activeVoices(), 0);
    }
}

TEST(BuiltinDrumSynth, AVoiceEndsWithinTwelveSecondsWhateverItsDecay)
{
    for (const bool studio : { false, true })
    {
        Instrument drums("drumsynth", studio);
        for (int pad = 0; pad < 16; ++pad)
            setPlain(drums.processor, "pad" + std::to_string(pad) + ".decay", 4.0f);
        std::vector<Event> hits;
        for (int note = 36; note < 52; ++note)
            hits.push_back(noteOn(0, note));
        // Every pad is struck once with a 4-second decay, then one second is rendered.
        drums.render(48'000, hits, 4'800);
        EXPECT_GT(drums.activeVoices(), 10);
        // A further 11 seconds plus one sample brings the total to 576,001 samples, just past 12
        // seconds.
        drums.render(12 * 48'000 - 48'000 + 1, {}, 4'800);
        EXPECT_EQ(drums.activeVoices(), 0) << engineName(studio);
    }
}

TEST(BuiltinDrumSynth, StudioHatFreesItsVoiceWhenItsEnvelopeFallsBelowOneMillionth)
{
    // Decay 0.15 s: exp(-40 a) reaches 1e-6 at a = ln(10^6) / 40 = 0.3454 s, sample 16,579.
    Instrument drums("drumsynth");
    // 16,570 samples stops just before the computed sample 16,579, and 20 more passes it.
    drums.render(16'570, { noteOn(0, 42) });
    EXPECT_EQ(drums.activeVoices(), 1);
    drums.render(20);
    EXPECT_EQ(drums.activeVoices(), 0);
}

double rms(const std::vector<float>& samples, double fromMs, double toMs)
{
    // Milliseconds become sample indexes at 48 per millisecond, truncated. For example, 9.0 to
    // 11.0 ms covers samples 432 to 527.
    const auto from = static_cast<std::size_t>(fromMs * 48.0);
    const auto to = static_cast<std::size_t>(toMs * 48.0);
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(BuiltinDrumSynth, StudioClapHasBurstsAtZeroNineAndTwentyMilliseconds)
{
    Instrument drums("drumsynth");
    // With noise, transient and drive at zero and a 4-second decay, mainly the burst envelope
    // shapes the level.
    setPlain(drums.processor, "pad3.noise", 0.0f);
    setPlain(drums.processor, "pad3.transient", 0.0f);
    setPlain(drums.processor, "pad3.drive", 0.0f);
    setPlain(drums.processor, "pad3.decay", 4.0f);
    const auto out = drums.render(2'400, { noteOn(0, 39) });
    EXPECT_GT(rms(out.left, 0.0, 1.0), 0.0);
    // Over 2 ms windows the noise averages out: each burst lifts the level by about 1.7 times,
    // while between bursts it only falls.
    for (const double burst : { 9.0, 20.0 })
        EXPECT_GT(rms(out.left, burst, burst + 2.0), 1.3 * rms(out.left, burst - 2.0, burst)) << burst;
    for (const double between : { 5.0, 14.5, 30.0 })
        EXPECT_LT(rms(out.left, between, between + 2.0), 1.1 * rms(out.left, between - 2.0, between))
            << between;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
