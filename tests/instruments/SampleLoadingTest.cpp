/*
 * Checks how a loaded audio sample is turned into a sampler for a track. sampleTargetNote picks
 * the note a sample lands on from the track's sampler, pad note, notes, role and channel.
 * samplerWithLoadedSample returns a new SamplerState, either a melodic zone or a drum rack pad,
 * and leaves the given track untouched. Its final flag decides whether an existing root key and
 * tune are kept. Helpers build tracks, racks and mono test tones, and refused loads must report a
 * fixed message and leave the track unchanged.
 */
#include "instruments/SampleLoading.h"

#include "document/model/Track.h"
#include "instruments/SamplerBuilders.h"
#include "instruments/StarterSamplers.h"
#include "project/media/ResidentAudioSpill.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

std::shared_ptr<AudioAsset> tone(std::string id, std::string name, std::uint64_t frames = 4'410)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->name = std::move(name);
    asset->sampleRate = 44'100;
    asset->channels = 1;
    asset->floatSamples.assign(frames, 0.25f);
    return asset;
}

Track midiTrack(int role, int channel)
{
    Track track;
    track.id = "track";
    track.role = role;
    track.midiChannel = channel;
    return track;
}

Track withNotes(Track track, std::initializer_list<int> pitches)
{
    for (const int pitch : pitches)
    {
        Note note;
        note.pitch = pitch;
        track.notes.push_back(note);
    }
    return track;
}

// Builds a rack of type 1 with one pad per note, kept in the order given, each named "Pad"
// followed by its note.
SamplerState rackWithPads(std::initializer_list<int> notes)
{
    SamplerState rack;
    rack.type = 1;
    for (const int note : notes)
    {
        SamplerPad pad;
        pad.note = note;
        pad.name = "Pad " + std::to_string(note);
        rack.pads.push_back(pad);
    }
    return rack;
}

Track withSampler(Track track, SamplerState sampler)
{
    track.sampler = std::move(sampler);
    return track;
}

PluginState drumSynth()
{
    PluginState plugin;
    plugin.id = "instrument";
    plugin.name = "Drum Synth";
    plugin.format = "Quillvane";
    return plugin;
}

