/*
 * Checks how project file versions are written as text and compared. Each fixture test works in
 * the scratch `root` of `PersistenceTest` and builds its expected text from `longIdentity`,
 * `shortIdentity` and `expectedFileVersion`, which join a file identity and the SHA-256 of the
 * bytes. Failures are compared as text through `failureText`. The tests cover plain files, the
 * companion folders beside a project file, packages, refused destinations, and the equality of
 * `FileVersion` values.
 */
#include "persistence/ProjectFileVersion.h"
#include "persistence/SaveConflict.h"

#include "PersistenceTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <system_error>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::PersistenceTest;
using ProjectFileVersionTest = PersistenceTest;

// Runs the action and turns its outcome into one string. A `std::system_error` gives its message
// plus the numeric code in brackets, any other exception gives only its message, and no throw
// gives "accepted".
template <typename Action>
std::string failureText(Action&& action)
{
    try
    {
        action();
    }
    catch (const std::system_error& error)
    {
        // The code is added so the errno can be checked. For example, EINVAL reads "Inspect
        // project file: Invalid argument [22]".
        return std::string(error.what()) + " [" + std::to_string(error.code().value()) + "]";
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    // The growth test below keeps retrying while it gets this value.
    return "accepted";
}

TEST(ProjectVersionTexts, IdentityFormsAndValueTests)
{
    platform::WindowsFileIdentity identity;
    identity.volume = 18446744073709551615ULL;
    identity.fileIndex = 42;
    identity.size = 7;
    identity.modifiedSeconds = -3;
    identity.modifiedNanoseconds = 999999999;
    identity.changedSeconds = 1700000000;
    identity.changedNanoseconds = 0;
    // The short form is volume:fileIndex. The largest 64-bit volume is printed in full decimal.
    EXPECT_EQ(fileIdentityText(identity, true), "18446744073709551615:42");
    // The long form adds size, modified seconds and nanoseconds, then changed seconds and
    // nanoseconds, in that order. A negative second count keeps its sign.
    EXPECT_EQ(fileIdentityText(identity, false), "18446744073709551615:42:7:-3:999999999:1700000000:0");

    EXPECT_EQ(versionUnavailableText(-5), "unavailable:-5");
    EXPECT_EQ(versionUnavailableText(13), "unavailable:13");
    // These texts are not version values: a bare "missing", and any text that begins with
    // "unavailable:" or "unsupported:", however many fields follow.
    for (const char* text :
         { "missing", "unavailable:2", "unavailable:13:1:2:3:4:5:6:7", "unsupported:1:2:3:4:5:6:7" })
        EXPECT_FALSE(isVersionValue(text)) << text;
    // These are accepted: a text with "missing" after other fields, and "missing:" with a trailing
    // separator.
    for (const char* text : { "1:2:3:4:5:6:7:abc", "1:2:missing", "missing:" })
        EXPECT_TRUE(isVersionValue(text)) << text;
}

TEST_F(ProjectFileVersionTest, FileVersionHashesTheWholeFileAndKeepsItsBytes)
{
    const fs::path file = root / "Song.plv";
    std::string bytes(200'000, 'x'); // several read blocks
    // A single differing byte deep in the file means the returned content must match every byte,
    // not just a repeated pattern.
    bytes[150'000] = 'y';
    tests::writeTestFile(file, bytes);

    // The content starts as "stale" to show the call replaces the string instead of leaving or
    // extending it.
    std::string content = "stale";
    EXPECT_EQ(fileVersionText(file, projectDocumentByteLimit, &content), expectedFileVersion(file));
    EXPECT_EQ(content, bytes);
    EXPECT_EQ(fileVersionText(root / "Absent.plv", projectDocumentByteLimit), "missing");
    // A missing parent folder also gives "missing" rather than an error.
    EXPECT_EQ(fileVersionText(root / "NoFolder" / "Absent.plv", projectDocumentByteLimit), "missing");
}

TEST_F(ProjectFileVersionTest, FileVersionRefusesWhatIsNotAReadableRegularFileWithinItsLimit)
{
    tests::writeTestFile(root / "ten", "0123456789");
    fs::create_symlink(root / "ten", root / "link");
    fs::create_directory(root / "folder");
    // A symbolic link and a folder both fail inspection with EINVAL. A 10-byte file checked
    // against a 9-byte limit fails with the size message instead.
    const struct
    {
        const char* name;
        std::uint64_t limit;
        std::string expected;
    } cases[] = {
        { "link", 100, "Inspect project file: Invalid argument [22]" },
        { "folder", 100, "Inspect project file: Invalid argument [22]" },
        { "ten", 9, "The project file must be a regular file within its supported size limit." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(failureText([&] { (void)fileVersionText(root / item.name, item.limit); }), item.expected)
            << item.name;
    // The limit is inclusive: 10 bytes at limit 10 is accepted.
    EXPECT_NO_THROW((void)fileVersionText(root / "ten", 10));
}

TEST_F(ProjectFileVersionTest, AFileGrowingWhileItIsHashedIsAConflict)
{
    // On a busy machine the writer may not run while the file is hashed; such a round sees a steady
    // file and rightly succeeds, so rounds repeat until one overlaps the writer.
    const fs::path file = root / "Song.plv";
    std::string outcome;
    // Stops after 20 rounds, or at the first round whose outcome is something other than
    // "accepted".
    for (int round = 0; round < 20 && (outcome.empty() || outcome == "accepted"); ++round)
    {
        // Starts each round from a fresh 8 MiB file (8 << 20 = 8,388,608 bytes), so hashing lasts
        // long enough for the appends to land during it.
        tests::writeTestFile(file, std::string(8 << 20, 'a'));
        std::atomic<bool> stop { false };
        std::atomic<bool> started { false };
        std::thread writer(
            [&]
            {
                std::ofstream out(file, std::ios::binary | std::ios::app);
                const std::string block(4096, 'b');
                while (!stop.load())
                {
                    out.write(block.data(), static_cast<std::streamsize>(block.size()));
                    out.flush();
                    // `started` is only set after a 4096-byte block has been flushed, so the file
                    // is already growing when hashing begins.
                    started.store(true);
                }
            });
        while (!started.load())
            std::this_thread::yield();
        outcome = failureText([&] { (void)fileVersionText(file, projectDocumentByteLimit); });
        // The stop flag must be set before the join, or the writer would loop forever.
        stop.store(true);
        writer.join();
    }
    // A file that changes during hashing must be reported as a save conflict, not as a version.
    EXPECT_EQ(outcome, persistence_detail::SaveConflict().what());
}

TEST_F(ProjectFileVersionTest, CompanionTextsRecordWhatCannotBeRead)
{
    tests::writeTestFile(root / "ten", "0123456789");
    fs::create_symlink(root / "ten", root / "link");
    fs::create_directory(root / "folder");
    // For companions, unreadable or odd entries are recorded as text instead of throwing.
    EXPECT_EQ(companionVersionText(root / "absent", 100), "missing");
    EXPECT_EQ(companionVersionText(root / "ten", 100), expectedFileVersion(root / "ten"));
    // Exceeding the limit, or being a link or a folder, gives "unsupported:" plus the long
    // identity of that path.
    EXPECT_EQ(companionVersionText(root / "ten", 9), "unsupported:" + longIdentity(root / "ten"));
    EXPECT_EQ(companionVersionText(root / "link", 100), "unsupported:" + longIdentity(root / "link"));
    EXPECT_EQ(companionVersionText(root / "folder", 100), "unsupported:" + longIdentity(root / "folder"));
    // A path below a regular file cannot even be inspected, so the text carries only ENOTDIR and
    // no identity.
    EXPECT_EQ(companionVersionText(root / "ten" / "below", 100), "unavailable:" + std::to_string(ENOTDIR));

    if (::geteuid() != 0) // root reads any file
    {
        // With no permissions, inspection still works but reading fails. The text then carries
        // EACCES followed by the identity.
        fs::permissions(root / "ten", fs::perms::none);
        EXPECT_EQ(companionVersionText(root / "ten", 100),
                  "unavailable:" + std::to_string(EACCES) + ":" + longIdentity(root / "ten"));
    }
}

TEST_F(ProjectFileVersionTest, AMissingProjectFileHasOnlyMissingCompanionFolders)
{
    const auto version = inspectProjectFileVersion(root / "Song.plv");
    EXPECT_FALSE(version.exists);
    EXPECT_FALSE(version.package);
    EXPECT_EQ(version.projectVersion, "");
    // Without a document, the recording and workspace entries are still "missing". The Windows
    // state stays empty, just as the project version does.
    EXPECT_EQ(version.recordingStateVersion, "missing");
    EXPECT_EQ(version.workspaceStateVersion, "missing");
    EXPECT_EQ(version.windowsStateVersion, "");
    // The digests are optional. Here all four are absent, not merely empty.
    EXPECT_FALSE(version.projectSha256 || version.indexSha256 || version.windowsStateSha256 ||
                 version.foldersSha256);
}

TEST_F(ProjectFileVersionTest, AFileWithoutProjectExtensionHasOnlyItsOwnVersion)
{
    tests::writeTestFile(root / "Notes.txt", "notes");
    // A workspace folder beside a non-project file is ignored.
    fs::create_directory(root / ".Notes.txt.workspace-state");
    const auto version = inspectProjectFileVersion(root / "Notes.txt");
    EXPECT_TRUE(version.exists);
    EXPECT_FALSE(version.package);
    EXPECT_EQ(version.projectVersion, expectedFileVersion(root / "Notes.txt"));
    EXPECT_EQ(version.recordingStateVersion, "");
    EXPECT_EQ(version.workspaceStateVersion, "");
    EXPECT_EQ(version.windowsStateVersion, "");
    EXPECT_FALSE(version.projectSha256 || version.indexSha256 || version.windowsStateSha256 ||
                 version.foldersSha256);
}

TEST_F(ProjectFileVersionTest, AProjectFileCoversItsThreeCompanions)
{
    const fs::path project = root / "Song.plv";
    tests::writeTestFile(project, "QUILLVANE_PROJECT 13\n");
    const std::string digest = platform::sha256Hex("QUILLVANE_PROJECT 13\n");
    const fs::path recording = root / ".Song.plv.recording-state";
    const fs::path workspace = root / ".Song.plv.workspace-state";
    const fs::path windows = root / ".Song.plv.windows-state";
    // The companions live beside the project as hidden folders named "." + file name + suffix.
    for (const fs::path& folder : { recording, workspace, windows })
        fs::create_directory(folder);
    tests::writeTestFile(recording / "manifest.json", "{}");
    tests::writeTestFile(workspace / "Folders.json", "[]");
    // The Windows state file is named by the digest of the document's bytes.
    tests::writeTestFile(windows / (digest + ".plvw"), "state");

    const auto version = inspectProjectFileVersion(project);
    EXPECT_EQ(version.projectVersion, expectedFileVersion(project));
    EXPECT_EQ(version.projectSha256, digest);
    // A folder companion's version is the folder's short identity joined to the version of its
    // index file.
    EXPECT_EQ(version.recordingStateVersion,
              shortIdentity(recording) + ":" + expectedFileVersion(recording / "manifest.json"));
    EXPECT_EQ(version.indexSha256, platform::sha256Hex("{}"));
    EXPECT_EQ(version.workspaceStateVersion,
              shortIdentity(workspace) + ":" + expectedFileVersion(workspace / "Folders.json"));
    EXPECT_EQ(version.foldersSha256, platform::sha256Hex("[]"));
    EXPECT_EQ(version.windowsStateVersion, expectedFileVersion(windows / (digest + ".plvw")));
    EXPECT_EQ(version.windowsStateSha256, platform::sha256Hex("state"));
    // Inspecting unchanged files twice gives equal results.
    EXPECT_EQ(inspectProjectFileVersion(project), version);

    // Only the Windows state of the current document counts.
    tests::writeTestFile(project, "QUILLVANE_PROJECT 13\n\n");
    const auto edited = inspectProjectFileVersion(project);
    // The edited bytes have a new digest, so the old .plvw file no longer matches.
    EXPECT_EQ(edited.windowsStateVersion, "missing");
    EXPECT_FALSE(edited.windowsStateSha256);
    EXPECT_NE(edited, version);
}

TEST_F(ProjectFileVersionTest, APackageIsNamedByItsFolderAndItsDocument)
{
    // The uppercase extension is still recognised as a package.
    const fs::path package = root / "Song.PLVP";
    fs::create_directories(package / "RecordingState");
    tests::writeTestFile(package / "Project.plv", "QUILLVANE_PROJECT 13\n");
    const std::string digest = platform::sha256Hex("QUILLVANE_PROJECT 13\n");

    const auto version = inspectProjectFileVersion(package);
    EXPECT_TRUE(version.exists);
    EXPECT_TRUE(version.package);
    // A package's version is its folder's short identity followed by the version of Project.plv
    // inside it.
    EXPECT_EQ(version.projectVersion,
              shortIdentity(package) + ":" + expectedFileVersion(package / "Project.plv"));
    EXPECT_EQ(version.projectSha256, digest);
    // Inside a package the recording state is its RecordingState folder. With no manifest, the
    // text ends in ":missing".
    EXPECT_EQ(version.recordingStateVersion, shortIdentity(package / "RecordingState") + ":missing");
    EXPECT_FALSE(version.indexSha256);
    EXPECT_EQ(version.workspaceStateVersion, "missing");
    EXPECT_EQ(version.windowsStateVersion, "missing");

    // New times with the same bytes: another version of the same document.
    touch(package / "Project.plv", 1'000'000'000);
    const auto touched = inspectProjectFileVersion(package);
    // The long identity includes the modified time. So the version changes while the digest at the
    // next line stays the same.
    EXPECT_NE(touched.projectVersion, version.projectVersion);
    EXPECT_EQ(touched.projectSha256, version.projectSha256);
}

TEST_F(ProjectFileVersionTest, AnOversizedIndexIsRecordedAsUnsupported)
{
    const fs::path package = root / "Song.plvp";
    fs::create_directories(package / "RecordingState");
    tests::writeTestFile(package / "Project.plv", "x");
    const fs::path manifest = package / "RecordingState" / "manifest.json";
    const fs::path state = package / "RecordingState";

    // An index of exactly `recordingIndexByteLimit` bytes is still hashed.
    tests::writeTestFile(manifest, std::string(recordingIndexByteLimit, ' '));
    auto version = inspectProjectFileVersion(package);
    EXPECT_EQ(version.recordingStateVersion, shortIdentity(state) + ":" + expectedFileVersion(manifest));
    EXPECT_TRUE(version.indexSha256);

    tests::writeTestFile(manifest, std::string(recordingIndexByteLimit + 1, ' '));
    version = inspectProjectFileVersion(package);
    // One byte more and the manifest is recorded as "unsupported:" with its long identity, with no
    // digest.
    EXPECT_EQ(version.recordingStateVersion, shortIdentity(state) + ":unsupported:" + longIdentity(manifest));
    EXPECT_FALSE(version.indexSha256);

    // A file where the folder belongs is recorded too.
    fs::remove_all(state);
    tests::writeTestFile(state, "");
    // There is no folder identity here, only "unsupported:" with the identity of the file.
    EXPECT_EQ(inspectProjectFileVersion(package).recordingStateVersion, "unsupported:" + longIdentity(state));
}

TEST_F(ProjectFileVersionTest, DestinationsThatCannotBeVersionedAreRefused)
{
    fs::create_directory(root / "Empty.plvp");
    fs::create_directory(root / "Folder");
    fs::create_directory(root / "Linked.plvp");
    tests::writeTestFile(root / "target.plv", "x");
    fs::create_symlink(root / "target.plv", root / "Linked.plvp" / "Project.plv");
    fs::create_symlink(root / "target.plv", root / "Alias.plv");

    // A package without Project.plv is refused, not treated as missing.
    EXPECT_EQ(failureText([&] { (void)inspectProjectFileVersion(root / "Empty.plvp"); }),
              "The project manifest is missing.");
    EXPECT_EQ(failureText([&] { (void)inspectProjectFileVersion(root / "Alias.plv"); }),
              "The project destination must be a regular file or package, not a symbolic link.");
    // A linked document inside a package fails inspection with EINVAL. A linked project file at
    // the top level gets its own message instead.
    EXPECT_EQ(failureText([&] { (void)inspectProjectFileVersion(root / "Linked.plvp"); }),
              "Inspect project file: Invalid argument [22]");
    EXPECT_EQ(failureText([&] { (void)inspectProjectFileVersion(""); }),
              "Inspecting a project requires a valid destination path.");
    // The length of 9 keeps the embedded NUL inside the path, which is refused like an empty one.
    EXPECT_EQ(failureText([&] { (void)inspectProjectFileVersion(std::string("Song\0.plv", 9)); }),
              "Inspecting a project requires a valid destination path.");

    // A folder without a project extension is versioned, its missing document included.
    const auto folder = inspectProjectFileVersion(root / "Folder");
    // The folder's document is missing, so its version ends in ":missing" and it has no digest.
    EXPECT_EQ(folder.projectVersion, shortIdentity(root / "Folder") + ":missing");
    EXPECT_FALSE(folder.projectSha256);
    EXPECT_EQ(folder.workspaceStateVersion, "missing");
}

TEST(ProjectFileVersionEquality, AnAbsentDigestDiffersFromAPresentOne)
{
    PersistenceService::FileVersion a;
    a.exists = true;
    a.projectVersion = "1:2:3";
    PersistenceService::FileVersion b = a;
    EXPECT_EQ(a, b);
    // An empty digest counts as present, so it differs from an absent one. Equality compares
    // presence as well as text.
    b.indexSha256 = "";
    EXPECT_NE(a, b);
    a.indexSha256 = "";
    EXPECT_EQ(a, b);
    // The package flag takes part in equality too.
    b.package = true;
    EXPECT_NE(a, b);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
