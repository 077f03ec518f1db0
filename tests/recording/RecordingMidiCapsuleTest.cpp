/*
 * Tests the MIDI source capsule: a Song saved as a project package, a manifest plus one media file
 * per distinct medium, inside a folder whose name starts with ".quillvane-recording-owned-". The
 * capsule is shared by its owners, and the folder goes away when the last owner lets go. Capsules
 * are made from a Song, adopted from a stored package after the manifest digest is checked, or
 * loaded as a package stored in a Recording State folder. Made or adopted capsules and stored ones
 * use separate sets of refusal messages.
 */
#include "recording/RecordingMidiCapsule.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/Sha256.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/InstalledDocumentSessionServices.h"
#include "recording/StoredMidiCapsules.h"

#include "RecordingProjectFixture.h"
#include "RecordingStateFixture.h"
#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <functional>
#include <set>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

// File names directly inside folder, without recursion; the set makes comparisons independent of
// listing order.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The text of whatever `action` throws, the reader's std::runtime_error included.
std::string anyOutcome(const std::function<void()>& action)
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

// Keeps only names with the private-folder prefix, so fixture files and stored copies under root
// are ignored.
std::set<std::string> privateFoldersIn(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& name : namesIn(folder))
        if (name.starts_with(".quillvane-recording-owned-"))
            found.insert(name);
    return found;
}

// The digest another program computes, when the machine has it.
std::string sha256sumOf(const fs::path& path)
{
    // Runs sha256sum through the shell for a second digest, with stderr discarded. Any output
    // other than 64 characters, as when the tool is absent, yields an empty string, and the caller
    // then skips the comparison.
    const std::string command = "sha256sum '" + path.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    // The zeroed 65th byte is never read; only the first 64 characters are taken, so the rest of
    // the sha256sum line is ignored.
    char digest[65] {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return got == 64 ? std::string(digest, 64) : std::string {};
}

// A song whose audio track holds two clips playing one medium.
Song songSharingOneMedium()
{
    Song song = testing::recordingBaseSong();
    const auto medium = testing::floatMedium("medium-1", 4800, 0.5f);
    // Both clips play the same 4,800-sample medium, with clip-2 starting at 3,840, so the capsule
    // must store that medium once.
    song.tracks[1].audioClips = { testing::clipOf("clip-1", medium, 0),
                                  testing::clipOf("clip-2", medium, 3840) };
    return song;
}

class MidiCapsuleTest : public RecordingStorageTest
{
protected:
    const testing::ScopedProjectCheckRules rules;

    // A capsule package the way a Recording State folder stores it: a copy of a made capsule.
    fs::path storedCopy(const RecordingMidiCapsule& capsule, const std::string& name)
    {
        const fs::path copy = root / name;
        fs::copy(capsule.packagePath(), copy, fs::copy_options::recursive);
        return copy;
    }
};

TEST_F(MidiCapsuleTest, ACapsuleHoldsItsDocumentAndEachMediumOnce)
{
    std::vector<std::string> steps;
    const auto capsule = createRecordingMidiCapsule(songSharingOneMedium(), root, recording(steps));
    const fs::path package = capsule->packagePath();
    // The package sits one level down: root, then the private folder, then Original.plvp.
    EXPECT_EQ(package.filename(), "Original.plvp");
    EXPECT_TRUE(package.parent_path().filename().string().starts_with(".quillvane-recording-owned-"));
    EXPECT_EQ(package.parent_path().parent_path(), root);

    EXPECT_EQ(namesIn(package), (std::set<std::string> { "Media", "Project.plv" }));
    const std::string pcm = testing::floatPcmBytes(std::vector<float>(4800, 0.5f));
    // The single media file is named by the SHA-256 of the medium's PCM bytes, so two clips of one
    // medium give one file.
    EXPECT_EQ(namesIn(package / "Media"), (std::set<std::string> { platform::sha256Hex(pcm) + ".pcm" }));

    EXPECT_EQ(capsule->digest(), testing::fileSha256(package / "Project.plv"));
    // The outside digest is compared only when sha256sum produced one.
    const std::string outside = sha256sumOf(package / "Project.plv");
    if (!outside.empty())
    {
        EXPECT_EQ(capsule->digest(), outside);
    }
    EXPECT_TRUE(tests::readTestFile(package / "Project.plv").starts_with("QUILLVANE_PROJECT 13\n"));

    ASSERT_NE(capsule->song(), nullptr);
    EXPECT_EQ(capsule->song()->tracks.size(), 3u);
    const auto& clips = capsule->song()->tracks[1].audioClips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].asset->checksum, platform::sha256Hex(pcm));

    // Each listed step must be seen, in this order. The loop drops steps that are not listed and
    // collapses immediate repeats, so a checkpoint reported several times in a row counts once.
    const std::vector<std::string> named = { "before-capsule-serialization", "after-capsule-serialization",
                                             "before-capsule-validation", "after-capsule-validation",
                                             "flush-project-directory" };
    std::vector<std::string> seen;
    for (const auto& step : steps)
        if (std::find(named.begin(), named.end(), step) != named.end() &&
            (seen.empty() || seen.back() != step))
            seen.push_back(step);
    EXPECT_EQ(seen, named);
}

