/*
 * Exercises the low-level companion-file helpers and the folder-recovery ownership marker, each
 * test working in its own temporary directory. Tests build files, directories, FIFOs or symlinks
 * under the canonical root, call one helper, and compare either its return value or the text of
 * the exception it throws, which the refusal wrapper collects. Path rules, publication, bounded
 * reading and inspection, one-level directory creation, and the marker's text format with its
 * entry limit are covered by separate tests, so each test depends only on the fixture's root.
 */
#include "document/folders/WorkspaceCompanion.h"
#include "document/folders/FolderRecoveryOwnership.h"
#include "document/folders/TrackFolderError.h"
#include "platform/Sha256.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

class WorkspaceCompanionTest : public ::testing::Test
{
protected:
    tests::TemporaryDirectory temporary;
    // Members initialise in declaration order, so the temporary directory exists before canonical
    // resolves it; canonical would throw on a missing path. Canonicalising also removes redirected
    // components from root, which the path rules below would otherwise refuse.
    std::filesystem::path root = std::filesystem::canonical(temporary.path());

    // Sorting makes the listing comparable to a fixed vector, because directory_iterator yields
    // entries in an unspecified order.
    std::vector<std::string> namesIn(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Turns an operation's outcome into a string: the exception text, or "accepted" when nothing is
// thrown. This lets one table mix refused and accepted cases. Only std::exception-derived errors
// are caught.
std::string refusal(const std::function<void()>& operation)
{
    try
    {
        operation();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "accepted";
}

TEST_F(WorkspaceCompanionTest, PathRulesRefuseRelativeParentAndRedirectedPaths)
{
    std::filesystem::create_directory(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "linked");
    tests::writeTestFile(root / "file", "x");

    struct Case
    {
        std::filesystem::path path;
        std::string expected;
    };
    // A "." component is accepted while ".." is refused, and missing intermediate directories are
    // accepted because the parent is only checked when it exists. A symlinked directory is refused
    // both as a parent and as the path itself.
    const std::vector<Case> cases = {
        { "relative/Song.plv", "Workspace companion requires an absolute project path." },
        { root / "real" / ".." / "real" / "Song.plv", "Workspace path cannot traverse its parent." },
        { root / "linked" / "Song.plv", "Workspace companion cannot use redirected paths." },
        { root / "linked", "Workspace companion cannot use redirected paths." },
        { root / "file" / "Song.plv", "Workspace companion parent is not a directory." },
        { root / "missing" / "deeper" / "Song.plv", "accepted" },
        { root / "real" / "." / "Song.plv", "accepted" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { (void)companion::checkWorkspacePath(c.path); }), c.expected) << c.path;
    // The accepted "." case also shows the normalised result: the "." component is removed from
    // the returned path.
    EXPECT_EQ(companion::checkWorkspacePath(root / "real" / "." / "Song.plv"), root / "real" / "Song.plv");
}

TEST_F(WorkspaceCompanionTest, PublishReplacesCrashSafelyAndPrivately)
{
    const auto target = root / "Folders.json";
    companion::publishWorkspaceCompanion(target, "first");
    EXPECT_EQ(tests::readTestFile(target), "first");
    companion::publishWorkspaceCompanion(target, "second, longer");
    EXPECT_EQ(tests::readTestFile(target), "second, longer");
    // Masking with perms::all ignores set-id and sticky bits, so only the permission bits are
    // compared: owner read and write, nothing else.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // After two publications only the target remains, so each staging file was either renamed into
    // place or removed.
    EXPECT_EQ(namesIn(root), std::vector<std::string> { "Folders.json" }) << "no staging file stays behind";

    // With the parent missing, the failure happens at staging, before anything exists to clean up.
    EXPECT_EQ(refusal([&] { companion::publishWorkspaceCompanion(root / "missing" / "Folders.json", "x"); }),
              "Cannot stage workspace companion.");
    std::filesystem::create_directory(root / "occupied");
    // A directory at the target lets staging succeed but makes the final replacement fail; the
    // listing that follows checks the staged file was deleted.
    EXPECT_EQ(refusal([&] { companion::publishWorkspaceCompanion(root / "occupied", "x"); }),
              "Cannot publish workspace companion.");
    EXPECT_EQ(namesIn(root), (std::vector<std::string> { "Folders.json", "occupied" }))
        << "a failed publication removes its staging file";
}

TEST_F(WorkspaceCompanionTest, ReadAndInspectTakeOnlyRegularFilesWithinTheLimit)
{
    const auto file = root / "companion";
    tests::writeTestFile(file, "content");
    EXPECT_EQ(companion::readWorkspaceCompanion(file), "content");
    // Inspection returns the SHA-256 hex digest of the file's bytes. A missing file gives nullopt
    // rather than an error.
    EXPECT_EQ(companion::inspectWorkspaceCompanion(file, {}), platform::sha256Hex("content"));
    EXPECT_EQ(companion::inspectWorkspaceCompanion(root / "missing", {}), std::nullopt);

    const auto limit = root / "limit";
    tests::writeTestFile(limit, std::string(1'048'576, 'l'));
    // Exactly 1,048,576 bytes are read whole; the 1,048,577-byte file below is refused, so the
    // limit is inclusive.
    EXPECT_EQ(companion::readWorkspaceCompanion(limit).size(), 1'048'576u);
    const auto large = root / "large";
    tests::writeTestFile(large, std::string(1'048'577, 'l'));
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(root / "folder");
    std::filesystem::create_symlink(file, root / "link");

    struct Case
    {
        std::filesystem::path path;
        std::string readRefusal;
        std::string inspectRefusal;
    };
    // The same inputs are run through read and inspect. They agree except on size, where inspect
    // uses its own message, and on a missing file, which only read refuses.
    const std::vector<Case> cases = {
        { large, "Workspace companion exceeds its size limit.", "Recording source is missing or oversized." },
        { root / "pipe", "Workspace companion must be a regular file.",
          "Workspace companion must be a regular file." },
        { root / "folder", "Workspace companion must be a regular file.",
          "Workspace companion must be a regular file." },
        { root / "link", "Workspace companion cannot use redirected paths.",
          "Workspace companion cannot use redirected paths." },
        { root / "missing", "Cannot inspect workspace companion.", "accepted" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(refusal([&] { (void)companion::readWorkspaceCompanion(c.path); }), c.readRefusal) << c.path;
        EXPECT_EQ(refusal([&] { (void)companion::inspectWorkspaceCompanion(c.path, {}); }), c.inspectRefusal)
            << c.path;
    }
}

TEST_F(WorkspaceCompanionTest, EnsuringADirectoryCreatesOneLevelOnly)
{
    const auto folder = root / "WorkspaceState";
    companion::ensureWorkspaceCompanionDirectory(folder);
    // The second call finds the directory already there and succeeds, so ensuring is repeatable.
    companion::ensureWorkspaceCompanionDirectory(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Only the last level is created: "a" does not exist, so "a/b" is refused rather than created
    // recursively.
    EXPECT_EQ(refusal([&] { companion::ensureWorkspaceCompanionDirectory(root / "a" / "b"); }),
              "Cannot create workspace companion directory.");
    tests::writeTestFile(root / "file", "x");
    EXPECT_EQ(refusal([&] { companion::ensureWorkspaceCompanionDirectory(root / "file"); }),
              "Workspace companion directory is unavailable.");
    // requirePublicationDirectory never creates anything. A missing path is refused with the same
    // message as a path that is a file.
    EXPECT_EQ(refusal([&] { companion::requirePublicationDirectory(root / "file"); }),
              "Workspace publication directory is unavailable.");
    EXPECT_EQ(refusal([&] { companion::requirePublicationDirectory(root / "missing"); }),
              "Workspace publication directory is unavailable.");
}

// Builds a 64-character string of one repeated character, the length of a SHA-256 hex digest, so
// marker entries have a valid shape.
std::string hex(char c)
{
    return std::string(64, c);
}

TEST_F(WorkspaceCompanionTest, OwnershipMarkerRoundTripsAndRefusesWhatItDoesNotKnow)
{
    // When no marker file exists, reading yields empty ownership rather than an error.
    EXPECT_EQ(readFolderRecoveryOwnership(root), FolderRecoveryOwnership {});

    FolderRecoveryOwnership ownership;
    ownership.entries = { { hex('b'), hex('1') }, { hex('a'), hex('2') } };
    writeFolderRecoveryOwnership(root, ownership);
    // Entries were inserted b first, but the file lists a first: the map keeps keys sorted, and
    // each line is "key value" after a versioned header line.
    EXPECT_EQ(tests::readTestFile(root / ".quillvane-owned"), "QUILLVANE_FOLDER_RECOVERY 1\n" + hex('a') +
                                                                  " " + hex('2') + "\n" + hex('b') + " " +
                                                                  hex('1') + "\n");
    EXPECT_EQ(readFolderRecoveryOwnership(root), ownership);

    struct Case
    {
        std::string text;
        std::string expected;
    };
    // The header must end in a bare newline and carry version 1. In the body, any whitespace,
    // including tabs, newlines and CRLF, separates tokens. A key without a value, uppercase hex,
    // and a repeated key are all refused.
    const std::vector<Case> cases = {
        { "QUILLVANE_FOLDER_RECOVERY 1\r\n", "Unknown folder recovery ownership; preserve this directory." },
        { "QUILLVANE_FOLDER_RECOVERY 2\n", "Unknown folder recovery ownership; preserve this directory." },
        { "QUILLVANE_FOLDER_RECOVERY 1\n" + hex('a') + "\t\n " + hex('b') + "\r\n", "accepted" },
        { "QUILLVANE_FOLDER_RECOVERY 1\n" + hex('a') + "\n", "Invalid folder recovery ownership." },
        { "QUILLVANE_FOLDER_RECOVERY 1\n" + hex('A') + " " + hex('b') + "\n",
          "Invalid folder recovery ownership." },
        { "QUILLVANE_FOLDER_RECOVERY 1\n" + hex('a') + " " + hex('b') + "\n" + hex('a') + " " + hex('c') +
              "\n",
          "Invalid folder recovery ownership." },
    };
    for (const auto& c : cases)
    {
        tests::writeTestFile(root / ".quillvane-owned", c.text);
        EXPECT_EQ(refusal([&] { (void)readFolderRecoveryOwnership(root); }), c.expected) << c.text;
    }

    // 1,024 entries are the most a reader takes; the writer never writes more.
    FolderRecoveryOwnership full;
    // Hashing the decimal index gives 1,025 distinct lowercase-hex keys. The value repeats the key
    // because only the entries' shape matters here.
    for (int i = 0; i < 1'025; ++i)
    {
        std::string base = platform::sha256Hex(std::to_string(i));
        full.entries.emplace(base, base);
    }
    EXPECT_EQ(refusal([&] { writeFolderRecoveryOwnership(root, full); }),
              "Folder recovery storage is full. Use Save As.");
    full.entries.erase(full.entries.begin());
    writeFolderRecoveryOwnership(root, full);
    EXPECT_EQ(readFolderRecoveryOwnership(root), full);
    // A 1,025th line is appended by hand, since the writer refuses to produce it; this checks that
    // the reader enforces the limit on its own.
    std::string tooMany = tests::readTestFile(root / ".quillvane-owned") + hex('0') + " " + hex('0') + "\n";
    tests::writeTestFile(root / ".quillvane-owned", tooMany);
    EXPECT_EQ(refusal([&] { (void)readFolderRecoveryOwnership(root); }),
              "Invalid folder recovery ownership.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
