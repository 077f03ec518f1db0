/*
 * Tests publishing a prepared Recording State beside a project in separate steps.
 * prepareRecordingState stages a candidate generation; publishRecordingState writes the generation
 * and renames in a new index; verifyRecordingBaseCommit and the base rename follow;
 * confirmRecordingPublication checks the committed pair. The tests check that the index binds each
 * base digest to its generation, so the old base keeps opening its old generation until the new
 * base is committed. They also cover crashes injected at named checkpoints, calls made out of
 * order, changes at the target, injected file-layer faults, first adoption of state, and new
 * projects. Staging folders are checked to disappear once the prepared object is released.
 */
#include "recording/RecordingStatePublication.h"

#include "platform/FileFaults.h"
#include "platform/FileOperations.h"
#include "recording/RecordingStateLoad.h"

#include "RecordingStateFolderFixture.h"

#include <functional>
#include <set>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Adds helpers that build candidate projects and requests over the folder fixture's project, state
// and index.
class RecordingPublicationTest : public testing::RecordingStateFolderTest
{
protected:
    // One extra track gives the song a different Project.plv digest from the fixture's base.
    static Song changedSong()
    {
        Song song = testing::recordingBaseSong();
        song.tracks.push_back(testing::plainTrack("track-x", 0));
        return song;
    }

    // A staged candidate project holding `song`, beside the target.
    fs::path candidate(const Song& song, const std::string& name = "Candidate.plvp")
    {
        const fs::path path = root / name;
        saveProjectPackage(song, path);
        return path;
    }

    // The next generation of the fixture's state, bound to the candidate's base.
    PreparedRecordingStateRequest requestFor(const fs::path& candidatePath, std::uint64_t generation = 50)
    {
        PreparedRecordingStateRequest request;
        request.targetPath = project;
        request.candidatePath = candidatePath;
        request.state = state;
        request.state.generationId = testing::uuid(generation);
        request.state.serial = state.serial + 1;
        // The new generation is bound to the candidate's Project.plv digest, which is the base
        // that is about to be committed.
        request.state.baseSha256 = testing::fileSha256(candidatePath / "Project.plv");
        // The previous base digest and the current manifest digest pin what the target held at
        // prepare time. A mismatch at publish time stops the publication.
        request.previousBaseSha256 = projectSha256;
        request.expectedIndexSha256 = testing::fileSha256(folder / "manifest.json");
        return request;
    }

    void commitBase(const fs::path& candidatePath)
    {
        // Renaming the candidate's Project.plv over the target's is the base commit that happens
        // between verifyRecordingBaseCommit and confirmRecordingPublication.
        ASSERT_EQ(platform::renameReplacing(candidatePath / "Project.plv", project / "Project.plv"), 0);
    }

    // Lists entries directly under root whose names start with the staging prefix, so leftover
    // staging shows up as a nonempty set.
    std::set<std::string> stagingFolders() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().starts_with(".quillvane-recording-"))
                found.insert(entry.path().filename().string());
        return found;
    }

    // The generation `project` loads now, or the failure.
    std::string loadedGeneration()
    {
        const RecordingStateLoad load = loadRecordingState(project, {});
        // A failure is returned as text holding the numeric status and the message, so a mismatch
        // prints the reason in the test output.
        if (load.status != RecordingStateLoadStatus::loaded)
            return "status " + std::to_string(static_cast<int>(load.status)) + ": " + load.message;
        return load.state->generationId;
    }
};

