/*
 * Tests how retained recordings, take groups cut loose by an edit and kept in a session's detached
 * list, are folded back into the session's recording state. mergeRetainedRecordings returns its
 * very input pointer when nothing would change. Otherwise it builds a new session whose state
 * gains each detached group it does not yet hold, with audio originals merged into its resources,
 * and leaves the input session as it was. The whole merge is refused if a destination track no
 * longer matches its captured song, or if ids, media or capture provenance conflict.
 * checkRetainedIdentities and trackNamesById are tested on their own.
 */
#include "recording/choices/TakeChoices.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingStateError.h"
#include "document/recordings/RetainedRecordings.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

// Four 4/4 bars at 120 BPM with two audio tracks and a MIDI track.
Song choicesSong()
{
    // Each bar is 3,840 ticks, so the song ends at 15,360; the plainTrack kind is 1 for the audio
    // tracks and 0 for track-m.
    Song song;
    song.settings.tempo = 120.0;
    song.explicitEndTick = 4 * 3840;
    song.tracks = { testing::plainTrack("track-a", 1), testing::plainTrack("track-b", 1),
                    testing::plainTrack("track-m", 0) };
    return song;
}

// The identities of retained recording n: n * 100 + 1 ... n * 100 + 17.
std::string retainedId(std::uint64_t n, std::uint64_t part)
{
    // Recording 1 uses uuid(101) to uuid(117) and recording 2 uses uuid(201) to uuid(217), so two
    // recordings never share an id.
    return uuid(n * 100 + part);
}

// A take group that an edit cut loose: one pass on `track` with its own 2,000-frame source and
// the comp that was heard, with the clip it claimed.
RetainedRecording retainedAudio(std::uint64_t n, const std::string& track)
{
    RecordingState state;
    // Document and generation ids come from the recording's own range, so each retained recording
    // is its own document.
    state.documentId = retainedId(n, 1);
    state.generationId = retainedId(n, 2);
    state.baseSha256 = testing::digest('b');

    RecordingAudioSource source;
    source.id = retainedId(n, 15);
    source.assetId = "retained-asset-" + std::to_string(n);
    source.name = "Take source";
    source.sha256 = testing::digest('c');
    // byteCount is frameCount × 4, the same rule sharingSource keeps when it changes the frame
    // count.
    source.frameCount = 2000;
    source.byteCount = 8000;
    state.audioSources.push_back(source);

    RecordingGroup group;
    group.id = retainedId(n, 10);
    group.name = "Take " + std::to_string(n);
    group.destinationTrackIds = { track };
    group.length = 1000;
    // The pass's third id, part 12, is unique; the provenance case later replaces it with a lane
    // id of another recording.
    group.passes = { { retainedId(n, 11), "Pass 1", retainedId(n, 12) } };
    group.laneIds = { retainedId(n, 13) };
    group.compIds = { retainedId(n, 16) };
    group.activeCompId = retainedId(n, 16);
    state.groups.push_back(group);
    state.takes.push_back(RecordingAudioTake { retainedId(n, 14), source.id, 0, 1000 });
    // The lane ties the group, the pass, the destination track and the take together; its id
    // matches the group's laneIds.
    state.lanes.push_back(
        { retainedId(n, 13), group.id, retainedId(n, 11), track, retainedId(n, 14), "", false });

    RecordingComp comp;
    comp.id = retainedId(n, 16);
    comp.groupId = group.id;
    comp.segments = { { retainedId(n, 17), 0, 1000, retainedId(n, 11), 0 } };
    // The comp claims a clip on the track; a recording merged without a project state arrives as
    // dematerializeGroup leaves it, without this claim.
    comp.materialized = { { track, RecordingArtifactKind::audioClip, "clip-" + std::to_string(n) } };
    state.comps.push_back(comp);

    auto resources = std::make_shared<RecordingSessionResources>();
    // The original audio is keyed by source id; the "another original" case swaps in a 0.5 medium
    // to make the media differ.
    resources->audioOriginals[source.id] = testing::floatMedium(source.assetId, 2000, 0.25f);

    RetainedRecording retained;
    retained.state = state;
    // The song at capture time, which the merge compares with the current song for each
    // destination.
    retained.capturedSong = std::make_shared<const Song>(choicesSong());
    retained.resources = resources;
    retained.explanation = "The comp's clip was edited.";
    return retained;
}

std::shared_ptr<const RecordingSessionState> session(std::optional<RecordingState> state,
                                                     std::vector<RetainedRecording> detached)
{
    auto made = std::make_shared<RecordingSessionState>();
    made->state = std::move(state);
    made->detached = std::move(detached);
    return made;
}

// The project's own state: the fixture's audio group on "track-a" and MIDI group on "track-m".
RecordingState projectState()
{
    // The fixture state with no comp claiming any artifact.
    auto state = testing::validRecordingState();
    for (auto& comp : state.comps)
        comp.materialized.clear();
    return state;
}

// Returns the message of a RecordingStateError, or an empty string when the call returns; any
// other exception escapes and fails the test.
std::string refusalOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return {};
}

