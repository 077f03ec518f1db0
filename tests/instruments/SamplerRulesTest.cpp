/*
 * Tests the sampler validation rules through refusal, which returns a refusal's message or
 * "accepted". validateSamplerZone is checked for zone ranges, source shape and window size,
 * validateSampler for voices, glide and drum pads, and validateSongSamplers for track kind and
 * output routing; zoneEndFrame is checked last. Each table starts from a valid object, makes one
 * change per case and expects that case's message. Where one change breaks two rules, the expected
 * text also fixes which rule is checked first.
 */
#include "instruments/SamplerRules.h"

#include "document/model/Song.h"
#include "document/support/FakePCMSource.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds an in-memory source whose frames × channels floats are all 0.5. The defaults give mono at
// 44,100 Hz, so 44,100 frames is one second.
std::shared_ptr<AudioAsset> sample(std::uint64_t frames, std::uint32_t channels = 1,
                                   std::uint32_t rate = 44'100)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "sample";
    asset->sampleRate = rate;
    asset->channels = channels;
    asset->floatSamples.assign(static_cast<std::size_t>(frames * channels), 0.5f);
    return asset;
}

// Builds a source with no in-memory PCM; its length and channel count come from the fake disk
// source, so very large frame counts cost no memory.
std::shared_ptr<AudioAsset> diskSample(std::uint64_t frames, std::uint32_t channels = 1)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "disk";
    asset->sampleRate = 44'100;
    asset->channels = channels;
    asset->diskSource = std::make_shared<test::FakePCMSource>(frames, channels, true, "digest");
    return asset;
}

SamplerZone zoneOf(std::shared_ptr<const AudioAsset> source)
{
    SamplerZone zone;
    zone.source = std::move(source);
    return zone;
}

std::string checkZone(const SamplerZone& zone)
{
    return refusal([&] { validateSamplerZone(zone); });
}

