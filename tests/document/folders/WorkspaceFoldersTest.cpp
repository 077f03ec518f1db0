/*
 * Tests the workspace folder companion across its lifecycle. It checks where a project's state
 * folder lives and how saveWorkspaceFolders publishes Folders.json only when the caller's expected
 * digest matches the file. It also checks how loadWorkspaceFolders chooses between applying,
 * refusing and reporting a companion, how replaced companions are preserved under Previous with an
 * ownership marker, and how pruneFolderRecovery later deletes only owned, unchanged copies. The
 * fixture writes a project file and keeps its SHA-256 as the music base; tests thread each save's
 * returned digest into the next save as its expected digest.
 */
#include "document/folders/WorkspaceFolders.h"
#include "document/folders/FolderRecoveryOwnership.h"
#include "document/folders/TrackFolderDocument.h"
#include "document/folders/TrackFolderError.h"
#include "platform/Sha256.h"

#include "document/support/SessionTestSongs.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// A fixed folder identifier, so states built by grouped in separate calls compare equal whenever
// their names match.
const std::string folderId = "3f2a8c1e-0000-4000-8000-00000000000a";
// Expected message when the companion names a base other than the music being opened.
const std::string otherVersion =
    "Saved folders belong to a different version of this project. The music opened with "
    "a flat track list; the original folder file was preserved.";
// Expected message when the load falls back to a preserved copy under Previous.
const std::string restored = "Restored matching folder organization from an interrupted save.";

// Returns the exception text, or "accepted" when the operation does not throw, so refusals are
// compared as strings.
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

// The first track inside a folder named `name`, the others at the top level.
std::shared_ptr<const TrackFolderState> grouped(const std::string& name)
{
    // Tracks are named t1 to t3 to match songWithTracks(3). The folder name is the only thing that
    // varies, which keeps states from different saves distinguishable.
    TrackFolderState state;
    state.roots = { { TrackFolderChildKind::folder, folderId },
                    { TrackFolderChildKind::track, "t2" },
                    { TrackFolderChildKind::track, "t3" } };
    state.folders = { { folderId, name, { { TrackFolderChildKind::track, "t1" } } } };
    return std::make_shared<const TrackFolderState>(std::move(state));
}

class WorkspaceFoldersTest : public ::testing::Test
{
protected:
    tests::TemporaryDirectory temporary;
    fs::path root = fs::canonical(temporary.path());
    Song song = test::songWithTracks(3);
    fs::path project = root / "Song.plv";
    // For a .plv project, the state folder is a hidden sibling named after the file, and
    // Folders.json and Previous live inside it.
    fs::path stateFolder = root / ".Song.plv.workspace-state";
    fs::path folders = stateFolder / "Folders.json";
    fs::path previous = stateFolder / "Previous";
    // Always the SHA-256 of the project bytes currently on disk; writeMusic keeps the two in step.
    std::string music;

    void SetUp() override { writeMusic("QUILLVANE_PROJECT 14\nfirst\nEND\n"); }

    void writeMusic(const std::string& content)
    {
        tests::writeTestFile(project, content);
        music = platform::sha256Hex(content);
    }

    // The expected digest is the digest of Folders.json the caller believes is current, with
    // nullopt meaning no companion should exist yet. The return value is the digest of the newly
    // published file.
    std::string save(const std::shared_ptr<const TrackFolderState>& state, const std::string& base,
                     const std::optional<std::string>& expected, const RecordingStorageOptions& options = {})
    {
        return saveWorkspaceFolders(project, song, state, base, expected, options);
    }

    // Produces the exact bytes a save writes for a state and base, so tests can compare files byte
    // for byte.
    std::string folderText(const std::shared_ptr<const TrackFolderState>& state, const std::string& base)
    {
        return writeTrackFolderDocument({ base, *state });
    }
};

