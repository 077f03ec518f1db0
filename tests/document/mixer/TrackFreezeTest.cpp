/*
 * Exercises freezing an instrument track into a rendered audio track and unfreezing it again.
 * freezeRenderSong builds a dry one-track song for rendering. applyTrackFreeze takes the live
 * song, the snapshot the render came from and the rendered AudioAsset; it adds the audio track,
 * clones mixer automation, retargets sidechain sends and records a FrozenTrackLink. unfreezeTrack
 * reverses this and carries edits made while frozen back to the source, and validateFrozenTracks
 * guards the pair's shape in between. ProjectSerializationDouble counts project checks or makes
 * them refuse, and refusalOf returns the refusal text.
 */
#include "document/mixer/TrackFreeze.h"
#include "document/support/MixerTestSongs.h"
#include "document/support/ProjectSerializationDouble.h"
#include "document/support/SongEditRefusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeLane;
using tests::makeSend;
using tests::point;
using tests::refusalOf;
using tests::routingNode;

// Fills frames × channels floats with 0.25, so the asset holds exactly frames frames. The defaults
// give stereo at 8 kHz to match oneBarFrames, and other rates or channel counts let a case hit the
// format checks.
std::shared_ptr<const AudioAsset> floatRender(std::uint64_t frames, std::uint32_t sampleRate = 8000,
                                              std::uint32_t channels = 2)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "render";
    asset->name = "Freeze render";
    asset->sampleRate = sampleRate;
    asset->channels = channels;
    asset->floatSamples.assign(frames * channels, 0.25f);
    return asset;
}

// One bar at 120 BPM: two seconds, 16,000 frames at 8 kHz.
constexpr std::uint64_t oneBarFrames = 16'000;

// A synth track "synth" with an instrument, an effect, a send to a reverb return and mixer
// settings of its own, a drum track whose sidechain send feeds the synth's detector, and lanes
// of every kind on the synth.
Song freezableSong()
{
    auto song = tests::mixerSong({ "synth", "drums" });
    song.arrangementBars = 1;
    song.routingNodes = { routingNode("verb", 1), routingNode("bus") };
    auto& synth = song.tracks[0];
    synth.instrument = tests::pluginSlot("synth-slot", true);
    synth.effects = { tests::pluginSlot("delay-slot") };
    synth.sends = { makeSend("send-verb", "verb") };
    synth.outputTarget = "bus";
    synth.gain = 0.4f;
    synth.pan = -0.3f;
    // Solo and role 2 are set on the source so the tests can see them move to the audio track and
    // come back on unfreeze.
    synth.solo = true;
    synth.role = 2;
    // Both sidechain sends point at synth, one owned by a track and one by the bus node, so
    // retargeting must handle either kind of owner.
    song.tracks[1].sends = { makeSend("duck", "synth", true) };
    song.routingNodes[1].sends = { makeSend("bus-duck", "synth", true) };

    auto sendLane = makeLane("send-lane", "synth", AutomationTarget::sendLevel, { point(0, 1.0) });
    // The parameterId names the send, so this lane's clone must be rewritten to the audio track's
    // new send ID.
    sendLane.parameterId = "send-verb";
    auto instrumentLane =
        makeLane("instrument-lane", "synth", AutomationTarget::pluginParameter, { point(0, 0.5) });
    instrumentLane.parameterId = "cutoff";
    // The two plugin lanes differ only in slot: the instrument lane stays with the MIDI source,
    // and the effect lane follows the effects to the audio track.
    instrumentLane.pluginSlotId = "synth-slot";
    auto effectLane = makeLane("effect-lane", "synth", AutomationTarget::pluginParameter, { point(0, 0.5) });
    effectLane.parameterId = "time";
    effectLane.pluginSlotId = "delay-slot";
    // Seven lanes in this order. The freeze tests rely on clones being appended after them at
    // indices 7 to 9; drums-volume targets another track and is never cloned.
    song.automationLanes = { makeLane("volume-lane", "synth", AutomationTarget::volume, { point(0, 0.5) }),
                             makeLane("bend-lane", "synth", AutomationTarget::pitchBend, { point(0, 0.0) }),
                             sendLane,
                             instrumentLane,
                             effectLane,
                             makeLane("cc-lane", "synth", AutomationTarget::midiController,
                                      { point(0, 64.0) }),
                             makeLane("drums-volume", "drums", AutomationTarget::volume, { point(0, 1.0) }) };
    return song;
}

