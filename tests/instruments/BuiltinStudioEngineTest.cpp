#include "instruments/BuiltinInstrumentProcessor.h"

#include "BuiltinInstrumentTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(BuiltinStudioEngine, PolySynthEnvelopeReachesFullLevelThenSettlesOnTheSustainLevel)
{
    // Attack 0.006 s and decay 0.25 s at 48 kHz: 288 and 12,000 samples.
    Instrument poly("polysynth");
    const auto& voice = poly.processor.voice(0);
    const double sustain = parameterOf(poly.processor, "sustain").get();
    poly.render(287, { noteOn(0, 60) });
    EXPECT_EQ(voice.ampStage, 1);
    EXPECT_LT(voice.ampLevel, 1.0);
    EXPECT_GT(voice.ampLevel, 0.99);
    poly.render(1);
    EXPECT_EQ(voice.ampLevel, 1.0);
    EXPECT_EQ(voice.ampStage, 2);

    // The decay falls by 10^-3 of its span over its length, then lands on the sustain level.
    poly.render(11'999);
    EXPECT_EQ(voice.ampStage, 2);
    EXPECT_LE(std::abs(voice.ampLevel - sustain), 0.0011 * (1.0 - sustain));
    EXPECT_GT(voice.ampLevel, sustain);
    poly.render(1);
    EXPECT_EQ(voice.ampStage, 3);
    EXPECT_EQ(voice.ampLevel, sustain);
    poly.render(4'800);
    EXPECT_EQ(voice.ampLevel, sustain);
    EXPECT_EQ(voice.level, static_cast<float>(sustain));
}

TEST(BuiltinStudioEngine, FmKeysReleaseFallsToOneHundredThousandthAndFreesTheVoice)
{
    // Release 0.5 s at 48 kHz: 24,000 samples to 10^-5 of the level the release began at.
    Instrument keys("fmkeys");
    const auto& voice = keys.processor.voice(0);
    keys.render(48'000, { noteOn(0, 64) });
    keys.render(1, { noteOff(0, 64) });
    const double releaseLevel = voice.ampReleaseLevel;
    EXPECT_EQ(voice.ampStage, 4);
    EXPECT_GT(releaseLevel, 0.19);

    keys.render(23'998);
    EXPECT_EQ(voice.stage, 4);
    EXPECT_GT(voice.ampLevel, releaseLevel * 1e-5);
    EXPECT_LT(voice.ampLevel, releaseLevel * 1.001e-5);
    const auto last = keys.render(1);
    EXPECT_EQ(voice.stage, 0);
    EXPECT_EQ(last.left[0], 0.0f);
    EXPECT_TRUE(silent(keys.render(512).left));
}

TEST(BuiltinStudioEngine, AStolenSoundingVoiceCrossFadesOverTwoMilliseconds)
{
    // Channel 16 has 16 voices; a 17th note steals voice 48 while it sounds.
    Instrument poly("polysynth");
    std::vector<Event> chord;
    for (int i = 0; i < 16; ++i)
        chord.push_back(noteOn(i, 48 + i, 16));
    poly.render(4'800, chord);
    const auto& voice = poly.processor.voice(48);
    const double before = voice.lastOutput;
    ASSERT_NE(before, 0.0);

    // The first sample after the steal is still the old output; then it fades over 96 samples.
    poly.render(1, { noteOn(0, 90, 16) });
    EXPECT_EQ(voice.note, 90);
    EXPECT_EQ(voice.lastOutput, before);
    EXPECT_EQ(voice.declickRemaining, 95);
    poly.render(95);
    EXPECT_EQ(voice.declickRemaining, 0);

    // The Classic engine restarts a stolen voice without a fade.
    Instrument classic("polysynth", false);
    classic.render(4'800, chord);
    classic.render(1, { noteOn(0, 90, 16) });
    EXPECT_NE(classic.processor.voice(48).level, 0.0f);
    EXPECT_LT(classic.processor.voice(48).level, 0.01f);
}

TEST(BuiltinStudioEngine, SwitchingFromClassicKeepsTheVoicesAndRampsChangedValues)
{
    Instrument poly("polysynth");
    poly.render(4'800, { noteOn(0, 60) });
    const auto& voice = poly.processor.voice(0);
    const auto started = voice.startOrder;

    setPlain(poly.processor, "character", 0.0f);
    setPlain(poly.processor, "master", 0.0f);
    EXPECT_TRUE(silent(poly.render(512).left));
    EXPECT_NE(voice.stage, 0);

    // The smoother still holds the master gain of the last Studio block and ramps from it
    // over 12 ms (576 samples); the note carries on.
    setPlain(poly.processor, "character", 1.0f);
    const auto out = poly.render(1'024);
    EXPECT_EQ(voice.startOrder, started);
    EXPECT_NE(voice.stage, 0);
    EXPECT_NE(out.left[0], 0.0f);
    EXPECT_NE(out.left[574], 0.0f);
    EXPECT_LT(std::abs(out.left[574]), std::abs(out.left[0]));
    EXPECT_TRUE(silent(out.left, 575));
}

TEST(BuiltinStudioEngine, FmKeysLimitsItsIndexNearTheNyquistFrequency)
{
    // At the top of the keyboard with the largest index and ratio, the alias limit brings the
    // modulation down to nothing, so the voice is a plain sine of the carrier.
    Instrument keys("fmkeys");
    setPlain(keys.processor, "index", 12.0f);
    setPlain(keys.processor, "ratio", 12.0f);
    setPlain(keys.processor, "tone", 1.0f);
    setPlain(keys.processor, "keytrack", 0.0f);
    const auto high = keys.render(4'800, { noteOn(0, 127) });
    for (const float sample : high.left)
        ASSERT_TRUE(std::isfinite(sample));

    Instrument plain("fmkeys");
    setPlain(plain.processor, "index", 0.0f);
    setPlain(plain.processor, "ratio", 12.0f);
    setPlain(plain.processor, "tone", 1.0f);
    setPlain(plain.processor, "keytrack", 0.0f);
    const auto sine = plain.render(4'800, { noteOn(0, 127) });
    for (std::size_t i = 0; i < sine.left.size(); ++i)
        ASSERT_NEAR(high.left[i], sine.left[i], 1e-6f) << i;
}

TEST(BuiltinStudioEngine, RendersTheSameSamplesWhateverTheBlockSize)
{
    // Voices render whole runs of samples between MIDI messages; one-sample blocks give the plain
    // sample-by-sample order. Notes start, end, steal and retrigger at odd positions, and a
    // parameter change ramps in the middle.
    for (const char* kind : { "polysynth", "fmkeys", "drumsynth" })
    {
        std::vector<Event> events;
        for (int n = 0; n < 20; ++n)
        {
            const int note = 36 + (n * 5) % 16;
            events.push_back(noteOn(37 * n + 3, note, 16, 30 + n * 4));
            events.push_back(noteOff(37 * n + 900, note, 16));
        }
        events.push_back(controller(2'001, 10, 20, 16));
        const auto render = [&](int blockSize)
        {
            Instrument instrument(kind);
            if (std::string_view(kind) != "drumsynth")
                setPlain(instrument.processor, "release", 0.02f);
            auto first = instrument.render(3'000, events, blockSize);
            setPlain(instrument.processor, "master", 0.2f);
            const auto second = instrument.render(6'000, {}, blockSize);
            first.left.insert(first.left.end(), second.left.begin(), second.left.end());
            first.right.insert(first.right.end(), second.right.begin(), second.right.end());
            return first;
        };
        const auto whole = render(512);
        const auto single = render(1);
        ASSERT_FALSE(silent(whole.left)) << kind;
        EXPECT_EQ(whole.left, single.left) << kind;
        EXPECT_EQ(whole.right, single.right) << kind;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
