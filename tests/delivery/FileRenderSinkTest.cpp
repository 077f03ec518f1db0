/*
 * Exercises the WAV and AIFF render sinks through begin, write and finish. It checks the exact
 * sample bytes each encoding writes, the stored rate, the refusals raised before any file appears,
 * and that a destination holds only the old file or a complete new export. While an export runs, a
 * sink writes a temporary beside the destination, and a finished export leaves only the
 * destination. A sink that fails or is dropped leaves the old file and removes its temporary. The
 * last test forks a child that exports in a loop, kills it at random points, and then checks the
 * file left behind.
 */
#include "delivery/FileRenderSink.h"

#include "delivery/DeliveryTestSupport.h"
#include "platform/FileFaults.h"
#include "support/ChildProgress.h"
#include "support/FileFaultScope.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Reads the whole file as raw bytes so header offsets and sample bytes can be compared directly.
std::vector<unsigned char> fileBytes(const std::filesystem::path& path)
{
    const std::string content = tests::readTestFile(path);
    return { content.begin(), content.end() };
}

// Runs one complete export. begin is told the exact frame count that write then delivers in a
// single block, so finish sees no missing frames. Only left's size is used, so both vectors must
// be the same length.
void exportFrames(AudioRenderSink& sink, const std::vector<float>& left, const std::vector<float>& right,
                  double rate = 48000.0)
{
    sink.begin(rate, left.size());
    sink.write(left.data(), right.data(), left.size());
    sink.finish();
}

TEST(FileRenderSinkTest, EncodesSamplesAsEachFormatSays)
{
    tests::TemporaryDirectory folder;
    const std::vector<float> left = { 1.0f, 1.5f, -1.0f, 0.5f };
    const std::vector<float> right = { -1.5f, 0.0f, 0.25f, -0.5f };

    auto pcm24 = createWavRenderSink(folder / "a.wav", WavEncoding::pcm24);
    exportFrames(*pcm24, left, right);
    const auto wav24 = fileBytes(folder / "a.wav");
    // The 44-byte WAV header comes first, then 4 frames of 2 channels at 3 bytes a sample: 44 + 24
    // = 68 bytes.
    ASSERT_EQ(wav24.size(), 44U + 4 * 6);
    // Samples are little-endian and interleaved left then right. 1.5 gives the same bytes as 1.0
    // and -1.5 the same as -1.0, so the integer encodings clamp to full scale.
    EXPECT_EQ(std::vector<unsigned char>(wav24.begin() + 44, wav24.end()),
              (std::vector<unsigned char> { 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80,     // 1.0, -1.5
                                            0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00,     // 1.5, 0
                                            0x01, 0x00, 0x80, 0x00, 0x00, 0x20,     // -1.0, 0.25
                                            0x00, 0x00, 0x40, 0x00, 0x00, 0xC0 })); // 0.5, -0.5

    auto pcm16 = createWavRenderSink(folder / "b.wav", WavEncoding::pcm16);
    exportFrames(*pcm16, left, right);
    const auto wav16 = fileBytes(folder / "b.wav");
    // The same frames at 2 bytes a sample; the out-of-range values again match their clamped
    // neighbours.
    EXPECT_EQ(std::vector<unsigned char>(wav16.begin() + 44, wav16.end()),
              (std::vector<unsigned char> { 0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x80, 0x00,
                                            0x20, 0x00, 0x40, 0x00, 0xC0 }));

    auto floats = createWavRenderSink(folder / "c.wav", WavEncoding::float32);
    exportFrames(*floats, left, right);
    const auto wavFloat = fileBytes(folder / "c.wav");
    float second = 0.0f;
    // Frame 0 takes 8 bytes (two 4-byte floats), so offset 44 + 8 is frame 1's left sample, the
    // 1.5 that the integer encodings clamped.
    std::memcpy(&second, wavFloat.data() + 44 + 8, 4);
    EXPECT_EQ(second, 1.5f) << "float data is not clamped";

    auto aiff = createAiffRenderSink(folder / "d.aiff");
    exportFrames(*aiff, left, right, 44100.0);
    const auto aiffBytes = fileBytes(folder / "d.aiff");
    // The AIFF header here is 54 bytes, followed by the same 24 bytes of 24-bit sample data.
    ASSERT_EQ(aiffBytes.size(), 54U + 4 * 6);
    // AIFF sample data is big-endian; only the first frame is compared.
    EXPECT_EQ(std::vector<unsigned char>(aiffBytes.begin() + 54, aiffBytes.begin() + 60),
              (std::vector<unsigned char> { 0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00 }));
    // Four sinks made four files, so each finish left only its destination.
    EXPECT_EQ(tests::folderEntries(folder.path()).size(), 4U) << "no temporary file is left";
}