TEST_F(MidiCapsuleTest, ACapsuleStoresTheManifestAProjectSaveWouldWrite)
{
    const Song song = songSharingOneMedium();
    const auto capsule = createRecordingMidiCapsule(song, root, {});
    const fs::path saved = root / "Saved.plvp";
    // A regular project save of the same Song is the reference: the capsule manifest must match it
    // byte for byte and list the same media names.
    saveProjectPackage(song, saved);
    EXPECT_EQ(tests::readTestFile(capsule->packagePath() / "Project.plv"),
              tests::readTestFile(saved / "Project.plv"));
    EXPECT_EQ(namesIn(capsule->packagePath() / "Media"), namesIn(saved / "Media"));
    // Beside the package only the lease: no save lock, no staging folder.
    EXPECT_EQ(namesIn(capsule->packagePath().parent_path()),
              (std::set<std::string> { ".lock", "Original.plvp" }));
}

TEST_F(MidiCapsuleTest, TheLastOwnerReleasesThePrivateFolderAndAFailedCreationLeavesNothing)
{
    auto capsule = createRecordingMidiCapsule(songSharingOneMedium(), root, {});
    const fs::path folder = capsule->packagePath().parent_path();
    // Copying the capsule makes a second owner, so the folder and manifest outlive the first reset
    // for as long as the copy holds them.
    auto copy = capsule;
    capsule.reset();
    EXPECT_TRUE(fs::exists(copy->packagePath() / "Project.plv"));
    EXPECT_EQ(testing::fileSha256(copy->packagePath() / "Project.plv"), copy->digest());
    copy.reset();
    EXPECT_TRUE(disappears(folder));

    // For each of these steps, cancellation is requested the moment the step is reported. Creation
    // must then throw RecordingStorageCancelled, and every private folder under root must vanish.
    for (const char* step : { "before-capsule-serialization", "after-capsule-serialization",
                              "before-capsule-validation", "flush-project-directory" })
    {
        bool cancel = false;
        RecordingStorageOptions options;
        // The query reads cancel by reference, so it answers true only after the observer has seen
        // the chosen step.
        options.cancelQuery = [&cancel] { return cancel; };
        options.checkpointObserver = [&cancel, step](std::string_view seen)
        {
            if (seen == step)
                cancel = true;
        };
        EXPECT_THROW((void)createRecordingMidiCapsule(songSharingOneMedium(), root, options),
                     RecordingStorageCancelled)
            << step;
        for (const auto& name : privateFoldersIn(root))
            EXPECT_TRUE(disappears(root / name)) << step << " " << name;
    }
}

TEST_F(MidiCapsuleTest, FootprintCountsUtf16UnitsOfBothPaths)
{
    const fs::path plain = root / "plain";
    const fs::path wide = root / "e\xC3\xA9\xF0\x9F\x98\x80"; // "eé😀": 7 bytes, 4 UTF-16 units
    fs::create_directory(plain);
    fs::create_directory(wide);
    const Song song = testing::recordingBaseSong();
    for (const fs::path& parent : { plain, wide })
    {
        const auto capsule = createRecordingMidiCapsule(song, parent, {});
        const std::string package = capsule->packagePath().string();
        const std::string folder = capsule->packagePath().parent_path().string();
        const std::uint64_t narrowing = parent == wide ? 3 : 0; // é is 2 bytes for 1 unit, 😀 4 for 2
        // Footprint is 208, plus the digest string's capacity, plus 2 bytes per UTF-16 unit of the
        // package path and of its folder path. Under the wide parent, each path has 3 fewer units
        // than bytes.
        EXPECT_EQ(capsule->footprint(), 208 + capsule->digest().capacity() +
                                            2 * (package.size() - narrowing + folder.size() - narrowing))
            << parent;
    }
}

