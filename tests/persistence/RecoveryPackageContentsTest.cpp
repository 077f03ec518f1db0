/*
 * Checks the helpers that read a recovery package. They decide which media names the musical
 * document quotes and remove unquoted media. They list supplemental files for comparison and
 * locate companion state for packages and plain files. They also validate take state and track
 * folders against the music. Packages come from the fixture's writePackage. Errors are compared
 * through the fixture's failure helper, which yields the thrown message, or "accepted" when
 * nothing was thrown.
 */
#include "persistence/RecoveryPackageContents.h"

#include "RecoveryPackageFixture.h"

#include <set>
#include <string>
#include <vector>

namespace quillvane::recovery_storage
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using RecoveryPackageContentsTest = testing::RecoveryPackageTest;

// Two valid digest names of 64 lower-case characters; the second is 63 zeros followed by a 9.
const std::string digitsA(64, 'a');
const std::string digitsB = std::string(63, '0') + "9";

TEST(RecoveryMediaReferences, OnlyQuotedLowerCaseDigestNamesCount)
{
    // Upper-case characters make a name not count, just like a 63-character name, a missing quote
    // or a .wav extension.
    const std::string upper(64, 'A');
    const struct
    {
        std::string text;
        std::set<std::string> expected;
    } cases[] = {
        { "\"" + digitsA + ".pcm\"", { digitsA + ".pcm" } },
        // The closing quote of the first name opens the second.
        { "\"" + digitsA + ".pcm\"\"" + digitsB + ".pcm\"", { digitsA + ".pcm", digitsB + ".pcm" } },
        { "x \"" + digitsB + ".pcm\" y \"" + digitsA + ".pcm\"", { digitsA + ".pcm", digitsB + ".pcm" } },
        { "\"" + upper + ".pcm\"", {} },
        { "\"" + digitsA.substr(1) + ".pcm\"", {} },
        { "\"" + digitsA + ".pcm", {} },
        { "\"" + digitsA + ".wav\"", {} },
        { digitsA + ".pcm\"", {} },
        { "", {} },
    };
    // A name counts only between two quotes, with exactly 64 lower-case characters and .pcm. Other
    // text around the names is ignored, and an empty text gives an empty set.
    for (const auto& c : cases)
        EXPECT_EQ(collectMediaReferences(c.text), c.expected) << c.text;
}

TEST_F(RecoveryPackageContentsTest, PruningRemovesOnlyUnquotedMediaAndRefusesOtherEntries)
{
    // The package's music quotes one medium, which mediaName returns.
    const fs::path package = writePackage(songWithMedium(), root / "Song.plvp");
    const std::string kept = mediaName(package);
    // A stray file with a valid digest name that the music does not quote. Pruning must delete it
    // and keep the quoted one.
    tests::writeTestFile(package / "Media" / (digitsA + ".pcm"), "stray");
    pruneRecoveryMedia(package);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(package / "Media"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { kept });

    // A subfolder is not a media file, so pruning throws rather than deleting it, and the quoted
    // medium is still there after the refusal.
    fs::create_directory(package / "Media" / "inner");
    EXPECT_EQ(failure([&] { pruneRecoveryMedia(package); }),
              "Recovery staging contains an unsupported media entry.");
    EXPECT_TRUE(fs::exists(package / "Media" / kept));

    // A linked "Media" is refused, so removals never reach the folder it points to.
    const fs::path outside = root / "outside";
    fs::create_directory(outside);
    tests::writeTestFile(outside / (digitsB + ".pcm"), "someone else's");
    // Replacing Media with a link to outside shows that pruning refuses before deleting anything.
    // The unquoted .pcm there would otherwise be a candidate for removal.
    fs::remove_all(package / "Media");
    fs::create_directory_symlink(outside, package / "Media");
    EXPECT_EQ(failure([&] { pruneRecoveryMedia(package); }),
              "Recovery staging contains an unsupported media entry.");
    EXPECT_TRUE(fs::exists(outside / (digitsB + ".pcm")));

    // With no Media folder at all, pruning succeeds.
    fs::remove(package / "Media");
    EXPECT_EQ(failure([&] { pruneRecoveryMedia(package); }), "accepted");
}

