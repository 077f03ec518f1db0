#pragma once

#include "document/model/AudioAsset.h"
#include "project/media/AudioAssetReads.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{

// Interleaved samples of a sine per channel (channel c at frequency hz x (c + 1)).
inline std::vector<float> sineFrames(std::uint64_t frames, std::uint32_t channels, double rate, double hz,
                                     double amplitude)
{
    std::vector<float> samples(frames * channels);
    for (std::uint64_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            samples[f * channels + c] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * hz * (c + 1) * static_cast<double>(f) / rate));
    return samples;
}

// Writes interleaved samples with JUCE's own WAV writer (32-bit float when bits is 32).
inline void writeJuceWav(const std::filesystem::path& path, const std::vector<float>& interleaved,
                         std::uint32_t channels, double rate, int bits)
{
    juce::File file(juce::String(path.string()));
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        throw std::runtime_error("cannot create " + path.string());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, channels, bits, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error("cannot write WAV " + path.string());
    stream.release(); // the writer owns it now
    const auto frames = static_cast<int>(interleaved.size() / channels);
    juce::AudioBuffer<float> buffer(static_cast<int>(channels), frames);
    for (int f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
            buffer.setSample(static_cast<int>(c), f, interleaved[static_cast<std::size_t>(f) * channels + c]);
    if (!writer->writeFromAudioSampleBuffer(buffer, 0, frames))
        throw std::runtime_error("cannot write WAV samples " + path.string());
}

// Every sample of an imported asset, interleaved.
inline std::vector<float> assetSamples(const AudioAsset& asset)
{
    std::vector<float> samples(asset.frameCount() * asset.channels);
    readAudioAssetFrames(asset, 0, asset.frameCount(), samples.data());
    return samples;
}

// Runs a command line of Debian's audio tools (scripts/setup installs them); output is kept
// out of the test log unless the command fails.
inline void runTool(const std::string& commandLine)
{
    const std::string quiet = commandLine + " >/dev/null 2>&1";
    const int status = std::system(quiet.c_str());
    ASSERT_EQ(status, 0) << "tool failed: " << commandLine;
}

inline std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// The exception a call throws, as "<kind>: <text>", or "accepted".
template <typename Action>
std::string outcome(Action&& action)
{
    try
    {
        action();
    }
    catch (const std::invalid_argument& error)
    {
        return std::string("invalid_argument: ") + error.what();
    }
    catch (const std::filesystem::filesystem_error& error)
    {
        return std::string("filesystem_error: ") + error.what();
    }
    catch (const std::runtime_error& error)
    {
        return std::string("runtime_error: ") + error.what();
    }
    return "accepted";
}

} // namespace quillvane::tests