// Publishing adds the new base's entry next to the old one, and only committing the base moves
// loading to the new generation.
TEST_F(RecordingPublicationTest, ANewBaseAndItsGenerationArePublishedAsOnePair)
{
    const fs::path next = candidate(changedSong());
    auto request = requestFor(next);
    std::vector<std::string> steps;
    auto prepared = prepareRecordingState(request, recording(steps));
    // prepareRecordingState has finished only when its last checkpoint is "prepared".
    EXPECT_EQ(steps.back(), "prepared");
    EXPECT_EQ(stagingFolders().size(), 1u);
    EXPECT_EQ(loadedGeneration(), state.generationId); // nothing visible changed

    // Publishing makes the new generation and index visible, but the target still holds the old
    // Project.plv.
    publishRecordingState(*prepared);
    EXPECT_TRUE(prepared->isPublished());
    const std::string newBase = request.state.baseSha256;
    const RecordingIndex& published = prepared->index();
    ASSERT_EQ(published.states.size(), 2u);
    // Index entries are kept sorted by base digest.
    EXPECT_TRUE(std::is_sorted(published.states.begin(), published.states.end(),
                               [](const auto& a, const auto& b) { return a.baseSha256 < b.baseSha256; }));
    std::set<std::pair<std::string, std::string>> bound;
    for (const auto& entry : published.states)
        bound.emplace(entry.baseSha256, entry.generationId);
    EXPECT_EQ(bound, (std::set<std::pair<std::string, std::string>> {
                         { projectSha256, state.generationId }, { newBase, request.state.generationId } }));
    EXPECT_EQ(tests::readTestFile(folder / "manifest.json"), serializeRecordingIndex(published));
    EXPECT_EQ(loadedGeneration(), state.generationId); // the old base still finds its generation

    // Verification runs after publishing and before the base rename, which is the order the steps
    // require.
    verifyRecordingBaseCommit(*prepared);
    commitBase(next);
    EXPECT_EQ(loadedGeneration(), request.state.generationId);
    confirmRecordingPublication(*prepared);

    // Checkpoints may repeat, for example once per file. Consecutive duplicates are dropped so
    // that only the order of the first occurrences is compared.
    const std::vector<std::string> order = { "before-publish-objects", "before-publish-directory",
                                             "before-index-rename", "after-index-rename" };
    std::vector<std::string> seen;
    for (const auto& step : steps)
        if (std::find(order.begin(), order.end(), step) != order.end() &&
            (seen.empty() || seen.back() != step))
            seen.push_back(step);
    EXPECT_EQ(seen, order);
    // Releasing the prepared object removes its staging folder.
    prepared.reset();
    EXPECT_TRUE(stagingFolders().empty());
}

TEST_F(RecordingPublicationTest, AnUnchangedBaseGetsTheNewGenerationWithoutACommit)
{
    const fs::path same = candidate(testing::recordingBaseSong());
    auto request = requestFor(same);
    // The candidate holds the same song, so its digest equals the current base and the new
    // generation replaces that base's entry.
    ASSERT_EQ(request.state.baseSha256, projectSha256);
    auto prepared = prepareRecordingState(request, {});
    publishRecordingState(*prepared);
    // The one entry now binds the unchanged base to the new generation, and loading already picks
    // it up without a base commit.
    ASSERT_EQ(prepared->index().states.size(), 1u);
    EXPECT_EQ(prepared->index().states[0].generationId, request.state.generationId);
    EXPECT_EQ(loadedGeneration(), request.state.generationId);
    verifyRecordingBaseCommit(*prepared);
    confirmRecordingPublication(*prepared);

    // Pinning the old generation of this very base is refused before anything is staged.
    request = requestFor(same, 51);
    request.previousBaseSha256 = projectSha256;
    request.expectedIndexSha256 = testing::fileSha256(folder / "manifest.json");
    request.state.serial += 1;
    // uuid(50) is the generation just published for this same base. Pinning it while binding that
    // base to uuid(51) conflicts.
    request.pinnedGenerationIds = { testing::uuid(50) };
    // The earlier prepared object is released first, so its staging cannot be mistaken for new
    // staging.
    prepared.reset();
    EXPECT_EQ(outcome([&] { (void)prepareRecordingState(request, {}); }),
              "A pinned old generation conflicts with the candidate base binding. Its immutable files remain "
              "available for explicit recovery.");
    EXPECT_TRUE(stagingFolders().empty());
}

// A crash is an observer that throws at a named step.
RecordingStorageOptions crashingAt(std::string step)
{
    // The first observer call that matches step throws, which stops the operation at that
    // checkpoint the way a crash would.
    RecordingStorageOptions options;
    options.checkpointObserver = [step](std::string_view seen)
    {
        if (seen == step)
            throw std::runtime_error("crash");
    };
    return options;
}

