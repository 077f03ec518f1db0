/*
 * Tests loading a Recording State beside a project, using the folder fixture's prepared project,
 * index, generation, audio files and MIDI capsule. The tests cover a clean load with its
 * checkpoint trail, projects with no state or a changed base, paths that cannot carry state,
 * damaged retained files, an index rewritten mid-load, cancellation, and checking retained sources
 * against the base PCM. Each call to loadRecordingState reports a status, a message and whatever
 * digests and files it managed to prove. Cases that damage files tear down and rebuild the fixture
 * so no damage leaks into the next case.
 */
#include "recording/RecordingStateLoad.h"

#include "platform/Sha256.h"

#include "RecordingStateFolderFixture.h"

#include <bit>
#include <cmath>
#include <functional>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStateFolderTest;

// A clean fixture must load with the exact state and index it wrote, and with each retained source
// mapped to its file on disk.
TEST_F(RecordingStateFolderTest, TheCurrentDocumentsGenerationLoadsWithEveryFileProved)
{
    // The recording options append each checkpoint name to steps, so the trail of validations can
    // be counted afterwards.
    std::vector<std::string> steps;
    const RecordingStateLoad load = loadRecordingState(project, recording(steps));
    ASSERT_EQ(load.status, RecordingStateLoadStatus::loaded) << load.message;
    EXPECT_EQ(load.message, "");
    EXPECT_EQ(load.projectSha256, projectSha256);
    EXPECT_EQ(load.indexSha256, testing::fileSha256(folder / "manifest.json"));
    EXPECT_EQ(load.state, state);
    EXPECT_EQ(load.index, index);
    // Audio sources map to their PCM files, while the MIDI source maps to the capsule folder
    // rather than to a single file.
    const std::map<std::string, fs::path> audio = { { state.audioSources[0].id, audioFile(0) },
                                                    { state.audioSources[1].id, audioFile(1) } };
    EXPECT_EQ(load.audioSourceFiles, audio);
    const std::map<std::string, fs::path> midi = { { state.midiSources[0].id, capsuleFolder() } };
    EXPECT_EQ(load.midiSourceFiles, midi);
    // The base and the capsule are each proved before and after they are read.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "before-project-validation"), 2);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "after-project-validation"), 2);
}

TEST_F(RecordingStateFolderTest, AProjectWithoutStateOrWithAnotherDocumentAttachesNothing)
{
    // A plain .plv saved outside the package has no state folder, so it reports absent. Its digest
    // is still computed and returned.
    const fs::path plain = root / "Plain.plv";
    saveProjectPackage(testing::recordingBaseSong(), plain);
    const RecordingStateLoad absent = loadRecordingState(plain, {});
    EXPECT_EQ(absent.status, RecordingStateLoadStatus::absent);
    EXPECT_EQ(absent.projectSha256, testing::fileSha256(plain));
    EXPECT_EQ(absent.message, "");
    // None of the optional outputs are set when there is no state.
    EXPECT_FALSE(absent.indexSha256 || absent.state || absent.index);

    // Adding a track changes the bytes of Project.plv, so its digest no longer matches the base
    // bound in the index.
    Song edited = testing::recordingBaseSong();
    edited.tracks.push_back(testing::plainTrack("track-new", 0));
    saveProjectPackage(edited, project);
    const RecordingStateLoad changed = loadRecordingState(project, {});
    EXPECT_EQ(changed.status, RecordingStateLoadStatus::baseChanged);
    EXPECT_EQ(changed.message, "The musical project changed. Retained takes require separate recovery.");
    EXPECT_EQ(changed.projectSha256, testing::fileSha256(project / "Project.plv"));
    EXPECT_EQ(changed.indexSha256, testing::fileSha256(folder / "manifest.json"));
    // The index is still read and reported for a changed base, but no state is attached and no
    // source files are handed out.
    EXPECT_EQ(changed.index, index);
    EXPECT_FALSE(changed.state);
    EXPECT_TRUE(changed.audioSourceFiles.empty() && changed.midiSourceFiles.empty());
    EXPECT_TRUE(fs::exists(audioFile(0)) && fs::exists(capsuleFolder())); // left alone
}

TEST_F(RecordingStateFolderTest, ProjectPathsAndDocumentsThatCannotCarryStateFail)
{
    struct Case
    {
        fs::path path;
        const char* expected;
    };
    // The first path is refused by its extension. The other two have a valid extension but nothing
    // on disk, so no project digest can be reported.
    const Case cases[] = {
        { root / "Song.wav", "Recording State requires a .plvp or .plv project." },
        { root / "Missing.plv", "Recording source is missing or oversized." },
        { root / "Missing.plvp", "Recording source is missing or oversized." },
    };
    for (const Case& c : cases)
    {
        const RecordingStateLoad load = loadRecordingState(c.path, {});
        EXPECT_EQ(load.status, RecordingStateLoadStatus::loadFailed) << c.path;
        EXPECT_EQ(load.message, c.expected) << c.path;
        EXPECT_EQ(load.projectSha256, "") << c.path;
    }
}

