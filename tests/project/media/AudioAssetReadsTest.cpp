/*
 * Tests how audio is read out of an asset whether its samples are resident as float or 16-bit
 * vectors or held behind a disk PCM source: raw little-endian bytes, frames converted to float,
 * single realtime samples, and peak scans. The helpers build resident assets on top of
 * makeAudioAsset, replacing its default channel count.
 */
#include "project/media/AudioAssetReads.h"

#include "document/model/AudioPCMSource.h"
#include "project/media/AudioAssetSample.h"

#include "project/support/MediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

std::shared_ptr<AudioAsset> residentFloat(std::vector<float> samples, std::uint32_t channels = 1)
{
    auto asset = makeAudioAsset();
    asset->channels = channels;
    asset->floatSamples = std::move(samples);
    return asset;
}

std::shared_ptr<AudioAsset> residentInt16(std::vector<std::int16_t> samples, std::uint32_t channels = 1)
{
    auto asset = makeAudioAsset();
    asset->channels = channels;
    asset->samples = std::move(samples);
    return asset;
}

std::string bytesOf(const AudioAsset& asset, std::uint64_t offset, std::uint64_t length)
{
    // The buffer is sized first and the read fills it in place.
    std::string bytes(length, '\0');
    readAudioAssetBytes(asset, offset, length, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

TEST(AudioAssetReads, ANewAssetIsBlank)
{
    const auto asset = makeAudioAsset();
    EXPECT_TRUE(asset->id.empty() && asset->name.empty() && asset->checksum.empty());
    EXPECT_EQ(asset->sampleRate, 44100u);
    // A new asset defaults to stereo at 44,100 Hz, which is why the helpers set channels.
    EXPECT_EQ(asset->channels, 2u);
    EXPECT_EQ(asset->frameCount(), 0u);
    EXPECT_EQ(asset->diskSource, nullptr);
}

TEST(AudioAssetReads, RawBytesAreTheLittleEndianSamplesWhereverTheAudioLives)
{
    // 1.0f is 0x3F800000 and -2 is 0xFFFE, both stored low byte first; for {0x1234, 0x5678} the
    // bytes are 34 12 78 56, so offset 1 of length 2 gives 12 78.
    EXPECT_EQ(bytesOf(*residentFloat({ 1.0f }), 0, 4), std::string("\x00\x00\x80\x3F", 4));
    EXPECT_EQ(bytesOf(*residentInt16({ -2 }), 0, 2), std::string("\xFE\xFF", 2));
    EXPECT_EQ(bytesOf(*residentInt16({ 0x1234, 0x5678 }), 1, 2), std::string("\x12\x78", 2));

    tests::TemporaryDirectory folder;
    const std::string pcm = tests::floatPcm({ 0.5f, -0.75f });
    tests::writeTestFile(folder / "a.pcm", pcm);
    auto disk = makeAudioAsset();
    disk->diskSource = openAudioPCMSource(folder / "a.pcm", 2, true, 1, 44100, false);
    // The file holds two floats, eight bytes, and reads back byte for byte through the disk
    // source.
    EXPECT_EQ(bytesOf(*disk, 0, 8), pcm);

    const std::string outside = "Audio byte read exceeds source.";
    for (const auto& asset : { residentFloat({ 1.0f }), disk })
    {
        // Offset 1 with the full length runs one byte past the end, and an offset one past the end
        // is refused even with zero length.
        EXPECT_EQ(
            tests::failureOf<std::out_of_range>([&] { (void)bytesOf(*asset, 1, asset->sampleDataBytes()); }),
            outside);
        EXPECT_EQ(tests::failureOf<std::out_of_range>(
                      [&] { (void)bytesOf(*asset, asset->sampleDataBytes() + 1, 0); }),
                  outside);
    }
}

TEST(AudioAssetReads, FramesAreFloatsWhereverTheAudioLives)
{
    std::vector<float> frames(2);
    // 16-bit samples divide by 32,768: 16,384 gives 0.5 and -8,192 gives -0.25; one stereo frame
    // fills both floats.
    readAudioAssetFrames(*residentInt16({ 16384, -8192 }, 2), 0, 1, frames.data());
    EXPECT_EQ(frames, (std::vector<float> { 0.5f, -0.25f }));
    // Frames 1 and 2 of mono audio are the second and third samples.
    readAudioAssetFrames(*residentFloat({ 0.1f, 0.2f, 0.3f }), 1, 2, frames.data());
    EXPECT_EQ(frames, (std::vector<float> { 0.2f, 0.3f }));

    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "a.pcm", tests::int16Pcm({ 16384, 8192 }));
    auto disk = makeAudioAsset();
    disk->channels = 1;
    disk->diskSource = openAudioPCMSource(folder / "a.pcm", 1, false, 2, 44100, false);
    readAudioAssetFrames(*disk, 0, 2, frames.data());
    EXPECT_EQ(frames, (std::vector<float> { 0.5f, 0.25f }));

    // Starting at frame 1 and asking for every frame overruns by one.
    for (const auto& asset : { residentFloat({ 0.1f, 0.2f, 0.3f }), disk })
        EXPECT_EQ(tests::failureOf<std::out_of_range>(
                      [&] { readAudioAssetFrames(*asset, 1, asset->frameCount(), frames.data()); }),
                  "Audio read exceeds the source window.");
}

TEST(AudioAssetReads, RealtimeSamplesOfResidentAudio)
{
    const auto stereo = residentInt16({ 16384, -16384, 8192, -8192 }, 2);
    // Frame 1 is {8,192, -8,192}, so channel 1 gives -0.25; a frame past the end, a missing
    // channel or a zero channel count read as 0.
    EXPECT_EQ(audioAssetSample(*stereo, 1, 1), -0.25f);
    EXPECT_EQ(audioAssetSample(*stereo, 2, 0), 0.0f);
    EXPECT_EQ(audioAssetSample(*stereo, 0, 2), 0.0f);
    EXPECT_EQ(audioAssetSample(*residentFloat({ 0.1f, 0.7f }), 1, 0), 0.7f);
    auto silent = residentFloat({ 0.1f });
    silent->channels = 0;
    EXPECT_EQ(audioAssetSample(*silent, 0, 0), 0.0f);
}

TEST(AudioAssetReads, ResidentPeaksSampleAboutTwoHundredFiftySixFrames)
{
    // 1,000 frames: step 3, so frame 1 is never looked at and frame 3 is.
    std::vector<float> samples(1000, 0.1f);
    samples[1] = 0.9f;
    EXPECT_EQ(audioAssetPeak(*residentFloat(samples), 0, 1000, 0), 0.1f);
    samples[3] = -0.8f;
    // The peak is an absolute value: -0.8 reports 0.8.
    EXPECT_EQ(audioAssetPeak(*residentFloat(samples), 0, 1000, 0), 0.8f);

    // 100 frames: every frame.
    std::vector<float> shortSamples(100, 0.0f);
    shortSamples[99] = 0.3f;
    EXPECT_EQ(audioAssetPeak(*residentFloat(shortSamples), 0, 100, 0), 0.3f);
    // Start 50 with length 1,000 is cut to the 50 frames left, still reaching frame 99.
    EXPECT_EQ(audioAssetPeak(*residentFloat(shortSamples), 50, 1000, 0), 0.3f) << "clamped to the asset";

    // A channel the mono asset lacks, a start at the end and a zero length all give 0.
    EXPECT_EQ(audioAssetPeak(*residentFloat(shortSamples), 0, 100, 1), 0.0f);
    EXPECT_EQ(audioAssetPeak(*residentFloat(shortSamples), 100, 1, 0), 0.0f);
    EXPECT_EQ(audioAssetPeak(*residentFloat(shortSamples), 99, 0, 0), 0.0f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
