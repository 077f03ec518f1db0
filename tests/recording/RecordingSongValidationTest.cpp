/*
 * Table tests for validateRecordingStateForSong, which checks a recording state against the base
 * Song it was recorded into and the Songs of its MIDI capsules. Each case builds fresh Inputs (the
 * valid fixture state, a base song with an audio and a MIDI destination, a one-bar capsule),
 * mutates one aspect, runs the validation through outcome() and compares the RecordingStateError
 * message, or "valid", with the expected text. The cases cover retained assets, destination roles,
 * drum-kit ownership, extents against the arrangement end, capsule contents and materialized comp
 * artifacts.
 */
#include "recording/RecordingSongValidation.h"
#include "recording/RecordingStateError.h"

#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace testing::ids;

// Kind 1 is used for audio tracks and 0 for MIDI tracks throughout these cases.
Track track(const std::string& id, std::int32_t kind)
{
    Track result;
    result.id = id;
    result.trackKind = kind;
    return result;
}

std::shared_ptr<const AudioAsset> residentAsset(const std::string& id, std::uint32_t rate,
                                                std::uint32_t channels, std::size_t frames,
                                                const std::string& checksum)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->sampleRate = rate;
    asset->channels = channels;
    // Zero-filled, frames times channels values: 1,000 frames at 2 channels hold 2,000 floats.
    // Only rate, channels, length and checksum vary between cases.
    asset->floatSamples.assign(frames * channels, 0.0f);
    asset->checksum = checksum;
    return asset;
}

// The base Song the fixture state was recorded into: four 4/4 bars at 120 BPM (8 seconds), an
// audio track holding the comp's clip and a MIDI track holding its clip and volume lane.
Song baseSong()
{
    Song song;
    song.settings.tempo = 120.0;
    // 3,840 ticks per 4/4 bar is 960 per beat; at 120 BPM a beat lasts 0.5 s, so one second is
    // 1,920 ticks and the end tick 15,360 is 8 s.
    song.explicitEndTick = 4 * 3840;
    Track audio = track("track-a", 1);
    AudioClip clip;
    clip.id = "clip-1";
    // Rate, channel count, frame count and checksum here form the identity the retained source is
    // compared with; the conflict cases below each change one of them.
    clip.asset = residentAsset("asset-1", 48000, 1, 2000, testing::digest('c'));
    audio.audioClips.push_back(clip);
    song.tracks.push_back(audio);

    Track midi = track("track-m", 0);
    MidiClip midiClip;
    midiClip.id = "mclip-1";
    midiClip.patternId = "pattern-1";
    midi.midiClips.push_back(midiClip);
    song.tracks.push_back(midi);

    MidiPattern pattern;
    pattern.id = "pattern-1";
    song.patterns.push_back(pattern);
    AutomationLane lane;
    lane.id = "lane-volume";
    lane.targetId = "track-m";
    song.automationLanes.push_back(lane);
    return song;
}

Song capsuleSong()
{
    Song song;
    // One bar of 3,840 ticks: the retained MIDI take fills it exactly, as the "take past its
    // capsule" case shows by ending the capsule one tick earlier.
    song.explicitEndTick = 3840;
    song.tracks.push_back(track("capsule-track", 0));
    return song;
}

struct Inputs
{
    RecordingState state = testing::validRecordingState();
    Song base = baseSong();
    Song capsule = capsuleSong();
    // When false, outcome() leaves the capsule map empty.
    bool supplyCapsule = true;
};

