/*
 * Checks the walk over retained recording storage and the PCM tally that caps retained audio at 1
 * TiB. The folder fixture publishes a recording state under `folder` inside `project`. Each walk
 * case changes that layout and expects `checkRetainedStorage` to refuse with a specific message,
 * or to accept. The tally tests feed `noteRetainedPcm` directly: each digest keeps one byte length
 * and a set of shapes. The ceiling counts a digest's bytes once per distinct shape, or once when
 * it has no shape.
 */
#include "recording/RetainedStorageCheck.h"

#include "platform/Sha256.h"

#include "RecordingStateFolderFixture.h"
#include "support/Refusal.h"

#include <sys/stat.h>

#include <functional>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStateFolderTest;

// 2^40 bytes, the ceiling the tally enforces.
constexpr std::uint64_t tebibyte = 1'099'511'627'776;
// 2^30 bytes.
constexpr std::uint64_t gibibyte = 1'073'741'824;

TEST_F(RecordingStateFolderTest, APublishedFolderPassesTheStorageWalkAndEachPcmIsReadOnce)
{
    std::vector<std::string> steps;
    // The folder given twice, and once more through its Media folder: each file is read once.
    EXPECT_EQ(outcome(
                  [&]
                  {
                      // The roots overlap and include a path that does not exist, which is
                      // accepted rather than refused. The steps observer records every checkpoint
                      // the walk reports.
                      checkRetainedStorage({ folder, folder / "Media", folder, root / "none" },
                                           testing::recordingBaseSong(), project, recording(steps));
                  }),
              "accepted");
    EXPECT_GT(std::count(steps.begin(), steps.end(), "retained-storage-check"), 0);
    // Two retained PCM files of one block each, one state, one manifest of the target, one
    // capsule document read twice by its proof: the walk never reads a retained file twice.
    std::vector<std::string> reads;
    // Counts the block reads of the overlapping walk so they can be compared with a walk over the
    // folder alone.
    for (const auto& step : steps)
        if (step == "read-block")
            reads.push_back(step);
    std::vector<std::string> once;
    EXPECT_EQ(
        outcome(
            [&]
            { checkRetainedStorage({ folder }, testing::recordingBaseSong(), project, recording(once)); }),
        "accepted");
    // Equal counts mean the repeated roots and the Media subfolder added no reads beyond a single
    // pass.
    EXPECT_EQ(std::count(once.begin(), once.end(), "read-block"), static_cast<long>(reads.size()));
}

TEST_F(RecordingStateFolderTest, TheStorageWalkRefusesWhatAPublicationNeverWrites)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        const char* expected;
    };
    // In the depth cases the path is Extra plus seven or eight `d` levels. Counting Extra as level
    // 1, seven `d` levels reach depth 8 and are accepted, while eight reach depth 9 and are
    // refused. The other cases check that a PCM name must equal its content's checksum, and that
    // `.PCM` in capitals is not treated as PCM. They also check that a generation folder's name
    // must match its state, and that links, pipes and extra capsule files are refused.
    const std::vector<Case> cases = {
        { "depth 8 is the deepest",
          [&]
          {
              fs::path deep = folder / "Extra";
              for (int level = 1; level < 8; ++level)
                  deep /= "d";
              fs::create_directories(deep);
              tests::writeTestFile(deep / "file", "x");
          },
          "accepted" },
        { "depth 9",
          [&]
          {
              fs::path deep = folder / "Extra";
              for (int level = 1; level < 9; ++level)
                  deep /= "d";
              fs::create_directories(deep);
              tests::writeTestFile(deep / "file", "x");
          },
          "Retained recording storage exceeds its directory limits." },
        { "misnamed pcm",
          [&] { fs::rename(audioFile(0), folder / "Media" / (testing::digest('c') + ".pcm")); },
          "Retained PCM filename does not match its checksum." },
        { "upper-case extension is no pcm",
          [&] { tests::writeTestFile(folder / "Media" / "anything.PCM", "x"); }, "accepted" },
        { "state of another generation",
          [&] { fs::rename(generationFolder(), folder / "Generations" / testing::uuid(77)); },
          "Retained recording generation directory is inconsistent." },
        { "one digest, two lengths",
          [&]
          {
              // The state says 8,000 bytes; a file of that digest elsewhere holds other bytes
              // counted under the same name.
              RecordingState other = state;
              // The second state is kept consistent in itself, with frames, groups, takes and
              // comps all halved. The only conflict left is the byte length given for the shared
              // digest: 4,000 bytes here against 8,000 in the published state.
              other.generationId = testing::uuid(78);
              other.audioSources[0].frameCount = 1000;
              other.audioSources[0].byteCount = 4000;
              for (auto& group : other.groups)
                  if (group.kind == RecordingMediaKind::audio)
                      group.length = 500;
              for (auto& take : other.takes)
                  if (auto* audio = std::get_if<RecordingAudioTake>(&take))
                      *audio = { audio->id, audio->audioSourceId, 0, 500 };
              for (auto& comp : other.comps)
                  if (comp.groupId == testing::ids::audioGroup)
                  {
                      comp.segments = { { testing::ids::segmentA, 0, 500, testing::ids::pass1, 0 } };
                      comp.transitions.clear();
                  }
              fs::create_directories(folder / "Generations" / other.generationId);
              tests::writeTestFile(folder / "Generations" / other.generationId / "state.json",
                                   serializeRecordingState(other));
          },
          "Retained PCM checksum has inconsistent lengths." },
        { "link below the root", [&] { fs::create_symlink(root, folder / "Media" / "elsewhere"); },
          "Recording data cannot follow symbolic links." },
        { "pipe", [&] { ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0); },
          "Retained recording storage contains an unsupported file type." },
        { "damaged capsule", [&] { tests::writeTestFile(capsuleFolder() / "Notes.txt", "x"); },
          "A MIDI source capsule contains unsupported supplemental files." },
    };
    for (const Case& c : cases)
    {
        // Earlier cases damage the published folder, so each case removes the project and calls
        // SetUp again to republish it before changing it.
        fs::remove_all(project);
        SetUp();
        c.arrange();
        EXPECT_EQ(
            outcome([&]
                    { checkRetainedStorage({ folder }, testing::recordingBaseSong(), std::nullopt, {}); }),
            c.expected)
            << c.name;
    }
}