std::string freeze(Song& song, std::uint64_t frames = oneBarFrames)
{
    // The snapshot is taken just before applying, so it matches the song and the
    // changed-during-render check passes. Cases that need a mismatch call applyTrackFreeze
    // directly.
    const Song source = song;
    return applyTrackFreeze(song, source, "synth", floatRender(frames));
}

// Linear search by ID that returns nullptr when no lane matches; callers dereference it only for
// lanes they expect to exist.
const AutomationLane* laneWithId(const Song& song, const std::string& id)
{
    for (const auto& lane : song.automationLanes)
        if (lane.id == id)
            return &lane;
    return nullptr;
}

// Uses the fixed ID freeze-1 and default values elsewhere. It serves only to mark a track as
// already in a pair.
FrozenTrackLink link(const std::string& sourceId, const std::string& audioId)
{
    FrozenTrackLink frozen;
    frozen.id = "freeze-1";
    frozen.sourceTrackId = sourceId;
    frozen.audioTrackId = audioId;
    return frozen;
}

TEST(TrackFreeze, OnlyAPlainInstrumentTrackWithNotesCanBeFrozen)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> change;
        const char* refusal;
    };
    // Each case breaks freezability in one way. requireFreezable and freezeRenderSong must give
    // the same refusal, so no render song can be built for a track that could not be frozen.
    const Case cases[] = {
        { "missing track", [](Song& s) { s.tracks[0].id = "other"; },
          "The freeze source track no longer exists." },
        { "split kit owner", [](Song& s) { s.tracks[0].sharedKit = true; },
          "Shared drum parts use one choke-aware instrument. Bounce the kit or selected part outputs; keep "
          "the "
          "editable MIDI tracks." },
        { "drum part", [](Song& s) { s.tracks[0].sharedKitOwnerID = "drums"; },
          "Shared drum parts use one choke-aware instrument. Bounce the kit or selected part outputs; keep "
          "the "
          "editable MIDI tracks." },
        { "audio track", [](Song& s) { s.tracks[0].trackKind = 1; },
          "Freeze an instrument track; audio clips are already rendered." },
        { "clips but no performance notes",
          [](Song& s)
          {
              // With notes cleared, an added empty MidiClip is still refused, so a clip alone does
              // not make the track freezable.
              s.tracks[0].notes.clear();
              s.tracks[0].midiClips.push_back(MidiClip {});
          },
          "The selected instrument track has no notes to freeze." },
        { "already a source", [](Song& s) { s.frozenTracks.push_back(link("synth", "other")); },
          "This track is already part of a frozen pair." },
        { "already an audio track", [](Song& s) { s.frozenTracks.push_back(link("other", "synth")); },
          "This track is already part of a frozen pair." },
        { "separate sampler output",
          [](Song& s)
          {
              s.tracks[0].sampler = SamplerState {};
              // A sampler zone routed to another node has its own refusal, distinct from the
              // per-pad case below.
              s.tracks[0].sampler->zone.output = "bus";
          },
          "Freeze separate sampler outputs individually before combining them." },
        { "separate pad output",
          [](Song& s)
          {
              s.tracks[0].sampler = SamplerState {};
              s.tracks[0].sampler->pads.push_back(SamplerPad {});
              s.tracks[0].sampler->pads.push_back(SamplerPad {});
              // Only the second pad gets a separate output; one such pad is enough for the
              // refusal.
              s.tracks[0].sampler->pads[1].zone.output = "bus";
          },
          "This drum rack has separate pad outputs. Return pads to the track output or bounce the outputs "
          "individually." },
    };
    for (const auto& c : cases)
    {
        auto song = freezableSong();
        c.change(song);
        EXPECT_EQ(refusalOf(song, [](Song& s) { s.requireFreezable("synth"); }), c.refusal) << c.name;
        EXPECT_EQ(refusalOf(song, [](Song& s) { static_cast<void>(freezeRenderSong(s, "synth")); }),
                  c.refusal)
            << c.name;
    }
}

