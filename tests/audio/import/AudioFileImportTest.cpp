/*
 * Exercises importAudioAsset, importAudioRange and importAudioFile on WAV files made on the spot:
 * float WAVs from JUCE's writer, hand-built 16-bit headers over sparse zero data, and paths that
 * are not audio files at all. Each test gets a temporary folder for its sources and a scoped media
 * folder that receives whatever an import writes. After refusals or cancellations the tests check
 * that this folder is still empty. Failures are compared as "<kind>: <text>" strings through
 * outcome, which pins both the exception type and the wording the user sees.
 */
#include "audio/import/AudioFileImport.h"

#include "audio/import/ImportTestFiles.h"
#include "project/support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace std::string_literals;

// Messages shared by several cases below, each prefixed with the exception kind that outcome
// reports.
const std::string cannotDecode =
    "runtime_error: Cannot decode this audio file. Choose WAV, AIFF, FLAC, Ogg, MP3 "
    "or a Windows Media supported file.";
const std::string notRegular = "invalid_argument: Choose a regular local audio file.";
const std::string badRange = "invalid_argument: Choose an audio range of up to two hours.";
const std::string endedEarly = "runtime_error: The audio file ended unexpectedly.";
const std::string cancelled = "runtime_error: Audio import cancelled.";

// A canonical 16-bit PCM WAV header declaring `frames` frames, followed by no data.
std::string wavHeader(std::uint32_t rate, std::uint16_t channels, std::uint64_t frames)
{
    // Each 16-bit sample takes 2 bytes per channel, so 57,600,001 mono frames give 115,200,002
    // bytes, which still fits the 32-bit field.
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * 2);
    std::string header;
    // Appends value as `bytes` little-endian bytes; for example put(16, 4) appends 10 00 00 00.
    const auto put = [&](std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            header.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    header += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    put(36 + static_cast<std::uint64_t>(dataBytes), 4);
    header += "WAVEfmt ";
    // The fmt chunk is 16 bytes long with format 1 (integer PCM). For 8 kHz mono it declares a
    // byte rate of 16,000, a block align of 2 and 16 bits per sample.
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(static_cast<std::uint64_t>(rate) * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    header += "data";
    put(dataBytes, 4);
    // The header is always 44 bytes, which writeSparseWav relies on.
    return header;
}

// A WAV of `frames` frames whose samples are all zero, held sparse on disk.
void writeSparseWav(const std::filesystem::path& path, std::uint32_t rate, std::uint64_t frames)
{
    // The whole file is sized first so the header can then be written in place over its first 44
    // bytes; "r+b" opens it without truncating that length.
    writeSparseFile(path, 44 + frames * 2);
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    // An ASSERT here only returns from this helper, not from the calling test.
    ASSERT_NE(file, nullptr);
    const std::string header = wavHeader(rate, 1, frames);
    ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), file), header.size());
    std::fclose(file);
}

class AudioFileImportTest : public ::testing::Test
{
protected:
    TemporaryDirectory folder;
    ScopedTemporaryFolder media; // where the writer puts its media

