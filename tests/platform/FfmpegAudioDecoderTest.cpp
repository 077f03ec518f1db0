/*
 * Tests FfmpegAudioDecoder on files generated at run time: sox synthesises a one-second WAV, and
 * lame or ffmpeg encodes it. The decoder is opened on a file descriptor and reports frames,
 * sampleRate and channels. read fills one caller buffer per channel for a frame range and returns
 * false for ranges past the end or data no longer in the file. The tests check that reads in any
 * order match a single full read exactly, that rate and channel count are kept as stored, and that
 * only MP3 and ASF content opens.
 */
#include "platform/FfmpegAudioDecoder.h"

#include "platform/UniqueFileDescriptor.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::TemporaryDirectory;

// Makes a file with Debian's sox, lame and ffmpeg (scripts/setup installs them).
void runTool(const std::string& commandLine)
{
    // Output is discarded and only the exit status is checked. An ASSERT inside this void helper
    // returns only from the helper, so callers that must stop the test wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    const std::string quiet = commandLine + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(quiet.c_str()), 0) << "tool failed: " << commandLine;
}

std::string quoted(const std::filesystem::path& path)
{
    // Single quotes make the shell started by std::system take the temporary path as one word.
    return "'" + path.string() + "'";
}

UniqueFileDescriptor openForReading(const std::filesystem::path& path)
{
    // O_CLOEXEC closes the descriptor in programs executed later, such as the tools std::system
    // runs.
    return UniqueFileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Planar samples of frames [start, start + count), or nothing when the read fails.
std::vector<std::vector<float>> readFrames(FfmpegAudioDecoder& decoder, std::uint64_t start,
                                           std::uint64_t count)
{
    // Allocates count floats per channel and passes an array of per-channel pointers, which is the
    // planar layout read fills. When read fails, these buffers are dropped and an empty vector
    // signals the failure.
    std::vector<std::vector<float>> channels(decoder.channels(), std::vector<float>(count));
    std::vector<float*> destinations;
    for (auto& channel : channels)
        destinations.push_back(channel.data());
    if (!decoder.read(destinations.data(), decoder.channels(), start, count))
        return {};
    return channels;
}

class FfmpegAudioDecoderTest : public ::testing::Test
{
protected:
    TemporaryDirectory folder;

    // One second of a 441 Hz sine at 44.1 kHz, as a WAV made by sox, encoded by `encoder`.
    std::filesystem::path encoded(const std::string& name, const std::string& encoder)
    {
        const auto wav = folder / "source.wav";
        // -c 2 makes a stereo 16-bit file at 44.1 kHz, and vol 0.5 halves the amplitude.
        runTool("sox -n -r 44100 -c 2 -b 16 " + quoted(wav) + " synth 1 sine 441 sine 882 vol 0.5");
        runTool(encoder + " " + quoted(wav) + " " + quoted(folder / name));
        return folder / name;
    }
};

TEST_F(FfmpegAudioDecoderTest, ReadsInAnyOrderAreSampleExact)
{
    const auto path = encoded("sine.mp3", "lame --quiet -b 192");
    const auto descriptor = openForReading(path);
    auto decoder = FfmpegAudioDecoder::open(descriptor.get());
    ASSERT_NE(decoder, nullptr);
    // frames must equal the one second sox made: 44,100 frames at 44.1 kHz.
    ASSERT_EQ(decoder->frames(), 44'100u);
    const auto whole = readFrames(*decoder, 0, 44'100);
    ASSERT_EQ(whole.size(), 2u);

    // Forward across decoded frames, back to the start, a skip ahead, and the very end.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> reads = {
        { 30'000, 1'000 }, { 100, 1'000 }, { 1'100, 5 }, { 20'000, 3'000 }, { 44'000, 100 }, { 0, 1 },
    };
    // Each part must equal the slice of the full read that begins at start. For example, {1'100,
    // 5} must match whole[c][1100] through whole[c][1104].
    for (const auto& [start, count] : reads)
    {
        const auto part = readFrames(*decoder, start, count);
        ASSERT_EQ(part.size(), 2u) << start;
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_TRUE(std::equal(part[c].begin(), part[c].end(),
                                   whole[c].begin() + static_cast<std::ptrdiff_t>(start)))
                << "start " << start << " channel " << c;
    }

    // 44,099 + 2 ends one frame past 44,100, so the whole read fails instead of returning a short
    // part. A zero-length read that starts beyond the end fails as well.
    EXPECT_TRUE(readFrames(*decoder, 44'099, 2).empty()); // past the end
    EXPECT_TRUE(readFrames(*decoder, 44'101, 0).empty());
}

TEST_F(FfmpegAudioDecoderTest, RateAndChannelsStayAsStored)
{
    struct Case
    {
        const char* file;
        const char* encoder;
        double rate;
        std::uint32_t channels;
    };
    const std::vector<Case> cases = {
        { "mono-22k.mp3", "lame --quiet -m m --resample 22.05 -b 64", 22'050.0, 1 },
        { "stereo-48k.wma", "ffmpeg -nostdin -y -i %in -ar 48000 -c:a wmav2 -b:a 128k", 48'000.0, 2 },
        { "mono-32k.wma", "ffmpeg -nostdin -y -i %in -ac 1 -ar 32000 -c:a wmav1 -b:a 64k", 32'000.0, 1 },
        { "adpcm.asf", "ffmpeg -nostdin -y -i %in -c:a adpcm_ms -f asf", 44'100.0, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::string encoder = c.encoder;
        std::filesystem::path path;
        // Only the ffmpeg commands contain %in, because their input goes after -i inside the
        // command. %in is swapped for the quoted WAV and the output name is appended. The lame
        // commands take input and output as trailing words through encoded.
        if (const auto in = encoder.find("%in"); in != std::string::npos)
        {
            // ffmpeg takes its input as an option: give it the source, then the output.
            const auto wav = folder / "source.wav";
            ASSERT_NO_FATAL_FAILURE(
                runTool("sox -n -r 44100 -c 2 -b 16 " + quoted(wav) + " synth 1 sine 441 vol 0.5"));
            encoder.replace(in, 3, quoted(wav));
            ASSERT_NO_FATAL_FAILURE(runTool(encoder + " " + quoted(folder / c.file)));
            path = folder / c.file;
        }
        else
        {
            ASSERT_NO_FATAL_FAILURE(path = encoded(c.file, encoder));
        }
        const auto descriptor = openForReading(path);
        const auto decoder = FfmpegAudioDecoder::open(descriptor.get());
        ASSERT_NE(decoder, nullptr);
        // The decoder must not convert. For example, the 22.05 kHz mono MP3 must report 22,050 and
        // 1 channel, not the source's 44.1 kHz stereo.
        EXPECT_EQ(decoder->sampleRate(), c.rate);
        EXPECT_EQ(decoder->channels(), c.channels);
        // Length is checked only loosely, as more than 90% of a second at the stored rate. At
        // 22,050 Hz that means more than 19,845 frames.
        EXPECT_GT(decoder->frames(), static_cast<std::uint64_t>(c.rate * 0.9));
        EXPECT_FALSE(readFrames(*decoder, 0, decoder->frames()).empty());
    }
}

TEST_F(FfmpegAudioDecoderTest, FileCutShortAfterOpeningFailsTheRead)
{
    const auto path = encoded("sine.mp3", "lame --quiet -b 192");
    const auto descriptor = openForReading(path);
    auto decoder = FfmpegAudioDecoder::open(descriptor.get());
    ASSERT_NE(decoder, nullptr);
    const std::uint64_t frames = decoder->frames();
    // frames was taken before the file was halved. The early reads still succeed, but any read
    // reaching into the removed half must fail.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);

    EXPECT_FALSE(readFrames(*decoder, 0, 1'000).empty()); // the first half is still there
    EXPECT_TRUE(readFrames(*decoder, 0, frames).empty());
    EXPECT_TRUE(readFrames(*decoder, frames - 10, 10).empty());
}

TEST_F(FfmpegAudioDecoderTest, OnlyMp3AndAsfContentIsOpened)
{
    const auto mp3 = encoded("sine.mp3", "lame --quiet -b 192");
    // A concatenation list would make FFmpeg open the file it names, relative to the current folder.
    tests::writeTestFile(folder / "list.mp3", "ffconcat version 1.0\nfile 'sine.mp3'\n");
    // Moves the current folder to the scratch folder and restores it on destruction. If the list
    // were followed, its relative sine.mp3 would then resolve to a real file.
    struct InFolder
    {
        std::filesystem::path previous = std::filesystem::current_path();
        explicit InFolder(const std::filesystem::path& path) { std::filesystem::current_path(path); }
        InFolder(const InFolder&) = delete;
        InFolder& operator=(const InFolder&) = delete;
        ~InFolder() { std::filesystem::current_path(previous); }
    } inFolder(folder.path());
    tests::writeTestFile(folder / "text.mp3", "not audio at all");
    tests::writeTestFile(folder / "empty.mp3", "");

    for (const char* name : { "source.wav", "list.mp3", "text.mp3", "empty.mp3" })
    {
        const auto descriptor = openForReading(folder / name);
        ASSERT_TRUE(descriptor.isOpen()) << name;
        // Every one of these must give null: a real WAV, a list naming a real MP3, text, and an
        // empty file, even though the last three are named .mp3.
        EXPECT_EQ(FfmpegAudioDecoder::open(descriptor.get()), nullptr) << name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
