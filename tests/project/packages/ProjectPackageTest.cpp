/*
 * Tests the package writer and reader. A .plvp folder holds Project.plv (header version 13), a
 * Media folder of content-named files, and a WindowsState folder whose documents are named by the
 * manifest's digest (header version 14). A write returns a receipt with both digests. It can take
 * a callback that runs before publication and one that receives the receipt; if the first one
 * throws, the save is refused. The tests cover reopening, an unchanged manifest left alone,
 * pruning, refused saves leaving the tree byte-identical, plain .plv files, notes on state
 * mismatch, refused paths, and manifest-only packages. The helpers snapshot folder trees, names
 * and stat results.
 */
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"

#include "platform/Sha256.h"
#include "project/packages/ProjectMediaInventory.h"
#include "project/packages/ProjectPaths.h"
#include "project/serialization/CompatibleSong.h"
#include "project/serialization/ProjectText.h"
#include "project/support/ProjectMediaTestSupport.h"
#include "project/support/ProjectSongFixtures.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Used for a destination already locked by another save, and also for a destination whose parent
// folder is missing.
constexpr const char* lockText =
    "Cannot start this save. Another Quillvane window may be saving the same project, "
    "or the destination is not writable. Wait for that save to finish and try again.";
// A note is built from these two parts with the specific reason placed between them.
constexpr const char* noteStart = "Opened the saved project without restoring Windows row controls. ";
constexpr const char* noteEnd =
    " Muted notes remain at zero probability in the compatible document. Keep any "
    "original Windows project copy to recover its row controls.";

// Turns a throw into its message and a normal return into "accepted", so one EXPECT_EQ compares
// the outcome either way.
std::string refusalOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "accepted";
}

// Every entry below `root` by relative path: a file's content, "<dir>" or "<link>".
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    // The iterator records links without following them, and the sorted map makes two snapshots
    // directly comparable by path and content.
    for (const auto& entry : fs::recursive_directory_iterator(root))
    {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            tree[name] = "<link>";
        else if (entry.is_directory())
            tree[name] = "<dir>";
        else
            tree[name] = tests::readTestFile(entry.path());
    }
    return tree;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

struct stat statOf(const fs::path& path)
{
    struct stat status
    {
    };
    // A failed stat fails the test but still returns a zeroed struct, so the caller goes on.
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

// The rich song with one Windows-only change: a step-row name no pad uses.
Song renamedRow(Song song, const std::string& name)
{
    // Only row 60 of track t1 changes. The test at 541 shows that this change leaves the manifest
    // digest the same.
    for (Track& track : song.tracks)
        if (track.id == "t1")
            track.stepRows[60].name = name;
    return song;
}

class ProjectPackageTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder, a package path inside it and the rich fixture song.
    tests::TemporaryDirectory folder;
    fs::path package = folder / "X.plvp";
    Song song = test::richProjectSong();
};

TEST_F(ProjectPackageTest, AFirstSaveBuildsThePackageAndOpensToTheSameSong)
{
    const WindowsProjectWriteReceipt receipt = writeProjectPackage(song, package);

    const std::string manifest = tests::readTestFile(package / "Project.plv");
    EXPECT_EQ(manifest.rfind("QUILLVANE_PROJECT 13\n", 0), 0u);
    EXPECT_TRUE(receipt.package);
    EXPECT_EQ(receipt.manifestDigest, platform::sha256Hex(manifest));
    // The state document is named by the receipt's manifest digest and is the only file in
    // WindowsState.
    const fs::path document = package / "WindowsState" / (receipt.manifestDigest + ".plvw");
    EXPECT_EQ(namesIn(package / "WindowsState"), std::set<std::string> { document.filename().string() });
    EXPECT_EQ(receipt.windowsStateDigest, platform::sha256Hex(tests::readTestFile(document)));
    EXPECT_EQ(tests::readTestFile(document).rfind("QUILLVANE_PROJECT 14\n", 0), 0u);

    // One content-named file per distinct asset.
    std::set<std::string> media;
    for (const auto& [id, asset] : io_detail::collectProjectMedia(song))
        media.insert(tests::mediaNameOf(tests::pcmBytesOf(*asset)));
    EXPECT_EQ(namesIn(package / "Media"), media);
    EXPECT_EQ(packageMediaNames(song).size(), media.size());

    // Nothing else beside the package: no staging folder, no lock.
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string> { "X.plvp" });

    // Preset to check that the reader clears the note when there is nothing to report.
    std::string note = "stale";
    EXPECT_EQ(readProject(package, &note), song);
    EXPECT_EQ(note, "");
    EXPECT_EQ(readCompatibleProject(package), makeCompatibleSong(song));
}