TEST_F(MidiCapsuleTest, AnAdoptedCapsuleIsAProvedPrivateCopy)
{
    const auto made = createRecordingMidiCapsule(songSharingOneMedium(), root, {});
    const fs::path stored = storedCopy(*made, "Stored.plvp");
    const fs::path parent = root / "adopted";
    fs::create_directory(parent);

    // A wrong expected digest is refused before anything is kept: no private folder appears under
    // parent.
    EXPECT_EQ(outcome([&] { (void)retainRecordingMidiCapsule(stored, testing::digest('0'), parent, {}); }),
              "MIDI source manifest checksum changed.");
    EXPECT_TRUE(privateFoldersIn(parent).empty());

    // With the right digest, the adopted package lands in a new private folder under parent, and
    // its files match the stored package and the made capsule's layout and song.
    const auto adopted = retainRecordingMidiCapsule(stored, made->digest(), parent, {});
    EXPECT_EQ(adopted->digest(), made->digest());
    EXPECT_EQ(adopted->packagePath().parent_path().parent_path(), parent);
    EXPECT_EQ(namesIn(adopted->packagePath()), namesIn(made->packagePath()));
    EXPECT_EQ(namesIn(adopted->packagePath() / "Media"), namesIn(made->packagePath() / "Media"));
    EXPECT_EQ(tests::readTestFile(adopted->packagePath() / "Project.plv"),
              tests::readTestFile(stored / "Project.plv"));
    EXPECT_EQ(adopted->song()->tracks.size(), made->song()->tracks.size());
    EXPECT_EQ(namesIn(stored), (std::set<std::string> { "Media", "Project.plv" })); // only read
}

// Each fault in a package has one wording for a capsule being made or adopted and another for a
// capsule stored in a Recording State folder.
TEST_F(MidiCapsuleTest, FaultsInAPackageAreRefusedInBothWordings)
{
    const auto made = createRecordingMidiCapsule(songSharingOneMedium(), root, {});
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* madeText;
        const char* storedText;
    };
    // Returns a damage step that replaces the manifest's first line, line feed included, with
    // header. For example, "QUILLVANE_PROJECT 13\r\n" keeps the number but adds a carriage return,
    // which still fails the schema check.
    const auto rewriteHeader = [](const char* header)
    {
        return [header](const fs::path& package)
        {
            std::string text = tests::readTestFile(package / "Project.plv");
            text.replace(0, text.find('\n') + 1, header);
            tests::writeTestFile(package / "Project.plv", text);
        };
    };
    // The lower-case project.plv is an extra file beside the real manifest and WindowsState is an
    // extra folder; both fall under the supplemental-files refusal.
    const std::vector<Case> cases = {
        { "intact", [](const fs::path&) {}, "accepted", "accepted" },
        { "lower-case manifest",
          [](const fs::path& package) { tests::writeTestFile(package / "project.plv", "x"); },
          "MIDI capsule has unsupported supplemental files.",
          "A MIDI source capsule contains unsupported supplemental files." },
        { "Windows state", [](const fs::path& package) { fs::create_directory(package / "WindowsState"); },
          "MIDI capsule has unsupported supplemental files.",
          "A MIDI source capsule contains unsupported supplemental files." },
        { "schema 14", rewriteHeader("QUILLVANE_PROJECT 14\n"), "MIDI capsule requires genuine schema 13.",
          "Recording State requires a genuine schema-13 musical document." },
        { "CR LF", rewriteHeader("QUILLVANE_PROJECT 13\r\n"), "MIDI capsule requires genuine schema 13.",
          "Recording State requires a genuine schema-13 musical document." },
        { "extra medium",
          [](const fs::path& package)
          { tests::writeTestFile(package / "Media" / (testing::digest('a') + ".pcm"), ""); },
          "MIDI capsule contains unreferenced media.",
          "A MIDI source capsule contains unreferenced or invalid media." },
        { "no media folder", [](const fs::path& package) { fs::remove_all(package / "Media"); },
          // The missing medium itself is the reader's to find.
          nullptr, nullptr },
        { "only media", [](const fs::path& package) { fs::remove(package / "Project.plv"); },
          "Recording source is missing or oversized.", "Recording musical document is missing." },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const fs::path package = storedCopy(*made, "case" + std::to_string(++n) + ".plvp");
        c.damage(package);
        // The digest comes from the damaged manifest, so the checksum check passes and the damage
        // itself is what gets refused. When the manifest is gone, the made capsule's digest is
        // passed instead.
        const std::string digest = fs::exists(package / "Project.plv")
                                       ? testing::fileSha256(package / "Project.plv")
                                       : made->digest();
        // validateMidiCapsule gives the made-or-adopted wording, and loadMidiSourceCapsule gives
        // the stored wording for a source carrying the same digest.
        const std::string asMade = anyOutcome([&] { (void)validateMidiCapsule(package, digest, {}); });
        RecordingMidiSource source;
        source.projectSha256 = digest;
        const std::string asStored = anyOutcome([&] { (void)loadMidiSourceCapsule(package, source, {}); });
        // A null pair of texts means both paths must refuse with the same message, whatever that
        // message is.
        if (c.madeText == nullptr)
        {
            EXPECT_EQ(asMade, asStored) << c.name;
            EXPECT_NE(asMade, "accepted") << c.name;
            continue;
        }
        EXPECT_EQ(asMade, c.madeText) << c.name;
        EXPECT_EQ(asStored, c.storedText) << c.name;
    }
}

