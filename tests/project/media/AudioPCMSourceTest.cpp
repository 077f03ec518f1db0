/*
 * Tests the disk-backed PCM source from `openAudioPCMSource`. Its arguments, as used here, are:
 * path, channel count, float (true) or 16-bit (false) samples, frame count, sample rate, and
 * whether the source deletes the file when it goes. Opening checks the format first, then requires
 * a regular file of exactly the implied byte size. Reads convert frames to float or copy raw
 * bytes, and refuse ranges outside the source, nonfinite float samples and truncated media without
 * breaking the source. The fixture writes each test's files into a temporary directory.
 */
#include "document/model/AudioPCMSource.h"

#include "project/support/MediaTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using ::testing::StartsWith;
using tests::failureOf;
using tests::floatPcm;
using tests::int16Pcm;
using tests::writeTestFile;

class AudioPCMSourceTest : public ::testing::Test
{
protected:
    // Writes `bytes` under the fixture folder and returns the path.
    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        const auto path = folder / name;
        writeTestFile(path, bytes);
        return path;
    }

    tests::TemporaryDirectory folder;
};

TEST_F(AudioPCMSourceTest, OpensAFileOfExactlyTheDeclaredSizeAndReadsItsFrames)
{
    const auto path = write("stereo.pcm", floatPcm({ 0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f }));
    const auto source = openAudioPCMSource(path, 2, true, 3, 48000, false);
    EXPECT_EQ(source->frameCount(), 3u);
    // 3 stereo float frames take 3 × 2 × 4 = 24 bytes.
    EXPECT_EQ(source->byteSize(), 24u);
    EXPECT_TRUE(source->isFloat());
    EXPECT_TRUE(source->contentIdentity().empty());

    std::vector<float> frames(4);
    // Reading 2 frames from frame 1 gives the interleaved samples of frames 1 and 2.
    source->readFrames(1, 2, frames.data());
    EXPECT_EQ(frames, (std::vector<float> { 0.25f, -0.25f, 1.0f, -1.0f }));

    std::string bytes(4, '\0');
    // Byte offset 20 is the last float of the file, -1.0f.
    source->readBytes(20, 4, bytes.data());
    EXPECT_EQ(bytes, floatPcm({ -1.0f }));

    const auto other = openAudioPCMSource(path, 2, true, 3, 48000, false);
    EXPECT_GT(tests::stateOf(other).sourceId, tests::stateOf(source).sourceId)
        << "every source has its own id";
    // Ids increase from one source to the next and are never 0.
    EXPECT_NE(tests::stateOf(source).sourceId, 0u);
}

TEST_F(AudioPCMSourceTest, RefusesInvalidOrOversizedFormatsBeforeTouchingTheFile)
{
    struct Case
    {
        std::uint32_t channels;
        std::uint32_t rate;
        std::uint64_t frames;
    };
    // The same bounds as the writer's fixed case. The file is never created, so an error other
    // than `invalid_argument` would show the check ran too late.
    const Case cases[] = {
        { 0, 44100, 10 },  { 3, 44100, 10 }, { 1, 7999, 10 },
        { 1, 192001, 10 }, { 2, 44100, 0 },  { 1, 8000, 8000ull * 7210 + 1 },
    };
    const auto missing = folder / "never-opened.pcm";
    for (const Case& c : cases)
        EXPECT_EQ(failureOf<std::invalid_argument>(
                      [&] { (void)openAudioPCMSource(missing, c.channels, false, c.frames, c.rate, false); }),
                  "Invalid or oversized disk audio source.")
            << c.channels << " channels, " << c.rate << " Hz, " << c.frames << " frames";
}

TEST_F(AudioPCMSourceTest, AcceptsTheLongestDurationAndOneFrameFiles)
{
    // 7,210 seconds of mono 16-bit audio at 8 kHz, as a sparse file.
    const auto longest = folder / "longest.pcm";
    // 8000 × 7210 mono frames × 2 bytes sits exactly at the duration limit and is accepted.
    tests::writeSparseFile(longest, 8000ull * 7210 * 2);
    EXPECT_EQ(openAudioPCMSource(longest, 1, false, 8000ull * 7210, 8000, false)->frameCount(), 8000u * 7210);

    const auto single = write("single.pcm", int16Pcm({ 1, 2 }));
    const auto source = openAudioPCMSource(single, 2, false, 1, 44100, false);
    // A single-frame source still has one block.
    EXPECT_EQ(tests::stateOf(source).blockCount, 1u);
}

TEST_F(AudioPCMSourceTest, RefusesFilesOfAnotherSizeOrKind)
{
    const auto longer = write("longer.pcm", std::string(9, '\0'));
    const auto shorter = write("shorter.pcm", std::string(7, '\0'));
    // 2 stereo 16-bit frames need exactly 8 bytes, so both 9 and 7 are refused.
    for (const auto& path : { longer, shorter })
        EXPECT_EQ(
            failureOf<std::runtime_error>([&] { (void)openAudioPCMSource(path, 2, false, 2, 44100, true); }),
            "Audio media has an unexpected size or file type.");
    EXPECT_TRUE(std::filesystem::exists(longer)) << "a source that never opened never deletes the file";

    std::filesystem::create_directory(folder / "folder.pcm");
    const auto exact = write("exact.pcm", std::string(8, '\0'));
    std::filesystem::create_symlink(exact, folder / "link.pcm");
    // A directory, a symbolic link to a file of the right size, and a missing file all fail when
    // opened.
    for (const auto* name : { "folder.pcm", "link.pcm", "missing.pcm" })
        EXPECT_THAT(failureOf<std::system_error>(
                        [&] { (void)openAudioPCMSource(folder / name, 2, false, 2, 44100, false); }),
                    StartsWith("Open audio media"))
            << name;
}