    // A 48 kHz stereo 32-bit float sine, so each frame takes 8 bytes; the cut-file test trims by
    // that amount per frame.
    std::filesystem::path stereoWav(const std::string& name, std::uint64_t frames)
    {
        const auto path = folder / name;
        writeJuceWav(path, sineFrames(frames, 2, 48'000, 441.0, 0.5), 2, 48'000, 32);
        return path;
    }
};

TEST_F(AudioFileImportTest, FloatWavImportsSampleExactWithProgressPerBlock)
{
    const auto source = sineFrames(40'000, 2, 48'000, 441.0, 0.5);
    const auto path = folder / "Take 1.wav";
    writeJuceWav(path, source, 2, 48'000, 32);

    std::vector<double> progress;
    int cancelQueries = 0;
    // The first lambda is the cancel query and the second receives progress fractions.
    const auto asset = importAudioAsset(
        path,
        [&]
        {
            ++cancelQueries;
            return false;
        },
        [&](double fraction) { progress.push_back(fraction); });

    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name, "Take 1.wav");
    EXPECT_EQ(asset->sampleRate, 48'000u);
    EXPECT_EQ(asset->channels, 2u);
    EXPECT_EQ(asset->frameCount(), 40'000u);
    EXPECT_EQ(assetSamples(*asset), source);
    // Reading goes in blocks of 32,768 frames: after the first, 32,768 / 40,000 = 0.8192; the
    // remaining 7,232 frames bring it to 1.0; 0.0 comes before any block.
    EXPECT_EQ(progress, (std::vector<double> { 0.0, 0.8192, 1.0 }));
    EXPECT_EQ(cancelQueries, 4); // before opening, once per block, before finishing
}

TEST_F(AudioFileImportTest, RangeTakesRoundedStartAndWholeFramesOfTheDuration)
{
    const auto source = sineFrames(40'000, 2, 48'000, 441.0, 0.5);
    const auto path = folder / "range.wav";
    writeJuceWav(path, source, 2, 48'000, 32);

    // 0.25 s = frame 12,000; 100.5 frames of duration = 100 frames.
    const auto asset = importAudioRange(path, 0.25, 100.5 / 48'000.0, {}, {});
    ASSERT_NE(asset, nullptr);
    // Samples are interleaved stereo, so frame 12,000 starts at index 24,000 and frame 12,100 at
    // 24,200.
    EXPECT_EQ(assetSamples(*asset),
              std::vector<float>(source.begin() + 2 * 12'000, source.begin() + 2 * 12'100));

    // A range running past the end is cut at the end.
    const auto tail = importAudioRange(path, 39'990.0 / 48'000.0, 60.0, {}, {});
    EXPECT_EQ(tail->frameCount(), 10u);
}

TEST_F(AudioFileImportTest, RefusalsNameWhatTheUserCanChange)
{
    const auto wav = stereoWav("good.wav", 40'000);
    const auto missing = folder / "missing.wav";
    // A directory named like a WAV, so the extension alone does not get it accepted.
    std::filesystem::create_directory(folder / "folder.wav");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    // Valid WAV content under other names: their refusal shows that the extension, not the
    // content, picks the reader.
    std::filesystem::copy_file(wav, folder / "song.m4a");
    std::filesystem::copy_file(wav, folder / "song.wave");
    std::filesystem::copy_file(wav, folder / "no extension");
    writeTestFile(folder / "text.wav", "this is not audio");
    writeSparseFile(folder / "huge.wav", 17'179'869'185); // one byte over 16 GiB, taking no space
    // Well-formed WAVs whose format is out of bounds: six channels, and a 4 kHz rate.
    writeJuceWav(folder / "six.wav", sineFrames(100, 6, 48'000, 100.0, 0.5), 6, 48'000, 16);
    writeJuceWav(folder / "tiny-rate.wav", sineFrames(100, 1, 4'000, 100.0, 0.5), 1, 4'000, 16);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* label;
        std::filesystem::path path;
        double start;
        double duration;
        std::string expected;
    };
    // The first five cases use a missing path, so a badRange result can only come from range
    // checks. "start at the end" asks for exactly frame 40,000, past the last frame (39,999), and
    // is an invalid_argument. 39,999.6 frames lies before the end, so it passes that check, but
    // rounding sends it to frame 40,000 and it fails later as a runtime_error. 0.9 of a frame
    // holds no whole frame.
    const std::vector<Case> cases = {
        // The range is checked before the file is looked at.
        { "no duration", missing, 0.0, 0.0, badRange },
        { "duration over two hours", missing, 0.0, 7'200.001, badRange },
        { "negative start", missing, -1.0, 1.0, badRange },
        { "start not a number", missing, nan, 1.0, badRange },
        { "endless duration", missing, 0.0, infinity, badRange },
        { "missing file", missing, 0.0, 1.0, notRegular },
        { "directory", folder / "folder.wav", 0.0, 1.0, notRegular },
        { "path with NUL", std::filesystem::path("bad\0name.wav"s), 0.0, 1.0, notRegular },
        { "FIFO", folder / "pipe.wav", 0.0, 1.0, notRegular },
        { "over 16 GiB", folder / "huge.wav", 0.0, 1.0,
          "invalid_argument: Audio exceeds the 16 GiB source limit." },
        { "m4a whatever its content", folder / "song.m4a", 0.0, 1.0, cannotDecode },
        { "wave whatever its content", folder / "song.wave", 0.0, 1.0, cannotDecode },
        { "no extension", folder / "no extension", 0.0, 1.0, cannotDecode },
        { "not audio", folder / "text.wav", 0.0, 1.0, cannotDecode },
        { "six channels", folder / "six.wav", 0.0, 1.0,
          "runtime_error: Import requires mono or stereo audio between 8 and 192 kHz." },
        { "rate below 8 kHz", folder / "tiny-rate.wav", 0.0, 1.0,
          "runtime_error: Import requires mono or stereo audio between 8 and 192 kHz." },
        { "start at the end", wav, 40'000.0 / 48'000.0, 1.0,
          "invalid_argument: The requested audio range begins after the recording ends." },
        { "start rounding to the end", wav, 39'999.6 / 48'000.0, 1.0,
          "runtime_error: The selected range contains no audio." },
        { "duration under one frame", wav, 0.0, 0.9 / 48'000.0,
          "runtime_error: The selected range contains no audio." },
    };
    // The FIFO has no writer: a reader that opened it would wait for good (the suite's timeout
    // reports that), and one that read the sparse 16 GiB file would refuse it for its content,
    // not for its size.
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { (void)importAudioRange(c.path, c.start, c.duration, {}, {}); }), c.expected)
            << c.label;
    // None of the refused imports leaves media behind.
    EXPECT_TRUE(media.files().empty());
}

TEST_F(AudioFileImportTest, TwoHourLimitAppliesToWholeFilesButNotToRanges)
{
    // One frame over two hours at 8 kHz mono.
    const auto path = folder / "long.wav";
    // 7,200 s × 8,000 + 1 frames, one frame over two hours; the file is 115,200,046 bytes of
    // mostly unallocated zeros.
    writeSparseWav(path, 8'000, 57'600'001);

    EXPECT_EQ(outcome([&] { (void)importAudioFile(path); }),
              "invalid_argument: Audio exceeds two hours. Choose a shorter source range.");
    const auto minute = importAudioRange(path, 0.0, 60.0, {}, {});
    ASSERT_NE(minute, nullptr);
    // 60 s × 8,000 Hz = 480,000 frames, although the source as a whole is over the limit.
    EXPECT_EQ(minute->frameCount(), 480'000u);
    EXPECT_EQ(minute->sampleRate, 8'000u);
    // Starting at 7,199 s = frame 57,592,000 leaves 57,600,001 − 57,592,000 = 8,001 frames, so the
    // 60 s range is cut to them.
    const auto lastSecond = importAudioRange(path, 7'199.0, 60.0, {}, {});
    EXPECT_EQ(lastSecond->frameCount(), 8'001u);

    // Exactly two hours is still a whole file.
    const auto exact = folder / "exact.wav";
    writeSparseWav(exact, 8'000, 57'600'000);
    // The two-hour limit is inclusive: 57,600,000 frames at 8 kHz is accepted.
    EXPECT_EQ(importAudioFile(exact)->frameCount(), 57'600'000u);
}

TEST_F(AudioFileImportTest, CancelOrCutShortFileLeavesNoMedia)
{
    // 40,000 frames are read as two blocks, 32,768 then 7,232.
    const auto wav = stereoWav("song.wav", 40'000);

    // Cancel once the last block has been read: the media is never finished.
    int blocks = 0;
    // blocks counts progress reports above 0, so it reaches 2 after the second block; the query
    // before finishing then returns true and the import throws.
    EXPECT_EQ(outcome(
                  [&]
                  {
                      (void)importAudioAsset(
                          wav, [&] { return blocks == 2; },
                          [&](double fraction)
                          {
                              if (fraction > 0.0)
                                  ++blocks;
                          });
                  }),
              cancelled);
    // A cancel that is always true stops the import at its first query, before the file is opened.
    EXPECT_EQ(outcome([&] { (void)importAudioAsset(wav, [] { return true; }, {}); }), cancelled);

    // Cut inside the second block, and inside the first: the header still declares 40,000 frames.
    for (const std::uint64_t keptFrames : { 39'000u, 100u })
    {
        const auto cut = folder / "cut.wav";
        // overwrite_existing lets each loop pass replace the previous cut copy.
        std::filesystem::copy_file(wav, cut, std::filesystem::copy_options::overwrite_existing);
        // 8 bytes per frame: keeping 39,000 frames drops 8,000 bytes, and keeping 100 drops
        // 319,200.
        std::filesystem::resize_file(cut, std::filesystem::file_size(wav) - (40'000 - keptFrames) * 8);
        EXPECT_EQ(outcome([&] { (void)importAudioFile(cut); }), endedEarly) << keptFrames;
        // Even a range inside what is there: the file is damaged.
        EXPECT_EQ(outcome([&] { (void)importAudioRange(cut, 0.0, 50.0 / 48'000.0, {}, {}); }), endedEarly)
            << keptFrames;
    }
    // Neither the cancelled imports nor the damaged files leave media behind.
    EXPECT_TRUE(media.files().empty());
}

TEST_F(AudioFileImportTest, AssetNameIsTheFileNameAsUtf8)
{
    const auto source = stereoWav("source.wav", 100);
    // A lone 0xFF byte is not valid UTF-8; the asset name carries U+FFFD (EF BF BD) in its place.
    const auto path = folder / std::filesystem::path("Kick\xFF.wav");
    std::filesystem::copy_file(source, path);
    EXPECT_EQ(importAudioFile(path)->name, "Kick\xEF\xBF\xBD.wav");

    // The extension chooses the reader whatever its case.
    std::filesystem::copy_file(source, folder / "LOUD.WAV");
    // An upper-case .WAV is accepted and the name keeps its case.
    EXPECT_EQ(importAudioFile(folder / "LOUD.WAV")->name, "LOUD.WAV");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
