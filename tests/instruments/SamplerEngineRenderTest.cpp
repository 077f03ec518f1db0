/*
 * Render tests for SamplerEngine, built on fixtures whose sample values reveal the read position
 * or the envelope level. They cover loop wrapping with interpolation, reverse playback, reading
 * every sample format the way audioAssetSample does, pitch-bend clamping and persistence, and
 * level scaling by velocity, CC 7 volume and CC 11 expression. They also check that render adds
 * into the caller's buffers, and that zones with an output are routed to a per-key destination.
 * Every case builds a fresh engine at 48 kHz and calls noteOn before rendering, so no voice state
 * carries across cases.
 */
#include "instruments/SamplerEngine.h"

#include "SamplerEngineFixtures.h"
#include "project/media/AudioAssetSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// A 24 kHz source played at 48 kHz advances half a frame per output sample, so output n reads
// position n / 2. At output 88,200 the position reaches 44,100 = loopEnd and wraps to 0.
TEST(SamplerEngineRender, ALoopReadsItsStartAfterItsLastFrame)
{
    // Half speed over a ramp: every second sample falls halfway between two frames.
    auto zone = flatZone(rampSource("ramp", 60'000, 24'000));
    zone.loop = true;
    zone.loopStart = 0;
    zone.loopEnd = 44'100;
    SamplerEngine engine(melodicSampler(zone), 48'000.0);
    engine.noteOn(60, 127, 0);
    const auto out = renderBlock(engine, 88'204);
    EXPECT_EQ(out.left[88'196], 44'098.0f);
    EXPECT_EQ(out.left[88'197], 44'098.5f);
    EXPECT_EQ(out.left[88'198], 44'099.0f);
    // Position 44,099.5 interpolates between the last loop frame, 44,099, and the loop start,
    // frame 0, which holds 0: the result is 44,099 × 0.5.
    EXPECT_EQ(out.left[88'199], 44'099.0f * 0.5f); // halfway from frame 44,099 to frame 0
    EXPECT_EQ(out.left[88'200], 0.0f);             // wrapped
    EXPECT_EQ(out.left[88'201], 0.5f);

    // Without the loop the last frame of the window is held, then the voice ends.
    zone.loop = false;
    // With the window ending at 44,100 there is no frame after 44,099, so position 44,099.5 holds
    // that frame. The voice ends when the position reaches 44,100.
    zone.end = 44'100;
    SamplerEngine once(melodicSampler(zone), 48'000.0);
    once.noteOn(60, 127, 0);
    const auto plain = renderBlock(once, 88'204);
    EXPECT_EQ(plain.left[88'199], 44'099.0f);
    EXPECT_EQ(plain.left[88'200], 0.0f);
    EXPECT_EQ(plain.left[88'203], 0.0f);
}

TEST(SamplerEngineRender, AReverseZoneRunsFromItsLastFrameDownToItsStart)
{
    auto zone = flatZone(rampSource("ramp", 2'000));
    zone.reverse = true;
    zone.start = 100;
    zone.end = 1'000;
    SamplerEngine engine(melodicSampler(zone), 48'000.0);
    engine.noteOn(60, 127, 0);
    const auto out = renderBlock(engine, 1'000);
    // Reverse starts at end − 1 = 999 and steps down one frame per sample. It reaches start 100 at
    // output 899, then falls silent.
    EXPECT_EQ(out.left[0], 999.0f);
    EXPECT_EQ(out.left[1], 998.0f);
    EXPECT_EQ(out.left[899], 100.0f);
    EXPECT_EQ(out.left[900], 0.0f);
    EXPECT_EQ(out.left[999], 0.0f);

    // A looping reverse zone wraps from below its loop start to just under its loop end.
    zone.loop = true;
    zone.loopStart = 200;
    zone.loopEnd = 300;
    SamplerEngine looping(melodicSampler(zone), 48'000.0);
    looping.noteOn(60, 127, 0);
    const auto wrapped = renderBlock(looping, 1'000);
    // Output 799 reads 999 − 799 = 200, the loop start. The next sample wraps to loopEnd − 1 =
    // 299, and the 100-frame cycle gives 200 again at output 999.
    EXPECT_EQ(wrapped.left[799], 200.0f);
    EXPECT_EQ(wrapped.left[800], 299.0f);
    EXPECT_EQ(wrapped.left[999], 200.0f);
}

TEST(SamplerEngineRender, ReadsEverySampleFormatAsTheMediaStoreDoes)
{
    struct Case
    {
        std::uint32_t channels;
        bool floats;
    };
    for (const auto& c : { Case { 1, true }, Case { 2, true }, Case { 1, false }, Case { 2, false } })
    {
        auto source = std::make_shared<AudioAsset>();
        source->id = "format";
        source->channels = c.channels;
        source->sampleRate = 48'000;
        for (int i = 0; i < 300 * static_cast<int>(c.channels); ++i)
        {
            // A stride of 7,919 spreads the values over the int16 range. The float case divides by
            // 20,000, so it also holds values beyond ±1, and they must come out unclamped.
            const auto value = static_cast<std::int16_t>((i * 7'919) % 65'536 - 32'768);
            if (c.floats)
                source->floatSamples.push_back(static_cast<float>(value) / 20'000.0f);
            else
                source->samples.push_back(value);
        }
        SamplerZone zone;
        zone.source = source;
        zone.attack = 0.0f;
        zone.decay = 0.0f;
        zone.pan = 0.0f;
        SamplerEngine engine(melodicSampler(zone), 48'000.0);
        engine.noteOn(60, 127, 0);
        const auto out = renderBlock(engine, 300);
        // Centre pan uses cos and sin of π/4 as the left and right gains. A mono source feeds both
        // sides from channel 0, and the right side reads channel channels − 1.
        const float gain = std::cos(std::numbers::pi_v<float> / 4.0f);
        const float rightGain = std::sin(std::numbers::pi_v<float> / 4.0f);
        for (std::uint64_t i = 0; i < 300; ++i)
        {
            const float left = audioAssetSample(*source, i, 0);
            const float right = audioAssetSample(*source, i, c.channels - 1);
            // Exact equality: at a rate ratio of 1 the engine must match audioAssetSample bit for
            // bit, scaled only by the pan gain.
            ASSERT_EQ(out.left[i], left * gain) << c.channels << c.floats << i;
            ASSERT_EQ(out.right[i], right * rightGain) << c.channels << c.floats << i;
        }
    }
}

TEST(SamplerEngineRender, PitchBendMovesRunningAndLaterNotes)
{
    struct Case
    {
        float bend;
        double increment;
    };
    // Bend is in semitones and the increment is 2^(bend / 12). ±60 clamps to ±48, giving 16 and
    // 1/16, while NaN and infinity leave the pitch unbent.
    const Case cases[] = {
        { 2.0f, std::exp2(2.0 / 12.0) },
        { -12.0f, 0.5 },
        { 60.0f, 16.0 }, // clamped to 48 semitones
        { -60.0f, 1.0 / 16.0 },
        { std::numeric_limits<float>::quiet_NaN(), 1.0 },
        { std::numeric_limits<float>::infinity(), 1.0 },
    };
    for (const auto& c : cases)
    {
        SamplerEngine engine(melodicSampler(flatZone(rampSource("ramp", 20'000))), 48'000.0);
        engine.noteOn(60, 127, 0);
        const auto before = renderBlock(engine, 10);
        EXPECT_EQ(before.left[9] - before.left[8], 1.0f);
        engine.setPitchBend(c.bend);
        const auto after = renderBlock(engine, 10);
        EXPECT_NEAR(after.left[1] - after.left[0], c.increment, 1e-3) << c.bend;

        // The bend is engine state, so it survives allSoundOff and applies to notes started
        // afterwards.
        engine.allSoundOff();
        engine.noteOn(60, 127, 0);
        const auto later = renderBlock(engine, 10);
        EXPECT_NEAR(later.left[1] - later.left[0], c.increment, 1e-3) << c.bend;
    }

    // Reset takes the bend back to none.
    SamplerEngine engine(melodicSampler(flatZone(rampSource("ramp", 20'000))), 48'000.0);
    engine.setPitchBend(12.0f);
    engine.reset();
    // Key 72 is an octave above the zone's root of 60, so without bend it reads two frames per
    // sample.
    engine.noteOn(72, 127, 0);
    const auto out = renderBlock(engine, 3);
    EXPECT_EQ(out.left[2] - out.left[1], 2.0f);
}

TEST(SamplerEngineRender, AddsIntoTheBuffersScaledByVelocityVolumeAndExpression)
{
    SamplerEngine engine(melodicSampler(flatZone(constantSource("dc", 10'000, 1.0f))), 48'000.0);
    std::vector<float> left(8, 0.25f);
    std::vector<float> right(8, 0.5f);
    engine.noteOn(60, 127, 0);
    // A null buffer or a zero frame count writes nothing. The later full render shows the note
    // still playing at full level.
    engine.render(nullptr, right.data(), 8);
    engine.render(left.data(), nullptr, 8);
    engine.render(left.data(), right.data(), 0);
    EXPECT_EQ(left, std::vector<float>(8, 0.25f));
    EXPECT_EQ(right, std::vector<float>(8, 0.5f));

    engine.render(left.data(), right.data(), 8);
    // Render adds into the buffers rather than overwriting them: 0.25 + 1.
    EXPECT_EQ(left, std::vector<float>(8, 1.25f));
    EXPECT_EQ(right, std::vector<float>(8, 0.5f)); // hard left

    struct Case
    {
        int volume;
        int expression;
        int velocity;
        float level;
    };
    // The level is the product of velocity, volume and expression, each divided by 127, so 64
    // volume gives 64/127. Volume 500 clamps to 127 and expression −4 clamps to 0, so that case is
    // silent.
    const Case cases[] = {
        { 127, 127, 127, 1.0f },          { 64, 127, 127, 64.0f / 127.0f },
        { 127, 32, 127, 32.0f / 127.0f }, { 500, -4, 127, 0.0f }, // values clamp to 0-127
        { 127, 127, 32, 32.0f / 127.0f },
    };
    for (const auto& c : cases)
    {
        SamplerEngine scaled(melodicSampler(flatZone(constantSource("dc", 10'000, 1.0f))), 48'000.0);
        scaled.controller(7, c.volume);
        scaled.controller(11, c.expression);
        scaled.noteOn(60, c.velocity, 0);
        EXPECT_NEAR(renderBlock(scaled, 1).left[0], c.level, 1e-6f) << c.volume << " " << c.expression;
    }
}

TEST(SamplerEngineRender, ZonesWithAnOutputPlayIntoTheirDestination)
{
    auto routed = flatZone(constantSource("routed", 10'000, 1.0f));
    routed.output = "bus";
    auto plain = flatZone(constantSource("plain", 10'000, 2.0f));
    // The routed pad holds 1 and the plain pad holds 2. When routing succeeds, the bus gets 1 and
    // the main left gets 2; otherwise the routed pad falls back to the main output, making the
    // left 3.
    const auto rack = drumRack({ routed, plain }); // notes 36 (routed) and 37
    std::vector<float> bus(4);
    std::vector<float> busRight(4);
    std::vector<float> other(4);

    struct Case
    {
        const char* name;
        std::vector<SamplerDestination> destinations;
        int count;
        bool reachesBus;
    };
    // Sixteen destinations whose key matches nothing, then the pad's key in 17th place. Inserting
    // one more pushes the match to 18th, beyond the entries the engine searches.
    std::vector<SamplerDestination> seventeen(16, SamplerDestination { 99, other.data(), other.data() });
    seventeen.push_back({ 36, bus.data(), busRight.data() });
    auto eighteen = seventeen;
    eighteen.insert(eighteen.begin(), SamplerDestination { 99, other.data(), other.data() });
    const Case cases[] = {
        { "the pad's note", { { 36, bus.data(), busRight.data() } }, 1, true },
        { "the 17th destination", seventeen, 17, true },
        { "beyond the 17th", eighteen, 18, false },
        { "a null left pointer", { { 36, nullptr, busRight.data() } }, 1, false },
        { "a null right pointer", { { 36, bus.data(), nullptr } }, 1, false },
        { "a null one before a good one",
          { { 36, bus.data(), nullptr }, { 36, bus.data(), busRight.data() } },
          2,
          true },
        { "the melodic key", { { 128, bus.data(), busRight.data() } }, 1, false },
        { "none given", {}, 0, false },
    };
    for (const auto& c : cases)
    {
        SamplerEngine engine(rack, 48'000.0);
        engine.noteOn(36, 127, 0);
        engine.noteOn(37, 127, 0);
        std::fill(bus.begin(), bus.end(), 0.0f);
        std::vector<float> left(4);
        std::vector<float> right(4);
        engine.render(left.data(), right.data(), 4, c.destinations.empty() ? nullptr : c.destinations.data(),
                      c.count);
        EXPECT_EQ(bus[3], c.reachesBus ? 1.0f : 0.0f) << c.name;
        EXPECT_EQ(left[3], c.reachesBus ? 2.0f : 3.0f) << c.name;
    }
    // Destinations whose key matches no playing zone are never written.
    EXPECT_EQ(other, std::vector<float>(4, 0.0f));

    // A melodic sampler's separate output is key 128.
    SamplerEngine melodic(melodicSampler(routed), 48'000.0);
    melodic.noteOn(50, 127, 0);
    std::vector<float> left(4);
    std::vector<float> right(4);
    // The melodic zone's output is matched by key 128, not by the played key 50. All of its sound
    // goes to the bus, leaving the main left at 0.
    const SamplerDestination destinations[] = { { 50, other.data(), other.data() },
                                                { 128, bus.data(), busRight.data() } };
    std::fill(bus.begin(), bus.end(), 0.0f);
    melodic.render(left.data(), right.data(), 4, destinations, 2);
    EXPECT_EQ(bus[3], 1.0f);
    EXPECT_EQ(left[3], 0.0f);
    EXPECT_EQ(other, std::vector<float>(4, 0.0f));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
