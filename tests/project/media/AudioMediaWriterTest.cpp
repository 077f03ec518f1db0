/*
 * Tests `AudioMediaWriter`. A writer is created with a name, sample rate, channel count and a
 * frame count: either an exact count, or with `openEnded`, a maximum. It writes appended
 * interleaved float frames to a private temporary file. `finish` returns an asset with a SHA-256
 * checksum of the float PCM. Fixed results up to 8 MiB come back into memory, while larger or
 * open-ended results stay disk-backed. While a writer is alive it holds the memory-render budget,
 * which its destruction or `abort` gives back together with its file. The fixture's temporary
 * folder lets each test see which files a writer leaves on disk.
 */
#include "project/media/AudioMediaWriter.h"

#include "platform/Sha256.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"
#include "project/media/MediaFiles.h"

#include "project/support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a nonconstant signal so checksums and comparisons mean something. Each value is `offset`
// plus a step that repeats every 2000 samples, from -0.25 at i = 0 up to 1999 / 4000 - 0.25 =
// 0.24975 at i = 1999.
std::vector<float> ramp(std::uint64_t samples, float offset = 0.0f)
{
    std::vector<float> values(samples);
    for (std::uint64_t i = 0; i < samples; ++i)
        values[i] = offset + static_cast<float>(i % 2000) / 4000.0f - 0.25f;
    return values;
}

// Computes the lowercase hex SHA-256 of the samples as `tests::floatPcm` lays them out, which is
// the form `asset->checksum` is compared against.
std::string digestOf(const std::vector<float>& samples)
{
    const std::string pcm = tests::floatPcm(samples);
    return platform::toLowerHex(platform::sha256(std::as_bytes(std::span(pcm))));
}

// Takes the number after the last '-'; for example, "audio-disk-42-7" gives 7.
std::uint64_t idNumber(const std::string& id)
{
    return std::stoull(id.substr(id.rfind('-') + 1));
}

class AudioMediaWriterTest : public ::testing::Test
{
protected:
    // The writer's media folder is created under `temporary.path()`, as the private-folder test
    // checks.
    tests::ScopedTemporaryFolder temporary;
};

TEST_F(AudioMediaWriterTest, AFixedWriterTakesExactlyItsDeclaredFrames)
{
    AudioMediaWriter writer("Bounce", 48000, 2, 100);
    const auto samples = ramp(200);
    // Counts are in frames: 60 stereo frames use samples 0 to 119, and the next call continues at
    // sample 120, so the result equals all 200 samples.
    writer.append(samples.data(), 60);
    writer.append(samples.data() + 120, 40);
    EXPECT_EQ(writer.writtenFrames(), 100u);
    const std::string refused = "Audio writer failed or received more frames than declared.";
    // One frame past the declared count is refused, while an empty append is still allowed while
    // the writer is open.
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { writer.append(samples.data(), 1); }), refused);
    writer.append(nullptr, 0);

    const auto asset = writer.finish();
    EXPECT_EQ(asset->name, "Bounce");
    EXPECT_EQ(asset->sampleRate, 48000u);
    EXPECT_EQ(asset->channels, 2u);
    EXPECT_EQ(asset->id,
              "audio-disk-" + std::to_string(::getpid()) + "-" + std::to_string(idNumber(asset->id)));
    // 100 stereo float frames are far below 8 MiB, so the result lives in memory.
    EXPECT_EQ(asset->diskSource, nullptr) << "a small result lives in memory";
    EXPECT_EQ(asset->floatSamples, samples);
    EXPECT_EQ(asset->checksum, digestOf(samples));
    EXPECT_TRUE(temporary.files().empty()) << "the read-back file is gone";
    {
        const std::scoped_lock lock(residentAudioMutex());
        // A result brought back into memory is charged to the resident budget by its float
        // capacity.
        EXPECT_EQ(residentAudioBytes(), 4 * asset->floatSamples.capacity());
    }

    // After `finish`, even an empty append is refused, and a second `finish` fails.
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { writer.append(samples.data(), 0); }), refused);
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)writer.finish(); }),
              "Audio processing ended before the complete source was written.");
}

TEST_F(AudioMediaWriterTest, FinishingShortOfTheDeclaredFramesIsRefusedUnlessOpenEnded)
{
    const auto samples = ramp(99);
    AudioMediaWriter fixed("Short", 44100, 1, 100);
    fixed.append(samples.data(), 99);
    const std::string early = "Audio processing ended before the complete source was written.";
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)fixed.finish(); }), early);
    fixed.append(samples.data(), 1);
    // The failed `finish` kept the 99 frames, so one more completes the declared 100.
    EXPECT_EQ(fixed.finish()->frameCount(), 100u) << "the refusal left the writer usable";

    AudioMediaWriter empty = AudioMediaWriter::openEnded("Nothing", 44100, 1, 100);
    // An open-ended writer with no frames at all is still refused.
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)empty.finish(); }), early);

    AudioMediaWriter capture = AudioMediaWriter::openEnded("Take", 44100, 1, 100);
    capture.append(samples.data(), 99);
    // An open-ended writer may stop short of its maximum; 99 of 100 frames are accepted.
    const auto asset = capture.finish();
    ASSERT_NE(asset->diskSource, nullptr) << "open-ended results always stay on disk";
    EXPECT_EQ(asset->frameCount(), 99u);
    EXPECT_EQ(asset->checksum, digestOf(samples));
    std::vector<float> back(99);
    readAudioAssetFrames(*asset, 0, 99, back.data());
    EXPECT_EQ(back, samples);
}