TEST(FileRenderSinkTest, RoundsTheStoredRate)
{
    tests::TemporaryDirectory folder;
    const std::vector<float> one = { 0.0f };
    // 44100.4 rounds down and 44100.5 rounds up, so a half rate goes to the next integer.
    for (const auto& [rate, stored] : { std::pair { 44100.4, 44100U }, std::pair { 44100.5, 44101U } })
    {
        // Each pass reuses the same destination, so the second export replaces the first.
        auto sink = createWavRenderSink(folder / "rate.wav", WavEncoding::pcm24);
        exportFrames(*sink, one, one, rate);
        const auto bytes = fileBytes(folder / "rate.wav");
        // The WAV header keeps the rate as a little-endian integer at byte 24; the low three bytes
        // suffice since both values are under 2^24.
        EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16, static_cast<int>(stored));
    }
}

TEST(FileRenderSinkTest, RefusesMalformedExportsBeforeCreatingAnyFile)
{
    tests::TemporaryDirectory folder;
    const auto destination = folder / "out.wav";
    struct Case
    {
        const char* name;
        std::function<void()> action;
        std::string message;
    };
    // Every case must fail in begin before the sink makes its temporary, which the empty-folder
    // check after the loop confirms. The no-space case asks for 2^60 float32 frames, 2^63 bytes,
    // which passes the size rule and fails the free-space check.
    const std::vector<Case> cases = {
        { "zero frames", [&] { createWavRenderSink(destination, WavEncoding::pcm24)->begin(48000.0, 0); },
          "Cannot export malformed audio." },
        { "slow rate", [&] { createWavRenderSink(destination, WavEncoding::pcm24)->begin(7999.0, 10); },
          "Cannot export malformed audio." },
        { "NaN rate", [&] { createWavRenderSink(destination, WavEncoding::pcm24)->begin(std::nan(""), 10); },
          "Cannot export malformed audio." },
        { "encoding",
          [&] { createWavRenderSink(destination, static_cast<WavEncoding>(3))->begin(48000.0, 10); },
          "Choose a supported WAV encoding." },
        { "no file name",
          [&] { createWavRenderSink(folder.path() / "", WavEncoding::pcm24)->begin(48000.0, 10); },
          "Choose a valid audio file name." },
        { "too large",
          [&]
          {
              // At 8 bytes a float32 stereo frame, this count puts the sample data alone within a
              // few hundred bytes of the 64-bit limit; it is refused as too large.
              createWavRenderSink(destination, WavEncoding::float32)
                  ->begin(48000.0, std::numeric_limits<std::uint64_t>::max() / 8 - 79);
          },
          "Audio export is too large." },
        { "AIFF over 4 GiB", [&] { createAiffRenderSink(folder / "big.aiff")->begin(48000.0, 715827875); },
          "This AIFF would exceed 4 GiB. Choose WAV; RF64 is used automatically for large exports." },
        { "no space",
          [&] { createWavRenderSink(destination, WavEncoding::float32)->begin(48000.0, 1ULL << 60); },
          "Not enough disk space for this audio export." },
    };
    // messageOf gives the message of the exception the action throws.
    for (const Case& c : cases)
        EXPECT_EQ(tests::messageOf<std::exception>(c.action), c.message) << c.name;
    EXPECT_TRUE(tests::folderEntries(folder.path()).empty());

    // The largest AIFF passes the size rule; an export that never finishes leaves nothing. The
    // file system is told to report room for it, whatever this machine has free.
    tests::FileFaultScope faults;
    // Free space is reported as unlimited so the largest AIFF gets past the disk-space check on
    // any machine.
    platform::detail::reportFreeSpace(std::numeric_limits<std::uint64_t>::max());
    // 715827874 frames at 6 bytes each plus the 54-byte header, less the first 8 bytes, is
    // 4294967290, inside 32 bits. The 715827875 refused above reaches 4294967296. messageOf yields
    // "no exception" when nothing throws.
    EXPECT_EQ(tests::messageOf<std::exception>(
                  [&] { createAiffRenderSink(folder / "big.aiff")->begin(48000.0, 715827874); }),
              "no exception");
    // The sink is destroyed right after begin, and its temporary goes with it.
    EXPECT_TRUE(tests::folderEntries(folder.path()).empty());
}

