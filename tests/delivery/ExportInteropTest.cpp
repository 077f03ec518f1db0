// Exports read back by other software: FFmpeg (ffprobe, its decoder and its EBU R 128 filter) and
// JUCE's own WAV and AIFF readers must see what was written.
#include "delivery/FileRenderSink.h"
#include "delivery/Mp3RenderSink.h"

#include "delivery/DeliveryTestSupport.h"
#include "support/TemporaryDirectory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// 960000 frames at this rate is the 20 s noted below.
constexpr double rate = 48000.0;
constexpr std::size_t frames = 960000; // 20 s

std::vector<float> referenceSine()
{
    // A 1 kHz sine at −23 dBFS, which the loudness check below expects to measure −23 LUFS when
    // sent to both channels.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate));
    return samples;
}

// Sends the same mono buffer as left and right in 512-frame blocks; min trims a short last block,
// though 960000 splits into exactly 1875 blocks.
void render(AudioRenderSink& sink, const std::vector<float>& samples)
{
    sink.begin(rate, samples.size());
    for (std::size_t at = 0; at < samples.size(); at += 512)
        sink.write(samples.data() + at, samples.data() + at, std::min<std::size_t>(512, samples.size() - at));
    sink.finish();
}

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'"; // scratch paths of our own, without quotes in them
}

// Parses the value after "I:" that follows the last "Integrated loudness:" summary. With no
// summary the search starts at the end of the output, so the result is 0.0 and the tolerance check
// fails.
double integratedLoudness(const std::filesystem::path& file)
{
    const std::string output = tests::commandOutput("ffmpeg -hide_banner -nostats -i " + quoted(file) +
                                                    " -filter_complex ebur128 -f null - 2>&1");
    const std::size_t summary = output.rfind("Integrated loudness:");
    const std::size_t value = output.find("I:", summary == std::string::npos ? output.size() : summary);
    if (value == std::string::npos)
        return 0.0;
    return std::strtod(output.c_str() + value + 2, nullptr);
}

// Decodes to 16-bit stereo raw bytes and counts them with wc, so each frame is 4 bytes.
std::uint64_t decodedFrames(const std::filesystem::path& file)
{
    const std::string output =
        tests::commandOutput("ffmpeg -hide_banner -v error -i " + quoted(file) + " -f s16le -ac 2 - | wc -c");
    return std::stoull(output) / 4;
}

TEST(ExportInteropTest, OtherReadersSeeTheExportsAsWritten)
{
    // Every check below runs ffmpeg or ffprobe, so both must be on the PATH.
    ASSERT_FALSE(tests::commandOutput("command -v ffmpeg ffprobe").empty())
        << "scripts/setup installs ffmpeg";
    tests::TemporaryDirectory folder;
    const auto sine = referenceSine();
    struct Case
    {
        const char* name;
        std::unique_ptr<AudioRenderSink> sink;
        double tolerance;
        bool juceReads;
    };
    std::vector<Case> cases;
    cases.push_back(
        { "pcm24.wav", createWavRenderSink(folder / "pcm24.wav", WavEncoding::pcm24), 0.1, true });
    cases.push_back(
        { "float.wav", createWavRenderSink(folder / "float.wav", WavEncoding::float32), 0.1, true });
    cases.push_back({ "song.aiff", createAiffRenderSink(folder / "song.aiff"), 0.1, true });
    // MP3 is lossy, so its loudness tolerance is twice the others', and it skips the JUCE
    // read-back.
    cases.push_back({ "song.mp3", createMp3RenderSink(folder / "song.mp3", 320), 0.2, false });

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        render(*c.sink, sine);
        const auto file = folder / c.name;
        const std::string probe = tests::commandOutput(
            "ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate -of "
            "default=noprint_wrappers=1 " +
            quoted(file));
        EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
        // A count equal to the written frames means the decoder adds no leading or trailing
        // padding.
        EXPECT_EQ(decodedFrames(file), frames) << "decoded gaplessly";
        EXPECT_NEAR(integratedLoudness(file), -23.0, c.tolerance);

        if (!c.juceReads)
            continue;
        std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(juce::File(juce::String::fromUTF8(file.c_str()))));
        // createReaderFor gives null when no registered format recognises the file.
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 2U);
        EXPECT_EQ(reader->sampleRate, rate);
        EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(frames));
        juce::AudioBuffer<float> buffer(2, 64);
        // Reads 64 frames from file position 1000 into the buffer's start, clearing both channels
        // first.
        ASSERT_TRUE(reader->read(&buffer, 0, 64, 1000, true, true));
        for (int i = 0; i < 64; ++i)
        {
            // 1e-6 is far above the 24-bit step of about 1.2e-7, so PCM and float files must both
            // return the written samples.
            EXPECT_NEAR(buffer.getSample(0, i), sine[1000 + static_cast<std::size_t>(i)], 1e-6);
            EXPECT_NEAR(buffer.getSample(1, i), sine[1000 + static_cast<std::size_t>(i)], 1e-6);
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
