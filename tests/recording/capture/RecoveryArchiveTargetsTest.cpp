/*
 * Tests where recovery archives are placed. makeRecoveryArchiveTarget names a file that does not
 * exist yet in the given history folder, built from a label, a version-four UUID and a
 * "-project.plvp" suffix. It gives the target a separate generation UUID and no digest, and
 * creates the folder with owner-only permissions. addDetachedArchiveTargets adds one target per
 * detached recording in the session, under the unplaced-takes folder. A linked folder, a file in
 * the path, or a missing recording root each make it fail without creating anything.
 */
#include "recording/capture/RecoveryArchiveTargets.h"

#include "document/recordings/RecordingSessionState.h"

#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// The lower-case version-four UUID form that every generation id must match.
const std::regex uuidForm("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(RecoveryArchiveTargets, NewPrivateUniquelyNamedDestinations)
{
    const tests::TemporaryDirectory root;
    const fs::path history = root / projectHistoryFolderName;
    // Two calls with the same label still get different paths, because each name carries its own
    // UUID.
    const RecordingProjectTarget first = makeRecoveryArchiveTarget(history, "Comp edit");
    const RecordingProjectTarget second = makeRecoveryArchiveTarget(history, "Comp edit");

    const std::regex name(
        "^Comp edit [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-project\\.plvp$");
    for (const auto* target : { &first, &second })
    {
        EXPECT_TRUE(std::regex_match(target->path.filename().string(), name)) << target->path;
        EXPECT_EQ(target->path.parent_path(), history);
        EXPECT_TRUE(std::regex_match(target->generationId, uuidForm));
        // No digest is set yet, since the archive file itself has not been written.
        EXPECT_FALSE(target->projectSha256.has_value());
        EXPECT_FALSE(fs::exists(target->path));
    }
    EXPECT_NE(first.path, second.path);
    EXPECT_NE(first.generationId, second.generationId);
    // The generation is a second UUID, not the one in the name.
    EXPECT_EQ(first.path.filename().string().find(first.generationId), std::string::npos);

    struct stat status
    {
    };
    // The mode bits must be exactly 0700, so only the owner can read, write or enter the history
    // folder.
    ASSERT_EQ(::stat(history.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(RecoveryArchiveTargets, OneArchivePerDetachedRecordingInUnplacedTakes)
{
    const tests::TemporaryDirectory root;
    auto session = std::make_shared<RecordingSessionState>();
    // Three default detached recordings are enough; each archive's groupIndex points back to its
    // recording by position.
    session->detached.resize(3);
    RecordingSavePlan plan;
    plan.session = session;
    addDetachedArchiveTargets(plan, root.path());
    ASSERT_EQ(plan.archives.size(), 3u);
    std::set<fs::path> paths;
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(plan.archives[i].groupIndex, i);
        EXPECT_EQ(plan.archives[i].target.path.parent_path(), root / unplacedTakesFolderName);
        // rfind at position 0 checks that the filename begins with the label.
        EXPECT_EQ(plan.archives[i].target.path.filename().string().rfind("Retained recording ", 0), 0u);
        paths.insert(plan.archives[i].target.path);
    }
    EXPECT_EQ(paths.size(), 3u);

    // A default plan, with no session set, gets no archives.
    RecordingSavePlan empty;
    addDetachedArchiveTargets(empty, root.path());
    EXPECT_TRUE(empty.archives.empty());
}

TEST(RecoveryArchiveTargets, ALinkedOrUncreatableFolderIsRefused)
{
    const tests::TemporaryDirectory root;
    const tests::TemporaryDirectory elsewhere;
    // The history folder is a link to another directory; after the refusal, that directory must
    // still be empty.
    fs::create_directory_symlink(elsewhere.path(), root / projectHistoryFolderName);
    EXPECT_NE(tests::failure(
                  [&] { (void)makeRecoveryArchiveTarget(root / projectHistoryFolderName, "Take edit"); }),
              "accepted");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // A file where the recording root should be: nothing is created and the refusal is reported.
    std::ofstream(root / "plain-file").put('x');
    // Here only a non-empty message from some std::exception is required, not a specific text.
    try
    {
        (void)makeRecoveryArchiveTarget(root / "plain-file" / "Project History", "Take edit");
        ADD_FAILURE() << "accepted";
    }
    catch (const std::exception& error)
    {
        EXPECT_NE(std::string(error.what()).size(), 0u);
    }
}

TEST(RecoveryArchiveTargets, AMissingRecordingRootIsNotCreated)
{
    const tests::TemporaryDirectory scratch;
    const fs::path missingRoot = scratch / "missing-root";
    // The recording root is not created on the way to creating the history folder.
    EXPECT_NE(tests::failure(
                  [&]
                  { (void)makeRecoveryArchiveTarget(missingRoot / projectHistoryFolderName, "Take edit"); }),
              "accepted");
    EXPECT_FALSE(fs::exists(missingRoot));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