TEST(FileRenderSinkTest, RefusesDestinationsThatAreNotRegularFiles)
{
    tests::TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "dir.wav");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    // A directory and a FIFO both carry audio-file names; begin refuses each with the same
    // message.
    for (const char* name : { "dir.wav", "pipe.wav" })
        EXPECT_EQ(tests::messageOf<std::invalid_argument>(
                      [&] { createWavRenderSink(folder / name, WavEncoding::pcm24)->begin(48000.0, 10); }),
                  "Choose a regular audio file destination, not a directory, device or pipe.")
            << name;
    // Only the two prepared entries remain; no temporary was made beside them.
    EXPECT_EQ(tests::folderEntries(folder.path()).size(), 2U);
}

TEST(FileRenderSinkTest, AnUnfinishedOrFailedExportLeavesTheOldFileAndNoTemporary)
{
    tests::TemporaryDirectory folder;
    const auto destination = folder / "song.wav";
    tests::writeTestFile(destination, "old export");
    const std::vector<float> block(100, 0.5f);
    {
        auto sink = createWavRenderSink(destination, WavEncoding::pcm24);
        // 200 frames are promised but only 100 are written, so finish fails.
        sink->begin(48000.0, 200);
        sink->write(block.data(), block.data(), 100);
        EXPECT_EQ(tests::messageOf<std::runtime_error>([&] { sink->finish(); }),
                  "Audio export ended before all frames were rendered.");
        // After the failed finish the sink refuses more frames; 101 is also more than the 100
        // still owed.
        EXPECT_EQ(
            tests::messageOf<std::invalid_argument>([&] { sink->write(block.data(), block.data(), 101); }),
            "Audio export received an unexpected frame count.");
        // A null channel pointer gets the same frame-count refusal.
        EXPECT_EQ(tests::messageOf<std::invalid_argument>([&] { sink->write(nullptr, block.data(), 1); }),
                  "Audio export received an unexpected frame count.");
        // begin created the temporary beside the old song.wav.
        EXPECT_EQ(tests::folderEntries(folder.path()).size(), 2U)
            << "the temporary file exists while writing";
    }
    // Leaving the scope destroyed the sink: the old content is intact and the temporary is gone.
    EXPECT_EQ(tests::readTestFile(destination), "old export");
    EXPECT_EQ(tests::folderEntries(folder.path()), std::vector<std::string> { "song.wav" });

    {
        std::vector<float> bad(100, 0.5f);
        // The NaN is the block's last right-channel sample.
        bad[99] = std::numeric_limits<float>::quiet_NaN();
        auto sink = createWavRenderSink(destination, WavEncoding::pcm16);
        sink->begin(48000.0, 200);
        EXPECT_EQ(
            tests::messageOf<std::invalid_argument>([&] { sink->write(block.data(), bad.data(), 100); }),
            "Audio contains a non-finite sample.");
        EXPECT_EQ(
            tests::messageOf<std::invalid_argument>([&] { sink->write(block.data(), block.data(), 1); }),
            "Audio export received an unexpected frame count.")
            << "a failed sink accepts nothing more";
        // Nothing of the refused block counts, so finish reports the shortfall.
        EXPECT_EQ(tests::messageOf<std::runtime_error>([&] { sink->finish(); }),
                  "Audio export ended before all frames were rendered.");
    }
    EXPECT_EQ(tests::readTestFile(destination), "old export");
    EXPECT_EQ(tests::folderEntries(folder.path()), std::vector<std::string> { "song.wav" });
}