TEST_F(WorkspaceFoldersTest, StateFolderFollowsTheProjectKind)
{
    fs::create_directory(root / "Existing");
    fs::create_directory(root / "real");
    fs::create_directory_symlink(root / "real", root / "linked");
    struct Case
    {
        fs::path project;
        std::string expected;
    };
    // The .plv and .plvp extensions are matched without regard to case. A .plv file gets a hidden
    // sibling folder, while a .plvp path or an existing directory gets WorkspaceState inside it. A
    // bare ".plv" has no stem and is refused, and the companion path rules still apply.
    const std::vector<Case> cases = {
        { root / "Song.PLV", (root / ".Song.PLV.workspace-state").string() },
        { root / "New.PlvP", (root / "New.PlvP" / "WorkspaceState").string() },
        { root / "Existing", (root / "Existing" / "WorkspaceState").string() },
        { root / "a:b.plv", (root / ".a:b.plv.workspace-state").string() },
        { root / "Song.txt", "Folder state requires an .plv or .plvp project." },
        { root / ".plv", "Folder state requires an .plv or .plvp project." },
        { "Song.plv", "Workspace companion requires an absolute project path." },
        { root / "real" / ".." / "Song.plv", "Workspace path cannot traverse its parent." },
        { root / "linked" / "Song.plv", "Workspace companion cannot use redirected paths." },
    };
    for (const auto& c : cases)
    {
        std::string got;
        try
        {
            got = workspaceStateDirectory(c.project).string();
        }
        catch (const std::exception& error)
        {
            got = error.what();
        }
        EXPECT_EQ(got, c.expected) << c.project;
    }

    // A package whose state folder is a link to somewhere else is refused, not followed.
    fs::create_directory(root / "Pkg.plvp");
    // The link target must still be empty afterwards, so the refusal happens before anything is
    // written through the link.
    fs::create_directory_symlink(root / "real", root / "Pkg.plvp" / "WorkspaceState");
    EXPECT_EQ(
        refusal([&]
                { (void)saveWorkspaceFolders(root / "Pkg.plvp", song, nullptr, music, std::nullopt, {}); }),
        "Workspace companion cannot use redirected paths.");
    EXPECT_TRUE(fs::is_empty(root / "real"));
}

TEST_F(WorkspaceFoldersTest, LoadStatusFollowsTheCompanionAndItsBase)
{
    // With no companion file, the load reports noCompanion with no digest, no folders and no
    // message.
    auto none = loadWorkspaceFolders(project, song, music, {});
    EXPECT_EQ(none.status, WorkspaceFoldersLoad::noCompanion);
    EXPECT_EQ(none.digest, std::nullopt);
    EXPECT_EQ(none.folders, nullptr);
    EXPECT_EQ(none.message, "");

    // The quote, backslash and newline in the name must survive the JSON round trip; the load
    // below compares the whole state.
    const auto state = grouped("Drums \"A\" \\ B\nC");
    const auto digest = save(state, music, std::nullopt);
    EXPECT_EQ(tests::readTestFile(folders), folderText(state, music));
    EXPECT_EQ(digest, platform::sha256Hex(folderText(state, music)));
    EXPECT_FALSE(fs::exists(previous)) << "a first save preserves nothing";

    auto same = loadWorkspaceFolders(project, song, music, {});
    EXPECT_EQ(same.status, WorkspaceFoldersLoad::applied);
    ASSERT_NE(same.folders, nullptr);
    EXPECT_EQ(*same.folders, *state);
    EXPECT_EQ(same.digest, digest);
    EXPECT_EQ(same.message, "");

    // Loading with a different base applies nothing, but still reports the file's digest, so a
    // later save can pass it as the expected digest.
    auto other = loadWorkspaceFolders(project, song, std::string(64, 'e'), {});
    EXPECT_EQ(other.status, WorkspaceFoldersLoad::otherVersion);
    EXPECT_EQ(other.folders, nullptr);
    EXPECT_EQ(other.digest, digest);
    EXPECT_EQ(other.message, otherVersion);

    // Saving without a state saves the flat list of the song's tracks.
    (void)save(nullptr, music, digest);
    auto flat = loadWorkspaceFolders(project, song, music, {});
    ASSERT_NE(flat.folders, nullptr);
    EXPECT_EQ(*flat.folders, flatTrackFolderState(song));
}