TEST_F(AudioMediaWriterTest, RefusesFramesWithoutData)
{
    AudioMediaWriter writer("Take", 44100, 1, 10);
    writer.append(nullptr, 0);
    // An empty null append passes, but a null pointer with a nonzero count is refused.
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { writer.append(nullptr, 1); }),
              "Audio writer requires PCM for every appended frame.");
    const auto samples = ramp(10);
    writer.append(samples.data(), 10);
    EXPECT_EQ(writer.finish()->floatSamples, samples);
}

TEST_F(AudioMediaWriterTest, ANonfiniteSampleFailsTheWriterAndItsFileIsDeleted)
{
    std::filesystem::path media;
    {
        AudioMediaWriter writer("Broken", 44100, 1, 100'000);
        auto samples = ramp(100'000);
        samples[70'000] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { writer.append(samples.data(), 100'000); }),
                  "Audio processing produced nonfinite PCM.");
        const auto files = temporary.files();
        ASSERT_EQ(files.size(), 1u);
        media = files[0];
        // Writing happens in chunks: the first 65,536 mono floats reached the file, and the chunk
        // holding the NaN at sample 70,000 did not.
        EXPECT_EQ(std::filesystem::file_size(media), 65536u * 4) << "the first chunk was written";
        // The failed append counts no frames, and the writer stays failed for both `append` and
        // `finish`.
        EXPECT_EQ(writer.writtenFrames(), 0u);
        EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { writer.append(samples.data(), 1); }),
                  "Audio writer failed or received more frames than declared.");
        EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { (void)writer.finish(); }),
                  "Audio processing ended before the complete source was written.");
    }
    // Destroying the failed writer removes its file.
    EXPECT_FALSE(std::filesystem::exists(media));
}

TEST_F(AudioMediaWriterTest, ResultsUpTo8MiBComeBackIntoMemoryLargerOnesStayOnDisk)
{
    const MediaWorkerPause pause;
    // 1,048,576 stereo float frames × 8 bytes = 8 MiB exactly, the largest result that comes back
    // into memory.
    const std::uint64_t eightMiBFrames = 1'048'576; // stereo floats
    const auto samples = ramp(2 * (eightMiBFrames + 1));

    AudioMediaWriter small("Small", 44100, 2, eightMiBFrames);
    small.append(samples.data(), eightMiBFrames);
    const auto resident = small.finish();
    EXPECT_EQ(resident->diskSource, nullptr);
    EXPECT_EQ(resident->floatSamples.size(), 2 * eightMiBFrames);
    EXPECT_EQ(resident->checksum,
              digestOf(std::vector<float>(samples.begin(), samples.begin() + 2 * eightMiBFrames)));

    AudioMediaWriter large("Large", 44100, 2, eightMiBFrames + 1);
    large.append(samples.data(), eightMiBFrames + 1);
    const auto disk = large.finish();
    ASSERT_NE(disk->diskSource, nullptr);
    EXPECT_TRUE(disk->floatSamples.empty());
    EXPECT_EQ(disk->checksum, digestOf(samples));
    // The first 88,200 frames (two seconds) are prefetched: blocks 0 and 1, not 2.
    EXPECT_TRUE(tests::isCached(disk->diskSource, 0));
    EXPECT_TRUE(tests::isCached(disk->diskSource, 1));
    EXPECT_FALSE(tests::isCached(disk->diskSource, 2));

    const auto files = temporary.files();
    ASSERT_EQ(files.size(), 1u);
    // The disk result keeps 8 bytes per stereo float frame, with no header.
    EXPECT_EQ(std::filesystem::file_size(files[0]), 8u * (eightMiBFrames + 1));
}

TEST_F(AudioMediaWriterTest, EachFinishTakesOneIdForTheAssetAndOneForItsSource)
{
    const MediaWorkerPause pause;
    const auto samples = ramp(10);
    AudioMediaWriter first("A", 44100, 1, 10);
    AudioMediaWriter second("B", 44100, 1, 10);
    first.append(samples.data(), 10);
    second.append(samples.data(), 10);
    const auto a = first.finish();
    const auto b = second.finish();
    // Each `finish` takes two ids, so `b`'s number is `a`'s plus 2.
    EXPECT_EQ(idNumber(b->id), idNumber(a->id) + 2);
}