TEST_F(ProjectPackageTest, AnUnchangedManifestIsLeftUntouchedAndOnlyItsDocumentReplaced)
{
    const WindowsProjectWriteReceipt first = writeProjectPackage(song, package);
    const struct stat manifestBefore = statOf(package / "Project.plv");
    const fs::path document = package / "WindowsState" / (first.manifestDigest + ".plvw");
    const struct stat documentBefore = statOf(document);

    // A change only the Windows state carries (the row name of a pitch no pad uses).
    const Song renamed = renamedRow(song, "Root note");
    const WindowsProjectWriteReceipt second = writeProjectPackage(renamed, package);
    EXPECT_EQ(second.manifestDigest, first.manifestDigest);
    EXPECT_NE(second.windowsStateDigest, first.windowsStateDigest);

    const struct stat manifestAfter = statOf(package / "Project.plv");
    // The same inode and the same nanosecond mtime show the manifest was not rewritten at all, not
    // merely rewritten with the same bytes.
    EXPECT_EQ(manifestAfter.st_ino, manifestBefore.st_ino);
    EXPECT_EQ(manifestAfter.st_mtim.tv_sec, manifestBefore.st_mtim.tv_sec);
    EXPECT_EQ(manifestAfter.st_mtim.tv_nsec, manifestBefore.st_mtim.tv_nsec);
    // A new inode shows the document was replaced by a new file.
    EXPECT_NE(statOf(document).st_ino, documentBefore.st_ino);
    EXPECT_EQ(readProject(package), renamed);
}

TEST_F(ProjectPackageTest, PruningKeepsTheEightNewestDocumentsAndTheCurrentAndPreviousOnes)
{
    const WindowsProjectWriteReceipt first = writeProjectPackage(song, package);
    const fs::path state = package / "WindowsState";
    const auto now = fs::file_time_type::clock::now();
    // The previous manifest's document is older than all twelve others.
    fs::last_write_time(state / (first.manifestDigest + ".plvw"), now - std::chrono::hours(2));
    std::vector<std::string> older;
    for (int i = 1; i <= 12; ++i)
    {
        // Named by digests of arbitrary text, so no manifest matches them.
        const std::string name = platform::sha256Hex("older " + std::to_string(i)) + ".plvw";
        tests::writeTestFile(state / name, "QUILLVANE_PROJECT 14\n");
        fs::last_write_time(state / name, now - std::chrono::minutes(i));
        older.push_back(name);
    }

    Song changed = song;
    changed.title = "Changed title";
    const WindowsProjectWriteReceipt second = writeProjectPackage(changed, package);
    // The manifest must change so that the first document becomes the previous one rather than the
    // current one.
    ASSERT_NE(second.manifestDigest, first.manifestDigest);

    // The current document and the seven newest older ones make the eight; the previous one
    // stays as well.
    std::set<std::string> expected { second.manifestDigest + ".plvw", first.manifestDigest + ".plvw" };
    // older is ordered from newest (1 minute) to oldest, so the first seven are kept. The five
    // oldest, 8 to 12 minutes old, are pruned, while the previous document survives even though it
    // is the oldest of all.
    expected.insert(older.begin(), older.begin() + 7);
    EXPECT_EQ(namesIn(state), expected);
    EXPECT_EQ(readProject(package), changed);
}

