/*
 * Holds import to files made by external encoders, which runTool runs, so the suite needs those
 * tools installed. Lossless WAV, AIFF and FLAC files are built from known raw PCM and must decode
 * to the float that each stored integer stands for. Lossy Ogg, MP3 and WMA files are aligned with
 * their source by bestLag and measured by rmsDifference. MP3 decoding must drop encoder delay and
 * padding, with ranges matching the whole import sample for sample. Files cut short must either be
 * refused or yield audio without a silent tail.
 */
#include "audio/import/AudioFileImport.h"

#include "audio/import/ImportTestFiles.h"
#include "project/support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Files written by other programs (sox, flac, ffmpeg, oggenc, lame), so the import is held to
// what real files contain and not only to what our own writer produces.

constexpr double rate = 44'100.0;
// One second at 44.1 kHz; bestLag's 4,410-frame window starting at frame 4,096 fits inside it.
constexpr std::uint64_t frames = 44'100;

// Raw integer PCM of a two-channel sine as the tools read it, and the float value each stored
// sample stands for.
struct StoredPcm
{
    // The bytes handed to the tool as its input.
    std::string raw;
    // The interleaved floats the import must return for those bytes.
    std::vector<float> values;
};

StoredPcm integerPcm(int bits, bool isUnsigned)
{
    const auto sine = sineFrames(frames, 2, rate, 441.0, 0.7);
    // scale is 2^(bits − 1): 128 for 8 bits and 32,768 for 16.
    const double scale = std::ldexp(1.0, bits - 1);
    StoredPcm pcm;
    for (const float sample : sine)
    {
        // Multiplying by scale − 1 keeps +1.0 at the largest positive code; for 16 bits, 0.7 ×
        // 32,767 = 22,936.9 rounds to 22,937.
        const auto value = static_cast<std::int64_t>(std::lround(sample * (scale - 1.0)));
        // Unsigned samples are offset by scale, so 8-bit zero is stored as 128; signed values stay
        // two's complement in the 64-bit word.
        const auto bitsValue =
            static_cast<std::uint64_t>(isUnsigned ? value + static_cast<std::int64_t>(scale) : value);
        // bits / 8 little-endian bytes per sample, for example 3 bytes for 24-bit.
        for (int b = 0; b < bits; b += 8)
            pcm.raw.push_back(static_cast<char>((bitsValue >> b) & 0xFF));
        // The expected float divides by scale, not scale − 1: 22,937 / 32,768 ≈ 0.699982.
        pcm.values.push_back(static_cast<float>(static_cast<double>(value) / scale));
    }
    return pcm;
}

StoredPcm floatPcmOf()
{
    StoredPcm pcm;
    pcm.values = sineFrames(frames, 2, rate, 441.0, 0.7);
    // raw is floatPcm's encoding of the same sine values.
    pcm.raw = floatPcm(pcm.values);
    return pcm;
}

class ExternalAudioFilesTest : public ::testing::Test
{
protected:
    TemporaryDirectory folder;
    ScopedTemporaryFolder media;
};