TEST_F(WorkspaceFoldersTest, DamagedOrUnfittingCompanionsAreReportedNotApplied)
{
    fs::create_directories(stateFolder);
    tests::writeTestFile(folders, "{\"format\":");
    auto damaged = loadWorkspaceFolders(project, song, music, {});
    EXPECT_EQ(damaged.status, WorkspaceFoldersLoad::notApplied);
    EXPECT_EQ(damaged.folders, nullptr);
    // Even unparsable bytes report a digest, namely that of the raw file, so a save can still
    // replace the file knowingly.
    EXPECT_EQ(damaged.digest, platform::sha256Hex("{\"format\":"));
    EXPECT_EQ(
        damaged.message,
        "Saved track folders were not applied: Truncated folder JSON. The original companion was preserved.");
    EXPECT_EQ(tests::readTestFile(folders), "{\"format\":") << "loading never rewrites the companion";

    tests::writeTestFile(folders, folderText(grouped("F"), music));
    // The saved state covers three tracks but this song has four, so the organisation is
    // incomplete and is not applied.
    auto fewerTracks = loadWorkspaceFolders(project, test::songWithTracks(4), music, {});
    EXPECT_EQ(fewerTracks.status, WorkspaceFoldersLoad::notApplied);
    EXPECT_EQ(fewerTracks.message, "Saved track folders were not applied: Folder organization does not cover "
                                   "every musical track. The original companion was preserved.");

    // An invalid base is reported through the notApplied status and message rather than thrown,
    // unlike cancellation.
    auto badBase = loadWorkspaceFolders(project, song, "not a digest", {});
    EXPECT_EQ(badBase.status, WorkspaceFoldersLoad::notApplied);
    EXPECT_EQ(badBase.message, "Saved track folders were not applied: Invalid musical document SHA-256. The "
                               "original companion was preserved.");

    RecordingStorageOptions cancel;
    cancel.cancelQuery = [] { return true; };
    EXPECT_THROW((void)loadWorkspaceFolders(project, song, music, cancel), RecordingStorageCancelled);
}

// The save order of a project: folders for the new music first, then the music. A save that
// stops in between still opens the old music with its own folders.
TEST_F(WorkspaceFoldersTest, AnInterruptedSaveOpensWithThePreservedFoldersAndPruningCleansUp)
{
    const auto oldState = grouped("Old");
    const std::string oldMusic = music;
    const auto first = save(oldState, oldMusic, std::nullopt);
    const std::string oldText = tests::readTestFile(folders);

    const std::string newContent = "QUILLVANE_PROJECT 14\nsecond\nEND\n";
    const std::string newMusic = platform::sha256Hex(newContent);
    const auto newState = grouped("New");
    // The second save moves the old companion to Previous/<oldMusic>.json. Because music still
    // equals oldMusic, the copy is recorded as owned, keyed by base with the digest of its bytes.
    const auto second = save(newState, newMusic, first);

    EXPECT_EQ(tests::readTestFile(previous / (oldMusic + ".json")), oldText);
    EXPECT_EQ(readFolderRecoveryOwnership(previous).entries,
              (std::map<std::string, std::string> { { oldMusic, platform::sha256Hex(oldText) } }))
        << "the replaced companion belongs to the music on disk, so it is ours";

    // The music was not replaced: the old music opens with its own folders.
    auto interrupted = loadWorkspaceFolders(project, song, oldMusic, {});
    EXPECT_EQ(interrupted.status, WorkspaceFoldersLoad::applied);
    ASSERT_NE(interrupted.folders, nullptr);
    EXPECT_EQ(*interrupted.folders, *oldState);
    EXPECT_EQ(interrupted.message, restored);
    EXPECT_EQ(interrupted.digest, second) << "the digest stays that of Folders.json";

    // The save completes and is confirmed; pruning removes what is no longer needed.
    writeMusic(newContent);
    auto confirmed = loadWorkspaceFolders(project, song, newMusic, {});
    EXPECT_EQ(confirmed.status, WorkspaceFoldersLoad::applied);
    EXPECT_EQ(confirmed.message, "");
    std::vector<std::string> steps;
    RecordingStorageOptions observe;
    observe.checkpointObserver = [&](std::string_view step)
    {
        if (step.find("folder") != std::string_view::npos)
            steps.emplace_back(step);
    };
    // Pruning with the confirmed base and no second base to keep deletes the owned old copy and
    // drops its marker entry. The observer is filtered to steps containing "folder" to show the
    // single checkpoint reached.
    pruneFolderRecovery(project, newMusic, std::nullopt, observe);
    EXPECT_EQ(steps, std::vector<std::string> { "before-folder-recovery-prune" });
    EXPECT_FALSE(fs::exists(previous / (oldMusic + ".json")));
    EXPECT_TRUE(readFolderRecoveryOwnership(previous).entries.empty());
}

