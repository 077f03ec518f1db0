/*
 * Checks the text form of sampler zones, sampler states and the per-track sampler table. A fixture
 * supplies an asset map that readers resolve zone source ids against, plus a set that collects the
 * ids each read uses. The tests cover the exact zone line, round trips of a drum rack and of an
 * empty melodic sampler, refusal messages for malformed input, and the rule that the track table
 * must list every track in order.
 */
#include "project/text/ProjectTextSampler.h"

#include "project/support/ProjectTextTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;
using test::projectTextInput;
using test::writtenBy;

std::shared_ptr<const AudioAsset> asset(std::string id)
{
    // Only the id differs between assets; a filled sample buffer keeps each asset distinct from an
    // empty one.
    auto result = std::make_shared<AudioAsset>();
    result->id = std::move(id);
    result->name = "Kick";
    result->floatSamples.assign(2 * 1000, 0.5f);
    return result;
}

// The referenced set is not cleared between reads, so it collects the ids from every read made
// with the same fixture.
struct Fixture
{
    ProjectAssetMap assets;
    ReferencedAssetIds referenced;

    Fixture()
    {
        for (const char* id : { "kick", "snare", "pad-only" })
            assets.emplace(id, asset(id));
    }
};

SamplerZone zoneOf(const std::shared_ptr<const AudioAsset>& source)
{
    // Every field is set away from its default so that a field dropped or swapped in the text
    // fails the round trip. The output contains quotes to exercise escaping.
    SamplerZone zone;
    zone.source = source;
    zone.start = 10;
    zone.end = 900;
    zone.loopStart = 100;
    zone.loopEnd = 800;
    zone.loop = true;
    zone.reverse = true;
    zone.rootKey = 48;
    zone.gain = 0.7f;
    zone.pan = -0.3f;
    zone.tune = 1.5f;
    zone.attack = 0.01f;
    zone.decay = 0.2f;
    zone.sustain = 0.6f;
    zone.release = 0.3f;
    zone.chokeGroup = 2;
    zone.output = "bus \"drums\"";
    return zone;
}

SamplerState drumRack(const Fixture& fixture, int padCount)
{
    SamplerState rack;
    rack.type = 1;
    rack.mono = true;
    rack.legato = true;
    rack.glide = 0.25f;
    rack.voices = 16;
    for (int index = 0; index < padCount; ++index)
    {
        SamplerPad pad;
        // Pads take notes 36, 37 and upward, so pad notes stay unique. Pad 0 alone uses
        // "pad-only", which makes that asset reachable only through a pad.
        pad.note = 36 + index;
        pad.name = "Pad " + std::to_string(index);
        pad.oneShot = index % 2 == 0;
        pad.zone = zoneOf(fixture.assets.at(index == 0 ? "pad-only" : "kick"));
        rack.pads.push_back(pad);
    }
    return rack;
}

SamplerState readSampler(Fixture& fixture, const std::string& text)
{
    auto in = projectTextInput(text);
    // Zone sources in the text are looked up in the fixture's map, and their ids are added to the
    // fixture's referenced set.
    return readSamplerState(in, fixture.assets, fixture.referenced);
}

std::string samplerText(const SamplerState& sampler)
{
    return writtenBy([&](std::ostream& out) { writeSamplerState(out, sampler); });
}

TEST(ProjectTextSampler, AZoneLineCarriesItsSeventeenFields)
{
    Fixture fixture;
    // The line lists, after "zone", the source id, four frame positions, the loop and reverse
    // flags, the root key, gain, pan, tune, the four envelope times, the choke group and the
    // escaped output: seventeen fields. Floats are written at their exact value.
    EXPECT_EQ(writtenBy([&](std::ostream& out) { writeSamplerZone(out, zoneOf(fixture.assets.at("kick"))); }),
              "\nzone \"kick\" 10 900 100 800 1 1 48 0.69999998807907104 -0.30000001192092896 1.5 "
              "0.0099999997764825821 0.20000000298023224 0.60000002384185791 0.30000001192092896 2 "
              "\"bus \\\"drums\\\"\"");
    // A default zone writes an empty source, root key 60, gain 1 and nonzero envelope defaults.
    EXPECT_EQ(writtenBy([&](std::ostream& out) { writeSamplerZone(out, SamplerZone {}); }),
              "\nzone \"\" 0 0 0 0 0 0 60 1 0 0 0.0010000000474974513 0.05000000074505806 1 "
              "0.079999998211860657 0 \"\"");
}