TEST(TrackFreeze, TheRenderSongPlaysTheSourceAloneAndDry)
{
    auto song = freezableSong();
    song.masterGain = 0.5f;
    song.masterMute = true;
    song.masterEffects = { tests::pluginSlot("limiter") };
    song.masterRevision = 12;
    song.tracks[0].mute = true;
    song.tracks[0].locked = true;
    // Constructed before the call, the double counts project checks; building the render song
    // makes exactly one.
    tests::ProjectSerializationDouble projectCheck;
    const auto render = freezeRenderSong(song, "synth");
    EXPECT_EQ(projectCheck.calls(), 1u);

    ASSERT_EQ(render.tracks.size(), 1u);
    // The expected track is the source with its mix stripped: no effects, sends or output, unity
    // gain, centre pan, and mute, solo and lock cleared. Instrument and notes stay unchanged.
    auto expected = song.tracks[0];
    expected.effects.clear();
    expected.sends.clear();
    expected.outputTarget.clear();
    expected.gain = 1.0f;
    expected.pan = 0.0f;
    expected.mute = false;
    expected.solo = false;
    expected.locked = false;
    EXPECT_EQ(render.tracks[0], expected);
    EXPECT_TRUE(render.routingNodes.empty());
    EXPECT_EQ(render.masterGain, 1.0f);
    EXPECT_FALSE(render.masterMute);
    EXPECT_TRUE(render.masterEffects.empty());
    EXPECT_EQ(render.masterRevision, 0u);
    // Only the pitch-bend, instrument-parameter and controller lanes survive, in their original
    // order. The volume, send, effect and drums lanes are dropped.
    ASSERT_EQ(render.automationLanes.size(), 3u);
    EXPECT_EQ(render.automationLanes[0].id, "bend-lane");
    EXPECT_EQ(render.automationLanes[1].id, "instrument-lane");
    EXPECT_EQ(render.automationLanes[2].id, "cc-lane");
    EXPECT_EQ(render.title, song.title);

    // A double built with a message makes the project check refuse, and freezeRenderSong passes
    // that text through unchanged.
    tests::ProjectSerializationDouble refusing("Project must contain 1–64 tracks.");
    EXPECT_EQ(refusalOf(song, [](Song& s) { static_cast<void>(freezeRenderSong(s, "synth")); }),
              "Project must contain 1–64 tracks.");
}