TEST_F(AudioMediaWriterTest, AnAbandonedWriterGivesBackItsFileAndBuffer)
{
    const std::string busy =
        "Another memory render is still preparing. Wait for it to finish or use streaming audio export.";
    {
        AudioMediaWriter writer("Gone", 44100, 2, 1000);
        const auto samples = ramp(200);
        writer.append(samples.data(), 100);
        EXPECT_EQ(temporary.files().size(), 1u);
        // A live writer holds the memory-render budget, so a reservation of the whole limit is
        // busy.
        EXPECT_EQ(tests::failureOf<std::runtime_error>([] { (void)reserveMemoryRender(memoryRenderLimit); }),
                  busy);
    }
    EXPECT_TRUE(temporary.files().empty());
    // The writer's destruction returned both its file and its budget. The new handle is dropped at
    // once, so the budget is free again.
    EXPECT_NE(reserveMemoryRender(memoryRenderLimit), nullptr);

    AudioMediaWriter aborted("Aborted", 44100, 1, 10);
    aborted.abort();
    EXPECT_TRUE(temporary.files().empty());
    EXPECT_NE(reserveMemoryRender(memoryRenderLimit), nullptr);
    const auto samples = ramp(10);
    // An aborted writer refuses any further frames.
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { aborted.append(samples.data(), 1); }),
              "Audio writer failed or received more frames than declared.");

    // A writer moved away from leaves nothing behind twice.
    AudioMediaWriter moved("Moved", 44100, 1, 10);
    AudioMediaWriter target = std::move(moved);
    target.append(samples.data(), 10);
    // Finishing through the moved-to writer gives the same result as the original would.
    EXPECT_EQ(target.finish()->floatSamples, samples);
}

TEST_F(AudioMediaWriterTest, RefusesFormatsAndLengthsBeyondTheLimits)
{
    struct Case
    {
        std::uint32_t rate;
        std::uint32_t channels;
        std::uint64_t frames;
        bool openEnded;
    };
    // The table shows the bounds: 1 or 2 channels, 8000 to 192000 Hz, at least one frame, at most
    // 8000 × 7210 frames at 8 kHz for a fixed writer, and 8000 × 7200 for an open-ended one.
    const Case cases[] = {
        { 44100, 0, 10, false },
        { 44100, 3, 10, false },
        { 7999, 1, 10, false },
        { 192001, 1, 10, false },
        { 44100, 1, 0, false },
        { 8000, 1, 8000ull * 7210 + 1, false },
        { 8000, 1, 8000ull * 7200 + 1, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tests::failureOf<std::invalid_argument>(
                      [&]
                      {
                          if (c.openEnded)
                              (void)AudioMediaWriter::openEnded("X", c.rate, c.channels, c.frames);
                          else
                              AudioMediaWriter("X", c.rate, c.channels, c.frames);
                      }),
                  "Audio source exceeds its duration or 16 GiB limit.")
            << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames";

    const auto hold = reserveMemoryRender(memoryRenderLimit);
    // While another holder has the whole render budget, even a tiny writer cannot be constructed.
    EXPECT_EQ(
        tests::failureOf<std::runtime_error>([] { AudioMediaWriter("X", 44100, 1, 10); }),
        "Another memory render is still preparing. Wait for it to finish or use streaming audio export.");
    // A refused construction leaves no file behind.
    EXPECT_TRUE(temporary.files().empty());
}

TEST_F(AudioMediaWriterTest, MediaGoesIntoAFolderOnlyThisUserCanEnter)
{
    AudioMediaWriter writer("Take", 44100, 1, 10);
    const auto files = temporary.files();
    ASSERT_EQ(files.size(), 1u);
    const auto folder = files[0].parent_path();
    EXPECT_EQ(folder, temporary.path() / ("quillvane-media-" + std::to_string(::geteuid())));
    struct stat status
    {
    };
    // `lstat` is used so that a symbolic link in the folder's place would not pass as a directory.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
    // The folder is reachable only by the effective user (0700) and the file only readable and
    // writable by them (0600).
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(AudioMediaWriterTest, NeverUsesASharedFolderNameThatIsNotPrivatelyOurs)
{
    // Someone made the folder's name a link to a folder they can read, or an open folder.
    const auto elsewhere = temporary.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    const auto shared = temporary.path() / ("quillvane-media-" + std::to_string(::geteuid()));
    std::filesystem::create_directory_symlink(elsewhere, shared);
    {
        AudioMediaWriter writer("Take", 44100, 1, 10);
        // The writer ignores the linked folder and writes nothing into its target.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        const auto files = temporary.files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(files[0].parent_path(), shared);
        struct stat status
        {
        };
        ASSERT_EQ(::lstat(files[0].parent_path().c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // It uses another folder instead, a real directory with mode 0700.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }

    std::filesystem::remove(shared);
    std::filesystem::create_directory(shared);
    // A real folder of that name that everyone can enter is also passed over.
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    const AudioMediaWriter writer("Take", 44100, 1, 10);
    EXPECT_TRUE(std::filesystem::is_empty(shared));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
