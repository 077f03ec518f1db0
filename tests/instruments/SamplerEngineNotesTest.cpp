#include "instruments/SamplerEngine.h"

#include "SamplerEngineFixtures.h"
#include "instruments/StarterSamplers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr int audition = SamplerEngine::auditionTag;

// Six pads whose constant samples are 1, 2, 4, ... 32, so the left output names exactly the
// pads that sound.
SamplerState binaryRack(int voices, bool oneShot = true)
{
    std::vector<SamplerZone> zones;
    for (int i = 0; i < 6; ++i)
        zones.push_back(
            flatZone(constantSource("pad-" + std::to_string(i), 48'000, static_cast<float>(1 << i))));
    auto rack = drumRack(std::move(zones), oneShot);
    rack.voices = voices;
    return rack;
}

// The level two samples on: a voice with a zero release still plays the first sample of its
// release at full level and is silent from the second.
float soundingPads(SamplerEngine& engine)
{
    return renderBlock(engine, 2).left[1];
}

TEST(SamplerEngineNotes, OutOfRangeNotesAreIgnoredAndVelocityZeroReleases)
{
    const auto sampler = binaryRack(64, false);
    struct Case
    {
        int key;
        int velocity;
    };
    for (const auto& c :
         { Case { 128, 100 }, Case { -1, 100 }, Case { 36, 128 }, Case { 36, -3 }, Case { 42, 100 } })
    {
        SamplerEngine engine(sampler, 48'000.0);
        engine.noteOn(c.key, c.velocity, 0);
        EXPECT_EQ(soundingPads(engine), 0.0f) << c.key << " " << c.velocity;
    }

    // Velocity 0 is a note-off of that key and tag: same release, same samples.
    auto sustained = sampler;
    sustained.pads[0].zone.release = 0.01f;
    SamplerEngine byVelocity(sustained, 48'000.0);
    SamplerEngine byNoteOff(sustained, 48'000.0);
    for (auto* engine : { &byVelocity, &byNoteOff })
    {
        engine->noteOn(36, 127, 9);
        (void)renderBlock(*engine, 100);
    }
    byVelocity.noteOn(36, 0, 9);
    byNoteOff.noteOff(36, 9);
    const auto a = renderBlock(byVelocity, 600);
    EXPECT_EQ(a.left, renderBlock(byNoteOff, 600).left);
    EXPECT_GT(a.left[0], 0.9f);
    EXPECT_EQ(a.left[599], 0.0f);
}

TEST(SamplerEngineNotes, NormalAndAuditionNotesStealOnlyInTheirOwnSlots)
{
    SamplerEngine engine(binaryRack(4), 48'000.0);
    engine.noteOn(36, 127, 0);
    engine.noteOn(37, 127, -1);
    engine.noteOn(38, 127, 0x1FFFFFFF); // still a normal note
    engine.noteOn(39, 127, 0);
    EXPECT_EQ(soundingPads(engine), 1 + 2 + 4 + 8);

    engine.noteOn(40, 127, 0); // a fifth normal note takes the oldest voice
    EXPECT_EQ(soundingPads(engine), 2 + 4 + 8 + 16);

    engine.noteOn(41, 127, audition); // audition voices are apart: nothing stolen
    EXPECT_EQ(soundingPads(engine), 2 + 4 + 8 + 16 + 32);

    // Sixteen audition voices; the seventeenth steals the oldest of them, never a normal one.
    for (int i = 0; i < 15; ++i)
        engine.noteOn(37, 127, audition + i);
    EXPECT_EQ(soundingPads(engine), 2 + 4 + 8 + 16 + 32 + 15 * 2);
    engine.noteOn(39, 127, audition);
    EXPECT_EQ(soundingPads(engine), 2 + 4 + 8 + 16 + 15 * 2 + 8);

    // And a normal note steals the oldest normal voice, never an audition one.
    engine.noteOn(36, 127, 0);
    EXPECT_EQ(soundingPads(engine), 1 + 4 + 8 + 16 + 15 * 2 + 8);
}

TEST(SamplerEngineNotes, NoteOffMatchesTheTagOrAnyTag)
{
    SamplerEngine engine(binaryRack(64, false), 48'000.0);
    engine.noteOn(36, 127, 5);
    engine.noteOn(37, 127, 6);
    engine.noteOn(38, 127, audition);
    engine.noteOff(36, 6);
    EXPECT_EQ(soundingPads(engine), 1 + 2 + 4);
    engine.noteOff(36, 5);
    EXPECT_EQ(soundingPads(engine), 2 + 4);
    engine.noteOff(37, -1);
    engine.noteOff(38, -1);
    EXPECT_EQ(soundingPads(engine), 0.0f);
}

// The starter 808 with a ramp in place of its tone: played flat and hard left, the left output
// is the read position.
SamplerState rampedSub808()
{
    auto bass = starter808Sampler();
    auto& zone = bass.zone;
    zone.source = rampSource("sub-ramp", 88'200, 44'100);
    zone.attack = 0.0f;
    zone.decay = 0.0f;
    zone.sustain = 1.0f;
    zone.pan = -1.0f;
    return bass;
}

TEST(SamplerEngineNotes, Sub808GlidesBetweenHeldKeysWithoutRestarting)
{
    SamplerEngine engine(rampedSub808(), 48'000.0);
    const double low = 44'100.0 / 48'000.0; // key 33, the root
    const double high = 2.0 * low;          // key 45
    const int glide = 3'839;                // 0.08f s is 0.07999999821 s: 3,839.99 samples

    engine.noteOn(33, 127, 0);
    const auto first = renderBlock(engine, 1'000);
    EXPECT_NEAR(first.left[999], 999 * low, 1e-3);

    engine.noteOn(45, 127, 0);
    const auto gliding = renderBlock(engine, 5'000);
    const double from = 1'000 * low;
    EXPECT_NEAR(gliding.left[0], from, 1e-3); // same position: not restarted
    // Where the voice is 100 samples after a glide of exactly 3,839 samples (one sample more
    // or less would leave it about half a frame away).
    const double step = (high - low) / glide;
    const int k = glide + 100;
    const double expected =
        from + (glide - 1) * low + step * (glide - 1) * glide / 2.0 + (k - glide + 1) * high;
    EXPECT_NEAR(gliding.left[static_cast<std::size_t>(k)], expected, 0.02);
    EXPECT_NEAR(gliding.left[4'999] - gliding.left[4'998], high, 2e-3);
    EXPECT_LT(gliding.left[glide - 400] - gliding.left[glide - 401], high - 0.05);

    // Releasing the second key glides back to the first, still sounding.
    engine.noteOff(45, 0);
    const auto back = renderBlock(engine, 5'000);
    EXPECT_NEAR(back.left[1] - back.left[0], high, 2e-3);
    EXPECT_NEAR(back.left[4'999] - back.left[4'998], low, 2e-3);

    // Releasing the first starts the 0.16 s release: a linear fade over 7,680 samples.
    engine.noteOff(33, 0);
    const auto released = renderBlock(engine, 8'000);
    const double start = back.left[4'999] + low;
    EXPECT_NEAR(released.left[0], start, 0.01);
    EXPECT_NEAR(released.left[3'840], (start + 3'840 * low) * 0.5, 0.05);
    EXPECT_EQ(released.left[7'680], 0.0f);
    EXPECT_EQ(*std::max_element(released.left.begin() + 7'680, released.left.end()), 0.0f);
}

TEST(SamplerEngineNotes, Sub808KeepsItsEnvelopeAcrossKeyChanges)
{
    // The real envelope (4 ms attack, 150 ms decay to 0.82) over a constant sample: the left
    // output is the envelope level.
    auto bass = starter808Sampler();
    bass.zone.source = constantSource("sub-dc", 88'200, 1.0f, 44'100);
    bass.zone.pan = -1.0f;
    const auto decayLevel = [](int age)
    { return 1.0 - (1.0 - double { 0.82f }) * (age / 48'000.0 - double { 0.004f }) / double { 0.15f }; };

    SamplerEngine engine(bass, 48'000.0);
    engine.noteOn(33, 127, 0);
    (void)renderBlock(engine, 1'000);
    engine.noteOn(40, 127, 0);
    const auto second = renderBlock(engine, 1'000);
    EXPECT_NEAR(second.left[0], decayLevel(1'000), 1e-5);
    engine.noteOff(40, 0);
    const auto back = renderBlock(engine, 1'000);
    EXPECT_NEAR(back.left[0], decayLevel(2'000), 1e-5);

    engine.noteOff(33, 0);
    const auto released = renderBlock(engine, 8'000);
    const double from = decayLevel(2'999);
    EXPECT_NEAR(released.left[0], from, 1e-5);
    EXPECT_NEAR(released.left[3'840], from * 0.5, 1e-5);
    EXPECT_EQ(released.left[7'681], 0.0f);
}

TEST(SamplerEngineNotes, MarkKeyHeldBringsAKeyBack)
{
    // Mono: a key marked held again is where releasing the newer key returns to.
    auto bass = starter808Sampler();
    bass.zone.source = constantSource("sub-dc", 88'200, 1.0f, 44'100);
    bass.zone.pan = -1.0f;
    for (const bool marked : { false, true })
    {
        SamplerEngine engine(bass, 48'000.0);
        engine.noteOn(33, 127, 2);
        engine.noteOn(40, 127, 2);
        engine.noteOff(33, 2);
        if (marked)
            engine.markKeyHeld(33, 2);
        (void)renderBlock(engine, 8'000);
        engine.noteOff(40, 2);
        const auto after = renderBlock(engine, 8'000);
        EXPECT_EQ(after.left[7'999] > 0.8f, marked);
    }

    // Any sampler: a key marked held under the pedal is not released when the pedal goes up.
    for (const bool marked : { false, true })
    {
        SamplerEngine engine(binaryRack(64, false), 48'000.0);
        engine.controller(64, 127);
        engine.noteOn(37, 127, 2);
        engine.noteOff(37, 2);
        if (marked)
            engine.markKeyHeld(37, 2);
        engine.controller(64, 0);
        (void)renderBlock(engine, 1);
        EXPECT_EQ(soundingPads(engine), marked ? 2.0f : 0.0f);
    }
}

// The starter kit with a silent closed hat, so that what sounds after it is the open hat alone.
SamplerState kitWithSilentClosedHat()
{
    auto kit = starterDrumKit();
    auto& closed = kit.pads[3].zone;
    EXPECT_EQ(kit.pads[3].note, 42);
    closed.source = constantSource("silent-hat", closed.source->frameCount(), 0.0f, 44'100);
    return kit;
}

TEST(SamplerEngineNotes, ClosedHatChokesTheOpenHatIn3Milliseconds)
{
    const auto kit = kitWithSilentClosedHat();
    SamplerEngine choked(kit, 48'000.0);
    SamplerEngine ringing(kit, 48'000.0);
    for (auto* engine : { &choked, &ringing })
    {
        engine->noteOn(46, 100, 0);
        engine->noteOn(36, 100, 0); // the kick has no choke group: it plays on in both
        (void)renderBlock(*engine, 1'000);
    }
    choked.noteOn(42, 100, 0);
    const auto kickOnly = [&]
    {
        SamplerEngine kick(kit, 48'000.0);
        kick.noteOn(36, 100, 0);
        (void)renderBlock(kick, 1'000);
        return renderBlock(kick, 400);
    }();
    const auto fading = renderBlock(choked, 400);
    const auto open = renderBlock(ringing, 400);
    for (std::size_t i = 0; i < 400; ++i)
    {
        const float hat = open.left[i] - kickOnly.left[i];
        const float fade = i <= 144 ? 1.0f - static_cast<float>(i) / 144.0f : 0.0f;
        EXPECT_NEAR(fading.left[i] - kickOnly.left[i], hat * fade, 1e-5f) << i;
    }
}

TEST(SamplerEngineNotes, OneShotPadsIgnoreNoteOffButNotTheStops)
{
    struct Case
    {
        const char* name;
        std::function<void(SamplerEngine&)> action;
        bool keepsSounding;
    };
    const Case cases[] = {
        { "note off", [](SamplerEngine& e) { e.noteOff(36, 0); }, true },
        { "note off of any tag", [](SamplerEngine& e) { e.noteOff(36, -1); }, true },
        { "all notes off", [](SamplerEngine& e) { e.controller(123, 0); }, false },
        { "exact note off", [](SamplerEngine& e) { e.noteOffExact(36, 0); }, false },
        { "exact note off of another tag", [](SamplerEngine& e) { e.noteOffExact(36, 1); }, true },
        { "all sound off", [](SamplerEngine& e) { e.controller(120, 0); }, false },
        { "reset", [](SamplerEngine& e) { e.reset(); }, false },
    };
    for (const auto& c : cases)
    {
        SamplerEngine engine(starterDrumKit(), 48'000.0);
        engine.noteOn(36, 127, 0);
        (void)renderBlock(engine, 100);
        c.action(engine);
        // The kick's 0.02 s release is 960 samples; its sample lasts about 0.6 s.
        const auto after = renderBlock(engine, 2'000);
        float tail = 0.0f;
        for (std::size_t i = 1'000; i < 2'000; ++i)
            tail = std::max(tail, std::abs(after.left[i]));
        EXPECT_EQ(tail > 0.01f, c.keepsSounding) << c.name;
    }
}

TEST(SamplerEngineNotes, TheSustainPedalHoldsReleasedMelodicNotes)
{
    auto zone = flatZone(constantSource("dc", 48'000, 1.0f));
    SamplerEngine engine(melodicSampler(zone), 48'000.0);
    engine.controller(64, 64);
    engine.noteOn(60, 127, 0);
    engine.noteOn(64, 127, 0);
    engine.noteOff(60, 0);
    EXPECT_EQ(renderBlock(engine, 500).left[499], 2.0f); // both sound under the pedal
    engine.controller(64, 63);
    (void)renderBlock(engine, 2);
    EXPECT_EQ(soundingPads(engine), 1.0f); // the released key stops, the held one plays on

    // All notes off under the pedal leaves the notes to the pedal.
    engine.controller(64, 127);
    engine.controller(123, 0);
    EXPECT_EQ(soundingPads(engine), 1.0f);
    engine.controller(64, 0);
    (void)renderBlock(engine, 2);
    EXPECT_EQ(soundingPads(engine), 0.0f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
