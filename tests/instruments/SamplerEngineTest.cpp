/*
 * Tests that SamplerEngine refuses bad output rates and invalid samplers, that an empty or
 * moved-from engine does nothing, how engines share sample memory, and that rendering is
 * repeatable. The memory tests read the global resident-audio byte count before and after engines
 * are created and destroyed. A disk-backed zone must produce one window copy that all its engines
 * share, and that copy lasts only while some engine holds it. The busy script drives every kind of
 * engine call in each block under allocation and lock counters, and two fresh engines given the
 * same script must match sample for sample.
 */
#include "instruments/SamplerEngine.h"

#include "SamplerEngineFixtures.h"
#include "instruments/SamplerBuilders.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/ResidentAudioSpill.h"
#include "project/media/SampleWindows.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Reads the total while holding the mutex that guards it, so a reading cannot land in the middle
// of an update.
std::uint64_t residentBytesNow()
{
    std::lock_guard lock(residentAudioMutex());
    return residentAudioBytes();
}

TEST(SamplerEngine, RefusesBadRatesAndInvalidSamplers)
{
    const auto valid = melodicSampler(flatZone(rampSource("keys", 100)));
    auto tooManyVoices = valid;
    // 65 is one voice past the largest count the sampler rules accept (64).
    tooManyVoices.voices = 65;
    auto badZone = valid;
    badZone.zone.gain = 5.0f;

    struct Case
    {
        SamplerState sampler;
        double rate;
        const char* expected;
    };
    const char* rateText = "Sampler output rate must be8–192kHz.";
    // The rate bounds are inclusive: 8,000 and 192,000 are accepted, while 7,999, 192,001, NaN and
    // infinity all get the rate message. The last case has both a bad sampler and a bad rate, and
    // it expects the sampler message.
    const Case cases[] = {
        { valid, 7'999.0, rateText },
        { valid, 192'001.0, rateText },
        { valid, std::numeric_limits<double>::quiet_NaN(), rateText },
        { valid, std::numeric_limits<double>::infinity(), rateText },
        { valid, 8'000.0, "accepted" },
        { valid, 192'000.0, "accepted" },
        { tooManyVoices, 48'000.0, "Sampler voices or portamento value is invalid." },
        { badZone, 48'000.0, "Sampler tuning, gain, pan or root note is invalid." },
        // The sampler's own fault is named before the rate's.
        { tooManyVoices, 0.0, "Sampler voices or portamento value is invalid." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { SamplerEngine engine(c.sampler, c.rate); }), c.expected) << c.rate;
}

TEST(SamplerEngine, AnEmptyHandleIgnoresEveryCall)
{
    SamplerEngine moved(melodicSampler(flatZone(constantSource("dc", 1'000, 0.5f))), 48'000.0);
    SamplerEngine empty;
    SamplerEngine movedTo(std::move(moved));
    // Neither the default-constructed handle nor the moved-from one may touch the buffers: they
    // are prefilled with 0.25 and must still hold 0.25 afterwards, so render on an empty handle
    // neither clears nor mixes.
    for (SamplerEngine* engine : { &empty, &moved })
    {
        engine->noteOn(60, 100, 0);
        engine->noteOff(60, 0);
        engine->noteOffExact(60, 0);
        engine->markKeyHeld(60, 0);
        engine->controller(7, 64);
        engine->setPitchBend(2.0f);
        engine->allSoundOff();
        engine->reset();
        std::vector<float> left(64, 0.25f);
        std::vector<float> right(64, 0.25f);
        engine->render(left.data(), right.data(), 64);
        EXPECT_EQ(left, std::vector<float>(64, 0.25f));
        EXPECT_EQ(right, std::vector<float>(64, 0.25f));
    }
    // The engine that was moved to still works: full velocity on the constant 0.5 source gives
    // exactly 0.5 in the first frame.
    movedTo.noteOn(60, 127, 0);
    EXPECT_EQ(renderBlock(movedTo, 1).left[0], 0.5f);
}

TEST(SamplerEngine, SharesResidentSourcesWithoutCountingThemAgain)
{
    // As a song holds it: made resident (and counted) once by the sampler builder.
    const auto sampler = makeMelodicSampler(rampSource("shared-keys", 50'000), 60);
    const auto before = residentBytesNow();
    // A thousand engines are created and destroyed, and the count must not change after any of
    // them. The source was already counted when the builder made it resident.
    for (int i = 0; i < 1'000; ++i)
    {
        SamplerEngine engine(sampler, 48'000.0);
        ASSERT_EQ(residentBytesNow(), before) << i;
    }
    EXPECT_EQ(residentBytesNow(), before);
}

TEST(SamplerEngine, HoldsADiskWindowOnlyWhileAnEngineNeedsIt)
{
    auto disk = rampSource("disk-take", 40'000);
    boundResidentAudio(disk, 0); // moves the audio into a private media file
    ASSERT_FALSE(disk->isResident());
    SamplerZone zone = flatZone(disk);
    // The zone covers frames 1,000 to 21,000, so its window holds 20,000 frames.
    zone.start = 1'000;
    zone.end = 21'000;
    const auto sampler = melodicSampler(zone);
    const auto before = residentBytesNow();

    // Engines that never overlap must leave the count where it started once each one is gone.
    for (int i = 0; i < 1'000; ++i)
        SamplerEngine engine(sampler, 48'000.0);
    EXPECT_EQ(residentBytesNow(), before);

    std::weak_ptr<const AudioAsset> window;
    {
        std::optional<SamplerEngine> first(std::in_place, sampler, 48'000.0);
        const SamplerEngine second(sampler, 48'000.0);
        window = sampleWindowAsset(disk, 1'000, 20'000); // the copy both engines share
        // 20,000 mono float frames × 4 bytes = 80,000 bytes, added once even though two engines
        // are alive.
        EXPECT_EQ(residentBytesNow(), before + 20'000 * 4);
        // Destroying the first engine does not free the window, because the second engine still
        // holds it.
        first.reset();
        EXPECT_FALSE(window.expired());
        EXPECT_EQ(residentBytesNow(), before + 20'000 * 4);
    }
    // When the last holder goes, the weak pointer expires and the bytes are no longer counted.
    EXPECT_TRUE(window.expired());
    EXPECT_EQ(residentBytesNow(), before);

    // The copy plays the window: frame 0 of the zone is frame 1,000 of the take.
    SamplerEngine engine(sampler, 48'000.0);
    engine.noteOn(60, 127, 0);
    const auto out = renderBlock(engine, 4);
    EXPECT_EQ(out.left, (std::vector<float> { 1'000.0f, 1'001.0f, 1'002.0f, 1'003.0f }));
}

// Every kind of call in every 512-frame block, 64 voices kept busy (new notes steal, released
// notes ring on for a second).
struct Waits
{
    // Each count starts at 1, so the zero checks fail if playBusyScript never stores the real
    // counts.
    std::size_t allocations = 1;
    std::size_t locks = 1;
    std::size_t tryLocks = 1;
};

// Starts 64 notes before counting begins. Then, in each block, it clears the four buffers, makes
// every kind of call once, renders with one extra destination, and appends left, right, busLeft
// and busRight to the result: 2,048 floats per block.
std::vector<float> playBusyScript(SamplerEngine& engine, int blocks, Waits& waits)
{
    std::vector<float> left(512);
    std::vector<float> right(512);
    std::vector<float> busLeft(512);
    std::vector<float> busRight(512);
    std::vector<float> everything;
    // Reserving the whole result up front means the appends inside the counted scope never
    // allocate, so the counters only see what the engine does.
    everything.reserve(static_cast<std::size_t>(blocks) * 2'048);
    const SamplerDestination destinations[] = { { 128, busLeft.data(), busRight.data() } };

    for (int key = 30; key < 94; ++key)
        engine.noteOn(key, 40 + key, 0);
    {
        // The counters only see calls made while they are in scope, so their values are copied
        // into waits before the scope closes.
        AllocationCounter counter;
        LockCounter lockCounter;
        for (int block = 0; block < blocks; ++block)
        {
            for (auto* buffer : { &left, &right, &busLeft, &busRight })
                std::fill(buffer->begin(), buffer->end(), 0.0f);
            // 7 and 64 share no factor, so over 64 blocks this visits every key from 30 to 93:
            // block 10 plays key 30 + 70 % 64 = 36. Every third block uses the audition tag, and
            // the others use tag 5.
            engine.noteOn(30 + (block * 7) % 64, 1 + block % 127,
                          block % 3 == 0 ? SamplerEngine::auditionTag : 5);
            engine.noteOff(30 + (block * 11) % 64, -1);
            engine.noteOffExact(30 + (block * 13) % 64, 5);
            engine.markKeyHeld(30 + (block * 7) % 64, 5);
            engine.controller(block % 2 == 0 ? 7 : 11, 64 + block % 64);
            // The sustain pedal is down for two blocks, then up for two.
            engine.controller(64, block % 4 < 2 ? 127 : 0);
            // The bend steps from −4 up to +4: block 0 gives −4 and block 8 gives +4.
            engine.setPitchBend(static_cast<float>(block % 9) - 4.0f);
            engine.render(left.data(), right.data(), 512, destinations, 1);
            for (const auto* buffer : { &left, &right, &busLeft, &busRight })
                everything.insert(everything.end(), buffer->begin(), buffer->end());
        }
        waits = { counter.allocations(), lockCounter.locks(), lockCounter.tryLocks() };
    }
    return everything;
}

TEST(SamplerEngine, PlaysWithoutAllocatingOrLockingAndRepeatsBitForBit)
{
    auto source = std::make_shared<AudioAsset>();
    source->id = "stereo-loop";
    source->sampleRate = 44'100;
    source->channels = 2;
    // 88,200 interleaved samples make 44,100 stereo frames (one second); the left channel is a
    // full-scale sine and the right channel the same sine at half level.
    for (int i = 0; i < 2 * 44'100; ++i)
        source->floatSamples.push_back(std::sin(static_cast<float>(i) * 0.01f) * (i % 2 == 0 ? 1.0f : 0.5f));
    SamplerZone zone;
    zone.source = source;
    zone.loop = true;
    // The loop lies inside the 44,100 frames, and the 1 s release keeps released notes sounding
    // into later blocks.
    zone.loopStart = 1'000;
    zone.loopEnd = 40'000;
    zone.release = 1.0f;
    zone.output = "bus";
    const auto sampler = melodicSampler(zone);

    SamplerEngine first(sampler, 48'000.0);
    SamplerEngine second(sampler, 48'000.0);
    Waits firstWaits;
    Waits secondWaits;
    const auto a = playBusyScript(first, 200, firstWaits);
    const auto b = playBusyScript(second, 200, secondWaits);
    for (const auto& waits : { firstWaits, secondWaits })
    {
        EXPECT_EQ(waits.allocations, 0u);
        EXPECT_EQ(waits.locks, 0u);
        EXPECT_EQ(waits.tryLocks, 0u);
    }
    ASSERT_EQ(a.size(), b.size());
    // Same sampler, same script, two fresh engines: the outputs must be identical to the bit.
    EXPECT_EQ(a, b);
    // The script is audible to the end on the separate output, and nothing reaches the main one.
    EXPECT_NE(std::count(a.end() - 1'024, a.end(), 0.0f), 1'024);
    EXPECT_EQ(std::count(a.end() - 2'048, a.end() - 1'024, 0.0f), 1'024);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