TEST_F(ExternalAudioFilesTest, LosslessFilesMatchTheirStoredSamples)
{
    struct Case
    {
        const char* file;
        int bits; // 0 for float
        bool isUnsigned;
        const char* commandLine; // %in is the raw PCM, %out the file to make
    };
    // sox and ffmpeg WAVs from 8 to 32 bits, 32-bit float, one WAVE_FORMAT_EXTENSIBLE WAV, AIFF
    // under both .aiff and .aif, and 16- and 24-bit FLAC.
    const std::vector<Case> cases = {
        { "u8.wav", 8, true, "sox -t raw -r 44100 -c 2 -e unsigned-integer -b 8 %in %out" },
        { "s16.wav", 16, false, "sox -t raw -r 44100 -c 2 -e signed-integer -b 16 %in %out" },
        { "s24.wav", 24, false, "sox -t raw -r 44100 -c 2 -e signed-integer -b 24 %in %out" },
        { "s32.wav", 32, false, "sox -t raw -r 44100 -c 2 -e signed-integer -b 32 %in %out" },
        { "f32.wav", 0, false, "sox -t raw -r 44100 -c 2 -e floating-point -b 32 %in %out" },
        { "ffmpeg-s16.wav", 16, false, "ffmpeg -nostdin -y -f s16le -ar 44100 -ac 2 -i %in %out" },
        { "extensible-s24.wav", 24, false,
          "ffmpeg -nostdin -y -f s24le -ar 44100 -ac 2 -i %in -c:a pcm_s24le %out" },
        { "s16.aiff", 16, false, "sox -t raw -r 44100 -c 2 -e signed-integer -b 16 %in %out" },
        { "s24.aif", 24, false, "sox -t raw -r 44100 -c 2 -e signed-integer -b 24 %in %out" },
        { "s16.flac", 16, false,
          "flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
          "--sample-rate=44100 %in -o %out" },
        { "s24.flac", 24, false,
          "flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=24 "
          "--sample-rate=44100 %in -o %out" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // Float cases take the sine values as they are; integer cases quantize them as the tool
        // will read them.
        const StoredPcm pcm = c.bits == 0 ? floatPcmOf() : integerPcm(c.bits, c.isUnsigned);
        const auto raw = folder / "in.raw";
        writeTestFile(raw, pcm.raw);
        std::string commandLine = c.commandLine;
        commandLine.replace(commandLine.find("%in"), 3, quoted(raw));
        commandLine.replace(commandLine.find("%out"), 4, quoted(folder / c.file));
        // Stops this test if the tool is missing or fails.
        ASSERT_NO_FATAL_FAILURE(runTool(commandLine));
        if (std::string(c.file).starts_with("extensible"))
        {
            // Bytes 20–21 of the fmt chunk hold the format tag, 0xFFFE stored little-endian; this
            // confirms the case really exercises the extensible layout.
            ASSERT_EQ(readTestFile(folder / c.file).substr(20, 2), "\xFE\xFF"); // WAVE_FORMAT_EXTENSIBLE
        }

        const auto asset = importAudioFile(folder / c.file);
        ASSERT_EQ(asset->channels, 2u);
        ASSERT_EQ(asset->sampleRate, 44'100u);
        ASSERT_EQ(asset->frameCount(), frames);
        const auto imported = assetSamples(*asset);
        float worst = 0.0f;
        // Compares interleaved samples one by one, keeping the largest absolute error.
        for (std::size_t i = 0; i < imported.size(); ++i)
            worst = std::max(worst, std::fabs(imported[i] - pcm.values[i]));
        EXPECT_LE(worst, 1.2e-7f); // float rounding of a full-scale sample
    }
}

// The lag (imported frame - source frame) at which a stretch of the imported mono signal best
// matches the source, searched within +-maxLag frames.
int bestLag(const std::vector<float>& source, const std::vector<float>& imported, int maxLag)
{
    // Starting the window at maxLag keeps i + lag at 0 or above for every lag tried; source must
    // hold at least maxLag + 4,410 frames.
    const int from = maxLag;
    // 4,410 frames is 0.1 s at 44.1 kHz.
    const int length = 4'410;
    double bestScore = -1e300;
    int best = 0;
    // Tries all 2·maxLag + 1 lags; the strict comparison below keeps the earliest lag when scores
    // tie.
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            const int j = i + lag;
            // Imported indices past its end add nothing, so a shorter import can still be scored.
            if (j >= 0 && j < static_cast<int>(imported.size()))
                score += static_cast<double>(source[static_cast<std::size_t>(i)]) *
                         imported[static_cast<std::size_t>(j)];
        }
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Root-mean-square difference over the frames both signals hold at the given lag.
double rmsDifference(const std::vector<float>& source, const std::vector<float>& imported, int lag)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        const auto j = static_cast<std::int64_t>(i) + lag;
        // Only frames present in both signals at this lag are counted.
        if (j < 0 || j >= static_cast<std::int64_t>(imported.size()))
            continue;
        const double difference = static_cast<double>(imported[static_cast<std::size_t>(j)]) - source[i];
        sum += difference * difference;
        ++count;
    }
    // With no overlap it returns 1.0, which exceeds every tolerance used.
    return count == 0 ? 1.0 : std::sqrt(sum / static_cast<double>(count));
}