TEST_F(RecordingPublicationTest, ACrashAroundTheIndexRenameLeavesTheOldPairOpening)
{
    const std::string before = tests::readTestFile(folder / "manifest.json");
    for (const char* step : { "before-publish-objects", "before-publish-media", "before-publish-directory",
                              "before-index-rename" })
    {
        // Each step gets its own candidate file, because candidates from earlier iterations stay
        // on disk.
        const auto request = requestFor(candidate(changedSong(), std::string(step) + ".plvp"));
        const auto prepared = prepareRecordingState(request, crashingAt(step));
        EXPECT_THROW(publishRecordingState(*prepared), std::runtime_error) << step;
        EXPECT_FALSE(prepared->isPublished()) << step;
        // A crash at any checkpoint up to and including before-index-rename leaves the manifest
        // byte-for-byte unchanged.
        EXPECT_EQ(tests::readTestFile(folder / "manifest.json"), before) << step;
        EXPECT_EQ(loadedGeneration(), state.generationId) << step;
    }

    // Generation 60 keeps this publication apart from the uuid(50) generations the loop staged.
    const auto prepared =
        prepareRecordingState(requestFor(candidate(changedSong()), 60), crashingAt("after-index-rename"));
    EXPECT_THROW(publishRecordingState(*prepared), std::runtime_error);
    // A crash after the rename still counts as published: the new manifest is in place.
    EXPECT_TRUE(prepared->isPublished());
    EXPECT_NE(tests::readTestFile(folder / "manifest.json"), before);
    // The base has not been committed, so the old base still resolves to its old generation in the
    // new index.
    EXPECT_EQ(loadedGeneration(), state.generationId);
}

TEST_F(RecordingPublicationTest, StepsRunOnlyInTheirOrder)
{
    auto prepared = prepareRecordingState(requestFor(candidate(changedSong())), {});
    // Verification before publishing, and confirmation before publishing, are refused with their
    // own messages.
    EXPECT_EQ(outcome([&] { verifyRecordingBaseCommit(*prepared); }),
              "Publish the recording index before committing the base.");
    EXPECT_EQ(outcome([&] { confirmRecordingPublication(*prepared); }),
              "Recording index has not been published.");
    publishRecordingState(*prepared);
    EXPECT_EQ(outcome([&] { publishRecordingState(*prepared); }), "Recording index was already published.");
    // After publishing but before the base rename, confirmation fails because the target does not
    // yet hold the candidate base.
    EXPECT_EQ(outcome([&] { confirmRecordingPublication(*prepared); }),
              "The intended base/Recording State pair is not confirmed; inspect save outcome.");
}

// Changes made after prepare but before publish must stop the publication before the new
// generation folder or index appear.
TEST_F(RecordingPublicationTest, ChangesAtTheTargetStopThePublicationBeforeTheIndex)
{
    const fs::path next = candidate(changedSong());
    const std::string manifest = tests::readTestFile(folder / "manifest.json");
    struct Case
    {
        const char* name;
        std::function<void()> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "index rewritten",
          [&]
          {
              RecordingIndex other = index;
              other.states.push_back({ testing::digest('9'), testing::uuid(97), 1, testing::digest('8') });
              writeIndex(other);
          },
          "The project or Recording State changed outside this prepared save." },
        { "stored PCM corrupt",
          [&]
          {
              std::string bytes = floatPcm;
              bytes[7] ^= 1;
              tests::writeTestFile(audioFile(0), bytes);
          },
          "Existing immutable recording PCM is corrupt." },
    };
    for (const Case& c : cases)
    {
        fs::remove_all(project);
        SetUp();
        // Preparing before the change puts the change between prepare and publish.
        auto prepared = prepareRecordingState(requestFor(next), {});
        c.change();
        EXPECT_EQ(outcome([&] { publishRecordingState(*prepared); }), c.expected) << c.name;
        EXPECT_FALSE(prepared->isPublished()) << c.name;
        // The generation folder uuid(50) must not be created when publishing is refused.
        EXPECT_FALSE(fs::exists(folder / "Generations" / testing::uuid(50))) << c.name;
        // The index case rewrote the manifest itself, so only the other cases can expect the
        // original bytes.
        if (std::string_view(c.name) != "index rewritten")
        {
            EXPECT_EQ(tests::readTestFile(folder / "manifest.json"), manifest) << c.name;
        }
    }
}