TEST(SampleLoading, TargetNoteFollowsTheSamplerElseTheTrack)
{
    auto melodic = makeMelodicSampler(tone("keys", "Keys"), 48);

    struct Case
    {
        const char* what;
        Track track;
        int padNote;
        int expected;
    };
    // Precedence as the cases show: a melodic sampler answers its root key and ignores the pad
    // note; a kit answers a pad note in 0..127, or else its first listed pad, which is 39 even
    // though 36 is lower. An empty kit answers 36. Without a sampler, a track whose notes share
    // one pitch answers that pitch when it is on the drum channel or has a drum role. Mixed
    // pitches fall back to the role's note (36, 38 or 42), and a melodic track answers 60.
    const std::vector<Case> cases {
        { "melodic sampler answers its root key", withSampler(midiTrack(5, 0), melodic), 40, 48 },
        { "kit answers the pad note", withSampler(midiTrack(0, 9), rackWithPads({ 36, 40 })), 40, 40 },
        { "kit without a pad note answers its first pad",
          withSampler(midiTrack(0, 9), rackWithPads({ 39, 36 })), -1, 39 },
        { "kit pad note out of range answers its first pad",
          withSampler(midiTrack(0, 9), rackWithPads({ 39, 36 })), 128, 39 },
        { "kit without pads answers the kick", withSampler(midiTrack(0, 9), rackWithPads({})), -1, 36 },
        { "melodic track without sampler", midiTrack(5, 0), -1, 60 },
        { "melodic track ignores its notes", withNotes(midiTrack(5, 0), { 42, 42 }), -1, 60 },
        { "drum track whose notes share one pitch", withNotes(midiTrack(0, 9), { 42, 42, 42 }), -1, 42 },
        { "drum channel with a melodic role and one pitch", withNotes(midiTrack(7, 9), { 50 }), -1, 50 },
        { "mixed notes, snare role", withNotes(midiTrack(1, 0), { 36, 38 }), -1, 38 },
        { "mixed notes, hats role", withNotes(midiTrack(2, 0), { 36, 38 }), -1, 42 },
        { "mixed notes, kick role", withNotes(midiTrack(0, 0), { 36, 38 }), -1, 36 },
        { "drum channel without notes", midiTrack(9, 9), -1, 36 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sampleTargetNote(c.track, c.padNote), c.expected) << c.what;
}

TEST(SampleLoading, ReplacingADrumPadKeepsItsMixAndResetsItsPlayback)
{
    auto kit = starterDrumKit();
    auto snare =
        std::find_if(kit.pads.begin(), kit.pads.end(), [](const SamplerPad& pad) { return pad.note == 38; });
    ASSERT_NE(snare, kit.pads.end());
    snare->zone.gain = 0.5f;
    snare->zone.pan = -0.25f;
    snare->zone.chokeGroup = 3;
    snare->zone.output = "bus-drums";
    snare->zone.rootKey = 50;
    snare->zone.tune = 2.0f;
    snare->zone.attack = 0.2f;
    snare->oneShot = false;
    const auto padCount = kit.pads.size();
    const auto track = withSampler(midiTrack(1, 9), kit);

    const auto clap = tone("clap-asset", "Big Clap");
    // The final argument false asks for the target's root key and tune rather than the pad's old
    // ones.
    const auto result = samplerWithLoadedSample(track, clap, 38, false);

    ASSERT_EQ(result.pads.size(), padCount);
    const auto& pad = *std::find_if(result.pads.begin(), result.pads.end(),
                                    [](const SamplerPad& candidate) { return candidate.note == 38; });
    EXPECT_EQ(pad.name, "Big Clap");
    EXPECT_FALSE(pad.oneShot);
    EXPECT_EQ(pad.zone.source, clap); // resident already: shared, not copied
    EXPECT_EQ(pad.zone.gain, 0.5f);
    EXPECT_EQ(pad.zone.pan, -0.25f);
    EXPECT_EQ(pad.zone.chokeGroup, 3);
    EXPECT_EQ(pad.zone.output, "bus-drums");
    // The root key moves to the pad's note, 38, instead of keeping the old 50. Tune, the envelope,
    // the start and end and the loop and reverse flags go back to their reset values, while gain,
    // pan, choke group, output and one-shot are kept.
    EXPECT_EQ(pad.zone.rootKey, 38);
    EXPECT_EQ(pad.zone.tune, 0.0f);
    EXPECT_EQ(pad.zone.attack, 0.0f);
    EXPECT_EQ(pad.zone.decay, 0.0f);
    EXPECT_EQ(pad.zone.sustain, 1.0f);
    EXPECT_EQ(pad.zone.release, 0.08f);
    EXPECT_EQ(pad.zone.start, 0u);
    EXPECT_EQ(pad.zone.end, 0u);
    EXPECT_FALSE(pad.zone.loop);
    EXPECT_FALSE(pad.zone.reverse);

    // Every other pad is untouched, and so is the track's own sampler.
    for (std::size_t i = 0; i < padCount; ++i)
    {
        if (kit.pads[i].note != 38)
        {
            EXPECT_EQ(result.pads[i], kit.pads[i]) << kit.pads[i].note;
        }
    }
    // The track's sampler still equals the original kit, so the function worked on a copy.
    EXPECT_EQ(*track.sampler, kit);

    // With the final flag true, the old root key of 50 and tune of 2 survive, but the attack is
    // still reset to 0.
    const auto kept = samplerWithLoadedSample(track, clap, 38, true);
    const auto& keptPad = *std::find_if(kept.pads.begin(), kept.pads.end(),
                                        [](const SamplerPad& candidate) { return candidate.note == 38; });
    EXPECT_EQ(keptPad.zone.rootKey, 50);
    EXPECT_EQ(keptPad.zone.tune, 2.0f);
    EXPECT_EQ(keptPad.zone.attack, 0.0f);
}

TEST(SampleLoading, MelodicLoadReplacesTheMainZone)
{
    auto sampler = makeMelodicSampler(tone("old", "Old"), 48);
    sampler.zone.gain = 0.7f;
    sampler.zone.tune = -3.0f;
    sampler.mono = true;
    const auto track = withSampler(midiTrack(5, 0), sampler);
    const auto keys = tone("keys", "Keys");

    // A melodic load keeps the sampler type, mono flag and gain. The root key stays 48 because 48
    // is already the target note, and the tune is reset to 0.
    const auto fresh = samplerWithLoadedSample(track, keys, -1, false);
    EXPECT_EQ(fresh.type, 0);
    EXPECT_TRUE(fresh.mono);
    EXPECT_EQ(fresh.zone.source, keys);
    EXPECT_EQ(fresh.zone.rootKey, 48);
    EXPECT_EQ(fresh.zone.tune, 0.0f);
    EXPECT_EQ(fresh.zone.gain, 0.7f);

    const auto kept = samplerWithLoadedSample(track, keys, -1, true);
    EXPECT_EQ(kept.zone.rootKey, 48);
    EXPECT_EQ(kept.zone.tune, -3.0f);

    // A melodic track that plays a plug-in gets the default sampler rooted on middle C.
    auto plugged = midiTrack(5, 0);
    // When the track plays a plug-in, even the keep flag gives the default sampler: root on middle
    // C (60), gain 1 and 64 voices.
    plugged.instrument = PluginState {};
    const auto replaced = samplerWithLoadedSample(plugged, keys, -1, true);
    EXPECT_EQ(replaced.type, 0);
    EXPECT_EQ(replaced.zone.rootKey, 60);
    EXPECT_EQ(replaced.zone.gain, 1.0f);
    EXPECT_EQ(replaced.voices, 64);
}

TEST(SampleLoading, DrumTrackWithoutAKitGetsAOnePadRack)
{
    auto track = withNotes(midiTrack(2, 9), { 46, 46 });
    track.instrument = drumSynth();
    const auto hat = tone("hat", "Open Hat");
    // A drum track playing a synth gets a new one-pad rack on its single note pitch, 46, with a
    // one-shot pad rooted on that note.
    const auto rack = samplerWithLoadedSample(track, hat, -1, true);
    EXPECT_EQ(rack.type, 1);
    ASSERT_EQ(rack.pads.size(), 1u);
    EXPECT_EQ(rack.pads[0].note, 46);
    EXPECT_EQ(rack.pads[0].name, "Open Hat");
    EXPECT_TRUE(rack.pads[0].oneShot);
    EXPECT_EQ(rack.pads[0].zone.rootKey, 46);
    EXPECT_EQ(rack.pads[0].zone.gain, 1.0f);

    // An empty rack gets its first pad on the kick; a new note is appended to a kit.
    const auto empty =
        samplerWithLoadedSample(withSampler(midiTrack(0, 9), rackWithPads({})), hat, -1, false);
    // An empty rack with no pad note puts the pad on 36.
    ASSERT_EQ(empty.pads.size(), 1u);
    EXPECT_EQ(empty.pads[0].note, 36);
    // A pad note the rack lacks is appended after the existing pads as a one-shot pad.
    const auto grown =
        samplerWithLoadedSample(withSampler(midiTrack(0, 9), rackWithPads({ 36 })), hat, 49, false);
    ASSERT_EQ(grown.pads.size(), 2u);
    EXPECT_EQ(grown.pads[1].note, 49);
    EXPECT_TRUE(grown.pads[1].oneShot);
}

TEST(SampleLoading, DiskBackedSourceIsCutToAResidentCopy)
{
    // A long take kept on disk: only the played window is held in memory, under an id of its own.
    const auto onDisk = tone("long-take", "Long Take", 2'000);
    boundResidentAudio(onDisk, 0); // moves the PCM into a private media file
    ASSERT_FALSE(onDisk->isResident());

    // The disk-backed asset is not shared as it is; the result holds a resident copy under a
    // different id.
    const auto result = samplerWithLoadedSample(midiTrack(5, 0), onDisk, -1, false);
    ASSERT_NE(result.zone.source, nullptr);
    EXPECT_TRUE(result.zone.source->isResident());
    EXPECT_NE(result.zone.source->id, onDisk->id);
}

TEST(SampleLoading, RefusalsLeaveTheTrackAsItWas)
{
    const auto clip = tone("clip", "Clip");
    auto sixteen = starterDrumKit();
    ASSERT_EQ(sixteen.pads.size(), 16u);
    // Finds the lowest MIDI note that none of the starter kit's 16 pads uses, so the last case
    // asks for a truly new pad.
    int freeNote = 0;
    while (std::any_of(sixteen.pads.begin(), sixteen.pads.end(),
                       [freeNote](const SamplerPad& pad) { return pad.note == freeNote; }))
        ++freeNote;

    auto audioTrack = midiTrack(5, 0);
    audioTrack.trackKind = 1;
    auto locked = midiTrack(5, 0);
    locked.locked = true;
    // A part that names a kit owner, a shared kit playing a synth, and a shared kit with its own
    // sample rack; only the last may load a sample.
    auto part = withSampler(midiTrack(0, 9), rackWithPads({ 36 }));
    part.sharedKitOwnerID = "kit-owner";
    auto splitSynth = midiTrack(0, 9);
    splitSynth.sharedKit = true;
    splitSynth.instrument = drumSynth();
    auto splitRack = withSampler(midiTrack(0, 9), rackWithPads({ 36 }));
    splitRack.sharedKit = true;

    struct Case
    {
        const char* what;
        Track track;
        std::shared_ptr<const AudioAsset> audio;
        int padNote;
        std::string expected;
    };
    // A pad note of -1 means no pad and is accepted, but -2 and 128 are refused here, whereas
    // sampleTargetNote falls back to the first pad for 128.
    const std::vector<Case> cases {
        { "audio track", audioTrack, clip, -1, "Choose an unlocked MIDI track to load a sample." },
        { "locked track", locked, clip, -1, "Choose an unlocked MIDI track to load a sample." },
        { "shared drum part", part, clip, 36,
          "This part shares a drum kit. Select the kit owner and its pad in Sound to replace the sample." },
        { "split synth kit", splitSynth, clip, -1,
          "Restore the shared synth kit before replacing its instrument with a sample." },
        { "split sample kit may load", splitRack, clip, 36, "accepted" },
        { "no audio", midiTrack(5, 0), nullptr, -1, "Choose a source sample." },
        { "pad above the MIDI range", withSampler(midiTrack(0, 9), rackWithPads({ 36 })), clip, 128,
          "Choose a valid MIDI pad." },
        { "pad below -1", withSampler(midiTrack(0, 9), rackWithPads({ 36 })), clip, -2,
          "Choose a valid MIDI pad." },
        { "a seventeenth pad", withSampler(midiTrack(0, 9), sixteen), clip, freeNote,
          "A drum rack supports16 pads." },
    };
    for (const auto& c : cases)
    {
        const auto before = c.track;
        EXPECT_EQ(refusal([&] { (void)samplerWithLoadedSample(c.track, c.audio, c.padNote, false); }),
                  c.expected)
            << c.what;
        // The copy taken before the call must still equal the track, so even refused or accepted
        // loads never change their input.
        EXPECT_EQ(c.track, before) << c.what;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
