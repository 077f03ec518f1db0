/*
 * Checks boundResidentAudio, which either keeps an asset's samples in memory, counted against the
 * resident audio budget, or writes them to a temporary PCM file and switches the asset to a disk
 * source. Each test redirects the temporary folder through ScopedTemporaryFolder, so the files a
 * move leaves there can be listed and checked. The tests cover the size threshold, the sample
 * format kept on disk, moves forced by a full budget, release of an asset's earlier count, and
 * refusals that leave the asset and the folder as they were.
 */
#include "project/media/ResidentAudioSpill.h"

#include "platform/Sha256.h"
#include "project/media/AudioAssetReads.h"
#include "project/media/AudioMediaBudgets.h"

#include "project/support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The threshold passed to boundResidentAudio: 8 MiB of floats is 2,097,152 samples.
constexpr std::uint64_t eightMiB = 8 * 1024 * 1024;

std::string allBytes(const AudioAsset& asset)
{
    // Reads the whole sample data through readAudioAssetBytes, whether it lies in memory or on
    // disk, so bytes from before and after a move can be compared.
    std::string bytes(asset.sampleDataBytes(), '\0');
    readAudioAssetBytes(asset, 0, bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

std::uint64_t residentNow()
{
    // The resident total is read under its mutex.
    const std::scoped_lock lock(residentAudioMutex());
    return residentAudioBytes();
}

std::shared_ptr<AudioAsset> floatAsset(std::size_t samples, std::uint32_t channels)
{
    auto asset = makeAudioAsset();
    asset->id = "take";
    asset->channels = channels;
    asset->sampleRate = 48000;
    asset->floatSamples.resize(samples);
    for (std::size_t i = 0; i < samples; ++i)
        asset->floatSamples[i] = static_cast<float>(i % 1000) / 1000.0f - 0.5f;
    return asset;
}

TEST(ResidentAudioSpill, KeepsAssetsUpToTheThresholdInMemoryAndMovesLargerOnesToDisk)
{
    const tests::ScopedTemporaryFolder temporary;
    const auto atThreshold = floatAsset(eightMiB / 4, 1);
    // Exactly 8 MiB is not over the threshold, so the asset stays in memory.
    boundResidentAudio(atThreshold, eightMiB);
    EXPECT_EQ(atThreshold->diskSource, nullptr);
    // The budget counts the vector's capacity at 4 bytes per float, not its size.
    EXPECT_EQ(residentNow(), 4 * atThreshold->floatSamples.capacity());
    EXPECT_TRUE(temporary.files().empty());

    // One float over the threshold forces the move.
    const auto larger = floatAsset(eightMiB / 4 + 1, 1);
    // Captured before the move, because the move frees both in-memory vectors.
    const std::string pcm = allBytes(*larger);
    const auto frames = larger->frameCount();
    boundResidentAudio(larger, eightMiB);
    ASSERT_NE(larger->diskSource, nullptr);
    EXPECT_EQ(larger->frameCount(), frames);
    EXPECT_EQ(larger->sampleDataBytes(), pcm.size());
    EXPECT_TRUE(larger->isFloat());
    EXPECT_EQ(larger->floatSamples.capacity(), 0u);
    EXPECT_EQ(larger->samples.capacity(), 0u);
    // The checksum is the lowercase hex SHA-256 of the PCM bytes written.
    EXPECT_EQ(larger->checksum, platform::toLowerHex(platform::sha256(std::as_bytes(std::span(pcm)))));
    EXPECT_EQ(allBytes(*larger), pcm);
    EXPECT_TRUE(tests::isCached(larger->diskSource, 0)) << "the first two seconds are prefetched";

    const auto files = temporary.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(tests::readTestFile(files[0]), pcm);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(files[0].filename().string().rfind("quillvane-pcm-", 0), 0u);

    // An asset that already has a disk source is left alone.
    boundResidentAudio(larger, eightMiB); // already on disk: nothing happens
    EXPECT_EQ(temporary.files().size(), 1u);
}

TEST(ResidentAudioSpill, SixteenBitAudioStaysSixteenBitOnDisk)
{
    const tests::ScopedTemporaryFolder temporary;
    auto asset = makeAudioAsset();
    asset->channels = 2;
    // Three stereo frames of 16-bit samples, including both extremes: 6 x 2 = 12 bytes.
    asset->samples = { -32768, 32767, 1000, -1000, 0, 5 };
    std::vector<float> before(6);
    readAudioAssetFrames(*asset, 0, 3, before.data());
    const std::string pcm = allBytes(*asset);

    // A 4-byte threshold forces even these 12 bytes to disk.
    boundResidentAudio(asset, 4);
    ASSERT_NE(asset->diskSource, nullptr);
    EXPECT_FALSE(asset->isFloat());
    EXPECT_EQ(asset->sampleDataBytes(), 12u);
    std::vector<float> after(6);
    readAudioAssetFrames(*asset, 0, 3, after.data());
    // Reading frames after the move gives the same floats as before, so the 16-bit samples were
    // not converted on the way to disk.
    EXPECT_EQ(after, before);
    EXPECT_EQ(allBytes(*asset), pcm);
}

TEST(ResidentAudioSpill, MovesEvenSmallAudioToDiskWhenTheBudgetIsFull)
{
    const tests::ScopedTemporaryFolder temporary;
    const auto hog = makeAudioAsset();
    // The hog's reservation leaves only 100 bytes of the budget free.
    ASSERT_TRUE(tryReserveResidentAudio(hog, residentAudioLimit - 100));
    const auto small = floatAsset(64, 2);
    // 64 floats need at least 256 bytes, more than the 100 left, so the asset moves though it is
    // far under the threshold.
    boundResidentAudio(small, eightMiB);
    EXPECT_NE(small->diskSource, nullptr);
    EXPECT_EQ(residentNow(), residentAudioLimit - 100) << "the moved asset is not counted";
}

TEST(ResidentAudioSpill, ForgetsTheCountOfAnAssetItMoves)
{
    const tests::ScopedTemporaryFolder temporary;
    const auto asset = floatAsset(1000, 1);
    // 1000 floats are counted as 4000 bytes before the move.
    ASSERT_TRUE(tryReserveResidentAudio(asset, 4000));
    boundResidentAudio(asset, 100);
    EXPECT_NE(asset->diskSource, nullptr);
    // After the move the asset's 4000 bytes are no longer counted.
    EXPECT_EQ(residentNow(), 0u);
}

TEST(ResidentAudioSpill, RefusesEmptyAudioAndLeavesNoFileBehindOnFailure)
{
    const tests::ScopedTemporaryFolder temporary;
    // A null asset is ignored without an exception.
    boundResidentAudio(nullptr, 0);
    auto empty = makeAudioAsset();
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { boundResidentAudio(empty, 0); }),
              "Cannot prepare empty audio media.");
    auto noChannels = floatAsset(10, 1);
    // Samples but no channels count as empty too.
    noChannels->channels = 0;
    EXPECT_EQ(tests::failureOf<std::invalid_argument>([&] { boundResidentAudio(noChannels, 0); }),
              "Cannot prepare empty audio media.");

    // A NaN is refused when the new file is read back: the asset keeps its samples.
    auto broken = floatAsset(10, 1);
    broken->floatSamples[3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(tests::failureOf<std::runtime_error>([&] { boundResidentAudio(broken, 0); }),
              "Audio media contains nonfinite PCM.");
    // The failed move leaves no disk source, the samples in place, no checksum and no file.
    EXPECT_EQ(broken->diskSource, nullptr);
    EXPECT_EQ(broken->floatSamples.size(), 10u);
    EXPECT_TRUE(broken->checksum.empty());
    EXPECT_TRUE(temporary.files().empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
