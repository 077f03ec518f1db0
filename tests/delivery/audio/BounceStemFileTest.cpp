// Stem files as other software reads them: FFmpeg for every format, JUCE's readers for WAV and AIFF.
#include "delivery/audio/BounceStemFile.h"

#include "delivery/DeliveryTestSupport.h"
#include "delivery/audio/AudioDeliveryFixtures.h"
#include "project/media/AudioAssetReads.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Wraps a path in single quotes so that a scratch path with spaces stays one argument in the
// ffprobe and ffmpeg shell commands below.
std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'"; // scratch paths of our own, without quotes in them
}

// Opens a file with JUCE's basic formats and gives the caller ownership of the reader. The result
// is null when no registered format accepts the file, which each test checks before reading.
std::unique_ptr<juce::AudioFormatReader> juceReader(const std::filesystem::path& file)
{
    static juce::AudioFormatManager formats;
    // The manager is static and shared by every call, so its formats are registered only on the
    // first call.
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(
        formats.createReaderFor(juce::File(juce::String::fromUTF8(file.c_str()))));
}

// A result with nothing set but its name, which is enough for the naming cases below.
MidiBounceResult named(std::string name)
{
    MidiBounceResult result;
    result.name = std::move(name);
    return result;
}

// The index counts from zero and the file number from one, so index 11 gives "12_". Formats 0, 1
// and 2 give .wav, .aiff and .mp3. Slashes, backslashes, colons, wildcards, quotes, angle
// brackets, pipes and the tab become underscores. Spaces and bytes outside ASCII are kept. An
// empty name, or one longer than 80 characters, falls back to "Stem".
TEST(AudioStemFileName, NumbersTheStemAndKeepsItsNameFileSafe)
{
    const struct
    {
        std::string name;
        std::uint64_t index;
        std::uint32_t format;
        std::string expected;
    } cases[] = {
        { "Kick/Snare", 0, 0, "1_Kick_Snare.wav" },
        { "", 11, 1, "12_Stem.aiff" },
        { "Stem", 0, 0, "1_Stem.wav" },
        { "a\\b:c*d?e\"f<g>h|i\tj", 1, 2, "2_a_b_c_d_e_f_g_h_i_j.mp3" },
        { "Caf\xC3\xA9 Bass", 2, 0, "3_Caf\xC3\xA9 Bass.wav" },
        { std::string(80, 'x'), 0, 0, "1_" + std::string(80, 'x') + ".wav" },
        { std::string(81, 'x'), 0, 0, "1_Stem.wav" },
    };
    for (const auto& each : cases)
        EXPECT_EQ(audioStemFileName(named(each.name), each.index, each.format), each.expected) << each.name;
}

class BounceStemFileTest : public ::testing::Test
{
protected:
    tests::SongRulesScope rules;
    tests::TemporaryDirectory scratch;
};