TEST_F(RecordingPublicationTest, FileLayerFaultsFailWithTheirStepAndKeepTheOldPair)
{
    struct Case
    {
        const char* name;
        const char* atStep;
        platform::FileFault fault;
        int error;
        std::string expected;
    };
    // Each fault is armed at the checkpoint just before the file operation it breaks. The expected
    // message ends with the errno number in brackets.
    const std::vector<Case> cases = {
        { "full disk staging media", "write-block", platform::FileFault::write, ENOSPC,
          "Write recording data (check free disk space) [" + std::to_string(ENOSPC) + "]" },
        { "media flush", "before-file-flush", platform::FileFault::fileFlush, EIO,
          "Flush recording source [" + std::to_string(EIO) + "]" },
        { "generation folder flush", "before-publish-directory", platform::FileFault::directoryFlush, EIO,
          "Flush recording directory [" + std::to_string(EIO) + "]" },
        { "index rename", "before-index-rename", platform::FileFault::rename, EIO,
          "Publish recording index [" + std::to_string(EIO) + "]" },
    };
    for (const Case& c : cases)
    {
        fs::remove_all(project);
        SetUp();
        const std::string manifest = tests::readTestFile(folder / "manifest.json");
        // A take from outside the target, so staging copies it.
        tests::writeTestFile(root / "take.pcm", floatPcm);
        auto request = requestFor(candidate(changedSong(), std::string(c.name) + ".plvp"));
        // Pointing the first source at a file outside the target forces staging to write and flush
        // a copy, which gives the write and flush faults something to hit.
        request.audioSourceFiles[state.audioSources[0].id] = root / "take.pcm";
        bool armed = false;
        RecordingStorageOptions arming;
        // The fault is armed only once, at the first matching checkpoint. armFileFault is given
        // the count 1.
        arming.checkpointObserver = [&](std::string_view seen)
        {
            if (!armed && seen == c.atStep)
            {
                armed = true;
                platform::detail::armFileFault(c.fault, 1, c.error);
            }
        };
        std::unique_ptr<PreparedRecordingState> prepared;
        // Prepare and publish run inside one outcome call, so a fault in either one is captured as
        // text.
        const std::string got = outcome(
            [&]
            {
                prepared = prepareRecordingState(request, arming);
                publishRecordingState(*prepared);
            });
        // Faults are cleared before the expectations, so a failing case cannot leave an armed
        // fault for the next one.
        platform::detail::clearFileFaults();
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(armed) << c.name;
        // prepared stays null when prepareRecordingState itself threw.
        EXPECT_FALSE(prepared && prepared->isPublished()) << c.name;
        EXPECT_EQ(tests::readTestFile(folder / "manifest.json"), manifest) << c.name;
        EXPECT_EQ(loadedGeneration(), state.generationId) << c.name;
        prepared.reset();
        // Staging is removed after a failed publish, and also when prepare failed.
        EXPECT_TRUE(stagingFolders().empty()) << c.name;
    }
}

