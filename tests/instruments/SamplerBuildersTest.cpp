/*
 * Tests for the builders that turn an audio asset into sampler state. makeMelodicSampler wraps one
 * source in a melodic sampler with default settings and refuses bad input with fixed messages.
 * makeResidentZone returns a zone whose source is counted in the shared resident-audio budget. For
 * a source that is not resident, it instead returns a resident copy of the zone's window, with its
 * positions rebased. The budget is process-wide, so these tests read it under its mutex and
 * compare against the value taken at the start.
 */
#include "instruments/SamplerBuilders.h"

#include "instruments/SamplerRules.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/ResidentAudioSpill.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds interleaved samples in which sample i holds i / 1,000,000, so a value tells which index
// was read; for example, frame 1,000 of a stereo ramp holds 2,000e-6 and 2,001e-6.
std::shared_ptr<AudioAsset> ramp(std::string id, std::uint64_t frames, std::uint32_t channels = 1)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = "Ramp";
    asset->sampleRate = 44'100;
    asset->channels = channels;
    for (std::uint64_t i = 0; i < frames * channels; ++i)
        asset->floatSamples.push_back(static_cast<float>(i) / 1'000'000.0f);
    return asset;
}

std::uint64_t residentBytesNow()
{
    // The resident byte count is shared state, so it is read only while holding
    // residentAudioMutex.
    std::lock_guard lock(residentAudioMutex());
    return residentAudioBytes();
}

TEST(SamplerBuilders, MelodicSamplerPlaysTheWholeSampleWithDefaults)
{
    const auto source = ramp("keys", 1'000);
    const auto sampler = makeMelodicSampler(source, 48);
    EXPECT_EQ(sampler.type, 0);
    EXPECT_TRUE(sampler.pads.empty());
    EXPECT_FALSE(sampler.mono);
    EXPECT_FALSE(sampler.legato);
    EXPECT_EQ(sampler.glide, 0.08f);
    EXPECT_EQ(sampler.voices, 64);

    SamplerZone expected;
    expected.source = source;
    expected.rootKey = 48;
    EXPECT_EQ(sampler.zone, expected);
    EXPECT_EQ(sampler.zone.source, source); // shared, not copied
    EXPECT_EQ(expected.attack, 0.001f);
    EXPECT_EQ(expected.release, 0.08f);
}

TEST(SamplerBuilders, MelodicSamplerRefusals)
{
    EXPECT_EQ(refusal([] { (void)makeMelodicSampler(nullptr, 60); }), "Choose a source sample.");
    EXPECT_EQ(refusal([] { (void)makeMelodicSampler(ramp("k", 10), 128); }),
              "Sampler tuning, gain, pan or root note is invalid.");
    EXPECT_EQ(
        refusal([] { (void)makeMelodicSampler(ramp("", 10), 60); }),
        "Sampler source must be identified nonempty mono/stereo audio at8–192kHz and at most two hours.");
}

TEST(SamplerBuilders, ResidentZonesAreCountedInTheSharedBudget)
{
    const auto before = residentBytesNow();
    {
        SamplerZone zone;
        // 25,000 mono float frames at 4 bytes each.
        zone.source = ramp("counted", 25'000); // 100,000 bytes
        const auto resident = makeResidentZone(zone);
        EXPECT_EQ(resident, zone);
        EXPECT_EQ(resident.source, zone.source);
        EXPECT_GE(residentBytesNow(), before + 100'000);
    }
    // Once the zone and its copy leave scope, the count returns exactly to its starting value, so
    // dropping the last reference gives the bytes back.
    EXPECT_EQ(residentBytesNow(), before);

    SamplerZone empty;
    // A zone with no source passes through unchanged, but any sample boundary on it, here a loop
    // flag, is refused.
    EXPECT_EQ(makeResidentZone(empty), empty);
    empty.loop = true;
    EXPECT_EQ(refusal([&] { (void)makeResidentZone(empty); }),
              "An empty sampler slot cannot have sample boundaries.");
}

TEST(SamplerBuilders, AFullBudgetRefusesTheSample)
{
    // Fill what is left of the budget with reserved (never touched) capacity.
    const auto filler = std::make_shared<AudioAsset>();
    filler->id = "filler";
    // Reserves (limit − used) / 4 floats, so the vector's capacity in bytes is what is left of the
    // budget; counting it leaves no room for the next sample.
    filler->floatSamples.reserve(static_cast<std::size_t>((residentAudioLimit - residentBytesNow()) / 4));
    std::shared_ptr<const AudioAsset> counted = filler;
    reserveResidentAudio(counted);

    try
    {
        (void)makeMelodicSampler(ramp("one-too-many", 100), 60);
        // Reached only if building did not throw.
        ADD_FAILURE() << "a full budget accepted a sample";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), sampleMemoryFullMessage);
    }
}

TEST(SamplerBuilders, DiskBackedZonesPlayAResidentCopyOfTheirWindow)
{
    const auto disk = ramp("long-take", 10'000, 2);
    boundResidentAudio(disk, 0); // moves the PCM into a private media file
    ASSERT_FALSE(disk->isResident());

    SamplerZone zone;
    zone.source = disk;
    zone.start = 1'000;
    zone.end = 5'000;
    zone.loop = true;
    zone.loopStart = 2'000;
    zone.loopEnd = 4'000;
    zone.tune = 3.0f;
    const auto resident = makeResidentZone(zone);

    ASSERT_NE(resident.source, nullptr);
    EXPECT_TRUE(resident.source->isResident());
    EXPECT_EQ(resident.source->id, "long-take-sampler-1000-4000");
    // The copy holds end − start = 5,000 − 1,000 = 4,000 frames.
    EXPECT_EQ(resident.source->frameCount(), 4'000u);
    EXPECT_EQ(resident.start, 0u);
    EXPECT_EQ(resident.end, 4'000u);
    // Loop points are rebased by the window start: 2,000..4,000 becomes 1,000..3,000.
    EXPECT_EQ(resident.loopStart, 1'000u);
    EXPECT_EQ(resident.loopEnd, 3'000u);
    EXPECT_EQ(resident.tune, 3.0f);
    // Frame 1,000 of the original, both channels.
    EXPECT_EQ(resident.source->floatSamples[0], 2'000.0f / 1'000'000.0f);
    EXPECT_EQ(resident.source->floatSamples[1], 2'001.0f / 1'000'000.0f);
    EXPECT_EQ(refusal([&] { validateSamplerZone(resident); }), "accepted");

    // Without a loop the loop points are cleared; a second zone on the window shares the copy.
    zone.loop = false;
    const auto again = makeResidentZone(zone);
    EXPECT_EQ(again.loopStart, 0u);
    EXPECT_EQ(again.loopEnd, 0u);
    // The same window yields the same shared copy rather than a second allocation.
    EXPECT_EQ(again.source, resident.source);

    // End 0 reads to the end of the source.
    zone.end = 0;
    // End 0 runs to the source's last frame: 10,000 − 1,000 = 9,000.
    EXPECT_EQ(makeResidentZone(zone).end, 9'000u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