TEST_F(WorkspaceFoldersTest, ACompanionOfOtherMusicIsPreservedButNotOwned)
{
    const std::string foreignBase(64, 'f');
    // The all-f base never matches the music on disk, so the next save preserves this companion
    // without recording ownership.
    const auto first = save(grouped("Foreign"), foreignBase, std::nullopt);
    const std::string foreignText = tests::readTestFile(folders);
    (void)save(grouped("Mine"), music, first);
    EXPECT_EQ(tests::readTestFile(previous / (foreignBase + ".json")), foreignText);
    EXPECT_TRUE(readFolderRecoveryOwnership(previous).entries.empty());

    // A damaged companion is preserved under the digest of its own bytes.
    const std::string damaged = "not json";
    tests::writeTestFile(folders, damaged);
    (void)save(grouped("Again"), music, platform::sha256Hex(damaged));
    EXPECT_EQ(tests::readTestFile(previous / (platform::sha256Hex(damaged) + ".json")), damaged);
}

TEST_F(WorkspaceFoldersTest, SavesRefuseOutsideChangesAndLeaveTheCompanionAsItWas)
{
    const auto digest = save(grouped("A"), music, std::nullopt);
    const std::string text = tests::readTestFile(folders);
    auto unchanged = [&] { EXPECT_EQ(tests::readTestFile(folders), text); };

    // A companion exists, so expecting none is refused; an all-zero digest below is refused the
    // same way because it differs from the file's.
    EXPECT_EQ(refusal([&] { (void)save(grouped("B"), music, std::nullopt); }),
              "Saved track folders changed outside Quillvane. Use Save As.");
    unchanged();
    EXPECT_EQ(refusal([&] { (void)save(grouped("B"), music, std::string(64, '0')); }),
              "Saved track folders changed outside Quillvane. Use Save As.");
    unchanged();
    // Both refusals happen before anything is preserved, so Previous is never created.
    EXPECT_FALSE(fs::exists(previous));

    TrackFolderState partial;
    partial.roots = { { TrackFolderChildKind::track, "t1" } };
    EXPECT_EQ(refusal([&] { (void)save(std::make_shared<const TrackFolderState>(partial), music, digest); }),
              "Folder organization does not cover every musical track.");
    // A base that is not 64 lowercase hex characters is refused during validation, before the
    // companion is touched.
    EXPECT_EQ(refusal([&] { (void)save(grouped("B"), "ABC", digest); }), "Invalid folder document SHA-256.");
    unchanged();

    // Someone writes the companion while the save is being prepared.
    RecordingStorageOptions intruder;
    // Writing the companion at the last checkpoint before publication makes the save recheck it
    // and refuse, leaving the outside bytes in place.
    intruder.checkpointObserver = [&](std::string_view step)
    {
        if (step == "before-folder-publication")
            tests::writeTestFile(folders, "outside");
    };
    EXPECT_EQ(refusal([&] { (void)save(grouped("B"), music, digest, intruder); }),
              "Saved track folders changed during preparation. Use Save As.");
    EXPECT_EQ(tests::readTestFile(folders), "outside");
}

TEST_F(WorkspaceFoldersTest, SaveReportsItsStepsAndCanBeCancelledBeforePublishing)
{
    const auto digest = save(grouped("A"), music, std::nullopt);
    const std::string text = tests::readTestFile(folders);

    std::vector<std::string> steps;
    RecordingStorageOptions observe;
    observe.checkpointObserver = [&](std::string_view step)
    {
        if (step.find("folder") != std::string_view::npos)
            steps.emplace_back(step);
    };
    const auto next = save(grouped("B"), music, digest, observe);
    // Exactly two folder checkpoints are reported, one on each side of publication, and the
    // returned digest matches the file that was published.
    EXPECT_EQ(steps, (std::vector<std::string> { "before-folder-publication", "after-folder-publication" }));
    EXPECT_EQ(next, platform::sha256Hex(tests::readTestFile(folders)));

    RecordingStorageOptions cancel;
    cancel.cancelQuery = [] { return true; };
    // Cancellation throws before publication, so the companion keeps the digest from the previous
    // save.
    EXPECT_THROW((void)save(grouped("C"), music, next, cancel), RecordingStorageCancelled);
    EXPECT_EQ(platform::sha256Hex(tests::readTestFile(folders)), next);
}

