/*
 * Tests the song footprint estimate: the accumulator saturates rather than wrapping, strings count
 * their capacity plus one, a track counts its own record, reserved list capacity and an optional
 * sampler, audio samples behind a clip are left out, and every kind of song content raises the
 * total.
 */
#include "document/session/SongFootprint.h"

#include "document/support/SessionTestSongs.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(SongFootprint, AccumulatorSaturatesInsteadOfWrapping)
{
    FootprintAccumulator accumulator;
    // max − 1 plus 5 would wrap to 3; the total sticks at saturated instead.
    accumulator.add(std::numeric_limits<std::uint64_t>::max() - 1);
    accumulator.add(5);
    EXPECT_EQ(accumulator.total(), FootprintAccumulator::saturated);

    FootprintAccumulator product;
    // 2^40 × 2^30 is 2^70, past 64 bits, so the product saturates.
    product.addProduct(std::uint64_t { 1 } << 40, std::uint64_t { 1 } << 30);
    EXPECT_EQ(product.total(), FootprintAccumulator::saturated);
}

TEST(SongFootprint, StringsCountTheirCapacityPlusOne)
{
    FootprintAccumulator accumulator;
    std::string text;
    text.reserve(100);
    accumulator.addString(text);
    EXPECT_EQ(accumulator.total(), text.capacity() + 1);
}

TEST(SongFootprint, TrackCountsItsOwnSizeAndWhatItOwns)
{
    Track track;
    // Emptying and shrinking the id keeps the bare baseline close to the record's own size.
    track.id.clear();
    track.id.shrink_to_fit();
    FootprintAccumulator bare;
    trackFootprint(bare, track);
    EXPECT_GE(bare.total(), sizeof(Track));

    track.notes.reserve(1000);
    FootprintAccumulator withNotes;
    trackFootprint(withNotes, track);
    // The list's size stays zero; only the reserved capacity of 1,000 notes adds to the total.
    EXPECT_GE(withNotes.total() - bare.total(), 1000 * sizeof(Note)) << "reserved capacity counts, not size";

    // A sampler counts only when present; its pad names count too.
    SamplerState sampler;
    sampler.pads.resize(2);
    sampler.pads[0].name.assign(500, 'p');
    track.sampler = sampler;
    FootprintAccumulator withSampler;
    trackFootprint(withSampler, track);
    // The 500 bytes of one pad name plus the two pad records; the second pad's empty name adds
    // little.
    EXPECT_GE(withSampler.total() - withNotes.total(), 500 + 2 * sizeof(SamplerPad));
}

TEST(SongFootprint, AudioSamplesAreNotCounted)
{
    Song song = test::songWithTracks(1);
    const auto small = songFootprint(song);

    auto asset = std::make_shared<AudioAsset>();
    asset->floatSamples.assign(1'000'000, 0.25f);
    AudioClip clip;
    clip.asset = asset;
    song.tracks[0].audioClips.push_back(clip);
    const auto withClip = songFootprint(song);
    EXPECT_GT(withClip, small);
    // The million floats are about 4 MB; only the clip record and its asset pointer may count,
    // well under 4096 bytes.
    EXPECT_LT(withClip - small, 4096u) << "a million samples behind the clip must not count";
}

TEST(SongFootprint, GrowsWithEveryKindOfContent)
{
    const Song base = test::songWithTracks(2);
    const auto baseline = songFootprint(base);
    const std::string longText(4000, 'x');
    const std::function<void(Song&)> changes[] = {
        [&](Song& s) { s.title = longText; },
        [&](Song& s) { s.tracks[1].name = longText; },
        [&](Song& s) { s.tracks[0].audioClips.emplace_back().id = longText; },
        [&](Song& s) { s.tracks[0].stepRows[36].name = longText; },
        [&](Song& s) { s.patterns.emplace_back().id = longText; },
        [&](Song& s) { s.automationLanes.emplace_back().id = longText; },
        [&](Song& s) { s.routingNodes.emplace_back().id = longText; },
        [&](Song& s) { s.frozenTracks.emplace_back().clonedAutomation.push_back(longText); },
        [&](Song& s) { s.masterEffects.emplace_back().state = longText; },
        [&](Song& s) { s.kitMixChannels[longText] = "x"; },
        [&](Song& s) { s.markers.emplace_back().name = longText; },
        [&](Song& s) { s.settings.prompt = longText; },
    };
    int index = 0;
    for (const auto& change : changes)
    {
        Song song = base;
        change(song);
        // Replacing a short text frees its few bytes; the long one must still show.
        EXPECT_GE(songFootprint(song), baseline + longText.size() - 64) << "change " << index;
        ++index;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