// 65,537 is one frame more than 65,536. The reported fractions 0, 65536/65537 and 1 place a chunk
// boundary after frame 65,536, followed by a one-frame remainder.
TEST_F(BounceStemFileTest, WritesADiskStemInChunksFromItsFirstAndLastChannel)
{
    MidiBouncePlan plan = tests::shortPlan(tests::bounceTestSong(), { "midi" }, 65'537);
    // Float encoding lets the exact EXPECT_EQ comparisons below hold sample for sample.
    plan.encoding = WavEncoding::float32;
    std::vector<float> samples;
    for (std::uint64_t frame = 0; frame < plan.totalFrames; ++frame)
    {
        // The ramp repeats every 1,000 frames from 0 up to 0.999. The middle channel stays at
        // 0.75, and the third channel is the ramp negated.
        const float ramp = static_cast<float>(frame % 1000) / 1000.0f;
        samples.insert(samples.end(), { ramp, 0.75f, -ramp });
    }
    MidiBounceResult result = tests::constantStem(plan, 0);
    // Emptying the in-memory audio leaves the asset as the only source of samples, so the writer
    // has to take its disk path.
    result.audio = {};
    // Three channels, so that "the last" and "the second" differ.
    auto asset = makeAudioAsset();
    asset->sampleRate = 48000;
    asset->channels = 3;
    asset->floatSamples = std::move(samples);
    result.asset = std::move(asset);

    std::vector<double> reported;
    AudioRenderControl control;
    control.progress = [&](double fraction) { reported.push_back(fraction); };
    const auto file = scratch / "1_Stem.wav";
    writeRenderedStem(plan, result, file, control);
    EXPECT_EQ(reported, (std::vector<double> { 0.0, 65536.0 / 65537.0, 1.0 }));

    const auto reader = juceReader(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 65'537);
    juce::AudioBuffer<float> buffer(2, 3);
    // Frames 65,534 to 65,536 straddle the chunk boundary: two come from the first chunk and one
    // from the second. The two trailing flags request both the left and the right output channel.
    ASSERT_TRUE(reader->read(&buffer, 0, 3, 65'534, true, true));
    for (int i = 0; i < 3; ++i)
    {
        // For i = 0 this is 534 / 1000, so the expected left sample is 0.534f and the right one is
        // -0.534f.
        const float ramp = static_cast<float>((65'534 + i) % 1000) / 1000.0f;
        EXPECT_EQ(buffer.getSample(0, i), ramp);
        EXPECT_EQ(buffer.getSample(1, i), -ramp) << "the last channel, not the second";
    }
}

TEST_F(BounceStemFileTest, ACancelledOrShortStemLeavesNoFile)
{
    const MidiBouncePlan plan = tests::shortPlan(tests::bounceTestSong(), { "midi" }, 70'000);
    const MidiBounceResult result = tests::constantStem(plan, 0);
    int polls = 0;
    AudioRenderControl control;
    // The first poll lets the write go on and the second stops it. The writer must then leave
    // neither the target file nor any temporary file beside it.
    control.cancel = [&] { return ++polls == 2; };
    EXPECT_EQ(tests::failure([&] { writeRenderedStem(plan, result, scratch / "a.wav", control); }),
              "Audio export cancelled.");
    EXPECT_TRUE(tests::folderEntries(scratch.path()).empty()) << "nothing is left beside the file either";

    MidiBounceResult shortStem = result;
    // Only the right channel is cut to 10 frames. The stem then no longer matches the plan's
    // length and is refused with no file remaining.
    shortStem.audio.right.resize(10);
    EXPECT_EQ(tests::failure([&] { writeRenderedStem(plan, shortStem, scratch / "b.wav", {}); }),
              "The rendered bounce has a different sample rate or length.");
    EXPECT_TRUE(tests::folderEntries(scratch.path()).empty());
}

TEST_F(BounceStemFileTest, OtherReadersSeeEveryFormatAtThePlansRateAndLength)
{
    ASSERT_FALSE(tests::commandOutput("command -v ffmpeg ffprobe").empty())
        << "scripts/setup installs ffmpeg";
    // MP3 (format 2) is checked only through FFmpeg, since juceReads is false for it.
    const struct
    {
        std::uint32_t format;
        WavEncoding encoding;
        double rate;
        bool juceReads;
    } cases[] = {
        { 0, WavEncoding::pcm24, 48000.0, true },
        { 0, WavEncoding::float32, 96000.0, true },
        { 1, WavEncoding::pcm24, 44100.0, true },
        { 2, WavEncoding::pcm24, 44100.0, false },
    };
    for (const auto& each : cases)
    {
        MidiBouncePlan plan = tests::shortPlan(tests::bounceTestSong(), { "midi" }, 0, each.rate);
        // The plan ends at 1.5 seconds and tick 2,880. computeBounceFrames derives totalFrames
        // from these at each case's rate.
        plan.endSeconds = 1.5;
        plan.endTick = 2880;
        tests::computeBounceFrames(plan);
        plan.fileFormat = each.format;
        plan.encoding = each.encoding;
        const MidiBounceResult result = tests::constantStem(plan, 0);
        const auto file = scratch / audioStemFileName(result, 0, each.format);
        SCOPED_TRACE(file.filename().string());
        writeRenderedStem(plan, result, file, {});

        const std::string probe = tests::commandOutput(
            "ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate -of "
            "default=noprint_wrappers=1 " +
            quoted(file));
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(static_cast<int>(each.rate))), std::string::npos)
            << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
        // ffmpeg decodes to raw signed 16-bit little-endian stereo on standard output, and wc
        // counts the bytes. Each frame is 2 channels of 2 bytes, so 288,000 bytes would be 72,000
        // frames. An MP3 must decode without added delay or padding frames to match totalFrames
        // exactly.
        const std::string bytes = tests::commandOutput("ffmpeg -hide_banner -v error -i " + quoted(file) +
                                                       " -f s16le -ac 2 - | wc -c");
        EXPECT_EQ(std::stoull(bytes) / 4, plan.totalFrames) << "decoded gaplessly";

        if (!each.juceReads)
            continue;
        const auto reader = juceReader(file);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 2U);
        EXPECT_EQ(reader->sampleRate, each.rate);
        EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(plan.totalFrames));
        juce::AudioBuffer<float> buffer(2, 1);
        // Frame 100 lies inside the stem, where the constant stem holds 0.05 on the left and
        // -0.025 on the right. A tolerance of 1e-6 covers 24-bit rounding, whose step is 2^-23,
        // about 1.2e-7.
        ASSERT_TRUE(reader->read(&buffer, 0, 1, 100, true, true));
        EXPECT_NEAR(buffer.getSample(0, 0), 0.05f, 1e-6);
        EXPECT_NEAR(buffer.getSample(1, 0), -0.025f, 1e-6);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