TEST(RetainedPcmTally, TheCeilingCountsEachDescriptionOfTheSameBytes)
{
    // The mono and stereo shapes describe the same 600 GiB as 150 Gi frames of one channel or 75
    // Gi frames of two channels.
    const RetainedPcmShape mono { 600 * gibibyte, 150 * gibibyte, 1, 48000, 1 };
    const RetainedPcmShape stereo { 600 * gibibyte, 75 * gibibyte, 2, 48000, 1 };
    struct Case
    {
        const char* name;
        std::function<void(RetainedPcmTally&)> note;
        const char* expected;
    };
    // Traces: 2^40 − 1 plus 1 equals the ceiling and is accepted, while 2^40 plus 1 is one byte
    // over. One digest noted three times under one shape and no shape counts 600 GiB. The same
    // digest under two shapes counts 1,200 GiB, which exceeds 1,024 GiB.
    const std::vector<Case> cases = {
        { "exactly 1 TiB",
          [](RetainedPcmTally& tally)
          {
              noteRetainedPcm(tally, testing::digest('a'), tebibyte - 1, std::nullopt);
              noteRetainedPcm(tally, testing::digest('b'), 1, std::nullopt);
          },
          "accepted" },
        { "one byte more",
          [](RetainedPcmTally& tally)
          {
              noteRetainedPcm(tally, testing::digest('a'), tebibyte, std::nullopt);
              noteRetainedPcm(tally, testing::digest('b'), 1, std::nullopt);
          },
          "Retained recording PCM exceeds 1 TiB." },
        { "600 GiB held twice under one shape",
          [&](RetainedPcmTally& tally)
          {
              noteRetainedPcm(tally, testing::digest('a'), 600 * gibibyte, mono);
              noteRetainedPcm(tally, testing::digest('a'), 600 * gibibyte, mono);
              noteRetainedPcm(tally, testing::digest('a'), 600 * gibibyte, std::nullopt);
          },
          "accepted" },
        { "600 GiB described by two shapes",
          [&](RetainedPcmTally& tally)
          {
              noteRetainedPcm(tally, testing::digest('a'), 600 * gibibyte, mono);
              noteRetainedPcm(tally, testing::digest('a'), 600 * gibibyte, stereo);
          },
          "Retained recording PCM exceeds 1 TiB." },
        { "lengths disagree",
          [](RetainedPcmTally& tally)
          {
              noteRetainedPcm(tally, testing::digest('a'), 8, std::nullopt);
              noteRetainedPcm(tally, testing::digest('a'), 9, std::nullopt);
          },
          "Retained PCM checksum has inconsistent lengths." },
    };
    for (const Case& c : cases)
    {
        // A fresh tally per case keeps one case's bytes out of the next.
        RetainedPcmTally tally;
        EXPECT_EQ(tests::refusal(
                      [&]
                      {
                          c.note(tally);
                          // The ceiling is checked after all notes, inside the same refusal
                          // capture as the notes themselves.
                          requireRetainedPcmWithinCeiling(tally);
                      }),
                  c.expected)
            << c.name;
    }
}

TEST(RetainedPcmTally, ASongsMediaAreNotedOncePerAssetWithTheirShape)
{
    const testing::ScopedProjectCheckRules rules;
    Song song = testing::recordingBaseSong();
    const auto shared = testing::floatMedium("shared", 300, 0.5f);
    // Two clips share one asset, so the tally should gain one entry for them.
    song.tracks[1].audioClips = { testing::clipOf("c1", shared, 0), testing::clipOf("c2", shared, 3840) };
    std::vector<std::string> steps;
    RecordingStorageOptions options;
    options.checkpointObserver = [&](std::string_view step) { steps.emplace_back(step); };

    RetainedPcmTally tally;
    noteSongRetainedPcm(tally, options, song);
    const std::string digest = platform::sha256Hex(testing::floatPcmBytes(std::vector<float>(300, 0.5f)));
    ASSERT_EQ(tally.size(), 1u);
    ASSERT_TRUE(tally.contains(digest));
    // 300 float samples make 1,200 bytes, and the single shape is 1,200 bytes, 300 frames, one
    // channel, 48,000 Hz.
    EXPECT_EQ(tally.at(digest).byteLength, 1200u);
    EXPECT_EQ(tally.at(digest).shapes, (std::set<RetainedPcmShape> { { 1200, 300, 1, 48000, 1 } }));
    // One asset check is reported for the two clips, so media are noted per asset, not per clip.
    EXPECT_EQ(steps, std::vector<std::string> { "retained-asset-check" });
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
