/*
 * Tests that cutting existing audio clips around a take group's range and placing a comp clip
 * there gives the expected pieces, ids, fades and refusals. cropAudioClipForPunch is checked on
 * its own against head, tail and two-sided cuts through fades. AudioScene builds a 120 BPM song
 * and a RecordingState whose take groups each cover [1 s, 2 s) on "voc". apply runs
 * materializeAudioComp on a fresh session copy without touching the scene, and commit adopts a
 * result as the next document. Later tests chain apply and commit to check repeated, displacing
 * and refused materializations, and what retainAfterCompEdit accepts after a comp edit.
 */
#include "recording/comps/AudioCompMaterialization.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "platform/Sha256.h"

#include "document/support/PatternTestSongs.h"
#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

// Used both as the asset sample rate and as a frame count, so rate frames are exactly one second.
constexpr std::uint32_t rate = 48'000;
constexpr std::uint64_t groupFrames = 48'000; // one second from tick 1,920 (1 s at 120 BPM)
// Twice this, 3,840 ticks, is the group end (2 s), which is where the tests expect cut-off tails
// to start.
constexpr std::int64_t groupTick = 1'920;

// Matches "clip-" plus exactly 32 lowercase hex digits, which tells clips that a split or
// placement created apart from kept ids such as "old" or "take".
bool isFreshClipId(const std::string& id)
{
    return std::regex_match(id, std::regex("^clip-[0-9a-f]{32}$"));
}

// A mono asset at rate filled with integer zeros, so its sample count equals its frame count.
std::shared_ptr<AudioAsset> silence(std::string id, std::uint64_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = rate;
    asset->channels = 1;
    asset->samples.assign(frames, 0);
    return asset;
}

// The clip's frame count equals its asset's length, so it plays its whole source from startTick;
// the asset id is derived from the clip id.
AudioClip clipAt(std::string id, std::int64_t startTick, std::uint64_t frames)
{
    AudioClip clip;
    clip.id = std::move(id);
    clip.name = "Old";
    clip.start = startTick;
    clip.asset = silence("asset-" + clip.id, frames);
    clip.frameCount = frames;
    return clip;
}

// 120 BPM; the audio track "voc" and the Recording State of take groups on it over
// [1 s, 2 s), each with two passes of its own constant PCM and one comp of the second pass.
struct AudioScene
{
    testing::ScopedProjectCheckRules rules;
    Song song;
    RecordingState state;
    RecordingTakeAudio audio;
    // Counter for uuid() identities; starting at 100 keeps them clear of uuid(1) and uuid(2) used
    // for the document and generation, and each addGroup consumes several values.
    std::uint64_t next = 100;

    // The first group added here is "Vocal", so comps[0] and groups[0] are always the Vocal ones.
    AudioScene()
    {
        song = test::patternSong();
        // A single default tempo point; the tick arithmetic throughout (1,920 ticks per second)
        // relies on it being 120 BPM.
        song.tempos = { TempoPoint {} };
        song.tracks.push_back(test::audioTrack("voc"));
        state.documentId = uuid(1);
        state.generationId = uuid(2);
        state.baseSha256 = testing::digest('b');
        addGroup("Vocal");
    }

