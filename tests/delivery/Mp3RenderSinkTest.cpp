/*
 * Exercises the MP3 render sink. begin checks the rate, bit rate and range length before any file
 * exists, write takes frames in blocks, and finish publishes the encoded file. The tests pin the
 * exact size and gapless timing tag of a one-second encode and show that samples beyond full scale
 * are clamped. They also show that a failed or unfinished export leaves the old file in place. A
 * sink accepts one begin; a second begin, even after a refused one, is a logic error that also
 * fails the sink.
 */
#include "delivery/Mp3RenderSink.h"

#include "delivery/DeliveryTestSupport.h"
#include "platform/FileFaults.h"
#include "support/FileFaultScope.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Produces a 440 Hz sine at the given rate, starting at zero phase.
std::vector<float> tone(double rate, std::size_t frames, float amplitude = 0.5f)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    return samples;
}

// Promises the signal's exact length to begin, then feeds it in 512-frame blocks; the last block
// is shorter when the length is not a multiple of 512.
void encode(const std::filesystem::path& destination, const std::vector<float>& left,
            const std::vector<float>& right, double rate = 48000.0, int kbps = 320)
{
    auto sink = createMp3RenderSink(destination, kbps);
    sink->begin(rate, left.size());
    for (std::size_t at = 0; at < left.size(); at += 512)
    {
        const std::size_t count = std::min<std::size_t>(512, left.size() - at);
        sink->write(left.data() + at, right.data() + at, count);
    }
    sink->finish();
}

TEST(Mp3RenderSinkTest, RefusesSettingsItCannotEncodeBeforeAnyFile)
{
    tests::TemporaryDirectory folder;
    const auto destination = folder / "out.mp3";
    struct Case
    {
        const char* name;
        double rate;
        int kbps;
        std::uint64_t frames;
        std::string message;
    };
    // Only rates of exactly 44100 or 48000 and the four listed bit rates pass. 346080000 frames is
    // 7210 seconds at 48 kHz, two hours plus ten seconds, and one frame more is refused.
    const std::vector<Case> cases = {
        { "fractional rate", 44100.5, 320, 100, "MP3 export supports 44.1 or 48 kHz." },
        { "96 kHz", 96000.0, 320, 100, "MP3 export supports 44.1 or 48 kHz." },
        { "bit rate", 48000.0, 160, 100, "Choose MP3 at 128, 192, 256 or 320 kbps." },
        { "no frames", 48000.0, 320, 0, "Choose a nonempty MP3 range of at most two hours plus its tail." },
        { "too long", 48000.0, 320, 346080001,
          "Choose a nonempty MP3 range of at most two hours plus its tail." },
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh sink, since a sink that refused a begin accepts no second one.
        auto sink = createMp3RenderSink(destination, c.kbps);
        EXPECT_EQ(tests::messageOf<std::invalid_argument>([&] { sink->begin(c.rate, c.frames); }), c.message)
            << c.name;
    }
    EXPECT_TRUE(tests::folderEntries(folder.path()).empty());

    // The longest range is accepted (the sink is dropped before writing anything), given room.
    tests::FileFaultScope faults;
    // Unlimited free space is reported, so only the length rule decides.
    platform::detail::reportFreeSpace(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(tests::messageOf<std::exception>(
                  [&] { createMp3RenderSink(destination, 128)->begin(48000.0, 346080000); }),
              "no exception");
    EXPECT_TRUE(tests::folderEntries(folder.path()).empty());

    std::filesystem::create_directory(folder / "dir.mp3");
    EXPECT_EQ(tests::messageOf<std::invalid_argument>(
                  [&] { createMp3RenderSink(folder / "dir.mp3", 320)->begin(48000.0, 10); }),
              "Choose a regular MP3 destination, not a directory, device or pipe.");
    // The length-taking string constructor keeps the embedded NUL, and creating the sink already
    // throws, before begin.
    EXPECT_THROW((void)createMp3RenderSink(std::string("a\0b.mp3", 7), 320),
                 std::filesystem::filesystem_error);
}

TEST(Mp3RenderSinkTest, BeginsOnlyOnceEvenAfterAFailedBegin)
{
    tests::TemporaryDirectory folder;
    auto refused = createMp3RenderSink(folder / "a.mp3", 320);
    // The refused begin still counts as begun.
    EXPECT_THROW(refused->begin(96000.0, 10), std::invalid_argument);
    EXPECT_EQ(tests::messageOf<std::logic_error>([&] { refused->begin(48000.0, 10); }),
              "MP3 export has already begun.");
    auto begun = createMp3RenderSink(folder / "b.mp3", 320);
    begun->begin(48000.0, 10);
    EXPECT_EQ(tests::messageOf<std::logic_error>([&] { begun->begin(48000.0, 10); }),
              "MP3 export has already begun.");
    const std::vector<float> block(10, 0.0f);
    EXPECT_EQ(tests::messageOf<std::invalid_argument>([&] { begun->write(block.data(), block.data(), 10); }),
              "MP3 export received an unexpected frame count.")
        << "a second begin fails the sink";
}

TEST(Mp3RenderSinkTest, WritesOneSecondWithItsTimingTagAndNoId3)
{
    tests::TemporaryDirectory folder;
    const auto signal = tone(48000.0, 48000);
    encode(folder / "one.mp3", signal, signal);
    const std::string bytes = tests::readTestFile(folder / "one.mp3");
    // MPEG-1 Layer III at 320 kbps and 48 kHz has 960-byte frames of 1152 samples. The 44 frames
    // are one tag frame plus 43 audio frames covering 576 + 48000 + 960 = 49536 samples.
    EXPECT_EQ(bytes.size(), 42240U);
    // In a stereo MPEG-1 frame the tag follows the 4-byte header and 32 bytes of side information,
    // hence offset 36; "Info" marks a constant-bit-rate tag.
    EXPECT_EQ(bytes.substr(36, 4), "Info");
    // No ID3v2 header and no ID3v1 trailer are written.
    EXPECT_EQ(bytes.find("ID3"), std::string::npos);
    EXPECT_EQ(bytes.find("TAG"), std::string::npos);
    // The encoder delay and padding, 12 bits each, follow the encoder's version text in the tag.
    const std::size_t lame = bytes.find("LAME", 36);
    ASSERT_NE(lame, std::string::npos);
    const auto at = [&](std::size_t i)
    { return static_cast<unsigned>(static_cast<unsigned char>(bytes[lame + i])); };
    // 576 samples of encoder delay come before the signal.
    EXPECT_EQ((at(21) << 4) | (at(22) >> 4), 576U);
    // 960 samples of padding after the signal fill out the last frame.
    EXPECT_EQ(((at(22) & 0x0F) << 8) | at(23), 960U);
    EXPECT_EQ(tests::folderEntries(folder.path()), std::vector<std::string> { "one.mp3" });
}

TEST(Mp3RenderSinkTest, ClampsSamplesBeyondFullScale)
{
    tests::TemporaryDirectory folder;
    // Each test channel alternates 1.5 and -3.0, with the right channel shifted by one sample; the
    // reference uses 1.0 and -1.0 in the same places.
    const std::vector<float> over = { 1.5f, -3.0f, 1.5f, -3.0f };
    const std::vector<float> full = { 1.0f, -1.0f, 1.0f, -1.0f };
    std::vector<float> left(4800), right(4800), clampedLeft(4800), clampedRight(4800);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = over[i % 4];
        right[i] = over[(i + 1) % 4];
        clampedLeft[i] = full[i % 4];
        clampedRight[i] = full[(i + 1) % 4];
    }
    encode(folder / "over.mp3", left, right);
    encode(folder / "full.mp3", clampedLeft, clampedRight);
    // Identical bytes show the out-of-range samples were clamped to full scale before encoding.
    EXPECT_EQ(tests::readTestFile(folder / "over.mp3"), tests::readTestFile(folder / "full.mp3"));
}