TEST(TrackFreeze, FreezingBuildsTheRenderedAudioTrackAndLinksThePair)
{
    auto song = freezableSong();
    const auto original = song.tracks[0];
    tests::ProjectSerializationDouble projectCheck;
    // Three frames beyond one bar become the release tail. applyTrackFreeze makes two project
    // checks here.
    const auto linkId = freeze(song, oneBarFrames + 3);
    EXPECT_EQ(projectCheck.calls(), 2u);
    EXPECT_TRUE(linkId.starts_with("freeze-")) << linkId;

    ASSERT_EQ(song.tracks.size(), 3u);
    const auto& source = song.tracks[0];
    const auto& audio = song.tracks[2];
    // The source is muted and locked and loses solo, but keeps its sends. The link stores its
    // earlier mute, lock and solo (false, false, true) for unfreeze.
    EXPECT_TRUE(source.mute);
    EXPECT_FALSE(source.solo);
    EXPECT_TRUE(source.locked);
    EXPECT_EQ(source.sends, original.sends);

    // The audio track takes over the source's mix: role, gain, pan, solo, effects and output, with
    // trackKind 1 and no instrument. Sends are copied under new frozen-send IDs but keep their
    // targets.
    EXPECT_TRUE(audio.id.starts_with("frozen-audio-")) << audio.id;
    EXPECT_EQ(audio.name, "Track synth (frozen)");
    EXPECT_EQ(audio.role, 2);
    EXPECT_EQ(audio.trackKind, 1);
    EXPECT_EQ(audio.gain, 0.4f);
    EXPECT_EQ(audio.pan, -0.3f);
    EXPECT_FALSE(audio.mute);
    EXPECT_TRUE(audio.solo);
    EXPECT_FALSE(audio.locked);
    EXPECT_EQ(audio.effects, original.effects);
    EXPECT_EQ(audio.outputTarget, "bus");
    EXPECT_FALSE(audio.instrument.has_value());
    ASSERT_EQ(audio.sends.size(), 1u);
    EXPECT_TRUE(audio.sends[0].id.starts_with("frozen-send-")) << audio.sends[0].id;
    EXPECT_EQ(audio.sends[0].targetId, "verb");

    ASSERT_EQ(audio.audioClips.size(), 1u);
    const auto& clip = audio.audioClips[0];
    EXPECT_TRUE(clip.id.starts_with("frozen-clip-")) << clip.id;
    EXPECT_EQ(clip.name, audio.name);
    // The clip spans the arrangement, 16,000 frames, while its asset keeps all 16,003. The 3 extra
    // frames are recorded as releaseTailFrames, and the clip is locked with a gain of 1.4142135.
    EXPECT_EQ(clip.start, 0);
    EXPECT_EQ(clip.frameCount, oneBarFrames);
    EXPECT_EQ(clip.gain, 1.4142135f);
    EXPECT_TRUE(clip.locked);
    EXPECT_EQ(clip.asset->frameCount(), oneBarFrames + 3);

    ASSERT_EQ(song.frozenTracks.size(), 1u);
    const auto& link = song.frozenTracks[0];
    EXPECT_EQ(link.id, linkId);
    EXPECT_EQ(link.sourceTrackId, "synth");
    EXPECT_EQ(link.audioTrackId, audio.id);
    EXPECT_FALSE(link.sourceMute);
    EXPECT_FALSE(link.sourceLocked);
    EXPECT_TRUE(link.sourceSolo);
    EXPECT_EQ(link.releaseTailFrames, 3u);
    // Pairs each source send ID with the copied send's ID, which is how unfreeze maps them back.
    EXPECT_EQ(link.frozenSendLinks, (std::vector<FrozenSendLink> { { "send-verb", audio.sends[0].id } }));

    // Mixer, send and effect lanes follow the sound; the instrument's own lanes stay behind.
    ASSERT_EQ(link.frozenAutomationLinks.size(), 3u);
    EXPECT_EQ(link.frozenAutomationLinks[0].sourceLaneId, "volume-lane");
    EXPECT_EQ(link.frozenAutomationLinks[1].sourceLaneId, "send-lane");
    EXPECT_EQ(link.frozenAutomationLinks[2].sourceLaneId, "effect-lane");
    ASSERT_EQ(link.clonedAutomation.size(), 3u);
    ASSERT_EQ(song.automationLanes.size(), 10u);
    // The clones sit after the seven original lanes at indices 7, 8 and 9, in the same order as
    // frozenAutomationLinks. Each targets the audio track and copies its source lane's points.
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& clone = song.automationLanes[7 + i];
        EXPECT_EQ(clone.id, link.clonedAutomation[i]);
        EXPECT_EQ(clone.id, link.frozenAutomationLinks[i].clonedLaneId);
        EXPECT_TRUE(clone.id.starts_with("frozen-automation-")) << clone.id;
        EXPECT_EQ(clone.targetId, audio.id);
        EXPECT_EQ(clone.points, laneWithId(song, link.frozenAutomationLinks[i].sourceLaneId)->points);
    }
    // Index 8 is the send-lane clone. Its parameterId now names the audio track's send, while the
    // original lane still targets synth.
    EXPECT_EQ(song.automationLanes[8].parameterId, audio.sends[0].id);
    EXPECT_EQ(laneWithId(song, "send-lane")->targetId, "synth");

    // Sidechain feeds into the source's detector come from the audio now.
    EXPECT_EQ(song.tracks[1].sends[0].targetId, audio.id);
    EXPECT_EQ(song.routingNodes[1].sends[0].targetId, audio.id);
    // Each record holds owner, send ID and old target, so unfreeze can point both sidechains back
    // at synth.
    EXPECT_EQ(link.frozenSendTargets, (std::vector<FrozenSendTarget> { { "drums", "duck", "synth" },
                                                                       { "bus", "bus-duck", "synth" } }));

    EXPECT_NO_THROW(song.validateFrozenTracks());
}