TEST_F(MidiCapsuleTest, ADocumentRewrittenDuringValidationIsRefused)
{
    const auto made = createRecordingMidiCapsule(testing::recordingBaseSong(), root, {});
    const fs::path package = storedCopy(*made, "Rewritten.plvp");
    const fs::path other = root / "Other.plvp";
    Song changed = testing::recordingBaseSong();
    changed.tracks.push_back(testing::plainTrack("track-x", 0));
    saveProjectPackage(changed, other);

    RecordingStorageOptions options;
    // At the validation checkpoint, the manifest is overwritten with one from a Song that has an
    // extra track, while the expected digest stays the original's; validation must report the
    // change.
    options.checkpointObserver = [&](std::string_view step)
    {
        if (step == "before-capsule-validation")
            fs::copy_file(other / "Project.plv", package / "Project.plv",
                          fs::copy_options::overwrite_existing);
    };
    EXPECT_EQ(outcome([&] { (void)validateMidiCapsule(package, made->digest(), options); }),
              "MIDI source changed during validation.");
}

TEST_F(MidiCapsuleTest, AnOutlineKeepsOnlyWhatTheStateValidationReads)
{
    Song song = testing::recordingBaseSong();
    // An end tick that is not a whole multiple of 3,840, plus owner and kit flags on two tracks,
    // give the outline values it must carry over.
    song.explicitEndTick = 5 * 3840 + 7;
    song.tracks[0].auxiliaryOwner = true;
    song.tracks[0].sharedKit = true;
    song.tracks[2].sharedKitOwnerID = song.tracks[0].id;
    ASSERT_EQ(song.tracks.size(), 3u);

    // The outline keeps the arrangement end and, for each track, only id, kind and the three owner
    // and kit fields. Every other track member stays default, and patterns are dropped.
    const Song outline = midiSourceOutline(song);
    EXPECT_EQ(arrangementEndTick(outline), arrangementEndTick(song));
    ASSERT_EQ(outline.tracks.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n)
    {
        Track expected;
        expected.id = song.tracks[n].id;
        expected.trackKind = song.tracks[n].trackKind;
        expected.auxiliaryOwner = song.tracks[n].auxiliaryOwner;
        expected.sharedKitOwnerID = song.tracks[n].sharedKitOwnerID;
        expected.sharedKit = song.tracks[n].sharedKit;
        EXPECT_EQ(outline.tracks[n], expected) << n;
    }
    EXPECT_TRUE(outline.patterns.empty());
    EXPECT_FALSE(song.tracks[0].midiClips.empty()); // the original had events to drop
}

TEST_F(MidiCapsuleTest, TheInstalledSessionServicesAnswerWithTheCapsuleAndTheRealRules)
{
    const auto capsule = createRecordingMidiCapsule(testing::recordingBaseSong(), root, {});
    const InstalledDocumentSessionServices services;
    const DocumentSessionServices& installed = services;
    // The installed services answer the capsule questions straight from the capsule.
    EXPECT_EQ(installed.midiCapsuleDigest(*capsule), capsule->digest());
    EXPECT_EQ(installed.midiCapsuleSong(*capsule), capsule->song());
    EXPECT_EQ(installed.midiCapsuleFootprint(*capsule), capsule->footprint());

    RecordingState state = testing::validRecordingState();
    EXPECT_EQ(outcome([&] { installed.validateRecordingState(state); }), "accepted");
    // An empty Song lacks the tracks the fixture state names, so validation against it is refused
    // with the absent-track message.
    EXPECT_EQ(outcome([&] { installed.validateRecordingStateForSong(state, Song {}, {}); }),
              "Recording destination/source track is absent from its Song.");
    // A malformed document identity fails even the validation that takes no Song.
    state.documentId = "not an identity";
    EXPECT_NE(outcome([&] { installed.validateRecordingState(state); }), "accepted");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