TEST_F(RecoveryPackageContentsTest, SupplementalListingsIgnoreMediaButNotFolderState)
{
    // Each package gets the same supplemental files but its own document and medium. Equal
    // listings therefore show that Project.plv and Media are left out.
    auto make = [&](const char* name, const char* medium)
    {
        const fs::path package = root / name;
        fs::create_directories(package / "Media");
        fs::create_directories(package / "WorkspaceState");
        fs::create_directories(package / "RecordingState" / "Generations");
        tests::writeTestFile(package / "Project.plv", name);
        tests::writeTestFile(package / "Media" / medium, medium);
        tests::writeTestFile(package / "WorkspaceState" / "Folders.json", "{\"folders\":[]}");
        tests::writeTestFile(package / "RecordingState" / "manifest.json", "{}");
        return package;
    };
    const fs::path first = make("A.plvp", "one.pcm");
    const fs::path second = make("B.plvp", "two.pcm");
    const auto listing = listSupplementalFiles(first);
    EXPECT_EQ(listing, listSupplementalFiles(second));
    // Listing keys are paths relative to the package. A folder maps to "directory", and a file
    // maps to the SHA-256 hex of its contents.
    EXPECT_EQ(listing.at("RecordingState/Generations"), "directory");
    EXPECT_EQ(listing.at("WorkspaceState/Folders.json"), platform::sha256Hex("{\"folders\":[]}"));
    EXPECT_FALSE(listing.contains("Project.plv"));

    // Changing a supplemental file's contents changes its hash, so the listings now differ.
    tests::writeTestFile(second / "WorkspaceState" / "Folders.json", "{\"folders\":{}}");
    EXPECT_NE(listing, listSupplementalFiles(second));

    // A missing package lists as empty instead of failing.
    EXPECT_TRUE(listSupplementalFiles(root / "missing.plvp").empty());
    // A symbolic link among the supplemental files is refused, even though it points at a file
    // inside a package.
    fs::create_symlink(first / "Project.plv", second / "WorkspaceState" / "linked");
    EXPECT_EQ(failure([&] { (void)listSupplementalFiles(second); }),
              "Unsupported recovery supplemental file.");
}

TEST_F(RecoveryPackageContentsTest, CompanionLocationsFollowTheEntryKind)
{
    const fs::path package = writePackage(songWithMedium(), root / "Song.plvp");
    // Inside a .plvp package, the companions are subfolders of the package.
    EXPECT_EQ(recoveryRecordingStatePath(package), package / "RecordingState");
    EXPECT_EQ(recoveryWorkspaceStatePath(package), package / "WorkspaceState");
    EXPECT_TRUE(hasSupplementalState(package));
    EXPECT_FALSE(hasRecordingStateCompanion(package));

    const fs::path plain = root / "Plain.plv";
    saveProjectPackage(testing::recordingBaseSong(), plain);
    // For a plain .plv file, each companion is a hidden sibling named with a dot, the file name
    // and a suffix for its kind.
    EXPECT_EQ(recoveryRecordingStatePath(plain), root / ".Plain.plv.recording-state");
    EXPECT_EQ(recoveryWindowsStatePath(plain), root / ".Plain.plv.windows-state");
    EXPECT_EQ(recoveryWorkspaceStatePath(plain), root / ".Plain.plv.workspace-state");
    // With the windows-state sibling removed, the plain file has no supplemental state. An empty
    // recording-state folder is enough for it to have some again.
    fs::remove_all(root / ".Plain.plv.windows-state");
    EXPECT_FALSE(hasSupplementalState(plain));
    fs::create_directory(root / ".Plain.plv.recording-state");
    EXPECT_TRUE(hasSupplementalState(plain));
    EXPECT_TRUE(hasRecordingStateCompanion(plain));
}

TEST_F(RecoveryPackageContentsTest, ValidationLoadsTakesAndFoldersAgainstTheMusic)
{
    const fs::path package = writePackage(songWithMedium(), root / "Song.plvp");
    EXPECT_EQ(failure([&] { validateRecoveryPackage(package); }), "accepted");
    // The musical document is read from Project.plv inside the package. A missing path reads as an
    // empty string rather than throwing.
    EXPECT_EQ(readRecoveryMusicalDocument(package), tests::readTestFile(package / "Project.plv"));
    EXPECT_EQ(readRecoveryMusicalDocument(root / "missing.plv"), "");

    fs::create_directories(package / "RecordingState");
    // An unparsable manifest makes validation throw a fixed prefix followed by detail, and the
    // package stops counting as a complete checkpoint.
    tests::writeTestFile(package / "RecordingState" / "manifest.json", "{");
    EXPECT_TRUE(
        failure([&] { validateRecoveryPackage(package); })
            .starts_with("Recovery take state is incomplete, unsupported or does not match its musical "
                         "document: "));
    EXPECT_FALSE(isCompleteCheckpoint(package));
    fs::remove_all(package / "RecordingState");

    fs::create_directories(package / "WorkspaceState");
    // Unreadable track folders fail validation in the same way, with their own prefix.
    tests::writeTestFile(package / "WorkspaceState" / "Folders.json", "not json");
    EXPECT_TRUE(
        failure([&] { validateRecoveryPackage(package); })
            .starts_with("Recovery track folders are incomplete, unsupported or do not match their musical "
                         "document: "));
    fs::remove_all(package / "WorkspaceState");
    // With both state folders removed the package is complete again, so absent state folders are
    // acceptable.
    EXPECT_TRUE(isCompleteCheckpoint(package));

    // A document with a project header but a broken body fails completeness, so the music itself
    // is checked, not only its supplemental state.
    tests::writeTestFile(package / "Project.plv", "QUILLVANE_PROJECT 13\nbroken");
    EXPECT_FALSE(isCompleteCheckpoint(package));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::recovery_storage