TEST_F(ProjectPackageTest, ARefusedPublicationLeavesAnExistingPackageByteIdentical)
{
    // The package holds the changed song; the first song's document is still there.
    Song changed = song;
    changed.title = "Changed title";
    writeProjectPackage(song, package);
    writeProjectPackage(changed, package);
    const auto before = treeOf(folder.path());
    Song third = song;
    third.title = "Third title";

    struct Attempt
    {
        const char* name;
        Song song;
    };
    // The three cases are a new manifest, the earlier manifest whose document already exists, and
    // the current manifest. Each one touches the state folder in a different way.
    const Attempt attempts[] = {
        { "a new manifest (its new document is removed again)", third },
        { "the earlier manifest (its document is put back as it was)", renamedRow(song, "Root") },
        { "an unchanged manifest (its document is not replaced)", renamedRow(changed, "Root") },
    };
    for (const Attempt& attempt : attempts)
    {
        SCOPED_TRACE(attempt.name);
        int receipts = 0;
        EXPECT_EQ(refusalOf(
                      [&]
                      {
                          (void)writeProjectPackage(
                              attempt.song, package,
                              [] { throw std::runtime_error("The project changed on disk."); },
                              [&](const WindowsProjectWriteReceipt&, const fs::path&) { ++receipts; });
                      }),
                  "The project changed on disk.");
        // The receipt callback is not run for a refused save, and every byte in the folder is
        // unchanged.
        EXPECT_EQ(receipts, 0);
        EXPECT_EQ(treeOf(folder.path()), before);
    }
    EXPECT_EQ(readProject(package), changed);
}