TEST_F(ExternalAudioFilesTest, LossyFilesStayCloseToTheirSource)
{
    // A 0.5 amplitude mono sine sweeping from 200 Hz to 2 kHz (RMS 0.354), so that only one
    // alignment matches. The tolerances are RMS differences: measured 0.0036 (Ogg), 0.0106 (MP3)
    // and 0.0195 (WMA, whose stream carries no encoder delay: FFmpeg itself decodes 43,008
    // frames starting 2,048 frames in). One frame off already gives about 0.05.
    std::vector<float> source(frames);
    for (std::uint64_t f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / rate;
        // Phase 200t + 900t² gives an instantaneous frequency of 200 + 1,800t Hz, reaching 2 kHz
        // at t = 1 s.
        source[f] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (200.0 * t + 900.0 * t * t)));
    }
    std::vector<std::int16_t> stored;
    for (const float sample : source)
        stored.push_back(static_cast<std::int16_t>(std::lround(sample * 32'767.0)));
    writeTestFile(folder / "in.raw", int16Pcm(stored));
    // sox wraps the raw samples in a mono WAV for the encoders to read.
    ASSERT_NO_FATAL_FAILURE(runTool("sox -t raw -r 44100 -c 1 -e signed-integer -b 16 " +
                                    quoted(folder / "in.raw") + " " + quoted(folder / "source.wav")));

    struct Case
    {
        const char* file;
        std::string commandLine;
        bool gapless; // the container states the encoder delay and padding
        double tolerance;
    };
    const auto in = quoted(folder / "source.wav");
    // Each tolerance sits above the RMS difference quoted for its format and below the roughly
    // 0.05 that a one-frame misalignment gives.
    const std::vector<Case> cases = {
        { "sine.ogg", "oggenc -Q -q 6 " + in + " -o " + quoted(folder / "sine.ogg"), true, 0.01 },
        { "sine.mp3", "lame --quiet -b 192 " + in + " " + quoted(folder / "sine.mp3"), true, 0.02 },
        { "sine.wma", "ffmpeg -nostdin -y -i " + in + " -c:a wmav2 -b:a 192k " + quoted(folder / "sine.wma"),
          false, 0.03 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(runTool(c.commandLine));
        const auto asset = importAudioFile(folder / c.file);
        ASSERT_EQ(asset->channels, 1u);
        ASSERT_EQ(asset->sampleRate, 44'100u);
        const auto imported = assetSamples(*asset);
        // A search range of 4,096 frames covers the 2,048-frame offset of the WMA decode.
        const int lag = bestLag(source, imported, 4'096);
        const double difference = rmsDifference(source, imported, lag);
        // Gapless containers must give back exactly 44,100 frames, aligned at lag 0.
        if (c.gapless)
        {
            EXPECT_EQ(imported.size(), frames);
            EXPECT_EQ(lag, 0);
        }
        EXPECT_LT(difference, c.tolerance);
    }
}

TEST_F(ExternalAudioFilesTest, Mp3IsGaplessAndRangesAreSampleExact)
{
    // Left 441 Hz, right 882 Hz: a swapped or dropped channel shows.
    const auto source = sineFrames(frames, 2, rate, 441.0, 0.5);
    // A 16-bit WAV as lame's input.
    writeJuceWav(folder / "source.wav", source, 2, rate, 16);
    ASSERT_NO_FATAL_FAILURE(runTool("lame --quiet -b 256 " + quoted(folder / "source.wav") + " " +
                                    quoted(folder / "stereo.mp3")));

    const auto whole = assetSamples(*importAudioFile(folder / "stereo.mp3"));
    // Equal length means the LAME tag's delay and padding were both removed.
    ASSERT_EQ(whole.size(), source.size()); // the LAME tag's delay and padding are removed
    // Even indices are the left channel and odd indices the right; each channel holds 44,100
    // samples, hence the division by frames.
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        double sum = 0.0;
        for (std::size_t i = channel; i < source.size(); i += 2)
            sum += (static_cast<double>(whole[i]) - source[i]) * (whole[i] - source[i]);
        EXPECT_LT(std::sqrt(sum / frames), 0.02) << "channel " << channel;
    }

    // From 0.5 s: frame 22,050 onwards, the very samples of the whole import.
    const auto range = assetSamples(*importAudioRange(folder / "stereo.mp3", 0.5, 0.25, {}, {}));
    ASSERT_EQ(range.size(), 2u * 11'025);
    // Exact equality, not a tolerance: range decoding must give the same samples as decoding the
    // whole file.
    EXPECT_TRUE(std::equal(range.begin(), range.end(), whole.begin() + 2 * 22'050));
}

TEST_F(ExternalAudioFilesTest, FilesCutShortAreNeverFilledWithSilence)
{
    // Five seconds of 16-bit stereo white noise at volume 0.3, the input for every encoder below.
    ASSERT_NO_FATAL_FAILURE(runTool("sox -n -r 44100 -c 2 -b 16 " + quoted(folder / "noise.wav") +
                                    " synth 5 whitenoise vol 0.3"));
    const auto in = quoted(folder / "noise.wav");
    const std::vector<std::pair<const char*, std::string>> encoders = {
        { "noise.aiff", "sox " + in + " " + quoted(folder / "noise.aiff") },
        { "noise-s24.wav", "sox " + in + " -b 24 " + quoted(folder / "noise-s24.wav") },
        { "noise.flac", "flac -s " + in + " -o " + quoted(folder / "noise.flac") },
        { "noise.ogg", "oggenc -Q " + in + " -o " + quoted(folder / "noise.ogg") },
        { "noise.mp3", "lame --quiet -b 192 " + in + " " + quoted(folder / "noise.mp3") },
        { "noise.wma", "ffmpeg -nostdin -y -i " + in + " -c:a wmav2 " + quoted(folder / "noise.wma") },
    };
    for (const auto& [file, commandLine] : encoders)
    {
        SCOPED_TRACE(file);
        ASSERT_NO_FATAL_FAILURE(runTool(commandLine));
        const auto path = folder / file;
        const auto size = std::filesystem::file_size(path);
        // The intact bytes are kept in memory so that the second cut starts from the full file
        // again.
        const auto whole = readTestFile(path);
        // Cut in half, and inside the last few hundred bytes.
        for (const auto kept : { size / 2, size - 300 })
        {
            // Overwrites the file with only its first `kept` bytes.
            writeTestFile(path, std::string_view(whole).substr(0, kept));
            std::shared_ptr<AudioAsset> asset;
            const std::string result = outcome([&] { asset = importAudioFile(path); });
            // A refusal is allowed, but only with the ended-unexpectedly message.
            if (result != "accepted")
            {
                EXPECT_EQ(result, "runtime_error: The audio file ended unexpectedly.") << kept;
                continue;
            }
            // What was imported is what the file holds: no silent tail.
            const auto samples = assetSamples(*asset);
            std::size_t silentTail = 0;
            // Counts trailing samples that are exactly zero; samples are interleaved, so 64
            // samples are 32 stereo frames.
            while (silentTail < samples.size() && samples[samples.size() - 1 - silentTail] == 0.0f)
                ++silentTail;
            EXPECT_LT(silentTail, 64u) << kept << " bytes kept, " << samples.size() / 2 << " frames";
            if (kept == size / 2)
            {
                // Half the bytes of a 5 s file must yield under 3 s (132,300 frames), so the
                // missing audio was not filled in.
                EXPECT_LT(samples.size() / 2, 3u * 44'100);
            }
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