    // A group and its comp; returns the comp.
    RecordingComp& addGroup(const std::string& name)
    {
        RecordingGroup group;
        group.id = uuid(next++);
        group.name = name;
        group.destinationTrackIds = { "voc" };
        group.startTick = static_cast<std::uint64_t>(groupTick);
        group.length = groupFrames;
        // Two passes with their own constant PCM: p = 0 gives 0.25 and p = 1 gives 0.5, and the
        // comp below plays the second one.
        for (int p = 0; p < 2; ++p)
        {
            const RecordingPass pass { uuid(next++), "Take", uuid(next++) };
            group.passes.push_back(pass);
            auto asset = std::make_shared<AudioAsset>();
            // next has already moved past the pass's two identities, so each pass's asset id
            // differs.
            asset->id = "pcm-" + std::to_string(next);
            asset->sampleRate = rate;
            asset->channels = 1;
            asset->floatSamples.assign(groupFrames, 0.25f * static_cast<float>(p + 1));
            // The source below records this same checksum, so asset and source agree on their
            // bytes.
            asset->checksum = platform::sha256Hex(testing::floatPcmBytes(asset->floatSamples));
            RecordingAudioSource source {
                uuid(next++), asset->id, "Source",    asset->checksum,         RecordingSampleFormat::f32le,
                rate,         1,         groupFrames, asset->sampleDataBytes()
            };
            state.audioSources.push_back(source);
            // Keyed by source id; apply passes this map directly, and session() copies it into the
            // resources.
            audio[source.id] = asset;
            const std::string take = uuid(next++);
            // The take starts at source frame 0 and spans the whole group, groupFrames frames.
            state.takes.push_back(RecordingAudioTake { take, source.id, 0, groupFrames });
            const std::string lane = uuid(next++);
            state.lanes.push_back({ lane, group.id, pass.id, "voc", take, "Take", false });
            group.laneIds.push_back(lane);
        }
        RecordingComp comp;
        comp.id = uuid(next++);
        comp.groupId = group.id;
        comp.name = name + " comp";
        // One segment over the whole group, [0, groupFrames), playing the second pass from source
        // offset 0.
        comp.segments = { { uuid(next++), 0, groupFrames, group.passes[1].id, 0 } };
        group.compIds = { comp.id };
        state.groups.push_back(group);
        state.comps.push_back(comp);
        // The reference points into a vector, so a later addGroup's push_back may invalidate it.
        return state.comps.back();
    }

    // Dereferences without a check, so it must not be called once "voc" has been removed.
    Track& voc() { return *song.findTrack("voc"); }

    // Built anew on each call, so every apply sees the current state and all current assets as
    // audioOriginals.
    [[nodiscard]] RecordingSessionState session() const
    {
        RecordingSessionState made;
        made.state = state;
        auto resources = std::make_shared<RecordingSessionResources>();
        for (const auto& [id, asset] : audio)
            resources->audioOriginals.emplace(id, asset);
        made.resources = resources;
        return made;
    }

    // Const and fed by copies, so the scene's song and state stay as they were unless commit is
    // called.
    CompMaterialization apply(std::size_t compIndex, const RecordingCompRenderControl& control = {}) const
    {
        return materializeAudioComp(song, session(), state.comps[compIndex], {}, audio, control);
    }

    // Takes the result as the new document.
    void commit(const CompMaterialization& result)
    {
        // Song and state are replaced together so comp claims and clips stay consistent with each
        // other.
        song = result.song;
        state = result.state;
    }
};