TEST_F(ProjectPackageTest, ARefusedPublicationOfANewPackageLeavesNothing)
{
    EXPECT_EQ(
        refusalOf(
            [&]
            { (void)writeProjectPackage(song, package, [] { throw std::runtime_error("Cancelled."); }); }),
        "Cancelled.");
    // Neither a staging folder nor a lock is left beside the package.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(ProjectPackageTest, TheCallbacksRunOnceBeforeTheSaveBecomesVisible)
{
    std::vector<std::string> calls;
    fs::path published;
    const WindowsProjectWriteReceipt receipt = writeProjectPackage(
        song, package,
        [&]
        {
            calls.push_back("before");
            // Nothing exists at the destination yet, so staging happens in a sibling folder.
            EXPECT_FALSE(fs::exists(package));
            // A second save of the same destination meanwhile is refused at once.
            EXPECT_EQ(refusalOf([&] { saveProjectPackage(song, package); }), lockText);
        },
        [&](const WindowsProjectWriteReceipt& seen, const fs::path& path)
        {
            calls.push_back("receipt");
            EXPECT_EQ(seen.manifestDigest, platform::sha256Hex(tests::readTestFile(path / "Project.plv")));
            published = path;
        });
    EXPECT_EQ(calls, (std::vector<std::string> { "before", "receipt" }));
    // For a new package, the receipt callback sees the staging sibling before it is renamed into
    // place.
    EXPECT_EQ(published.filename().string().rfind("X.plvp.save-", 0), 0u);
    EXPECT_EQ(receipt.manifestDigest, platform::sha256Hex(tests::readTestFile(package / "Project.plv")));

    // An existing package is published in place.
    calls.clear();
    Song changed = song;
    changed.title = "Again";
    writeProjectPackage(
        changed, package, [&] { calls.push_back("before"); },
        [&](const WindowsProjectWriteReceipt&, const fs::path& path)
        {
            calls.push_back("receipt");
            published = path;
        });
    EXPECT_EQ(calls, (std::vector<std::string> { "before", "receipt" }));
    // An existing package is written where it is, so its receipt path is the package itself.
    EXPECT_EQ(published, fs::canonical(package));
}

TEST_F(ProjectPackageTest, APlainProjectFileEmbedsItsAudioAndKeepsItsStateBeside)
{
    const fs::path file = folder / "Song.plv";
    const WindowsProjectWriteReceipt receipt = writeProjectPackage(song, file);
    EXPECT_FALSE(receipt.package);
    // A plain .plv file keeps its state in a hidden sibling folder named after it.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string> { "Song.plv", ".Song.plv.windows-state" }));
    EXPECT_EQ(namesIn(folder / ".Song.plv.windows-state"),
              std::set<std::string> { receipt.manifestDigest + ".plvw" });
    EXPECT_EQ(readProject(file), song);

    // Moved away from its state, the file opens to its compatible song without a note.
    fs::create_directory(folder / "moved");
    fs::rename(file, folder / "moved" / "Song.plv");
    std::string note = "stale";
    // With no state beside it, the file opens as its compatible song and no note is given.
    EXPECT_EQ(readProject(folder / "moved" / "Song.plv", &note), makeCompatibleSong(song));
    EXPECT_EQ(note, "");
}

TEST_F(ProjectPackageTest, AManifestRewrittenElsewhereOpensWithANote)
{
    writeProjectPackage(song, package);
    Song edited = makeCompatibleSong(song);
    edited.title = "Edited on the other platform";
    // A version 13 manifest of a different song, so no state document matches its digest.
    tests::writeTestFile(package / "Project.plv", writeProjectText(edited, package, nullptr, 13));

    std::string note;
    EXPECT_EQ(readProject(package, &note), edited);
    EXPECT_EQ(note,
              std::string(noteStart) +
                  "The project was changed outside this Windows version, or its Windows state is missing." +
                  noteEnd);

    // Without the state folder the manifest opens without a note.
    fs::remove_all(package / "WindowsState");
    EXPECT_EQ(readProject(package, &note), edited);
    EXPECT_EQ(note, "");
}

TEST_F(ProjectPackageTest, ADamagedOrForeignStateDocumentFallsBackToTheManifest)
{
    const WindowsProjectWriteReceipt receipt = writeProjectPackage(song, package);
    const fs::path document = package / "WindowsState" / (receipt.manifestDigest + ".plvw");
    const Song compatible = makeCompatibleSong(song);

    struct Damage
    {
        const char* name;
        std::function<void()> apply;
        const char* reason;
    };
    Song other = song;
    other.title = "Another song";
    const Damage damages[] = {
        { "a document of another song",
          [&]
          {
              const ProjectMediaNameMap names = packageMediaNames(other);
              // A valid version 14 document, but of another song, written in place of the current
              // one.
              tests::writeTestFile(document, writeProjectText(other, {}, nullptr, 14, &names));
          },
          "Windows state does not match the saved compatible project." },
        { "a truncated document", [&] { tests::writeTestFile(document, "QUILLVANE_PROJECT 14\nTIT"); },
          "Damaged project: expected 'title'." },
        { "a state folder that is a link",
          [&]
          {
              fs::rename(package / "WindowsState", folder / "elsewhere");
              fs::create_directory_symlink(folder / "elsewhere", package / "WindowsState");
          },
          "Windows project state must be a directory, not a symbolic link or junction." },
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.name);
        // The damages pile up in turn without being undone; each one still falls back to the
        // manifest with its own reason.
        damage.apply();
        std::string note;
        EXPECT_EQ(readProject(package, &note), compatible);
        EXPECT_EQ(note.substr(0, std::string(noteStart).size()), noteStart);
        EXPECT_NE(note.find(damage.reason), std::string::npos) << note;
    }
}