// Turns the validation into a string so each case can name its expected message; only
// RecordingStateError is caught, so any other exception fails the test.
std::string outcome(const Inputs& inputs)
{
    RecordingCapsuleSongs capsules;
    if (inputs.supplyCapsule)
        capsules[midiSource] = std::make_shared<const Song>(inputs.capsule);
    try
    {
        validateRecordingStateForSong(inputs.state, inputs.base, capsules);
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "valid";
}

Track& trackOf(Song& song, const std::string& id)
{
    for (auto& candidate : song.tracks)
    {
        if (candidate.id == id)
            return candidate;
    }
    // Throwing keeps a mistyped id in a case from passing silently.
    throw std::logic_error("fixture has no track " + id);
}

TEST(RecordingSongValidation, ChecksTheStateAgainstItsSongs)
{
    const std::string absent = "Recording destination/source track is absent from its Song.";
    const std::string incompatible = "Recording track has an incompatible kind or owner role.";
    const std::string drumOwner = "Recorded drum part has no valid shared instrument owner.";
    const std::string conflict = "Retained recording source conflicts with a base asset identity.";
    // The MIDI group on "track-m" as a drum part of the kit owner "kit".
    const auto makeDrumPart = [](Inputs& in, bool ownerIsKit)
    {
        // Points track-m at a new MIDI track "kit"; with ownerIsKit false that track is not a
        // shared kit, which gives the drum-owner error.
        trackOf(in.base, "track-m").sharedKitOwnerID = "kit";
        Track kit = track("kit", 0);
        kit.sharedKit = ownerIsKit;
        in.base.tracks.push_back(kit);
    };
    struct Case
    {
        const char* name;
        std::function<void(Inputs&)> mutate;
        std::string result;
    };
    const Case cases[] = {
        { "fixture", [](Inputs&) {}, "valid" },
        { "invalid state", [](Inputs& in) { in.state.serial = 0; },
          "Invalid recording state serial or identity." },
        // Retained sources against the base's assets.
        { "asset at another rate",
          [](Inputs& in)
          { trackOf(in.base, "track-a").audioClips[0].asset = residentAsset("asset-1", 44100, 1, 2000, ""); },
          conflict },
        { "asset with another digest",
          [](Inputs& in)
          {
              // Changing only the checksum, or below only the length by one frame, is enough for a
              // conflict.
              trackOf(in.base, "track-a").audioClips[0].asset =
                  residentAsset("asset-1", 48000, 1, 2000, testing::digest('9'));
          },
          conflict },
        { "asset one frame longer",
          [](Inputs& in)
          {
              trackOf(in.base, "track-a").audioClips[0].asset =
                  residentAsset("asset-1", 48000, 1, 2001, testing::digest('c'));
          },
          conflict },
        { "asset of 16-bit samples",
          [](Inputs& in)
          {
              auto asset = std::make_shared<AudioAsset>();
              asset->id = "asset-1";
              asset->sampleRate = 48000;
              asset->channels = 1;
              // 4,000 int16 samples in one channel and no float samples: the asset differs in both
              // format and length from the base's 2,000-frame float asset.
              asset->samples.assign(4000, 0);
              trackOf(in.base, "track-a").audioClips[0].asset = asset;
          },
          conflict },
        { "conflicting asset in a sampler pad",
          [](Inputs& in)
          {
              SamplerState sampler;
              sampler.pads.resize(2);
              // Pad 1's zone source is checked as well, so assets reached through a sampler, not
              // only through clips, must agree with retained sources.
              sampler.pads[1].zone.source = residentAsset("asset-2", 48000, 2, 1000, "");
              trackOf(in.base, "track-m").sampler = sampler;
          },
          conflict },
        { "matching asset without checksum",
          [](Inputs& in)
          { trackOf(in.base, "track-a").audioClips[0].asset = residentAsset("asset-1", 48000, 1, 2000, ""); },
          "valid" },
        // Destinations.
        { "destination missing", [](Inputs& in) { trackOf(in.base, "track-a").id = "track-z"; }, absent },
        { "audio group on a MIDI track", [](Inputs& in) { trackOf(in.base, "track-a").trackKind = 0; },
          incompatible },
        { "MIDI group on an audio track", [](Inputs& in) { trackOf(in.base, "track-m").trackKind = 1; },
          incompatible },
        { "destination takes no recording",
          [](Inputs& in) { trackOf(in.base, "track-m").auxiliaryOwner = true; }, incompatible },
        { "destination is a kit owner", [](Inputs& in) { trackOf(in.base, "track-m").sharedKit = true; },
          incompatible },
        { "drum part of a kit owner", [&](Inputs& in) { makeDrumPart(in, true); }, "valid" },
        { "drum part of a plain track", [&](Inputs& in) { makeDrumPart(in, false); }, drumOwner },
        { "drum part of a missing owner",
          [](Inputs& in) { trackOf(in.base, "track-m").sharedKitOwnerID = "kit"; }, absent },
        { "audio track naming a kit owner",
          [&](Inputs& in)
          {
              makeDrumPart(in, true);
              // Moves the kit reference from the MIDI destination to the audio one; an audio track
              // naming a kit owner is rejected.
              trackOf(in.base, "track-m").sharedKitOwnerID.clear();
              trackOf(in.base, "track-a").sharedKitOwnerID = "kit";
          },
          drumOwner },
        // Extents.
        { "MIDI group after the end", [](Inputs& in) { in.state.groups[1].startTick = 4 * 3840 + 1; },
          "Recording starts after the base arrangement." },
        { "MIDI group ending at the end", [](Inputs& in) { in.state.groups[1].startTick = 3 * 3840; },
          "valid" },
        { "MIDI group past the end", [](Inputs& in) { in.state.groups[1].startTick = 3 * 3840 + 1; },
          "MIDI recording group extends past the base arrangement." },
        { "arrangement shorter than the audio", [](Inputs& in) { in.base.explicitEndTick = 10; },
          "Audio recording group extends past the base arrangement." },
        { "audio group anchored one second in",
          [](Inputs& in)
          {
              // One second at 1,920 ticks per second resolves to tick 1,920, so anchor and
              // startTick agree; the next case's 1,900 does not.
              in.state.groups[0].absoluteStart = RecordingAbsoluteTime { 1, 1 };
              in.state.groups[0].startTick = 1920;
          },
          "valid" },
        { "anchor at another tick",
          [](Inputs& in)
          {
              in.state.groups[0].absoluteStart = RecordingAbsoluteTime { 1, 1 };
              in.state.groups[0].startTick = 1900;
          },
          "Absolute recording anchor does not match its resolved base tick." },
        { "anchor ending exactly at the end",
          [](Inputs& in)
          {
              // 8 s minus the group's 1,000 frames at 48 kHz.
              in.state.groups[0].absoluteStart = RecordingAbsoluteTime { 383, 48 };
              // 383/48 s × 1,920 = 15,320 ticks; the 1,000 frames add 1/48 s, ending at 384/48 = 8
              // s, exactly the arrangement end.
              in.state.groups[0].startTick = 15320;
          },
          "valid" },
        { "anchor past the end",
          [](Inputs& in)
          {
              in.state.groups[0].absoluteStart = RecordingAbsoluteTime { 767, 96 };
              // 767/96 s is tick 15,340; adding 1,000 frames (2/96 s) ends at 769/96 s, just past
              // 8 s.
              in.state.groups[0].startTick = 15340;
          },
          "Audio recording group extends past the base arrangement." },
        // MIDI capsules.
        { "capsule missing", [](Inputs& in) { in.supplyCapsule = false; },
          "A recording MIDI source capsule was not supplied for attachment validation." },
        { "capsule without the source track", [](Inputs& in) { in.capsule.tracks[0].id = "other"; }, absent },
        { "capsule source track is audio", [](Inputs& in) { in.capsule.tracks[0].trackKind = 1; },
          incompatible },
        { "capsule drum part without owner",
          [](Inputs& in) { in.capsule.tracks[0].sharedKitOwnerID = "kit"; }, drumOwner },
        { "take past its capsule", [](Inputs& in) { in.capsule.explicitEndTick = 3839; },
          "Retained MIDI take extends past its source capsule." },
        // Artifacts.
        { "comp audio clip missing",
          [](Inputs& in) { trackOf(in.base, "track-a").audioClips[0].id = "clip-2"; },
          "Comp audio clip is absent from the base." },
        { "comp MIDI clip missing",
          [](Inputs& in) { trackOf(in.base, "track-m").midiClips[0].id = "mclip-2"; },
          "Comp MIDI clip is absent from the base." },
        { "comp pattern placed on the destination",
          [](Inputs& in) {
              // pattern-1 is the pattern of track-m's clip, so as an artifact on track-m it counts
              // as placed on its destination.
              in.state.comps[1].materialized[1] = { "track-m", RecordingArtifactKind::pattern, "pattern-1" };
          },
          "valid" },
        { "comp pattern not placed on the destination",
          [](Inputs& in)
          {
              in.state.comps[1].materialized[1] = { "track-m", RecordingArtifactKind::pattern, "pattern-1" };
              // The artifact still names pattern-1, but the destination's clip now uses pattern-2.
              trackOf(in.base, "track-m").midiClips[0].patternId = "pattern-2";
          },
          "Comp pattern is absent or belongs to another destination." },
        { "comp pattern missing",
          [](Inputs& in)
          {
              // Only the pattern artifact remains, and the base has no patterns at all.
              in.state.comps[1].materialized = { { "track-m", RecordingArtifactKind::pattern, "pattern-1" } };
              in.base.patterns.clear();
          },
          "Comp pattern is absent or belongs to another destination." },
        { "automation of another track", [](Inputs& in) { in.base.automationLanes[0].targetId = "track-a"; },
          "Comp automation has a missing or unrelated owner." },
        { "automation on an unrelated track",
          [](Inputs& in)
          {
              // The lane exists and targets its own track, but track-a is not the MIDI group's
              // destination.
              in.state.comps[1].materialized[0].trackId = "track-a";
              in.state.comps[1].materialized[0].kind = RecordingArtifactKind::automationLane;
              in.state.comps[1].materialized[0].id = "lane-a";
              AutomationLane lane;
              lane.id = "lane-a";
              lane.targetId = "track-a";
              in.base.automationLanes.push_back(lane);
          },
          "Comp automation has a missing or unrelated owner." },
        { "automation on the kit owner of a drum part",
          [&](Inputs& in)
          {
              // A drum part's automation may sit on its kit owner; pop_back removes the last
              // artifact from the comp's list.
              makeDrumPart(in, true);
              in.base.automationLanes[0].targetId = "kit";
              in.state.comps[1].materialized[0] = { "kit", RecordingArtifactKind::automationLane,
                                                    "lane-volume" };
              in.state.comps[1].materialized.pop_back();
          },
          "valid" },
    };
    // Each case starts from fresh Inputs, so no mutation carries into the next case.
    for (const auto& c : cases)
    {
        Inputs inputs;
        c.mutate(inputs);
        EXPECT_EQ(outcome(inputs), c.result) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
