#include "audio/import/AudioFileImport.h"

#include "audio/import/ImportTestFiles.h"
#include "project/support/MediaTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace
{

// Files written by other programs (sox, flac, ffmpeg, oggenc, lame), so the import is held to
// what real files contain and not only to what our own writer produces.

constexpr double rate = 44'100.0;
constexpr std::uint64_t frames = 44'100;

// Raw integer PCM of a two-channel sine as the tools read it, and the float value each stored
// sample stands for.
struct StoredPcm
{
    std::string raw;
    std::vector<float> values;
};

StoredPcm integerPcm(int bits, bool isUnsigned)
{
    const auto sine = sineFrames(frames, 2, rate, 441.0, 0.7);
    const double scale = std::ldexp(1.0, bits - 1);
    StoredPcm pcm;
    for (const float sample : sine)
    {
        const auto value = static_cast<std::int64_t>(std::lround(sample * (scale - 1.0)));
        const auto bitsValue =
            static_cast<std::uint64_t>(isUnsigned ? value + static_cast<std::int64_t>(scale) : value);
        for (int b = 0; b < bits; b += 8)
            pcm.raw.push_back(static_cast<char>((bitsValue >> b) & 0xFF));
        pcm.values.push_back(static_cast<float>(static_cast<double>(value) / scale));
    }
    return pcm;
}

StoredPcm floatPcmOf()
{
    StoredPcm pcm;
    pcm.values = sineFrames(frames, 2, rate, 441.0, 0.7);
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
        const StoredPcm pcm = c.bits == 0 ? floatPcmOf() : integerPcm(c.bits, c.isUnsigned);
        const auto raw = folder / "in.raw";
        writeTestFile(raw, pcm.raw);
        std::string commandLine = c.commandLine;
        commandLine.replace(commandLine.find("%in"), 3, quoted(raw));
        commandLine.replace(commandLine.find("%out"), 4, quoted(folder / c.file));
        ASSERT_NO_FATAL_FAILURE(runTool(commandLine));
        if (std::string(c.file).starts_with("extensible"))
        {
            ASSERT_EQ(readTestFile(folder / c.file).substr(20, 2), "\xFE\xFF"); // WAVE_FORMAT_EXTENSIBLE
        }

        const auto asset = importAudioFile(folder / c.file);
        ASSERT_EQ(asset->channels, 2u);
        ASSERT_EQ(asset->sampleRate, 44'100u);
        ASSERT_EQ(asset->frameCount(), frames);
        const auto imported = assetSamples(*asset);
        float worst = 0.0f;
        for (std::size_t i = 0; i < imported.size(); ++i)
            worst = std::max(worst, std::fabs(imported[i] - pcm.values[i]));
        EXPECT_LE(worst, 1.2e-7f); // float rounding of a full-scale sample
    }
}

} // namespace
} // namespace quillvane::tests