TEST_F(ProjectPackageTest, PathsThatCannotHoldAProjectAreRefused)
{
    writeProjectPackage(song, package);
    EXPECT_EQ(refusalOf([&] { saveProjectPackage(song, package / "Project.plv"); }),
              "Select the containing .plvp project package instead of its internal Project.plv file.");
    EXPECT_EQ(refusalOf([&] { (void)readProject(package / "Project.plv"); }),
              "Select the containing .plvp project package instead of its internal Project.plv file.");
    EXPECT_EQ(refusalOf([&] { saveProjectPackage(song, package / "Media" / "Other.plv"); }),
              "Choose a project beside the existing .plvp package, not inside it.");
    // A missing parent folder fails when the lock is taken, so it gives the lock message.
    EXPECT_EQ(refusalOf([&] { saveProjectPackage(song, folder / "Missing" / "Y.plvp"); }), lockText);

    fs::create_directory_symlink(package, folder / "Linked.plvp");
    // Saving to a package link and reading one give different messages.
    EXPECT_EQ(refusalOf([&] { saveProjectPackage(song, folder / "Linked.plvp"); }),
              "A project package cannot be a symbolic link.");
    EXPECT_EQ(refusalOf([&] { (void)readProject(folder / "Linked.plvp"); }),
              "Project packages cannot be symbolic links.");

    fs::create_directory(folder / "Unrelated");
    tests::writeTestFile(folder / "Unrelated" / "notes.txt", "mine");
    EXPECT_EQ(refusalOf([&] { saveProjectPackage(song, folder / "Unrelated"); }),
              "Choose a new package or an existing Quillvane package, not an unrelated folder.");
    // The refused folder keeps its own file untouched.
    EXPECT_EQ(namesIn(folder / "Unrelated"), std::set<std::string> { "notes.txt" });

    fs::create_directory(folder / "Manifested");
    fs::create_symlink(package / "Project.plv", folder / "Manifested" / "Project.plv");
    EXPECT_EQ(refusalOf([&] { (void)readProject(folder / "Manifested"); }),
              "Project manifest cannot be a symbolic link.");
}

TEST_F(ProjectPackageTest, AnExistingFolderWithAManifestIsRewrittenAsAPackage)
{
    writeProjectPackage(song, package);
    // A folder without the .plvp extension but holding a manifest is accepted and rewritten as a
    // package.
    fs::rename(package, folder / "Plain folder");
    Song changed = song;
    changed.title = "Rewritten";
    const WindowsProjectWriteReceipt receipt = writeProjectPackage(changed, folder / "Plain folder");
    EXPECT_TRUE(receipt.package);
    EXPECT_EQ(readProject(folder / "Plain folder"), changed);
}

TEST_F(ProjectPackageTest, AStagedPackageIsNeverPublishedOverSomethingThatAppeared)
{
    EXPECT_NE(refusalOf(
                  [&]
                  {
                      (void)writeProjectPackage(song, package,
                                                [&]
                                                {
                                                    // The callback creates the destination after
                                                    // staging, so publication must refuse rather than
                                                    // replace it.
                                                    fs::create_directory(package);
                                                    tests::writeTestFile(package / "theirs.txt", "theirs");
                                                });
                  })
                  .find("Publish project without replacing an existing destination"),
              std::string::npos);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string> { "X.plvp" });
    // Their folder and file are kept, and no staging is left beside them.
    EXPECT_EQ(namesIn(package), std::set<std::string> { "theirs.txt" });
}

TEST_F(ProjectPackageTest, AManifestOnlyPackageHoldsTheSavedManifestAndMediaAndNothingElse)
{
    const fs::path only = folder / "Only.plvp";
    const std::string digest = writeManifestOnlyPackage(song, only);
    const WindowsProjectWriteReceipt receipt = writeProjectPackage(song, package);

    // The same stored bytes as a full save, less its Windows state document.
    std::map<std::string, std::string> saved = treeOf(package);
    // The prefix removes both the WindowsState folder and the documents inside it.
    std::erase_if(saved, [](const auto& entry) { return entry.first.starts_with("WindowsState"); });
    EXPECT_EQ(treeOf(only), saved);
    EXPECT_EQ(digest, receipt.manifestDigest);
    // The permission bits match those of a full save.
    EXPECT_EQ(statOf(only).st_mode & 0777, statOf(package).st_mode & 0777);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string> { "Only.plvp", "X.plvp" }));
    EXPECT_EQ(readCompatibleProject(only), makeCompatibleSong(song));

    // Never written over anything, its own earlier copy included.
    const auto before = treeOf(only);
    // Refused even over its own earlier copy, which is left unchanged.
    EXPECT_EQ(refusalOf([&] { (void)writeManifestOnlyPackage(song, only); }),
              "Cannot create the project package. Check free space and permissions.");
    EXPECT_EQ(treeOf(only), before);
    EXPECT_EQ(refusalOf([&] { (void)writeManifestOnlyPackage(song, package / "Media" / "Y.plvp"); }),
              "Choose a project beside the existing .plvp package, not inside it.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