TEST_F(WorkspaceFoldersTest, PreservedCopiesThatAreNotOursAreNeverLost)
{
    const auto first = save(grouped("A"), music, std::nullopt);
    const std::string firstText = tests::readTestFile(folders);
    fs::create_directories(previous);
    const auto copy = previous / (music + ".json");

    // A copy we do not own that differs from the companion being replaced stops the save.
    tests::writeTestFile(copy, "someone else's");
    EXPECT_EQ(
        refusal([&] { (void)save(grouped("B"), music, first); }),
        "Preserved folder recovery differs from the current layout. Use Save As to keep both originals.");
    EXPECT_EQ(tests::readTestFile(copy), "someone else's");
    EXPECT_EQ(tests::readTestFile(folders), firstText);

    // One that already holds the replaced companion is left as it is. It holds exactly what
    // this save would have preserved, so it is recorded as this save would record its own copy:
    // owned when it belongs to the music on disk.
    tests::writeTestFile(copy, firstText);
    const auto copyTime = fs::last_write_time(copy);
    const auto second = save(grouped("B"), music, first);
    // The unchanged modification time shows the identical copy was not rewritten, only recorded as
    // owned under the replaced companion's digest.
    EXPECT_EQ(fs::last_write_time(copy), copyTime);
    EXPECT_EQ(readFolderRecoveryOwnership(previous).entries.at(music), first);

    const std::string foreignBase(64, 'f');
    const auto foreign = save(grouped("F"), foreignBase, second);
    const std::string foreignText = tests::readTestFile(folders);
    // The foreign companion is copied by hand under its own base, so the next save finds an
    // identical copy; since that base is not the music on disk, it stays unowned.
    tests::writeTestFile(previous / (foreignBase + ".json"), foreignText);
    (void)save(grouped("G"), music, foreign);
    EXPECT_EQ(readFolderRecoveryOwnership(previous).entries.count(foreignBase), 0u)
        << "a copy of folders for other music stays unowned";

    // A marker of another kind stops every use of the folder.
    tests::writeTestFile(previous / ".quillvane-owned", "QUILLVANE_FOLDER_RECOVERY 1\r\n");
    EXPECT_EQ(
        refusal([&] { (void)save(grouped("C"), music, platform::sha256Hex(tests::readTestFile(folders))); }),
        "Unknown folder recovery ownership; preserve this directory.");
}

TEST_F(WorkspaceFoldersTest, RepeatedSavesOfOneBaseKeepTheirCopyOwned)
{
    auto digest = save(grouped("1"), music, std::nullopt);
    for (int generation = 2; generation <= 4; ++generation)
    {
        // Each save replaces the copy for the same base with the companion it just superseded, and
        // updates the owned digest to match.
        const std::string replaced = tests::readTestFile(folders);
        digest = save(grouped(std::to_string(generation)), music, digest);
        EXPECT_EQ(tests::readTestFile(previous / (music + ".json")), replaced) << generation;
        EXPECT_EQ(readFolderRecoveryOwnership(previous).entries.at(music), platform::sha256Hex(replaced))
            << generation;
    }

    // A save that stopped after writing the copy but before recording it: the copy holds the
    // companion that is still current, the marker names the copy before it. The next saves
    // recover instead of refusing.
    const std::string current = tests::readTestFile(folders);
    // The copy now equals the live companion while the marker still names the older digest. The
    // next save accepts this and re-records ownership with the current digest.
    tests::writeTestFile(previous / (music + ".json"), current);
    digest = save(grouped("5"), music, digest);
    EXPECT_EQ(readFolderRecoveryOwnership(previous).entries.at(music), platform::sha256Hex(current));
    EXPECT_NO_THROW(digest = save(grouped("6"), music, digest));
}

TEST_F(WorkspaceFoldersTest, RecoveryStorageHasABudgetAndHoldsOnlyRegularFiles)
{
    const auto digest = save(grouped("A"), music, std::nullopt);
    const auto oldSize = fs::file_size(folders);
    fs::create_directories(previous);

    // Staging files a crash left behind do not count.
    tests::writeTestFile(previous / ".folders-stage-Ab12Cd", std::string(8'388'608, 's'));
    auto next = save(grouped("B"), music, digest);
    fs::remove(previous / ".folders-stage-Ab12Cd");

    const auto other = previous / (std::string(64, 'c') + ".json");
    // An 8,388,609-byte copy alone exceeds the budget, so the save refuses with a message asking
    // to keep that storage.
    tests::writeTestFile(other, std::string(8'388'609, 'x'));
    EXPECT_EQ(refusal([&] { (void)save(grouped("C"), music, next); }),
              "Folder recovery storage is full. Use Save As to preserve it.");

    // Room for the marker and the existing copy, but not for both and the replaced companion.
    const auto inUse =
        fs::file_size(previous / (music + ".json")) + fs::file_size(previous / ".quillvane-owned");
    // The other copy plus the marker, the existing copy and half the replaced companion add up to
    // exactly 8,388,608 bytes, so adding the whole replaced companion overflows.
    tests::writeTestFile(other, std::string(8'388'608 - inUse - oldSize / 2, 'x'));
    EXPECT_EQ(refusal([&] { (void)save(grouped("C"), music, next); }),
              "Folder recovery storage is full. Use Save As.");
    // Here the sum with the whole replaced companion equals 8,388,608 bytes, and the save is
    // accepted.
    tests::writeTestFile(other, std::string(8'388'608 - inUse - oldSize, 'x'));
    EXPECT_NO_THROW(next = save(grouped("C"), music, next));

    fs::remove(other);
    // Anything other than a regular file in Previous refuses the save rather than being counted or
    // deleted.
    fs::create_directory(previous / "unknown");
    EXPECT_EQ(refusal([&] { (void)save(grouped("D"), music, next); }),
              "Unknown files in folder recovery directory must be preserved.");
}