TEST(ProjectTextSampler, ADrumRackRoundTripsAndRecordsTheMediaItUses)
{
    Fixture fixture;
    auto rack = drumRack(fixture, 16);
    // Setting the rack's own zone as well tests reading of both the top-level zone and the pad
    // zones.
    rack.zone = zoneOf(fixture.assets.at("snare"));
    const auto read = readSampler(fixture, samplerText(rack));
    EXPECT_EQ(read, rack);
    // The read zone holds the same pointer as the map entry.
    EXPECT_EQ(read.pads[3].zone.source, fixture.assets.at("kick")); // shared, not copied
    // "kick" is used by fifteen pads but is recorded once, together with the two assets used once
    // each.
    EXPECT_EQ(fixture.referenced, (ReferencedAssetIds { "kick", "pad-only", "snare" }));
}

TEST(ProjectTextSampler, AMelodicSamplerWithoutSourceRoundTrips)
{
    Fixture fixture;
    // A default sampler with no source round trips and records no media.
    const SamplerState melodic;
    EXPECT_EQ(readSampler(fixture, samplerText(melodic)), melodic);
    EXPECT_TRUE(fixture.referenced.empty());
}

TEST(ProjectTextSampler, RefusesWhatCannotBeRead)
{
    Fixture fixture;
    // An empty source with every boundary at zero, which is the only boundary state accepted
    // without a source.
    const std::string emptyZone = " zone \"\" 0 0 0 0 0 0 60 1 0 0 0 0 1 0 0 \"\"";
    const struct
    {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        { "17 pads", "sampler 1 0 0 0 64" + emptyZone + " pads 17",
          "Damaged project: excessive or negative item count." },
        { "undeclared media", "sampler 0 0 0 0 64 zone \"hihat\" 0 0 0 0 0 0 60 1 0 0 0 0 1 0 0 \"\" pads 0",
          "Sampler references missing media." },
        { "boundaries without a source",
          "sampler 0 0 0 0 64 zone \"\" 5 0 0 0 0 0 60 1 0 0 0 0 1 0 0 \"\" pads 0",
          "An empty sampler slot cannot have sample boundaries." },
        { "unknown type", "sampler 2 0 0 0 64" + emptyZone + " pads 0", "Unknown sampler type." },
        { "repeated pad note",
          "sampler 1 0 0 0 64" + emptyZone + " pads 2 pad 36 \"a\" 1" + emptyZone + " pad 36 \"b\" 1" +
              emptyZone,
          "Drum pad note assignments must be unique MIDI pitches." },
        { "negative frame", "sampler 0 0 0 0 64 zone \"\" -1", "Damaged project: invalid unsigned number." },
        { "missing pad keyword", "sampler 1 0 0 0 64" + emptyZone + " pads 1" + emptyZone,
          "Damaged project: expected 'pad'." },
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(failureOf([&] { readSampler(fixture, item.text); }), item.error);
    }
}

Track trackWithId(std::string id)
{
    Track track;
    track.id = std::move(id);
    return track;
}

TEST(ProjectTextSampler, TheSamplerTableHasAnEntryPerTrack)
{
    Fixture fixture;
    Song song;
    song.tracks = { trackWithId("a"), trackWithId("b"), trackWithId("c") };
    song.tracks[1].sampler = drumRack(fixture, 2);
    // The table has one entry per track with a 0 or 1 flag, and a sampler block follows the entry
    // only when the flag is 1.
    const auto text = writtenBy([&](std::ostream& out) { writeSamplerTracks(out, song); });
    // A track without a sampler is followed directly by the next entry.
    EXPECT_TRUE(
        text.starts_with("\nsamplerTracks 3\nsamplerTrack \"a\" 0\nsamplerTrack \"b\" 1\nsampler 1 "));
    EXPECT_TRUE(text.ends_with("\nsamplerTrack \"c\" 0"));

    auto read = song;
    // Tracks start without samplers so that the table alone restores the rack on "b".
    for (auto& track : read.tracks)
        track.sampler.reset();
    // "a" is given a sampler that its table entry, with flag 0, must remove for the read song to
    // equal the original.
    read.tracks[0].sampler = SamplerState {}; // the table decides, not what was there before
    auto in = projectTextInput(text);
    readSamplerTracks(in, read, fixture.assets, fixture.referenced);
    EXPECT_EQ(read, song);

    auto fewer = song;
    fewer.tracks.pop_back();
    // This table lists two tracks while the song being read into has three.
    auto short1 = projectTextInput(writtenBy([&](std::ostream& out) { writeSamplerTracks(out, fewer); }));
    EXPECT_EQ(failureOf([&] { readSamplerTracks(short1, read, fixture.assets, fixture.referenced); }),
              "Sampler track count mismatch.");
    auto renamed = song;
    // Only the third id differs, so the count matches and the identity check is the one that
    // fails.
    renamed.tracks[2].id = "z";
    auto other = projectTextInput(writtenBy([&](std::ostream& out) { writeSamplerTracks(out, renamed); }));
    EXPECT_EQ(failureOf([&] { readSamplerTracks(other, read, fixture.assets, fixture.referenced); }),
              "Sampler track identity mismatch.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