TEST_F(AudioPCMSourceTest, ScalesSixteenBitSamplesByOneOver32768)
{
    const auto path = write("int16.pcm", int16Pcm({ -32768, 32767, 1, -1, 0 }));
    const auto source = openAudioPCMSource(path, 1, false, 5, 44100, false);
    std::vector<float> frames(5);
    source->readFrames(0, 5, frames.data());
    // Dividing by 32768 maps -32768 to exactly -1.0, while 32767 stays just below 1.0.
    EXPECT_EQ(frames,
              (std::vector<float> { -1.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f, -1.0f / 32768.0f, 0.0f }));
}

TEST_F(AudioPCMSourceTest, RefusesReadsOutsideTheSource)
{
    const auto path = write("four.pcm", int16Pcm({ 1, 2, 3, 4 }));
    const auto source = openAudioPCMSource(path, 1, false, 4, 44100, false);
    std::vector<float> frames(4, 7.0f);
    // An empty read at the end is allowed and leaves the buffer untouched.
    source->readFrames(4, 0, frames.data());
    EXPECT_EQ(frames[0], 7.0f) << "a read of nothing at the end writes nothing";

    const std::string outside = "Audio read exceeds the immutable source.";
    EXPECT_EQ(failureOf<std::out_of_range>([&] { source->readFrames(4, 1, frames.data()); }), outside);
    // An empty read past the end is refused, unlike the empty read at the end.
    EXPECT_EQ(failureOf<std::out_of_range>([&] { source->readFrames(5, 0, frames.data()); }), outside);
    EXPECT_EQ(failureOf<std::out_of_range>([&] { source->readFrames(1, 4, frames.data()); }), outside);
    std::string bytes(9, '\0');
    EXPECT_EQ(failureOf<std::out_of_range>([&] { source->readBytes(0, 9, bytes.data()); }), outside);
    EXPECT_EQ(failureOf<std::out_of_range>([&] { source->readBytes(9, 0, bytes.data()); }), outside);
    // An empty byte read at the end, offset 8 of 8, is allowed.
    source->readBytes(8, 0, bytes.data());
}

TEST_F(AudioPCMSourceTest, OpensFloatMediaWithNonfiniteSamplesButRefusesToReadThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const auto path = write("nan.pcm", floatPcm({ 0.5f, nan, 0.25f, -infinity }));
    const auto source = openAudioPCMSource(path, 1, true, 4, 44100, false);

    std::vector<float> frames(4);
    source->readFrames(0, 1, frames.data());
    EXPECT_EQ(frames[0], 0.5f);
    source->readFrames(2, 1, frames.data());
    EXPECT_EQ(frames[0], 0.25f);
    // Only reads that cover a nonfinite sample fail; reads beside them still work.
    for (const auto& [start, count] : { std::pair { 1u, 1u }, std::pair { 3u, 1u }, std::pair { 0u, 4u } })
        EXPECT_EQ(failureOf<std::runtime_error>([&] { source->readFrames(start, count, frames.data()); }),
                  "Audio media contains nonfinite PCM.")
            << start << "+" << count;
}

TEST_F(AudioPCMSourceTest, ReportsMediaTruncatedBehindItsBack)
{
    const auto path = write("cut.pcm", int16Pcm({ 1, 2, 3, 4 }));
    const auto source = openAudioPCMSource(path, 1, false, 4, 44100, false);
    // Cutting the file to 4 bytes leaves only 2 of the 4 sixteen-bit frames on disk.
    std::filesystem::resize_file(path, 4);
    std::vector<float> frames(4);
    EXPECT_EQ(failureOf<std::runtime_error>([&] { source->readFrames(0, 4, frames.data()); }),
              "Audio media is missing, unreadable or truncated.");
    source->readFrames(0, 2, frames.data());
    EXPECT_EQ(frames[1], 2.0f / 32768.0f) << "the source stays usable";
}

TEST_F(AudioPCMSourceTest, DeletesOnlyItsOwnTemporaryFile)
{
    const auto temporary = write("temporary.pcm", int16Pcm({ 1 }));
    // With the delete flag set, dropping the source removes its file.
    openAudioPCMSource(temporary, 1, false, 1, 44100, true).reset();
    EXPECT_FALSE(std::filesystem::exists(temporary));

    const auto kept = write("kept.pcm", int16Pcm({ 1 }));
    openAudioPCMSource(kept, 1, false, 1, 44100, false).reset();
    EXPECT_TRUE(std::filesystem::exists(kept)) << "a source the store does not own never deletes";

    // Another file now has the name: it is not the source's to delete.
    const auto replaced = write("replaced.pcm", int16Pcm({ 1 }));
    auto source = openAudioPCMSource(replaced, 1, false, 1, 44100, true);
    // The file under that name is replaced, so the source must leave the new content in place when
    // it goes.
    std::filesystem::remove(replaced);
    writeTestFile(replaced, "new content");
    source.reset();
    EXPECT_EQ(tests::readTestFile(replaced), "new content");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
