/*
 * Tests the built-in starter samplers: a sixteen-pad drum kit and a looping sub-bass, both with
 * sample data generated in code. Each state must pass validateSampler and carry the expected
 * notes, envelopes, choke groups and sample lengths. Its samples must be audible, within about
 * full scale, and faded out at the end. The samples are built once and shared: every copy handed
 * out points at the same source, even when several threads ask at once, while edits to one copy
 * never reach the next.
 */
#include "instruments/StarterSamplers.h"

#include "instruments/SamplerRules.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Largest absolute sample; 0 for an empty vector.
float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

TEST(StarterSamplers, DrumKitHas16OneShotPadsOnTheirNotes)
{
    const auto kit = starterDrumKit();
    // refusal returns "accepted" when validation goes through.
    EXPECT_EQ(refusal([&] { validateSampler(kit); }), "accepted");
    EXPECT_EQ(kit.type, 1);
    // The kit has no zone-level source; each pad carries its own.
    EXPECT_EQ(kit.zone.source, nullptr);
    EXPECT_EQ(kit.zone.rootKey, 60);
    EXPECT_EQ(kit.voices, 64);
    EXPECT_FALSE(kit.mono);

    struct Expected
    {
        const char* name;
        int note;
        std::size_t frames;
    };
    // Frame counts at 44,100 Hz: 13,230 is 0.3 s and 26,460 is 0.6 s, and the hats, crash and ride
    // ring longer.
    const Expected expected[] = {
        { "Kick", 36, 26'460 },       { "Snare", 38, 13'230 },    { "Clap", 39, 13'230 },
        { "Closed hat", 42, 13'230 }, { "Open hat", 46, 30'869 }, { "Low tom", 45, 13'230 },
        { "Mid tom", 47, 13'230 },    { "High tom", 50, 13'230 }, { "Rim", 37, 13'230 },
        { "Cowbell", 56, 13'230 },    { "Crash", 49, 61'739 },    { "Ride", 51, 39'690 },
        { "Shaker", 70, 13'230 },     { "Claves", 75, 13'230 },   { "Tambourine", 54, 13'230 },
        { "Woodblock", 76, 13'230 },
    };
    ASSERT_EQ(kit.pads.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
    {
        const auto& pad = kit.pads[i];
        const auto& zone = pad.zone;
        EXPECT_EQ(pad.name, expected[i].name);
        EXPECT_EQ(pad.note, expected[i].note);
        EXPECT_TRUE(pad.oneShot);
        EXPECT_EQ(zone.rootKey, pad.note) << pad.name;
        // Only the closed and open hats, pads 3 and 4, share choke group 1; every other pad is in
        // group 0.
        EXPECT_EQ(zone.chokeGroup, i == 3 || i == 4 ? 1 : 0) << pad.name;
        EXPECT_EQ(zone.attack, 0.0002f);
        EXPECT_EQ(zone.decay, 0.0f);
        EXPECT_EQ(zone.release, 0.02f);
        EXPECT_FALSE(zone.loop);
        ASSERT_NE(zone.source, nullptr);
        const auto& source = *zone.source;
        EXPECT_EQ(source.id, "quillvane-starter-kit-v1-" + std::to_string(pad.note));
        EXPECT_EQ(source.name, pad.name);
        EXPECT_EQ(source.sampleRate, 44'100u);
        EXPECT_EQ(source.channels, 1u);
        ASSERT_EQ(source.floatSamples.size(), expected[i].frames) << pad.name;

        // Audible, near full scale at most (the kick's body plus its click peaks just above
        // 1, which float audio carries), and faded to silence at the very end.
        const auto peak = peakOf(source.floatSamples);
        EXPECT_GT(peak, 0.05f) << pad.name;
        EXPECT_LE(peak, 1.1f) << pad.name;
        // A last sample within 1/128 of the peak, about −42 dB, shows the tail was faded out. The
        // small constant allows for rounding.
        EXPECT_LE(std::abs(source.floatSamples.back()), peak / 128.0f + 1e-6f) << pad.name;
    }
    // The kick starts with its body near full level.
    EXPECT_GT(peakOf(kit.pads[0].zone.source->floatSamples), 0.8f);
}

TEST(StarterSamplers, AreBuiltOnceAndHandedOutAsCopies)
{
    auto first = starterDrumKit();
    const auto second = starterDrumKit();
    // Equal kits with equal source pointers show the sample data is shared, not rebuilt per call.
    EXPECT_EQ(first, second);
    for (std::size_t i = 0; i < first.pads.size(); ++i)
        EXPECT_EQ(first.pads[i].zone.source, second.pads[i].zone.source); // same samples, shared

    // Changing a copy does not change the next one handed out.
    first.pads[0].name = "Changed";
    first.voices = 3;
    // A fresh kit still equals the untouched copy, so edits to a handed-out copy never reach the
    // kept template.
    EXPECT_EQ(starterDrumKit(), second);

    // Four threads ask for the sub-bass at the same time. Each must get the same source pointer as
    // a call on this thread, so concurrent calls do not build separate samples.
    auto threads = std::vector<std::future<SamplerState>>();
    for (int i = 0; i < 4; ++i)
        threads.push_back(std::async(std::launch::async, starter808Sampler));
    const auto bass = starter808Sampler();
    for (auto& thread : threads)
        EXPECT_EQ(thread.get().zone.source, bass.zone.source);
}

TEST(StarterSamplers, Sub808LoopsOneSecondOfA55HzTone)
{
    const auto bass = starter808Sampler();
    EXPECT_EQ(refusal([&] { validateSampler(bass); }), "accepted");
    EXPECT_EQ(bass.type, 0);
    EXPECT_TRUE(bass.mono);
    EXPECT_TRUE(bass.legato);
    EXPECT_EQ(bass.glide, 0.08f);
    const auto& zone = bass.zone;
    // Root key 33 is MIDI note A1, 55 Hz, the tone's own pitch, so that key plays the sample
    // unshifted.
    EXPECT_EQ(zone.rootKey, 33);
    EXPECT_TRUE(zone.loop);
    EXPECT_EQ(zone.loopStart, 0u);
    // The loop covers the first 44,100 frames, one second of the two stored.
    EXPECT_EQ(zone.loopEnd, 44'100u);
    EXPECT_EQ(zone.attack, 0.004f);
    EXPECT_EQ(zone.decay, 0.15f);
    EXPECT_EQ(zone.sustain, 0.82f);
    EXPECT_EQ(zone.release, 0.16f);

    ASSERT_NE(zone.source, nullptr);
    const auto& source = *zone.source;
    EXPECT_EQ(source.id, "quillvane-starter-808-v1");
    EXPECT_EQ(source.name, "Quillvane sub808");
    EXPECT_EQ(source.channels, 1u);
    // 88,200 frames is two seconds at 44,100 Hz.
    ASSERT_EQ(source.floatSamples.size(), 88'200u);
    const auto& s = source.floatSamples;
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_LE(peakOf(s), 0.75f);
    EXPECT_GT(peakOf(s), 0.6f);
    // The second second repeats the first, so the loop wraps without a click.
    for (std::size_t j = 0; j < 44'100; j += 97)
        EXPECT_NEAR(s[j], s[j + 44'100], 1e-5f) << j;
    // A quarter period (200.45 samples) in, the tone is near its crest.
    EXPECT_GT(s[200], 0.6f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