// Searches only "voc"; the pointer refers into that song's clip vector and is nullptr when no clip
// has the id.
const AudioClip* findClip(const Song& song, const std::string& id)
{
    for (const auto& clip : song.findTrack("voc")->audioClips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

TEST(CropAudioClipForPunch, RefusesCutsThroughFadesAndMovesTheHead)
{
    testing::ScopedProjectCheckRules rules;
    Song song = test::patternSong();
    song.tempos = { TempoPoint {} };
    const std::uint64_t length = 192'000; // 4 s
    // The midpoint of the 192,000-frame clip, 2 s in.
    const std::uint64_t to = 96'000;
    struct Case
    {
        const char* name;
        std::uint64_t from, to;
        double fadeIn, fadeOut;
        const char* expected;
    };
    // Seconds per frame, used to make fade-outs one frame longer or shorter than the part after
    // the cut.
    const double frame = 1.0 / rate;
    // Head cuts (from > 0), tail cuts (to < L) and both-end cuts against fade-ins and fade-outs;
    // the first refusal that applies, in order, gives the text.
    const char* fadeIn = "Punch crosses an existing fade-in. Shorten the fade or choose another range.";
    const char* fade = "Punch crosses an existing fade. Shorten the fade or choose another range.";
    const char* fadeOut = "Punch crosses an existing fade-out. Shorten the fade or choose another range.";
    // Example: with length 192,000 and to 96,000 the two fine-grained fade-outs last 96,001 and
    // 95,999 frames, so they begin at source frames 95,999 and 96,001, one inside and one outside
    // the kept [0, 96,000).
    const Case cases[] = {
        { "empty piece", 500, 500, 0, 0, "A punch remainder must retain source frames." },
        { "past the end", 0, length + 1, 0, 0, "A punch remainder must retain source frames." },
        { "head cut: fade-in past the cut", 48'000, length, 1.5, 0, fadeIn },
        { "head cut: fade-in ending at the cut", 48'000, length, 1.0, 0, "accepted" },
        { "head cut: fade-out longer than the piece", 96'000, length, 0, 2.5, fadeOut },
        { "head cut: fade-out that fits the piece", 96'000, length, 0, 1.0, "accepted" },
        { "tail cut: fade-in past the cut", 0, to, 2.5, 0, fade },
        { "tail cut: fade-in ending at the cut", 0, to, 2.0, 0, "accepted" },
        { "tail cut: fade-out starting a frame before the last kept frame", 0, to, 0,
          static_cast<double>(length - to + 1) * frame, fade },
        { "tail cut: fade-out starting a frame after the last kept frame", 0, to, 0,
          static_cast<double>(length - to - 1) * frame, "accepted" },
        { "both ends: fade-in past both cuts", 48'000, to, 2.5, 0, fadeIn },
        { "both ends: fade-in past the head cut only", 48'000, to, 1.5, 0, fadeIn },
        { "both ends: fade-out starting before the last kept frame", 48'000, to, 0, 2.5, fade },
        { "both ends: fade-out after the piece but longer than it", 48'000, 72'000, 0, 1.0, fadeOut },
        { "both ends: fades that fit", 48'000, to, 0.5, 0.5, "accepted" },
    };
    // Each case crops a fresh 4 s clip at tick 0; a crop that raises no refusal is reported as
    // "accepted".
    for (const Case& c : cases)
    {
        AudioClip clip = clipAt("take", 0, length);
        clip.fadeInSeconds = c.fadeIn;
        clip.fadeOutSeconds = c.fadeOut;
        EXPECT_EQ(tests::refusal([&] { (void)cropAudioClipForPunch(song, clip, c.from, c.to, 0, 0, false); }),
                  c.expected)
            << c.name;
    }

    // The fade-out here lasts 95,999 frames and lies wholly after the kept part, so the head drops
    // it.
    AudioClip clip = clipAt("take", 0, length);
    clip.fadeInSeconds = 0.5;
    clip.fadeOutSeconds = static_cast<double>(length - to - 1) * frame;
    // With the last argument false, the head keeps the clip id "take"; with true, the tail below
    // gets a fresh id.
    const AudioClip head = cropAudioClipForPunch(song, clip, 0, to, 0, 0, false);
    EXPECT_EQ(head.id, "take");
    EXPECT_EQ(head.frameCount, to);
    EXPECT_EQ(head.fadeInSeconds, 0.5);
    EXPECT_EQ(head.fadeOutSeconds, 0.0); // the fade went with the tail

    clip.fadeOutSeconds = 1.0;
    // The tail starts at source frame 96,000, which is 2 s and therefore tick 3,840. Its fade-out
    // goes with it, while the 0.5 s fade-in stays behind with the head.
    const AudioClip tail = cropAudioClipForPunch(song, clip, to, length, 0, 0, true);
    EXPECT_TRUE(isFreshClipId(tail.id)) << tail.id;
    EXPECT_EQ(tail.sourceStartFrame, to);
    EXPECT_EQ(tail.frameCount, length - to);
    EXPECT_EQ(tail.fadeInSeconds, 0.0);
    EXPECT_EQ(tail.fadeOutSeconds, 1.0);
    EXPECT_EQ(tail.start, 3'840); // 2 s at 120 BPM
    ASSERT_TRUE(tail.audioTiming.has_value());
    EXPECT_DOUBLE_EQ(*tail.audioTiming, 2.0);

    // Reversed, the first 96,000 played frames come from the source's end, so the source start is
    // 192,000 − 96,000 = 96,000.
    clip.reversed = true;
    clip.fadeInSeconds = 0.0;
    EXPECT_EQ(cropAudioClipForPunch(song, clip, 0, to, 0, 0, false).sourceStartFrame, length - to);
}

TEST(MaterializeAudioComp, PunchesAClipAcrossTheGroupAndPlacesTheComp)
{
    AudioScene scene;
    // The group covers [1 s, 2 s), so this clip has to split into a head, the part under the comp
    // and a tail.
    scene.voc().audioClips = { clipAt("old", 0, 4 * rate) }; // 0 s to 4 s
    const Song before = scene.song;
    const RecordingState stateBefore = scene.state;

    const CompMaterialization result = scene.apply(0);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.displacedGroupIds.empty());
    // apply left the scene untouched even though the result changed.
    EXPECT_EQ(scene.song, before);
    EXPECT_EQ(scene.state, stateBefore);

    const auto& clips = result.song.findTrack("voc")->audioClips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].id, "old");
    EXPECT_EQ(clips[0].start, 0);
    EXPECT_EQ(clips[0].frameCount, static_cast<std::uint64_t>(rate)); // ends at the group start
    EXPECT_TRUE(isFreshClipId(clips[1].id)) << clips[1].id;
    // The tail resumes the old source at 96,000 frames (2 s) and keeps the remaining 2 s.
    EXPECT_EQ(clips[1].sourceStartFrame, 2u * rate); // from the group end
    EXPECT_EQ(clips[1].frameCount, 2u * rate);
    EXPECT_EQ(clips[1].start, 2 * groupTick);

    // The comp clip comes after the two pieces of the split clip.
    const AudioClip& comp = clips[2];
    EXPECT_TRUE(isFreshClipId(comp.id)) << comp.id;
    EXPECT_EQ(comp.name, "Vocal comp");
    EXPECT_EQ(comp.start, groupTick);
    EXPECT_EQ(comp.frameCount, groupFrames);
    ASSERT_NE(comp.asset, nullptr);
    // The stored comp now claims the placed clip on "voc", and its group makes it the active comp.
    const RecordingComp& stored = result.state.comps[0];
    EXPECT_EQ(stored.materialized,
              (std::vector<RecordingCompReference> { { "voc", RecordingArtifactKind::audioClip, comp.id } }));
    EXPECT_EQ(result.state.groups[0].activeCompId, stored.id);

    // The same comp again changes nothing.
    scene.commit(result);
    // Once the result is committed, materializing the same comp finds its clip already in place.
    const CompMaterialization again = scene.apply(0);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.song, scene.song);
    EXPECT_EQ(again.state, scene.state);
}

TEST(MaterializeAudioComp, AClipFromTheGroupStartKeepsItsIdAsTheTail)
{
    AudioScene scene;
    // Starts exactly at the group start, so no head is left; the piece after the group keeps
    // "old", begins at source frame 48,000 and lasts 48,000 frames from tick 3,840.
    scene.voc().audioClips = { clipAt("old", groupTick, 2 * rate) }; // 1 s to 3 s
    const CompMaterialization result = scene.apply(0);
    const auto& clips = result.song.findTrack("voc")->audioClips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].id, "old");
    EXPECT_EQ(clips[0].start, 2 * groupTick);
    EXPECT_EQ(clips[0].sourceStartFrame, static_cast<std::uint64_t>(rate));
    EXPECT_EQ(clips[0].frameCount, static_cast<std::uint64_t>(rate));
}

TEST(MaterializeAudioComp, RefusalsLeaveEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<void(AudioScene&)> prepare;
        const char* expected;
    };
    // Each case prepares a fresh scene; when expected is nullptr, any failure other than
    // "accepted" passes.
    const Case cases[] = {
        { "a fade-in longer than the head",
          [](AudioScene& s)
          {
              // The head [0 s, 1 s) is shorter than the 1.5 s fade-in, matching the crop test's
              // tail-cut fade refusal.
              AudioClip clip = clipAt("old", 0, 4 * rate);
              clip.fadeInSeconds = 1.5;
              s.voc().audioClips = { clip };
          },
          "Punch crosses an existing fade. Shorten the fade or choose another range." },
        { "a fade-in longer than the part after the punch-out",
          [](AudioScene& s)
          {
              // The part after 2 s starts 1 s into the source, inside the 1.5 s fade-in, so it is
              // refused as a fade-in crossing, like the crop test's head cut.
              AudioClip clip = clipAt("old", groupTick, 2 * rate);
              clip.fadeInSeconds = 1.5;
              s.voc().audioClips = { clip };
          },
          "Punch crosses an existing fade-in. Shorten the fade or choose another range." },
        { "a locked destination", [](AudioScene& s) { s.voc().locked = true; },
          "Unlock the original audio destination before editing its comp." },
        { "a frozen destination",
          [](AudioScene& s)
          {
              // A muted, locked MIDI track linked to "voc" by a frozen-track link, with a locked
              // render clip on "voc".
              Track synth = test::midiTrack("synth");
              synth.mute = true;
              synth.locked = true;
              s.song.tracks.push_back(synth);
              AudioClip render = clipAt("render", 0, 4 * rate);
              render.locked = true;
              s.voc().audioClips = { render };
              FrozenTrackLink link;
              link.id = "freeze";
              link.sourceTrackId = "synth";
              link.audioTrackId = "voc";
              s.song.frozenTracks.push_back(link);
          },
          "Unfreeze the comp destination before choosing takes." },
        { "a locked section",
          [](AudioScene& s) {
              s.song.sections = { { "s", "Verse", 1, 0, 1, 0.6f, true } };
          },
          "The comp overlaps a locked section." },
        { "a removed destination", [](AudioScene& s) { s.song.tracks.pop_back(); }, nullptr },
        { "a foreign clip locked",
          [](AudioScene& s)
          {
              AudioClip clip = clipAt("old", 0, 4 * rate);
              clip.locked = true;
              s.voc().audioClips = { clip };
          },
          "Unlock the audio track and clip before editing." },
        { "a draft claiming artifacts",
          [](AudioScene& s) {
              // The draft claims a clip "x" that the song does not hold.
              s.state.comps[0].materialized = { { "voc", RecordingArtifactKind::audioClip, "x" } };
          },
          nullptr },
    };
    for (const Case& c : cases)
    {
        AudioScene scene;
        c.prepare(scene);
        const Song before = scene.song;
        const std::string outcome = tests::failure([&] { (void)scene.apply(0); });
        if (c.expected != nullptr)
            EXPECT_EQ(outcome, c.expected) << c.name;
        else
            EXPECT_NE(outcome, "accepted") << c.name;
        EXPECT_EQ(scene.song, before) << c.name;
    }

    // A cancel query that always answers true stops preparation before the song changes.
    AudioScene cancelled;
    cancelled.voc().audioClips = { clipAt("old", 0, 4 * rate) };
    const Song before = cancelled.song;
    RecordingCompRenderControl control;
    control.cancelQuery = [] { return true; };
    EXPECT_EQ(tests::failure([&] { (void)cancelled.apply(0, control); }), "Take comp preparation cancelled.");
    EXPECT_EQ(cancelled.song, before);
}

TEST(MaterializeAudioComp, AForeignClipOverAnAudibleCompPlacesItAgainWithEveryCheck)
{
    AudioScene scene;
    scene.commit(scene.apply(0));
    // Starts at tick 3,740, 100 ticks before the comp ends at 3,840, and runs for 1 s.
    scene.voc().audioClips.push_back(clipAt("late", 2 * groupTick - 100, rate)); // reaches into the comp
    const CompMaterialization again = scene.apply(0);
    EXPECT_TRUE(again.changed);
    const auto& clips = again.song.findTrack("voc")->audioClips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].id, "late");
    // The late clip loses its 100 ticks under the comp, and the comp clip is placed again with a
    // new id.
    EXPECT_EQ(clips[0].start, 2 * groupTick); // only its part after the comp is left
    EXPECT_EQ(again.state.comps[0].materialized.size(), 1u);
    // scene.state still holds the committed comp's earlier claim, because again was not committed.
    EXPECT_EQ(findClip(again.song, scene.state.comps[0].materialized[0].id),
              nullptr); // the old comp clip went

    // Placing the comp again runs the destination checks as well, so a locked track refuses it.
    scene.voc().locked = true;
    EXPECT_EQ(tests::failure([&] { (void)scene.apply(0); }),
              "Unlock the original audio destination before editing its comp.");
}

TEST(MaterializeAudioComp, PunchingAnotherGroupsCompDisplacesThatGroup)
{
    AudioScene scene;
    // Backing covers the same [1 s, 2 s) on "voc", so its committed comp clip lies under the Vocal
    // comp.
    scene.addGroup("Backing");
    scene.commit(scene.apply(1)); // the backing comp is audible first
    ASSERT_EQ(scene.state.comps[1].materialized.size(), 1u);
    // Snapshot of the session after Backing became audible and before the Vocal edit, as
    // retainAfterCompEdit expects.
    const auto previous = std::make_shared<const RecordingSessionState>(scene.session());

    const CompMaterialization result = scene.apply(0);
    const std::string backing = scene.state.groups[1].id;
    EXPECT_EQ(result.displacedGroupIds, std::vector<std::string> { backing });
    // Backing loses its active comp and its claim, and its clip leaves the song, but its group
    // stays.
    EXPECT_FALSE(result.state.groups[1].activeCompId.has_value());
    EXPECT_TRUE(result.state.comps[1].materialized.empty());
    EXPECT_EQ(findClip(result.song, scene.state.comps[1].materialized[0].id), nullptr);

    const auto retained = retainAfterCompEdit(previous, result.state, result.displacedGroupIds,
                                              std::make_shared<const Song>(scene.song));
    ASSERT_NE(retained, nullptr);
    EXPECT_EQ(*retained->state, result.state);
}

TEST(RetainAfterCompEdit, RefusesEditsThatLoseOrKeepWhatTheyShouldNot)
{
    AudioScene scene;
    scene.addGroup("Backing");
    scene.commit(scene.apply(1));
    const auto previous = std::make_shared<const RecordingSessionState>(scene.session());
    const auto original = std::make_shared<const Song>(scene.song);
    const std::string backing = scene.state.groups[1].id;
    const std::string vocal = scene.state.groups[0].id;

    // released is the state after Backing gives up its claim; lost also drops the Backing group
    // itself.
    RecordingState released = scene.state;
    released.groups[1].activeCompId.reset();
    released.comps[1].materialized.clear();
    RecordingState lost = released;
    lost.groups.pop_back();
    struct Case
    {
        const char* name;
        std::shared_ptr<const RecordingSessionState> previous;
        RecordingState edited;
        std::vector<std::string> displaced;
        std::shared_ptr<const Song> original;
        const char* expected;
    };
    // Only the first case is valid; each of the others changes a single input so that it breaks
    // one rule.
    const Case cases[] = {
        { "accepted", previous, released, { backing }, original, "accepted" },
        { "no original song",
          previous,
          released,
          { backing },
          nullptr,
          "A comp edit requires its retained sources and original project." },
        { "no previous state",
          std::make_shared<const RecordingSessionState>(),
          released,
          {},
          original,
          "A comp edit requires its retained sources and original project." },
        { "listed twice",
          previous,
          released,
          { backing, backing },
          original,
          "A displaced take group is listed twice." },
        { "a group lost",
          previous,
          lost,
          {},
          original,
          "A comp edit must retain every original take group." },
        { "still claiming",
          previous,
          scene.state,
          { backing },
          original,
          "A replaced comp must release its audible artifacts while retaining its takes." },
        { "a stranger",
          previous,
          released,
          { uuid(999) },
          original,
          "A replaced comp must belong to this recording session." },
    };
    // Each case runs retainAfterCompEdit directly and compares the refusal text, or "accepted".
    for (const Case& c : cases)
        EXPECT_EQ(
            tests::refusal([&] { (void)retainAfterCompEdit(c.previous, c.edited, c.displaced, c.original); }),
            c.expected)
            << c.name;
    (void)vocal;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