TEST(TrackFreeze, TheRenderMustBeStereoFloatAndCoverTheArrangement)
{
    // Ten seconds at 44.1 kHz need 441,000 frames.
    auto song = freezableSong();
    // At 120 BPM five bars last ten seconds, so 441,000 frames is the exact minimum. One more
    // frame becomes a tail of 1, while the clip stays at 441,000 frames.
    song.arrangementBars = 5;
    const Song source = song;
    auto exact = song;
    applyTrackFreeze(exact, source, "synth", floatRender(441'000, 44'100));
    EXPECT_EQ(exact.frozenTracks[0].releaseTailFrames, 0u);
    auto longer = song;
    applyTrackFreeze(longer, source, "synth", floatRender(441'001, 44'100));
    EXPECT_EQ(longer.frozenTracks[0].releaseTailFrames, 1u);
    EXPECT_EQ(longer.tracks[2].audioClips[0].frameCount, 441'000u);

    const auto stereoFloat = "Freeze requires a stereo float render of the source instrument.";
    // 882,000 int samples are enough stereo frames at the default 44.1 kHz, so only the sample
    // format is refused.
    auto sixteenBit = std::make_shared<AudioAsset>();
    sixteenBit->samples.assign(882'000, 0);
    // Null, mono and 16-bit renders fail the format check. The 7,999 and 192,001 Hz renders each
    // cover ten seconds yet get the same refusal, though 8 kHz renders pass elsewhere. 440,999
    // frames is one short.
    const std::pair<std::shared_ptr<const AudioAsset>, const char*> renders[] = {
        { nullptr, stereoFloat },
        { floatRender(441'000, 44'100, 1), stereoFloat },
        { sixteenBit, stereoFloat },
        { floatRender(79'990, 7'999), stereoFloat },
        { floatRender(1'920'010, 192'001), stereoFloat },
        { floatRender(440'999, 44'100), "Frozen audio is shorter than the musical arrangement." },
    };
    for (const auto& [render, refusal] : renders)
        EXPECT_EQ(refusalOf(song, [&](Song& s) { applyTrackFreeze(s, source, "synth", render); }), refusal);

    // With no bars and no sections, even a 10-frame render is refused as shorter than the
    // arrangement.
    auto empty = song;
    empty.arrangementBars = 0;
    empty.sections.clear();
    const Song emptySource = empty;
    EXPECT_EQ(refusalOf(empty, [&](Song& s) { applyTrackFreeze(s, emptySource, "synth", floatRender(10)); }),
              "Frozen audio is shorter than the musical arrangement.");
}

TEST(TrackFreeze, ASongThatChangedDuringTheRenderIsRefused)
{
    auto song = freezableSong();
    const Song source = song;
    // The snapshot was taken before this gain change, so the live song no longer matches what was
    // rendered.
    song.tracks[1].gain = 0.5f;
    EXPECT_EQ(
        refusalOf(song, [&](Song& s) { applyTrackFreeze(s, source, "synth", floatRender(oneBarFrames)); }),
        "The project changed while the instrument was freezing. Render it again before applying.");

    auto full = freezableSong();
    // At 64 tracks, adding the audio track is refused before anything else is built.
    while (full.tracks.size() < 64)
        full.tracks.push_back(tests::instrumentTrack("extra-" + std::to_string(full.tracks.size())));
    EXPECT_EQ(refusalOf(full, [](Song& s) { freeze(s); }),
              "A frozen instrument needs room for its rendered audio track.");

    auto refused = freezableSong();
    // A project check refused by the double makes the whole freeze fail with its message.
    tests::ProjectSerializationDouble projectCheck("Track level or pan is invalid.");
    EXPECT_EQ(refusalOf(refused, [](Song& s) { freeze(s); }), "Track level or pan is invalid.");
}

TEST(TrackFreeze, UnfreezingGivesTheSourceBackWithTheEditsMadeWhileFrozen)
{
    auto song = freezableSong();
    song.tracks[0].locked = true; // a locked source stays locked after the round trip
    const auto before = song;
    const auto linkId = freeze(song);
    auto& audio = song.tracks[2];
    const auto audioId = audio.id;

    // Edits while frozen: the mix, a new send, a point on the cloned volume lane, the cloned
    // effect lane deleted, a new lane on the audio track.
    audio.gain = 0.9f;
    audio.mute = true;
    audio.sends.push_back(makeSend("send-new", "bus"));
    const auto& link = song.frozenTracks[0];
    const auto volumeClone = link.frozenAutomationLinks[0].clonedLaneId;
    const auto effectClone = link.frozenAutomationLinks[2].clonedLaneId;
    // Index 7 is the volume clone; its added point must come back on volume-lane.
    song.automationLanes[7].points.push_back(point(100, 1.5));
    // Deleting the effect clone while frozen passes validation, and after unfreeze effect-lane is
    // gone too.
    std::erase_if(song.automationLanes, [&](const AutomationLane& lane) { return lane.id == effectClone; });
    song.automationLanes.push_back(makeLane("new-pan", audioId, AutomationTarget::pan, { point(0, 0.2) }));
    ASSERT_NO_THROW(song.validateFrozenTracks());

    // Gain 0.9 and mute return from the audio track. Locked comes back from the link, because the
    // audio track itself is unlocked.
    unfreezeTrack(song, linkId);
    ASSERT_EQ(song.tracks.size(), 2u);
    const auto& source = song.tracks[0];
    EXPECT_EQ(source.gain, 0.9f);
    EXPECT_TRUE(source.mute);
    EXPECT_TRUE(source.solo);
    EXPECT_TRUE(source.locked);
    EXPECT_EQ(source.outputTarget, "bus");
    ASSERT_EQ(source.sends.size(), 2u);
    // The original send returns with its own ID via frozenSendLinks. send-new has no mapping and
    // keeps its ID.
    EXPECT_EQ(source.sends[0], before.tracks[0].sends[0]);
    EXPECT_EQ(source.sends[1].id, "send-new");
    EXPECT_TRUE(song.frozenTracks.empty());

    std::vector<std::string> laneIds;
    for (const auto& lane : song.automationLanes)
        laneIds.push_back(lane.id);
    // The clones are gone, effect-lane went with its deleted clone, and new-pan stays last,
    // retargeted to synth.
    EXPECT_EQ(laneIds, (std::vector<std::string> { "volume-lane", "bend-lane", "send-lane", "instrument-lane",
                                                   "cc-lane", "drums-volume", "new-pan" }));
    const auto* volume = laneWithId(song, "volume-lane");
    EXPECT_EQ(volume->targetId, "synth");
    EXPECT_EQ(volume->points, (std::vector<AutomationPoint> { point(0, 0.5), point(100, 1.5) }));
    EXPECT_EQ(laneWithId(song, "send-lane")->parameterId, "send-verb");
    EXPECT_EQ(laneWithId(song, "new-pan")->targetId, "synth");

    EXPECT_EQ(song.tracks[1].sends[0].targetId, "synth");
    EXPECT_EQ(song.routingNodes[1].sends[0].targetId, "synth");
}

TEST(TrackFreeze, FreezeThenUnfreezeRestoresTheSong)
{
    auto song = freezableSong();
    const auto before = song;
    // A plain round trip must give back a song equal to the original in every field, IDs and lane
    // order included.
    unfreezeTrack(song, freeze(song));
    EXPECT_EQ(song, before);
}

TEST(TrackFreeze, ASidechainSendAddedWhileFrozenFollowsTheSourceBack)
{
    auto song = freezableSong();
    const auto linkId = freeze(song);
    const auto audioId = song.tracks[2].id;
    // verb-duck has no frozenSendTargets record because it was added after the freeze, yet
    // unfreeze still points it back at synth.
    song.routingNodes[0].sends.push_back(makeSend("verb-duck", audioId, true));
    unfreezeTrack(song, linkId);
    EXPECT_EQ(song.routingNodes[0].sends[0].targetId, "synth");
    // The first unfreeze removed the link, so a second one with the same ID is refused.
    EXPECT_EQ(refusalOf(song, [&](Song& s) { unfreezeTrack(s, linkId); }),
              "The selected freeze link no longer exists.");
}

TEST(TrackFreeze, TheFrozenPairMustKeepItsShape)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> change;
        const char* refusal;
    };
    const auto misaligned = "Frozen clip source alignment or release-tail metadata is invalid. Unfreeze "
                            "before changing its audio clip.";
    // Each case makes one change to a freshly frozen song and expects validateFrozenTracks to name
    // it. Changes to the clip's placement, trim, lock, direction, length or tail share the
    // misaligned message.
    const Case cases[] = {
        { "moved clip", [](Song& s) { s.tracks[2].audioClips[0].start = 960; }, misaligned },
        { "trimmed clip", [](Song& s) { s.tracks[2].audioClips[0].sourceStartFrame = 10; }, misaligned },
        { "unlocked clip", [](Song& s) { s.tracks[2].audioClips[0].locked = false; }, misaligned },
        { "reversed clip", [](Song& s) { s.tracks[2].audioClips[0].reversed = true; }, misaligned },
        { "shortened clip", [](Song& s) { s.tracks[2].audioClips[0].frameCount -= 1; }, misaligned },
        { "tail longer than ten seconds",
          [](Song& s)
          {
              // 80,001 tail frames at 8 kHz is just over ten seconds. The asset is grown to match,
              // so only the tail length is wrong.
              s.tracks[2].audioClips[0].asset = floatRender(oneBarFrames + 80'001);
              s.frozenTracks[0].releaseTailFrames = 80'001;
          },
          misaligned },
        { "second clip", [](Song& s) { s.tracks[2].audioClips.push_back(s.tracks[2].audioClips[0]); },
          "Unfreeze this instrument before changing its frozen clip structure." },
        { "no clip", [](Song& s) { s.tracks[2].audioClips.clear(); },
          "A frozen pair must retain its muted locked MIDI source and rendered audio." },
        { "unmuted source", [](Song& s) { s.tracks[0].mute = false; },
          "A frozen pair must retain its muted locked MIDI source and rendered audio." },
        { "unlocked source", [](Song& s) { s.tracks[0].locked = false; },
          "A frozen pair must retain its muted locked MIDI source and rendered audio." },
        { "missing audio track", [](Song& s) { s.tracks.pop_back(); },
          "The freeze source track no longer exists." },
        { "repeated link", [](Song& s) { s.frozenTracks.push_back(s.frozenTracks[0]); },
          "Frozen track links must have unique IDs and disjoint source/audio tracks." },
        { "same source and audio", [](Song& s) { s.frozenTracks[0].audioTrackId = "synth"; },
          "Frozen track links must have unique IDs and disjoint source/audio tracks." },
        { "33 pairs", [](Song& s) { s.frozenTracks.resize(33); },
          "The project contains too many frozen track pairs." },
        { "repeated clone reference",
          [](Song& s)
          { s.frozenTracks[0].clonedAutomation.push_back(s.frozenTracks[0].clonedAutomation[0]); },
          "Frozen automation references are duplicated." },
        { "clone moved to another track", [](Song& s) { s.automationLanes[7].targetId = "drums"; },
          "A frozen automation clone targets another track." },
        { "repeated send mapping",
          [](Song& s) { s.frozenTracks[0].frozenSendLinks.push_back(s.frozenTracks[0].frozenSendLinks[0]); },
          "Frozen send mappings must be unique and nonempty." },
        { "empty automation mapping",
          [](Song& s) { s.frozenTracks[0].frozenAutomationLinks[0].sourceLaneId.clear(); },
          "Frozen automation mappings must be unique and nonempty." },
        { "source lane deleted",
          [](Song& s) {
              // Removing a mapping's source lane is refused, unlike removing a clone.
              std::erase_if(s.automationLanes, [](const AutomationLane& l) { return l.id == "volume-lane"; });
          },
          "Frozen automation mapping does not belong to its retained source." },
        { "bad sidechain record",
          [](Song& s) { s.frozenTracks[0].frozenSendTargets[0].previousTargetId = "drums"; },
          "Frozen sidechain restoration metadata is invalid." },
    };
    for (const auto& c : cases)
    {
        auto song = freezableSong();
        freeze(song);
        c.change(song);
        EXPECT_EQ(refusalOf(song, [](Song& s) { s.validateFrozenTracks(); }), c.refusal) << c.name;
    }

    // A clone deleted while frozen is allowed.
    auto song = freezableSong();
    freeze(song);
    // The last lane is the effect clone, so this removes a clone rather than a source lane.
    song.automationLanes.pop_back();
    EXPECT_NO_THROW(song.validateFrozenTracks());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