TEST(MergeRetainedRecordings, NothingToAbsorbReturnsTheVeryInput)
{
    const Song song = choicesSong();
    // Null in, null out.
    EXPECT_EQ(mergeRetainedRecordings(nullptr, song), nullptr);
    const auto plain = session(projectState(), {});
    // The pointers are compared, so this checks that the same object comes back, not an equal
    // copy.
    EXPECT_EQ(mergeRetainedRecordings(plain, song), plain);

    // Every detached group is already part of the state.
    const auto first = retainedAudio(1, "track-a");
    // The detached entry appears twice and its group is already in the state, so nothing changes.
    const auto present = session(first.state, { first, first });
    EXPECT_EQ(mergeRetainedRecordings(present, song), present);
}

TEST(MergeRetainedRecordings, ARecordingWithoutAStateBecomesTheStateClaimingNoComp)
{
    const auto retained = retainedAudio(1, "track-a");
    const auto input = session(std::nullopt, { retained });
    const auto choices = mergeRetainedRecordings(input, choicesSong());
    ASSERT_NE(choices, input);
    // The expected state is the retained one after dematerializeGroup, which also clears the
    // active comp.
    auto detachedCandidate = retained.state;
    dematerializeGroup(detachedCandidate, retained.state.groups[0].id);
    ASSERT_TRUE(choices->state.has_value());
    EXPECT_EQ(*choices->state, detachedCandidate);
    EXPECT_FALSE(choices->state->groups[0].activeCompId.has_value());
    EXPECT_TRUE(choices->detached.empty());
    ASSERT_NE(choices->resources, nullptr);
    EXPECT_EQ(choices->resources->audioOriginals, retained.resources->audioOriginals);

    // The merge builds a new session; the input still has one detached recording and no state.
    EXPECT_EQ(input->detached.size(), 1u) << "the input keeps its detached recording";
    EXPECT_FALSE(input->state.has_value());
}

TEST(MergeRetainedRecordings, AbsorbsIntoTheStateAndKeepsALaterEntryOfAGroupAlreadyIn)
{
    const auto first = retainedAudio(1, "track-a");
    const auto second = retainedAudio(2, "track-b");
    auto again = retainedAudio(1, "track-a");
    again.explanation = "Cut loose a second time.";
    const auto input = session(projectState(), { first, second, again });

    const auto choices = mergeRetainedRecordings(input, choicesSong());
    ASSERT_TRUE(choices->state.has_value());
    const auto& state = *choices->state;
    // projectState holds two groups, so the absorbed ones land at indexes 2 and 3. There are 3 + 1
    // + 1 lanes and 2 + 1 + 1 sources, and the two originals come only from the retained
    // recordings.
    ASSERT_EQ(state.groups.size(), 4u);
    EXPECT_EQ(state.groups[2].id, first.state.groups[0].id);
    EXPECT_EQ(state.groups[3].id, second.state.groups[0].id);
    EXPECT_EQ(state.documentId, projectState().documentId);
    EXPECT_EQ(state.lanes.size(), 5u);
    EXPECT_EQ(state.audioSources.size(), 4u);
    // The second entry for group 1 is not merged twice; it stays detached with its own
    // explanation.
    ASSERT_EQ(choices->detached.size(), 1u);
    EXPECT_EQ(choices->detached[0].explanation, "Cut loose a second time.");
    EXPECT_EQ(choices->resources->audioOriginals.size(), 2u);
}

TEST(MergeRetainedRecordings, ADestinationThatNoLongerMatchesRefusesTheWholeMerge)
{
    // Each change breaks the match between the current track-a and the captured one. The whole
    // merge is refused even though track-b's recording is listed first and still matches.
    const std::vector<std::pair<const char*, std::function<void(Song&)>>> changes = {
        { "deleted", [](Song& song) { song.tracks.erase(song.tracks.begin()); } },
        { "kind", [](Song& song) { song.tracks[0].trackKind = 0; } },
        { "kit owner flag", [](Song& song) { song.tracks[0].sharedKit = true; } },
        { "kit owner", [](Song& song) { song.tracks[0].sharedKitOwnerID = "track-m"; } },
        { "pad", [](Song& song) { song.tracks[0].padNote = 36; } },
        { "non-editable", [](Song& song) { song.tracks[0].auxiliaryOwner = true; } },
    };
    for (const auto& [what, change] : changes)
    {
        Song song = choicesSong();
        change(song);
        const auto input =
            session(projectState(), { retainedAudio(2, "track-b"), retainedAudio(1, "track-a") });
        EXPECT_EQ(refusalOf([&] { (void)mergeRetainedRecordings(input, song); }),
                  "Restore the original recorded track before applying its retained takes.")
            << what;
    }

    // Changed in the captured song instead: it no longer matches the current one either.
    auto moved = retainedAudio(1, "track-a");
    Song captured = choicesSong();
    captured.tracks[0].padNote = 40;
    moved.capturedSong = std::make_shared<const Song>(captured);
    EXPECT_EQ(
        refusalOf([&] { (void)mergeRetainedRecordings(session(std::nullopt, { moved }), choicesSong()); }),
        "Restore the original recorded track before applying its retained takes.");
}

