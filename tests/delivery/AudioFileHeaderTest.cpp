/*
 * Tests the WAV and AIFF header builder by reading fields back at fixed byte offsets and comparing
 * them with sizes worked out by hand. `little` decodes little-endian integers, `textAt` reads
 * chunk IDs and `bytesOf` copies only the used prefix of the header buffer. The RIFF form is
 * checked field by field, then the frame counts at which the builder must switch to the 80-byte
 * RF64 form. Last come the big-endian AIFF layout and the rate rounding.
 */
#include "delivery/AudioFileHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

std::vector<unsigned char> bytesOf(const AudioFileHeader& header)
{
    return { header.bytes.begin(), header.bytes.begin() + static_cast<long>(header.size) };
}

// Walks from the highest byte down, shifting the value left 8 bits each time, so bytes {0x10,
// 0x27} give 0x2710 = 10000.
std::uint64_t little(const AudioFileHeader& header, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | header.bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::string textAt(const AudioFileHeader& header, std::size_t at, std::size_t length = 4)
{
    return { reinterpret_cast<const char*>(header.bytes.data() + at), length };
}

TEST(AudioFileHeaderTest, WritesThePlainRiffHeader)
{
    const auto header = buildAudioFileHeader(false, WavEncoding::pcm24, 48000, 1000);
    // 1000 frames × 2 channels × 3 bytes per 24-bit sample.
    const std::uint64_t data = 1000 * 6;
    ASSERT_EQ(header.size, 44U);
    EXPECT_EQ(textAt(header, 0), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 44 − 8 = 36 plus the data.
    EXPECT_EQ(little(header, 4, 4), data + 36);
    EXPECT_EQ(textAt(header, 8, 8), "WAVEfmt ");
    EXPECT_EQ(little(header, 16, 4), 16U);
    EXPECT_EQ(little(header, 20, 2), 1U);
    EXPECT_EQ(little(header, 22, 2), 2U);
    EXPECT_EQ(little(header, 24, 4), 48000U);
    // Byte rate = 48000 × 6-byte frames; 6 is also the block align checked next.
    EXPECT_EQ(little(header, 28, 4), 288000U);
    EXPECT_EQ(little(header, 32, 2), 6U);
    EXPECT_EQ(little(header, 34, 2), 24U);
    EXPECT_EQ(textAt(header, 36), "data");
    EXPECT_EQ(little(header, 40, 4), data);

    const auto floats = buildAudioFileHeader(false, WavEncoding::float32, 44100, 10);
    EXPECT_EQ(little(floats, 20, 2), 3U);
    EXPECT_EQ(little(floats, 34, 2), 32U);
    const auto shorts = buildAudioFileHeader(false, WavEncoding::pcm16, 44100, 10);
    EXPECT_EQ(little(shorts, 20, 2), 1U);
    EXPECT_EQ(little(shorts, 32, 2), 4U);
}

TEST(AudioFileHeaderTest, SwitchesToRf64OnlyWhenTheDataOutgrowsTheRiffSize)
{
    struct Case
    {
        WavEncoding encoding;
        std::uint64_t largestRiffFrames;
    };
    // Each count is the largest whose data fits: 1073741814 × 4, 715827876 × 6 and 536870907 × 8
    // all equal 4294967256, so RIFF size = 4294967292 and one more frame passes 2^32 − 1.
    for (const Case& c : { Case { WavEncoding::pcm16, 1073741814 }, Case { WavEncoding::pcm24, 715827876 },
                           Case { WavEncoding::float32, 536870907 } })
    {
        const auto riff = buildAudioFileHeader(false, c.encoding, 48000, c.largestRiffFrames);
        ASSERT_EQ(riff.size, 44U);
        EXPECT_EQ(textAt(riff, 0), "RIFF");
        EXPECT_EQ(little(riff, 4, 4), 4294967292U);

        const std::uint64_t frames = c.largestRiffFrames + 1;
        const std::uint64_t data = frames * 2 * bytesPerSample(false, c.encoding);
        const auto rf64 = buildAudioFileHeader(false, c.encoding, 48000, frames);
        ASSERT_EQ(rf64.size, 80U);
        EXPECT_EQ(textAt(rf64, 0), "RF64");
        // In RF64 the 32-bit sizes hold all ones, and the real 64-bit sizes come from ds64.
        EXPECT_EQ(little(rf64, 4, 4), 0xFFFFFFFFU);
        EXPECT_EQ(textAt(rf64, 8, 8), "WAVEds64");
        // ds64 body: RIFF size (8) + data size (8) + frame count (8) + table length (4) = 28.
        EXPECT_EQ(little(rf64, 16, 4), 28U);
        // 80-byte header minus the 8 bytes of the RF64 ID and size field.
        EXPECT_EQ(little(rf64, 20, 8), data + 72);
        EXPECT_EQ(little(rf64, 28, 8), data);
        EXPECT_EQ(little(rf64, 36, 8), frames);
        EXPECT_EQ(little(rf64, 44, 4), 0U);
        EXPECT_EQ(textAt(rf64, 48), "fmt ");
        // The format chunk is the RIFF form's, byte for byte.
        EXPECT_EQ(std::vector<unsigned char>(rf64.bytes.begin() + 52, rf64.bytes.begin() + 72),
                  std::vector<unsigned char>(riff.bytes.begin() + 16, riff.bytes.begin() + 36));
        EXPECT_EQ(textAt(rf64, 72), "data");
        EXPECT_EQ(little(rf64, 76, 4), 0xFFFFFFFFU);
    }
}

TEST(AudioFileHeaderTest, WritesTheAiffHeaderBigEndianWithAnExtendedRate)
{
    // 100 stereo 24-bit frames make 600 data bytes; SSND's size 0x260 = 608 adds its offset and
    // block-size words, and FORM's 0x286 = 646 adds the rest of the 54-byte header minus 8.
    const auto header = buildAudioFileHeader(true, WavEncoding::pcm24, 44100, 100);
    const std::vector<unsigned char> expected = {
        'F', 'O', 'R', 'M', 0,    0,    0x02, 0x86, // 600 + 46
        'A', 'I', 'F', 'F', 'C',  'O',  'M',  'M',  0, 0, 0, 18, 0, 2, 0, 0,
        0,   100, 0,   24,  0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0,  0, 0, // 44,100 as an 80-bit extended number
        'S', 'S', 'N', 'D', 0,    0,    0x02, 0x60, 0, 0, 0, 0,  0, 0, 0, 0
    };
    EXPECT_EQ(bytesOf(header), expected);
    const auto rate48 = aiffExtendedRate(48000);
    EXPECT_EQ(std::vector<unsigned char>(rate48.begin(), rate48.end()),
              (std::vector<unsigned char> { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 }));
}

TEST(AudioFileHeaderTest, RoundsTheRateHalvesAwayFromZero)
{
    // Only an exact half rounds up; .4 falls back to 44100.
    EXPECT_EQ(roundedSampleRate(44100.4), 44100U);
    EXPECT_EQ(roundedSampleRate(44100.5), 44101U);
    EXPECT_EQ(roundedSampleRate(48000.0), 48000U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