TEST(FileRenderSinkTest, APublishedExportHasTheUsersNormalFileMode)
{
    tests::TemporaryDirectory folder;
    const std::vector<float> one = { 0.0f };
    auto sink = createWavRenderSink(folder / "mode.wav", WavEncoding::pcm24);
    exportFrames(*sink, one, one);
    // umask can only be read by setting it, so a throwaway value is set and the original restored
    // at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat status
    {
    };
    ASSERT_EQ(::stat((folder / "mode.wav").c_str(), &status), 0);
    // The export is published with 0666 less the process umask, as a newly created file would be;
    // with umask 022 that is 0644.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST(FileRenderSinkTest, WritesAWholeInMemoryRender)
{
    tests::TemporaryDirectory folder;
    RenderedAudio audio;
    audio.left = { 0.5f, 0.25f };
    audio.right = { -0.5f, 0.0f };
    audio.sampleRate = 48000.0;
    writeRenderedAudioWav(audio, folder / "render.wav", WavEncoding::float32);
    // 2 frames × 2 channels × 4 bytes = 16 bytes after the header.
    EXPECT_EQ(fileBytes(folder / "render.wav").size(), 44U + 16);
    // Channels of unequal length make the buffer malformed.
    audio.right.pop_back();
    EXPECT_EQ(tests::messageOf<std::invalid_argument>(
                  [&] { writeRenderedAudioWav(audio, folder / "bad.wav", WavEncoding::float32); }),
              "Cannot export malformed audio buffer.");
}

// Each generation fills its frames with its own value, so a file that is not exactly one
// generation's complete export shows up.
std::vector<float> generationSamples(unsigned generation)
{
    // Lengths run from 20000 to 49999 frames and values from 0 to 96/128. Generation 1 gives 27919
    // frames of 1/128.
    return std::vector<float>(20000 + (generation * 7919U) % 30000U,
                              static_cast<float>(generation % 97) / 128.0f);
}

// Accepts the bytes only if they are exactly one generation's pcm16 export. The first sample and
// the file size must match some generation, and then every 16-bit value must equal that first
// sample.
bool holdsWholeGeneration(const std::vector<unsigned char>& bytes)
{
    // A header plus one 16-bit sample is 46 bytes; anything shorter cannot hold an export.
    if (bytes.size() < 46)
        return false;
    std::int16_t first = 0;
    std::memcpy(&first, bytes.data() + 44, 2);
    for (unsigned generation = 0; generation < 100000; ++generation)
    {
        const auto samples = generationSamples(generation);
        // The check assumes pcm16 scales by 32767 and a frame takes 4 bytes. Generation 1 needs a
        // first sample of 256 (1/128 × 32767, rounded) and 44 + 27919 × 4 = 111720 bytes.
        if (std::lround(samples[0] * 32767.0f) != first || bytes.size() != 44 + samples.size() * 4)
            continue;
        // Every sample of both channels must equal the first, so a mix of two generations or a
        // truncated tail fails.
        for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        {
            std::int16_t value = 0;
            std::memcpy(&value, bytes.data() + i, 2);
            if (value != first)
                return false;
        }
        // Generations sharing both value and length give identical bytes, so the first match
        // decides.
        return true;
    }
    return false;
}

TEST(FileRenderSinkTest, AKilledExportLeavesTheOldOrTheCompleteNewFile)
{
    tests::TemporaryDirectory folder;
    const auto destination = folder / "killed.wav";
    {
        // Generation 0 is the old file that every kill must either leave intact or see replaced by
        // a complete newer export.
        const auto samples = generationSamples(0);
        auto sink = createWavRenderSink(destination, WavEncoding::pcm16);
        exportFrames(*sink, samples, samples);
    }
    // Each kill lands at a random point of a step of the exporting child's first export; the
    // kills go on until both steps were cut often enough: at least 40, at most 200 whatever the
    // machine's load.
    std::mt19937 random(7);
    tests::StepDurations durations;
    tests::KillTally tally({ "write", "finish" });
    for (int round = 0; round < 200 && (round < 40 || !tally.everyStepAtLeast(10)); ++round)
    {
        tests::ChildProgress progress;
        ASSERT_TRUE(progress.valid());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never returns into the test. It exports until killed, and any exception ends
        // it through _exit, which skips the test framework's exit handling.
        if (child == 0)
        {
            progress.becomeChild();
            try
            {
                // Generation numbers start at 1 + 1000 × round; generation 0 stays the parent's
                // initial file.
                for (unsigned generation = 1 + static_cast<unsigned>(round) * 1000;; ++generation)
                {
                    const auto samples = generationSamples(generation);
                    // Each step is reported before the work it names, so a kill attributed to
                    // write can land anywhere from creating the sink to its last block.
                    tests::reportProgress("write");
                    auto sink = createWavRenderSink(destination, WavEncoding::pcm16);
                    sink->begin(48000.0, samples.size());
                    for (std::size_t at = 0; at < samples.size(); at += 512)
                    {
                        const std::size_t count = std::min<std::size_t>(512, samples.size() - at);
                        sink->write(samples.data() + at, samples.data() + at, count);
                    }
                    // finish is the step that publishes the complete export over the destination.
                    tests::reportProgress("finish");
                    sink->finish();
                }
            }
            catch (...)
            {
                ::_exit(3);
            }
        }
        progress.becomeParent();
        const tests::KilledChild killed = progress.killAt(child, tally.choose(random, 1), durations);
        ASSERT_TRUE(killed.killed) << killed.problem << " in round " << round;
        tally.add(killed.step);
        // Whatever step was cut, the destination must be exactly one whole generation, never a
        // truncated or mixed file.
        ASSERT_TRUE(holdsWholeGeneration(fileBytes(destination)))
            << "round " << round << " in " << killed.step;
    }
    // Not asserted, but shown for whoever reads the log.
    std::printf("kills landed in: %s\n", tally.summary().c_str());
    EXPECT_TRUE(tally.everyStepAtLeast(10)) << tally.summary();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
