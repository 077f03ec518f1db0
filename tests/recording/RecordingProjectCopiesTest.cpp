/*
 * Checks how recording sources are copied and how retained originals are written. Each copy runs
 * one checkpoint step per mebibyte, between an open step and a flush step. A copy is refused when
 * the source grows, shrinks, exceeds its limit or misses its digest, and an existing target is
 * never replaced. Staging needs free space of the file size plus a 16 MiB margin, and injected
 * write and flush faults come back as messages that carry their errno. Retained originals are
 * written once per digest, and inside a RecordingVerificationScope the write pass itself proves
 * the file, so later digests need no read-back.
 */
#include "recording/RecordingProjectCopies.h"

#include "document/recordings/RecordingFileDigest.h"
#include "platform/FileFaults.h"
#include "platform/Sha256.h"

#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::RecordingStorageTest;

TEST_F(RecordingStorageTest, ImmutableCopiesRunOneStepPerMebibyteAndProveTheFlushedCopy)
{
    struct Case
    {
        std::size_t bytes;
        std::size_t copyBlocks;
    };
    // The block count is bytes over 1,048,576, rounded up: one byte past a mebibyte costs a second
    // block, exactly a mebibyte costs one, and an empty file costs none.
    const Case cases[] = { { 1'048'577, 2 }, { 1'048'576, 1 }, { 0, 0 } };
    for (const Case& c : cases)
    {
        const std::string content(c.bytes, 'i');
        // The names carry the size, so each case copies to a fresh target; an existing target
        // would be refused.
        const auto source = root / ("source" + std::to_string(c.bytes));
        const auto target = root / ("target" + std::to_string(c.bytes));
        tests::writeTestFile(source, content);
        std::vector<std::string> steps;
        copyImmutableRecordingSource(source, target, platform::sha256Hex(content), c.bytes, recording(steps));
        EXPECT_EQ(tests::readTestFile(target), content);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "copy-block"), static_cast<long>(c.copyBlocks))
            << c.bytes;
        // Even an empty copy yields the open and flush steps, so index 1 + copyBlocks is in range
        // for each case.
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps.front(), "before-source-open");
        // The flush step directly follows the last copy-block, so the flush comes only after every
        // block is copied.
        EXPECT_EQ(steps[1 + c.copyBlocks], "before-file-flush");
    }
}

TEST_F(RecordingStorageTest, ImmutableCopiesRefuseChangedOversizedAndMismatchedSources)
{
    const auto source = root / "source";
    // 2,500,000 bytes span three 1 MiB blocks, so a change made at the second block lands in the
    // middle of the copy.
    const std::string content(2'500'000, 'c');
    const std::string digest = platform::sha256Hex(content);
    struct Case
    {
        const char* name;
        std::string expectedDigest;
        std::uint64_t limit;
        std::function<void()> atSecondBlock;
        std::string expected;
    };
    // Each expected string is what outcome returns: the error message, or "accepted" when the copy
    // succeeds. Truncating to 1,048,577 bytes at the second block leaves just one byte past the
    // first block, so the copy runs out early.
    const std::vector<Case> cases = {
        { "copied", digest, content.size(), {}, "accepted" },
        { "oversized", digest, content.size() - 1, {}, "Recording source exceeds its size limit." },
        { "other digest",
          std::string(64, '0'),
          content.size(),
          {},
          "Copied recording source checksum differs." },
        { "appended", digest, 3'000'000,
          [&]
          {
              // The limit of 3,000,000 leaves room for the four appended bytes, so this refusal
              // comes from the change and not from the size check.
              std::ofstream stream(source, std::ios::binary | std::ios::app);
              stream << "more";
          },
          "Recording source changed while copying." },
        { "truncated", digest, content.size(), [&] { fs::resize_file(source, 1'048'577); },
          "Recording source ended while copying." },
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // The source is rewritten on every pass because the appended and truncated cases alter it.
        tests::writeTestFile(source, content);
        int blocks = 0;
        RecordingStorageOptions options;
        options.checkpointObserver = [&](std::string_view step)
        {
            // blocks counts copy-block steps, so each case's change runs once, as the second block
            // starts.
            if (step == "copy-block" && ++blocks == 2 && c.atSecondBlock)
                c.atSecondBlock();
        };
        // ++n gives each case its own target, so no case is refused as existing.
        const auto target = root / ("target" + std::to_string(++n));
        EXPECT_EQ(
            outcome([&]
                    { copyImmutableRecordingSource(source, target, c.expectedDigest, c.limit, options); }),
            c.expected)
            << c.name;
    }

    // A target that already exists is refused with EEXIST, and its contents are left as they were.
    tests::writeTestFile(root / "existing", "kept");
    EXPECT_EQ(
        outcome([&] { copyImmutableRecordingSource(source, root / "existing", digest, 3'000'000, {}); }),
        "Stage immutable recording source [" + std::to_string(EEXIST) + "]");
    EXPECT_EQ(tests::readTestFile(root / "existing"), "kept");
}