TEST(MergeRetainedRecordings, RefusesConflictingIdentitiesMediaAndProvenance)
{
    const auto first = retainedAudio(1, "track-a");
    // Builds a second recording that reuses the first one's source id and original audio,
    // describing the source with the given frame count.
    const auto sharingSource = [&](std::uint64_t frames)
    {
        auto second = retainedAudio(2, "track-b");
        second.state.audioSources[0] = first.state.audioSources[0];
        second.state.audioSources[0].frameCount = frames;
        second.state.audioSources[0].byteCount = frames * 4;
        std::get<RecordingAudioTake>(second.state.takes[0]).audioSourceId = first.state.audioSources[0].id;
        second.resources = first.resources;
        return second;
    };

    // One source in both, described alike and held by the same original: merged once.
    const auto shared =
        mergeRetainedRecordings(session(std::nullopt, { first, sharingSource(2000) }), choicesSong());
    EXPECT_EQ(shared->state->audioSources.size(), 1u);
    EXPECT_EQ(shared->state->groups.size(), 2u);

    auto otherOriginal = sharingSource(2000);
    auto resources = std::make_shared<RecordingSessionResources>();
    // The same asset with a different sample value, placed under the shared source id.
    resources->audioOriginals[first.state.audioSources[0].id] =
        testing::floatMedium("retained-asset-1", 2000, 0.5f);
    otherOriginal.resources = resources;

    // A recording with no captured song, or with two groups, has no single destination context to
    // check.
    auto noContext = retainedAudio(2, "track-b");
    noContext.capturedSong = nullptr;
    auto twoGroups = retainedAudio(2, "track-b");
    twoGroups.state.groups.push_back(twoGroups.state.groups[0]);

    auto provenance = retainedAudio(2, "track-b");
    // The capture id now equals a lane id from the first recording.
    provenance.state.groups[0].passes[0].captureId = first.state.lanes[0].id;

    const struct
    {
        const char* what;
        RetainedRecording second;
        const char* refusal;
    } cases[] = {
        { "source of another length", sharingSource(3000),
          "Retained recordings contain conflicting identities. Their originals remain available for "
          "recovery." },
        { "another original", otherOriginal, "Retained recordings contain conflicting original media." },
        { "capture id of a lane", provenance,
          "Retained capture provenance conflicts with another recording identity." },
        { "no captured song", noContext, "A retained recording has no original destination context." },
        { "two groups", twoGroups, "A retained recording has no original destination context." },
    };
    for (const auto& c : cases)
    {
        const auto input = session(std::nullopt, { first, c.second });
        EXPECT_EQ(refusalOf([&] { (void)mergeRetainedRecordings(input, choicesSong()); }), c.refusal)
            << c.what;
    }
}

TEST(CheckRetainedIdentities, RefusesOneIdentityForTwoEntitiesAndOneAssetDescribedTwoWays)
{
    // The fixture state itself passes the check.
    EXPECT_NO_THROW(checkRetainedIdentities(projectState()));

    auto crossKind = projectState();
    // A lane and a take with the same id conflict, even though they are different kinds of entity.
    crossKind.lanes[0].id = recordingTakeId(crossKind.takes[0]);
    EXPECT_EQ(refusalOf([&] { checkRetainedIdentities(crossKind); }),
              "Retained recordings contain conflicting identities across entity kinds.");

    auto document = projectState();
    // A segment reusing the document id counts as a conflict across entity kinds too.
    document.comps[0].segments[0].id = document.documentId;
    EXPECT_EQ(refusalOf([&] { checkRetainedIdentities(document); }),
              "Retained recordings contain conflicting identities across entity kinds.");

    auto capture = projectState();
    // A capture id matching a comp transition's id conflicts with provenance.
    capture.groups[1].passes[0].captureId = capture.comps[0].transitions[0].id;
    EXPECT_EQ(refusalOf([&] { checkRetainedIdentities(capture); }),
              "Retained capture provenance conflicts with another recording identity.");

    auto asset = projectState();
    // Two sources naming one asset but with different digests are refused.
    asset.audioSources[1].assetId = asset.audioSources[0].assetId;
    EXPECT_EQ(refusalOf([&] { checkRetainedIdentities(asset); }),
              "Retained recordings contain conflicting original asset identities.");
    // Once the digests agree too, the asset is described the same way both times and passes.
    asset.audioSources[1].sha256 = asset.audioSources[0].sha256;
    EXPECT_NO_THROW(checkRetainedIdentities(asset));
}

TEST(TrackNamesById, NamesEveryTrackByItsFirstHolder)
{
    Song song = choicesSong();
    song.tracks[1].name = "Bass";
    // A later track with a repeated id does not replace the first track's name, and plainTrack
    // tracks are named after their ids.
    song.tracks.push_back(testing::plainTrack("track-b", 1));
    song.tracks.back().name = "Later";
    const std::map<std::string, std::string> expected { { "track-a", "track-a" },
                                                        { "track-b", "Bass" },
                                                        { "track-m", "track-m" } };
    EXPECT_EQ(trackNamesById(song), expected);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