TEST(SamplerRules, ZoneRulesInOrder)
{
    struct Case
    {
        const char* name;
        void (*change)(SamplerZone&);
        const char* message;
    };
    constexpr auto tuning = "Sampler tuning, gain, pan or root note is invalid.";
    constexpr auto envelope = "Sampler envelope values are invalid.";
    constexpr auto window = "Sampler source start/end must fit the sample.";
    // Cases that pin the limits: root 128 and −1 are refused, tune −48 is accepted, and choke
    // groups 0 through 16 are accepted. An empty slot passes only without a loop or an end frame.
    // The window must satisfy start < end ≤ source length: start 44,100 on a 44,100-frame source
    // fails, and so does start = end = 10. loopEnd may equal the window end, but loopStart may not
    // come before start. Loop points are ignored when loop is off.
    const Case cases[] = {
        { "valid", [](SamplerZone&) {}, "accepted" },
        { "root", [](SamplerZone& z) { z.rootKey = 128; }, tuning },
        { "negative root", [](SamplerZone& z) { z.rootKey = -1; }, tuning },
        { "gain", [](SamplerZone& z) { z.gain = 4.01f; }, tuning },
        { "pan", [](SamplerZone& z) { z.pan = -1.5f; }, tuning },
        { "tune", [](SamplerZone& z) { z.tune = std::nanf(""); }, tuning },
        { "tune 48", [](SamplerZone& z) { z.tune = -48.0f; }, "accepted" },
        { "attack", [](SamplerZone& z) { z.attack = 30.5f; }, envelope },
        { "decay", [](SamplerZone& z) { z.decay = -0.1f; }, envelope },
        { "sustain", [](SamplerZone& z) { z.sustain = 1.1f; }, envelope },
        { "release", [](SamplerZone& z) { z.release = INFINITY; }, envelope },
        { "choke -1", [](SamplerZone& z) { z.chokeGroup = -1; }, "Sampler choke groups must be0–16." },
        { "choke 17", [](SamplerZone& z) { z.chokeGroup = 17; }, "Sampler choke groups must be0–16." },
        { "choke 16", [](SamplerZone& z) { z.chokeGroup = 16; }, "accepted" },
        { "empty slot", [](SamplerZone& z) { z.source = nullptr; }, "accepted" },
        { "empty slot looping", [](SamplerZone& z) { z.source = nullptr, z.loop = true; },
          "An empty sampler slot cannot have sample boundaries." },
        { "empty slot with end", [](SamplerZone& z) { z.source = nullptr, z.end = 5; },
          "An empty sampler slot cannot have sample boundaries." },
        { "start at end", [](SamplerZone& z) { z.start = 44'100; }, window },
        { "end past source", [](SamplerZone& z) { z.end = 44'101; }, window },
        { "start after end", [](SamplerZone& z) { z.start = 10, z.end = 10; }, window },
        { "loop inside",
          [](SamplerZone& z) { z.loop = true, z.start = 100, z.loopStart = 100, z.loopEnd = 44'100; },
          "accepted" },
        { "loop before window",
          [](SamplerZone& z) { z.loop = true, z.start = 100, z.loopStart = 99, z.loopEnd = 200; },
          "Sampler loop points must fit inside the source window." },
        { "loop past window",
          [](SamplerZone& z) { z.loop = true, z.end = 200, z.loopStart = 0, z.loopEnd = 201; },
          "Sampler loop points must fit inside the source window." },
        { "empty loop", [](SamplerZone& z) { z.loop = true, z.loopStart = 50, z.loopEnd = 50; },
          "Sampler loop points must fit inside the source window." },
        { "loop points ignored without loop", [](SamplerZone& z) { z.loopStart = 50, z.loopEnd = 10; },
          "accepted" },
    };
    for (const auto& c : cases)
    {
        // Every case starts again from a fresh one-second mono zone, so no change carries over to
        // the next case.
        auto zone = zoneOf(sample(44'100));
        c.change(zone);
        EXPECT_EQ(checkZone(zone), c.message) << c.name;
    }
}

TEST(SamplerRules, SourceRules)
{
    constexpr auto shape =
        "Sampler source must be identified nonempty mono/stereo audio at8–192kHz and at most two hours.";
    struct Case
    {
        const char* name;
        void (*change)(AudioAsset&);
        const char* message;
    };
    // "ambiguous" holds both float and 16-bit samples. "incomplete" has 201 stereo floats, which
    // is 100.5 frames. 16-bit samples on their own are accepted.
    const Case cases[] = {
        { "no id", [](AudioAsset& a) { a.id.clear(); }, shape },
        { "three channels", [](AudioAsset& a) { a.channels = 3, a.floatSamples.resize(300); }, shape },
        { "rate", [](AudioAsset& a) { a.sampleRate = 192'001; }, shape },
        { "no frames", [](AudioAsset& a) { a.floatSamples.clear(); }, shape },
        { "ambiguous", [](AudioAsset& a) { a.samples = { 1 }; },
          "Sampler source is ambiguous or exceeds16GiB." },
        { "incomplete", [](AudioAsset& a) { a.channels = 2, a.floatSamples.resize(201); },
          "Sampler source contains incomplete stereo frames." },
        { "nonfinite", [](AudioAsset& a) { a.floatSamples[7] = std::nanf(""); },
          "Sampler source contains nonfinite PCM." },
        { "16-bit", [](AudioAsset& a) { a.floatSamples.clear(), a.samples.assign(100, 7); }, "accepted" },
    };
    for (const auto& c : cases)
    {
        // Each case changes a fresh 100-frame mono source.
        auto asset = sample(100);
        c.change(*asset);
        EXPECT_EQ(checkZone(zoneOf(asset)), c.message) << c.name;
    }
}

TEST(SamplerRules, PlayedWindowHoldsAtMost64MiBOfFloats)
{
    // 400,000 stereo frames (3.2 MB of float PCM) are fine.
    auto zone = zoneOf(diskSample(400'000, 2));
    EXPECT_EQ(checkZone(zone), "accepted");

    // 8,388,608 stereo frames are exactly 64 MiB; one more is refused, but a window inside fits.
    zone = zoneOf(diskSample(8'388'609, 2));
    EXPECT_EQ(checkZone(zone), "Select a sampler source window smaller than64MiB.");
    zone.start = 1;
    EXPECT_EQ(checkZone(zone), "accepted");
}

TEST(SamplerRules, SourcesMayBeAtMost7210SecondsLong)
{
    // Mono at 44,100 Hz: 7,210 s pass when the window is small enough; one frame more does not.
    auto zone = zoneOf(diskSample(44'100ull * 7'210));
    // 44,100 × 7,210 = 317,961,000 frames. Starting 16,777,216 frames before the end gives a mono
    // window of exactly 64 MiB (16,777,216 × 4 bytes).
    zone.start = 44'100ull * 7'210 - 16'777'216;
    EXPECT_EQ(checkZone(zone), "accepted");
    // With start unchanged, this window is also one frame too large, yet the shape message is
    // expected, so the length rule is checked before the window-size rule.
    zone.source = diskSample(44'100ull * 7'210 + 1);
    EXPECT_EQ(
        checkZone(zone),
        "Sampler source must be identified nonempty mono/stereo audio at8–192kHz and at most two hours.");

    // A disk source claiming more than 16 GiB is refused whatever its frame count.
    auto huge = diskSample(1'000);
    // 1,000 frames × 4,300,000 channels × 4 bytes is 17.2 GB, above 16 GiB (17,179,869,184 bytes).
    huge->diskSource = std::make_shared<test::FakePCMSource>(1'000, 4'300'000, true, "x");
    EXPECT_EQ(checkZone(zoneOf(huge)), "Sampler source is ambiguous or exceeds16GiB.");
}

TEST(SamplerRules, SamplerRules)
{
    struct Case
    {
        const char* name;
        void (*change)(SamplerState&);
        const char* message;
    };
    constexpr auto voices = "Sampler voices or portamento value is invalid.";
    constexpr auto pads = "Drum pad note assignments must be unique MIDI pitches.";
    // Type 2 is unknown. Voices must be 1 to 64, and glide 10 is accepted while 10.5 and NaN are
    // not. A rack has at most 16 pads, and pad notes must be distinct and at most 127. Pad zones
    // go through the zone rules, and a rack's main zone (type 1) is still checked.
    const Case cases[] = {
        { "valid", [](SamplerState&) {}, "accepted" },
        { "type", [](SamplerState& s) { s.type = 2; }, "Unknown sampler type." },
        { "no voices", [](SamplerState& s) { s.voices = 0; }, voices },
        { "65 voices", [](SamplerState& s) { s.voices = 65; }, voices },
        { "glide 10.5", [](SamplerState& s) { s.glide = 10.5f; }, voices },
        { "glide NaN", [](SamplerState& s) { s.glide = std::nanf(""); }, voices },
        { "glide 10", [](SamplerState& s) { s.glide = 10.0f; }, "accepted" },
        { "17 pads", [](SamplerState& s) { s.pads.resize(17); }, "A drum rack supports16 pads." },
        { "16 pads",
          [](SamplerState& s)
          {
              s.pads.resize(16);
              // Notes 30 to 45 are distinct, so sixteen pads pass.
              for (int i = 0; i < 16; ++i)
                  s.pads[static_cast<std::size_t>(i)].note = 30 + i;
          },
          "accepted" },
        { "same note", [](SamplerState& s) { s.pads.resize(2), s.pads[0].note = 38, s.pads[1].note = 38; },
          pads },
        { "note 128", [](SamplerState& s) { s.pads.resize(1), s.pads[0].note = 128; }, pads },
        { "pad zone", [](SamplerState& s) { s.pads.resize(1), s.pads[0].zone.loop = true; },
          "An empty sampler slot cannot have sample boundaries." },
        { "main zone of a rack", [](SamplerState& s) { s.type = 1, s.zone.loop = true; },
          "An empty sampler slot cannot have sample boundaries." },
    };
    for (const auto& c : cases)
    {
        // A default-constructed SamplerState is valid, as the "valid" case shows.
        SamplerState sampler;
        c.change(sampler);
        EXPECT_EQ(refusal([&] { validateSampler(sampler); }), c.message) << c.name;
    }
}

TEST(SamplerRules, SongRules)
{
    // The song has a rack sampler with one pad on track "keys", a routing node "drum-bus", and a
    // track "pad-channel" of kind 1 that is not yet kit-routed.
    Song song;
    Track track;
    track.id = "keys";
    track.sampler.emplace();
    track.sampler->type = 1;
    track.sampler->pads.resize(1);
    song.tracks.push_back(track);
    RoutingNode bus;
    bus.id = "drum-bus";
    song.routingNodes.push_back(bus);
    Track padChannel;
    padChannel.id = "pad-channel";
    padChannel.trackKind = 1;
    song.tracks.push_back(padChannel);

    const auto check = [&] { return refusal([&] { validateSongSamplers(song); }); };
    constexpr auto missing = "Sampler pad output references a missing bus/return destination.";
    struct Case
    {
        std::string mainOutput;
        std::string padOutput;
        const char* message;
    };
    // Empty outputs and the routing node are accepted. Another track's id, an unknown id and the
    // non-routed pad channel are all refused. Both the main output and the pad output are checked.
    const Case cases[] = {
        { "", "", "accepted" },     { "drum-bus", "drum-bus", "accepted" },
        { "", "keys", missing },    { "keys", "", missing },
        { "", "nowhere", missing }, { "", "pad-channel", missing },
    };
    for (const auto& c : cases)
    {
        song.tracks[0].sampler->zone.output = c.mainOutput;
        song.tracks[0].sampler->pads[0].zone.output = c.padOutput;
        EXPECT_EQ(check(), c.message) << c.mainOutput << "/" << c.padOutput;
    }

    // A split kit's engine-only pad channel is a destination too.
    song.tracks[1].kitMixRouted = true;
    EXPECT_EQ(check(), "accepted");

    song.tracks[0].sampler->pads[0].zone.output.clear();
    // The sampler's own rules run as part of the song check.
    song.tracks[0].sampler->voices = 0;
    EXPECT_EQ(check(), "Sampler voices or portamento value is invalid.");
    song.tracks[0].trackKind = 1;
    // Voices is still 0, yet the track-kind message is expected, so the track kind is checked
    // before the sampler itself.
    EXPECT_EQ(check(), "A sampler must belong to a MIDI instrument track.");
}

TEST(SamplerRules, ZoneEndFrame)
{
    SamplerZone zone;
    // With no source the end frame is 0. Otherwise it is the source length, or the explicit end
    // when one is set.
    EXPECT_EQ(zoneEndFrame(zone), 0u);
    zone.source = sample(300);
    EXPECT_EQ(zoneEndFrame(zone), 300u);
    zone.end = 120;
    EXPECT_EQ(zoneEndFrame(zone), 120u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