TEST_F(RecordingStorageTest, StagingSpaceAndWriteFailuresAreReported)
{
    tests::writeTestFile(root / "source", std::string(2'000'000, 'w'));
    const std::string digest = platform::sha256Hex(std::string(2'000'000, 'w'));
    const std::string refused = "Not enough disk space to stage the recording project.";
    // A need of 2^40 + 1 bytes gets the space verdict, even for a folder that does not exist.
    EXPECT_EQ(outcome([&] { requireProjectStagingSpace(root / "missing", 1'099'511'627'777); }), refused);

    // Free space of the 2,000,000-byte copy plus 16,777,215 is one byte short, while plus
    // 16,777,216 passes: staging needs the size plus a 16 MiB margin.
    platform::detail::reportFreeSpace(2'000'000 + 16'777'215);
    EXPECT_EQ(
        outcome([&] { copyImmutableRecordingSource(root / "source", root / "a", digest, 2'000'000, {}); }),
        refused);
    platform::detail::reportFreeSpace(2'000'000 + 16'777'216);
    EXPECT_EQ(
        outcome([&] { copyImmutableRecordingSource(root / "source", root / "b", digest, 2'000'000, {}); }),
        "accepted");

    // The armed write fault returns ENOSPC, and the message adds the free-space hint and the errno
    // number.
    platform::detail::armFileFault(platform::FileFault::write, 2, ENOSPC);
    EXPECT_EQ(
        outcome([&] { copyImmutableRecordingSource(root / "source", root / "c", digest, 2'000'000, {}); }),
        "Write recording project (check free space) [" + std::to_string(ENOSPC) + "]");
    // A flush failure is reported with its errno value, written out here as the number 5.
    platform::detail::armFileFault(platform::FileFault::fileFlush, 1, EIO);
    EXPECT_EQ(
        outcome([&] { copyImmutableRecordingSource(root / "source", root / "d", digest, 2'000'000, {}); }),
        "Flush immutable recording source [5]");
}

TEST_F(RecordingStorageTest, RetainedOriginalsAreWrittenOnceAndVerified)
{
    AudioAsset asset;
    asset.channels = 1;
    asset.floatSamples.assign(300'000, 0.25f); // 1,200,000 bytes: two blocks
    // bytes holds the samples' in-memory representation, which is what the retained file and its
    // digest must match.
    std::string bytes(asset.floatSamples.size() * 4, '\0');
    std::memcpy(bytes.data(), asset.floatSamples.data(), bytes.size());
    RecordingAudioSource source;
    source.sha256 = platform::sha256Hex(bytes);

    std::vector<std::string> steps;
    writeRetainedOriginal(asset, source, root / "a.pcm", recording(steps));
    EXPECT_EQ(tests::readTestFile(root / "a.pcm"), bytes);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "write-original-block"), 2);

    // A second source with the same digest finds the file and only verifies it.
    steps.clear();
    writeRetainedOriginal(asset, source, root / "a.pcm", recording(steps));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "write-original-block"), 0);

    // An existing file at the path whose contents differ is refused as a duplicate with a
    // different checksum.
    tests::writeTestFile(root / "other.pcm", "different");
    EXPECT_EQ(outcome([&] { writeRetainedOriginal(asset, source, root / "other.pcm", {}); }),
              "Duplicate audio source checksum differs.");
    // With a digest that no written bytes can match, a fresh path fails with the retained-original
    // message rather than the duplicate one.
    source.sha256 = std::string(64, 'f');
    EXPECT_EQ(outcome([&] { writeRetainedOriginal(asset, source, root / "b.pcm", {}); }),
              "Retained original audio checksum differs.");
}