TEST_F(RecordingStateFolderTest, DamagedRetainedFilesFailTheLoad)
{
    // Builds the four bytes of a float NaN with the low byte first, matching the f32le layout of
    // the retained PCM.
    std::string nan(4, '\0');
    const auto bits = std::bit_cast<std::uint32_t>(std::nanf(""));
    for (int n = 0; n < 4; ++n)
        nan[static_cast<std::size_t>(n)] = static_cast<char>((bits >> (8 * n)) & 0xFF);
    struct Case
    {
        const char* name;
        std::function<void()> damage;
        const char* expected;
    };
    // Each case damages one thing: the length, the file's presence, one bit, one sample, extra
    // capsule media, or the generation folder's name.
    const std::vector<Case> cases = {
        { "one byte short", [&] { fs::resize_file(audioFile(0), floatPcm.size() - 1); },
          "Retained audio is missing or its length changed." },
        { "missing", [&] { fs::remove(audioFile(1)); }, "Retained audio is missing or its length changed." },
        { "one byte changed",
          [&]
          {
              std::string bytes = floatPcm;
              // Flipping the lowest bit keeps the length unchanged, so only the checksum can catch
              // it.
              bytes[100] ^= 1;
              tests::writeTestFile(audioFile(0), bytes);
          },
          "Retained audio checksum mismatch." },
        { "NaN sample",
          [&]
          {
              std::string bytes = floatPcm;
              // Byte offset 400 is sample 100 of the 4-byte float PCM. The nonfinite-sample
              // message is reported even though these changed bytes also break the checksum.
              bytes.replace(400, 4, nan);
              tests::writeTestFile(audioFile(0), bytes);
          },
          "Recording PCM contains a nonfinite sample." },
        { "capsule media added",
          [&]
          {
              fs::create_directories(capsuleFolder() / "Media");
              // An empty .pcm file, named by a digest the capsule does not reference, is enough to
              // fail the capsule.
              tests::writeTestFile(capsuleFolder() / "Media" / (testing::digest('a') + ".pcm"), "");
          },
          "A MIDI source capsule contains unreferenced or invalid media." },
        { "generation moved",
          [&] { fs::rename(generationFolder(), folder / "Generations" / testing::uuid(99)); },
          "Recording source is missing or oversized." },
    };
    for (const Case& c : cases)
    {
        // The whole project is removed before SetUp so the rebuilt fixture cannot inherit the
        // previous case's damage.
        fs::remove_all(project);
        SetUp(); // a fresh folder for each case
        c.damage();
        const RecordingStateLoad load = loadRecordingState(project, {});
        EXPECT_EQ(load.status, RecordingStateLoadStatus::loadFailed) << c.name;
        EXPECT_EQ(load.message, c.expected) << c.name;
        // The base and the index are hashed before the retained files fail, so both digests are
        // still reported on failure.
        EXPECT_EQ(load.projectSha256, projectSha256) << c.name;
        EXPECT_EQ(load.indexSha256, testing::fileSha256(folder / "manifest.json")) << c.name;
        EXPECT_FALSE(load.state) << c.name;
        EXPECT_TRUE(load.audioSourceFiles.empty() && load.midiSourceFiles.empty()) << c.name;
    }
}

TEST_F(RecordingStateFolderTest, ChangesWhileLoadingFailAndACancelPassesThrough)
{
    // The index still lists the same generation, but the extra entry changes the manifest bytes
    // and therefore its digest.
    RecordingIndex relisted = index; // still lists the same generation
    relisted.states.push_back({ testing::digest('9'), testing::uuid(98), 1, testing::digest('8') });
    RecordingStorageOptions options;
    int validations = 0;
    // The index is rewritten only at the first after-validation checkpoint. Of the two such
    // checkpoints, this is the one between reading the base and re-proving it.
    options.checkpointObserver = [&](std::string_view step)
    {
        if (step == "after-project-validation" && ++validations == 1)
            writeIndex(relisted);
    };
    const RecordingStateLoad load = loadRecordingState(project, options);
    EXPECT_EQ(load.status, RecordingStateLoadStatus::loadFailed);
    EXPECT_EQ(load.message, "Project or Recording State changed while loading.");
    EXPECT_FALSE(load.state);

    for (const char* step : { "before-project-validation", "read-block", "after-project-validation" })
    {
        bool cancel = false;
        RecordingStorageOptions cancelling;
        cancelling.cancelQuery = [&cancel] { return cancel; };
        // Once the named step has been seen, cancel stays true, so every later cancelQuery call
        // reports cancellation.
        cancelling.checkpointObserver = [&cancel, step](std::string_view seen)
        { cancel = cancel || seen == step; };
        // Cancellation escapes as a RecordingStorageCancelled exception instead of being turned
        // into a loadFailed status.
        EXPECT_THROW((void)loadRecordingState(project, cancelling), RecordingStorageCancelled) << step;
    }
}

TEST_F(RecordingStateFolderTest, RetainedSourcesMustHoldTheBasePcmOfTheirAsset)
{
    Song base = testing::recordingBaseSong();
    // Same shape as the f32le source, other samples: only the PCM itself tells them apart.
    base.tracks[1].audioClips = { testing::clipOf("clip-1", testing::floatMedium("asset-1", 2000, 0.75f),
                                                  0) };
    Song outline = testing::recordingBaseSong();
    outline.tracks.push_back(testing::plainTrack("capsule-track", 0));
    const RecordingCapsuleSongs capsules = { { state.midiSources[0].id,
                                               std::make_shared<const Song>(outline) } };
    EXPECT_EQ(outcome([&] { validateRecordingStateSources(state, base, capsules); }),
              "Retained source identity differs from the base PCM.");

    base.tracks[1].audioClips = { testing::clipOf("clip-1", testing::floatMedium("asset-1", 2000, 0.25f),
                                                  0) };
    // An amplitude of 0.25 yields PCM that the retained source's identity accepts, unlike the 0.75
    // PCM above.
    EXPECT_EQ(outcome([&] { validateRecordingStateSources(state, base, capsules); }), "accepted");
    base.tracks[1].audioClips = { testing::clipOf("clip-1", testing::floatMedium("unrelated", 2000, 0.75f),
                                                  0) };
    // With an asset id that no retained source names, the 0.75 PCM is never compared and the check
    // accepts.
    EXPECT_EQ(outcome([&] { validateRecordingStateSources(state, base, capsules); }), "accepted");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
