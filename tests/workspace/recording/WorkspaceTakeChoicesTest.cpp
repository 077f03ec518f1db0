/*
 * Checks that collecting take choices folds a document's detached take groups into a new recording
 * state as live groups and leaves the document's own recording resources untouched. It also checks
 * that a group whose destination track no longer qualifies is refused with an invalid_argument.
 * The helper builds one retained recording whose group, lane, take, comp and audio original all
 * point at each other through shared uuids. The test compares pointer identity before and after
 * collecting, then reopens the song with the track's kind changed and expects the throw.
 */
#include "workspace/core/Workspace.h"

#include "document/recordings/RecordingSessionState.h"
#include "platform/Sha256.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using WorkspaceTakeChoicesTest = tests::WorkspaceTest;
using testing::uuid;

// A take group on the audio track "take-track" that an edit cut loose, with its retained
// 2,000-frame original.
RetainedRecording detachedTakeGroup(const Song& song)
{
    // Two thousand samples of 0.25 are hashed, and floatMedium below is built with the same count
    // and value, so the recorded sha256 describes the retained original.
    const std::vector<float> samples(2000, 0.25f);
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');
    RecordingAudioSource source;
    source.id = uuid(3);
    source.assetId = "retained-asset";
    source.name = "Take source";
    source.sha256 = platform::sha256Hex(testing::floatPcmBytes(samples));
    source.frameCount = 2000;
    // Matches 2,000 samples of 4-byte floats.
    source.byteCount = 8000;
    state.audioSources.push_back(source);

    // The group's ids must agree with the entries below: lane uuid(7) refers back to group
    // uuid(4), pass uuid(5) and take uuid(9), and the comp's one segment picks pass uuid(5).
    RecordingGroup group;
    group.id = uuid(4);
    group.name = "Vocal";
    group.destinationTrackIds = { "take-track" };
    group.length = 1000;
    group.passes = { { uuid(5), "Pass 1", uuid(6) } };
    group.laneIds = { uuid(7) };
    group.compIds = { uuid(8) };
    state.groups.push_back(group);
    state.takes.push_back(RecordingAudioTake { uuid(9), source.id, 0, 1000 });
    state.lanes.push_back({ uuid(7), group.id, uuid(5), "take-track", uuid(9), "", false });
    RecordingComp comp;
    comp.id = uuid(8);
    comp.groupId = group.id;
    comp.segments = { { uuid(10), 0, 1000, uuid(5), 0 } };
    state.comps.push_back(comp);

    auto asset = std::make_shared<AudioAsset>(*testing::floatMedium(source.assetId, 2000, 0.25f));
    auto resources = std::make_shared<RecordingSessionResources>();
    // Keyed by the source id, which is how the take's source reaches its original audio.
    resources->audioOriginals[source.id] = asset;

    RetainedRecording retained;
    retained.state = state;
    // A copy of the song the caller built, so it already holds "take-track".
    retained.capturedSong = std::make_shared<const Song>(song);
    retained.resources = resources;
    retained.explanation = "The comp's clip was edited.";
    return retained;
}

TEST_F(WorkspaceTakeChoicesTest, FoldsDetachedTakeGroupsInWithoutChangingTheDocument)
{
    Workspace workspace(true);
    // With no recordings, collecting hands back the very pointer the session holds.
    EXPECT_EQ(workspace.collectTakeChoices(), workspace.documentSession.recordingResources())
        << "a document without recordings has nothing to choose from";

    Song song = workspace.documentSession.song();
    song.tracks.push_back(testing::plainTrack("take-track", 1));
    auto recordings = std::make_shared<RecordingSessionState>();
    recordings->detached.push_back(detachedTakeGroup(song));
    // The session starts with the group only in `detached`; its `state` stays empty, as checked
    // below.
    workspace.documentSession.open(song, std::nullopt, false, recordings, nullptr);
    const auto document = workspace.documentSession.recordingResources();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->detached.size(), 1u);

    const auto choices = workspace.collectTakeChoices();
    // A different object, so folding the group in cannot have written into the document's
    // resources.
    ASSERT_NE(choices, document);
    ASSERT_TRUE(choices->state.has_value());
    ASSERT_EQ(choices->state->groups.size(), 1u);
    EXPECT_EQ(choices->state->groups[0].id, uuid(4));
    // The group moved from the detached list into the state.
    EXPECT_TRUE(choices->detached.empty());
    EXPECT_EQ(workspace.documentSession.recordingResources(), document);
    EXPECT_EQ(document->detached.size(), 1u);
    EXPECT_FALSE(document->state.has_value());

    // Once the track is gone the group can no longer be chosen, and saying so changes nothing.
    Song edited = workspace.documentSession.song();
    // The last track is the "take-track" pushed above; only its kind changes, so its id still
    // matches the group.
    edited.tracks.back().trackKind = 0;
    // A copy of the unchanged document resources, so the reopened session still carries the
    // detached group.
    auto kept = std::make_shared<RecordingSessionState>(*document);
    workspace.documentSession.open(edited, std::nullopt, false, kept, nullptr);
    try
    {
        (void)workspace.collectTakeChoices();
        FAIL() << "a group whose track changed kind was offered";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Restore the original recorded track before applying its retained takes.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