// The original is proved by the pass that writes it: within a save's scope nothing reads it back,
// while a float sample that is not finite, or bytes that differ from the checksum, still refuse.
TEST_F(RecordingStorageTest, RetainedOriginalsAreProvedAsTheyAreWritten)
{
    AudioAsset asset;
    asset.channels = 1;
    asset.floatSamples.assign(600'000, -0.5f); // three blocks
    std::string bytes(asset.floatSamples.size() * 4, '\0');
    std::memcpy(bytes.data(), asset.floatSamples.data(), bytes.size());
    RecordingAudioSource source;
    source.sampleFormat = RecordingSampleFormat::f32le;
    source.sha256 = platform::sha256Hex(bytes);

    // steps accumulates across both checks; writing adds no read-block steps, so the later count
    // of 3 comes from recordingFileDigest alone. 600,000 floats are 2,400,000 bytes, which makes
    // three blocks.
    std::vector<std::string> steps;
    {
        const RecordingVerificationScope scope;
        writeRetainedOriginal(asset, source, root / "a.pcm", recording(steps));
        EXPECT_EQ(tests::readTestFile(root / "a.pcm"), bytes);
        // Inside the scope, the digest proved by the write is returned without any read-block
        // step. The fifth argument follows the float format, as in the last test.
        EXPECT_EQ(copyRecordingFile(root / "a.pcm", 10'000'000, recording(steps), {}, true, nullptr),
                  source.sha256);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "read-block"), 0);
    }
    // Once the scope has ended, the file is read again in all three blocks.
    EXPECT_EQ(recordingFileDigest(root / "a.pcm", 10'000'000, recording(steps)), source.sha256);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "read-block"), 3);

    // A NaN in the last block, with the checksum of those very bytes.
    asset.floatSamples.back() = std::numeric_limits<float>::quiet_NaN();
    // Recomputing the digest over the NaN bytes makes the checksum match, so only the finiteness
    // check can refuse.
    std::memcpy(bytes.data(), asset.floatSamples.data(), bytes.size());
    source.sha256 = platform::sha256Hex(bytes);
    EXPECT_EQ(outcome([&] { writeRetainedOriginal(asset, source, root / "nan.pcm", {}); }),
              "Recording PCM contains a nonfinite sample.");
    // Bytes that differ from the checksum only in the last block, inside a scope: never proved.
    asset.floatSamples.back() = 0.125f;
    {
        const RecordingVerificationScope scope;
        // source.sha256 still holds the digest of the NaN bytes, so the bytes differ only in the
        // last block.
        EXPECT_EQ(outcome([&] { writeRetainedOriginal(asset, source, root / "differs.pcm", {}); }),
                  "Retained original audio checksum differs.");
        steps.clear();
        // The file left by the refused write is not recorded as proved: it is read in full, and
        // its digest differs.
        EXPECT_NE(recordingFileDigest(root / "differs.pcm", 10'000'000, recording(steps)), source.sha256);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "read-block"), 3);
    }
}

// Over several hashed runs, an odd length and 16-bit samples alike, the file holds exactly the
// asset's bytes and is proved without being read back.
TEST_F(RecordingStorageTest, OriginalsOfEitherFormatAreWrittenAsTheirBytesOverSeveralRuns)
{
    struct Case
    {
        const char* name;
        std::size_t floats;
        std::size_t shorts;
    };
    // 4,500,001 floats are 18,000,004 bytes, which span several hashed runs; 300,001 16-bit
    // samples give an odd sample count of 600,002 bytes.
    for (const Case& test : { Case { "float over two runs", 4'500'001, 0 }, Case { "16-bit", 0, 300'001 } })
    {
        AudioAsset asset;
        asset.channels = 1;
        for (std::size_t i = 0; i < test.floats; ++i)
            asset.floatSamples.push_back(static_cast<float>(i % 977) / 977.0f - 0.5f);
        for (std::size_t i = 0; i < test.shorts; ++i)
            asset.samples.push_back(static_cast<std::int16_t>(i * 31));
        std::string bytes(asset.sampleDataBytes(), '\0');
        if (test.floats > 0)
            std::memcpy(bytes.data(), asset.floatSamples.data(), bytes.size());
        else
            std::memcpy(bytes.data(), asset.samples.data(), bytes.size());
        RecordingAudioSource source;
        source.sampleFormat = test.floats > 0 ? RecordingSampleFormat::f32le : RecordingSampleFormat::s16le;
        source.sha256 = platform::sha256Hex(bytes);

        const fs::path file = root / (std::string(test.name) + ".pcm");
        std::vector<std::string> steps;
        // The scope lives for one pass, so nothing proved in one case is remembered in the next.
        const RecordingVerificationScope scope;
        writeRetainedOriginal(asset, source, file, recording(steps));
        EXPECT_EQ(tests::readTestFile(file), bytes) << test.name;
        // A limit of 100,000,000 bytes covers the 18,000,004-byte float file.
        EXPECT_EQ(copyRecordingFile(file, 100'000'000, recording(steps), {}, test.floats > 0, nullptr),
                  source.sha256)
            << test.name;
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "read-block"), 0) << test.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