TEST_F(RecordingPublicationTest, AFirstAdoptionKeepsAnEmptyGenerationForTheOldBase)
{
    // The project had no Recording State: its takes come from outside.
    const fs::path kept = root / "kept";
    fs::create_directory(kept);
    fs::copy(folder / "Media", kept / "Media", fs::copy_options::recursive);
    fs::copy(capsuleFolder(), kept / "Capsule.plvp", fs::copy_options::recursive);
    auto request = requestFor(candidate(changedSong()));
    // With no expected index digest, the request describes a project with no Recording State yet.
    request.expectedIndexSha256.reset();
    fs::remove_all(folder);

    request.audioSourceFiles = { { state.audioSources[0].id, kept / "Media" / audioFile(0).filename() },
                                 { state.audioSources[1].id, kept / "Media" / audioFile(1).filename() } };
    request.midiSourceCapsules = { { state.midiSources[0].id, kept / "Capsule.plvp" } };
    // First adoption is refused without a previous generation id. It is refused again with serial
    // 1, which leaves no lower serial for the old base.
    const std::string refused = "First adoption needs a retained empty previous generation and serial >= 2.";
    EXPECT_EQ(outcome([&] { (void)prepareRecordingState(request, {}); }), refused);
    request.previousGenerationId = testing::uuid(49);
    request.state.serial = 1;
    EXPECT_EQ(outcome([&] { (void)prepareRecordingState(request, {}); }), refused);
    request.state.serial = 7;

    auto prepared = prepareRecordingState(request, {});
    publishRecordingState(*prepared);
    RecordingIndex expected;
    expected.documentId = state.documentId;
    // The old base gets the empty generation uuid(49) with serial 6, one below the new serial 7.
    // Empty state digests match the cleared ones below.
    expected.states = { { projectSha256, testing::uuid(49), 6, "" },
                        { request.state.baseSha256, request.state.generationId, 7, "" } };
    std::sort(expected.states.begin(), expected.states.end(),
              [](const auto& a, const auto& b) { return a.baseSha256 < b.baseSha256; });
    // State digests depend on serialized bytes the test does not predict, so they are cleared
    // before the comparison.
    RecordingIndex got = prepared->index();
    for (auto& entry : got.states)
        entry.stateSha256.clear();
    EXPECT_EQ(got, expected);

    const RecordingStateLoad old = loadRecordingState(project, {});
    ASSERT_EQ(old.status, RecordingStateLoadStatus::loaded) << old.message;
    EXPECT_EQ(old.state->generationId, testing::uuid(49));
    // Until the base is committed, the old base opens an empty generation with no sources and no
    // groups.
    EXPECT_TRUE(old.state->audioSources.empty() && old.state->groups.empty());

    verifyRecordingBaseCommit(*prepared);
    commitBase(request.candidatePath);
    confirmRecordingPublication(*prepared);
    EXPECT_EQ(loadedGeneration(), request.state.generationId);
}

TEST_F(RecordingPublicationTest, ANewProjectGetsOnlyTheNewGenerationAndEachDigestIsStagedOnce)
{
    // Two sources of the same bytes: the second is proved against the first one's staged copy.
    RecordingState twins = state;
    // The second source is a byte-identical copy of the first, with its own id and asset, so both
    // describe the same PCM.
    twins.audioSources[1] = twins.audioSources[0];
    twins.audioSources[1].id = state.audioSources[1].id;
    twins.audioSources[1].assetId = "asset-2";
    const fs::path next = candidate(changedSong());
    // The target does not exist yet, so no previous base or index digests are set.
    const fs::path target = root / "New.plv";
    tests::writeTestFile(root / "take.pcm", floatPcm);

    PreparedRecordingStateRequest request;
    request.targetPath = target;
    request.candidatePath = next;
    request.state = twins;
    request.state.baseSha256 = testing::fileSha256(next / "Project.plv");
    request.audioSourceFiles = { { twins.audioSources[0].id, root / "take.pcm" },
                                 { twins.audioSources[1].id, root / "take.pcm" } };
    request.midiSourceCapsules = { { state.midiSources[0].id, capsuleFolder() } };
    std::vector<std::string> steps;
    auto prepared = prepareRecordingState(request, recording(steps));
    // Only two blocks are written: one copy of the shared take, and the capsule document. The
    // second twin reuses the staged copy.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "write-block"),
              1 + 1); // the take and the capsule document
    ASSERT_EQ(prepared->index().states.size(), 1u);
    EXPECT_EQ(prepared->index().states[0].generationId, twins.generationId);

    publishRecordingState(*prepared);
    verifyRecordingBaseCommit(*prepared);
    ASSERT_EQ(platform::renameReplacing(next / "Project.plv", target), 0);
    confirmRecordingPublication(*prepared);
    std::set<std::string> media;
    // The state folder of a .plv target sits beside it as a hidden folder named after the target
    // file.
    for (const auto& entry : fs::directory_iterator(root / ".New.plv.recording-state" / "Media"))
        media.insert(entry.path().filename().string());
    // The two twins leave exactly one media file, named like the fixture's first source file.
    EXPECT_EQ(media, (std::set<std::string> { audioFile(0).filename().string() }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