TEST_F(WorkspaceFoldersTest, PruningDeletesOnlyOwnedUnchangedCopiesOfOtherBases)
{
    auto base = [](char c) { return std::string(64, c); };
    const auto digest = save(grouped("Current"), music, std::nullopt);
    (void)digest;
    fs::create_directories(previous);
    auto preserve = [&](const std::string& b)
    {
        const std::string text = writeTrackFolderDocument({ b, flatTrackFolderState(song) });
        tests::writeTestFile(previous / (b + ".json"), text);
        return platform::sha256Hex(text);
    };
    FolderRecoveryOwnership ownership;
    ownership.entries[music] = preserve(music);         // the confirmed base: kept
    ownership.entries[base('2')] = preserve(base('2')); // the second base: kept
    ownership.entries[base('3')] = preserve(base('3')); // owned and unchanged: deleted
    ownership.entries[base('4')] = preserve(base('4')); // changed since: kept, forgotten
    tests::writeTestFile(previous / (base('4') + ".json"), "changed");
    ownership.entries[base('5')] = base('5');           // missing: forgotten
    ownership.entries[base('6')] = preserve(base('7')); // holds another base: kept, forgotten
    fs::rename(previous / (base('7') + ".json"), previous / (base('6') + ".json"));
    (void)preserve(base('8')); // never ours: kept
    writeFolderRecoveryOwnership(previous, ownership);

    // Pruning requires a confirmed base that is the base Folders.json names; an all-9 base is not,
    // so the pruning is refused.
    EXPECT_EQ(refusal([&] { pruneFolderRecovery(project, base('9'), std::nullopt, {}); }),
              "Folder cleanup requires the confirmed current companion.");
    // Both fingerprints are validated: "x" is too short, and "G" is not a hex digit, even in the
    // optional second base.
    EXPECT_EQ(refusal([&] { pruneFolderRecovery(project, "x", std::nullopt, {}); }),
              "Invalid folder recovery fingerprint.");
    EXPECT_EQ(refusal([&] { pruneFolderRecovery(project, music, std::string(64, 'G'), {}); }),
              "Invalid folder recovery fingerprint.");

    // Keeps the confirmed base and the second base named here, and applies the rules annotated in
    // the table above to every other marker entry.
    pruneFolderRecovery(project, music, base('2'), {});
    EXPECT_TRUE(fs::exists(previous / (music + ".json")));
    EXPECT_TRUE(fs::exists(previous / (base('2') + ".json")));
    EXPECT_FALSE(fs::exists(previous / (base('3') + ".json")));
    EXPECT_EQ(tests::readTestFile(previous / (base('4') + ".json")), "changed");
    EXPECT_TRUE(fs::exists(previous / (base('6') + ".json")));
    EXPECT_TRUE(fs::exists(previous / (base('8') + ".json")));
    const std::map<std::string, std::string> kept = { { music, ownership.entries[music] },
                                                      { base('2'), ownership.entries[base('2')] } };
    // Afterwards the marker lists only the two kept bases, with their original digests; every
    // entry that was deleted or forgotten is gone.
    EXPECT_EQ(readFolderRecoveryOwnership(previous).entries, kept);

    // Without a Previous folder there is nothing to do.
    fs::remove_all(previous);
    // With Previous missing, pruning succeeds without creating the folder.
    EXPECT_NO_THROW(pruneFolderRecovery(project, music, std::nullopt, {}));
    EXPECT_FALSE(fs::exists(previous));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