TEST(Mp3RenderSinkTest, AFailedOrUnfinishedExportKeepsTheOldFile)
{
    tests::TemporaryDirectory folder;
    const auto destination = folder / "song.mp3";
    tests::writeTestFile(destination, "old mp3");
    const auto signal = tone(44100.0, 4410);
    {
        auto sink = createMp3RenderSink(destination, 192);
        // 8820 frames are promised and 4410 delivered, so finish fails.
        sink->begin(44100.0, 8820);
        sink->write(signal.data(), signal.data(), signal.size());
        EXPECT_EQ(tests::messageOf<std::runtime_error>([&] { sink->finish(); }),
                  "MP3 export ended before all frames were rendered.");
    }
    {
        // The NaN goes at frame 100 of the right channel.
        std::vector<float> bad = signal;
        bad[100] = std::numeric_limits<float>::quiet_NaN();
        auto sink = createMp3RenderSink(destination, 192);
        sink->begin(44100.0, 4410);
        EXPECT_EQ(
            tests::messageOf<std::invalid_argument>([&] { sink->write(signal.data(), bad.data(), 4410); }),
            "Audio contains a non-finite sample.");
        // The failed sink refuses even a valid one-frame block.
        EXPECT_EQ(
            tests::messageOf<std::invalid_argument>([&] { sink->write(signal.data(), signal.data(), 1); }),
            "MP3 export received an unexpected frame count.");
        EXPECT_EQ(tests::messageOf<std::invalid_argument>([&] { sink->write(nullptr, signal.data(), 1); }),
                  "MP3 export received an unexpected frame count.");
    }
    // Neither sink published anything, and neither left a temporary behind.
    EXPECT_EQ(tests::readTestFile(destination), "old mp3");
    EXPECT_EQ(tests::folderEntries(folder.path()), std::vector<std::string> { "song.mp3" });
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
