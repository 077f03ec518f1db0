// Importing a 10-minute 48 kHz stereo file on one core: a 24-bit WAV (JUCE's reader) and an
// MP3 of the same length (the FFmpeg reader, its counting pass included). The "realtime"
// counter is seconds of audio imported per second of work; the media goes to the temporary
// folder as every import's does. The MP3 is encoded once with Debian's lame.

#include "audio/import/AudioFileImport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace
{

constexpr double importRate = 48'000.0;
constexpr int importSeconds = 600;

class BenchFiles
{
public:
    BenchFiles()
    {
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable
        // buffer; on success it holds the path of the new, uniquely named folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        folder = pattern;
        writeWav();
        // Both paths are single-quoted for the shell because the file names contain a space; any
        // non-zero exit status from the encoder aborts construction.
        const std::string command = "lame --quiet -b 192 '" + wav().string() + "' '" + mp3().string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("lame failed");
    }
    // Copying is deleted because each copy's destructor would remove the same folder.
    BenchFiles(const BenchFiles&) = delete;
    BenchFiles& operator=(const BenchFiles&) = delete;
    ~BenchFiles()
    {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    [[nodiscard]] std::filesystem::path wav() const { return folder / "ten minutes.wav"; }
    [[nodiscard]] std::filesystem::path mp3() const { return folder / "ten minutes.mp3"; }

private:
    void writeWav() const
    {
        juce::File file(juce::String(wav().string()));
        auto stream = file.createOutputStream();
        juce::WavAudioFormat format;
        // On success the writer takes ownership of the stream, so the stream is released only
        // after the writer is known to exist; on failure the unique_ptr still deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), importRate, 2, 24, {}, 0));
        if (writer == nullptr)
            throw std::runtime_error("cannot write the WAV");
        stream.release();
        // One second of audio is refilled and rewritten 600 times rather than holding ten minutes
        // in memory.
        juce::AudioBuffer<float> block(2, 48'000);
        for (int second = 0; second < importSeconds; ++second)
        {
            for (int i = 0; i < 48'000; ++i)
            {
                // Time runs on across blocks (second plus the frame's offset), so neither tone
                // jumps in phase at a block boundary.
                const double t = second + i / importRate;
                block.setSample(0, i, static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * t)));
                block.setSample(1, i, static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 663.0 * t)));
            }
            writer->writeFromAudioSampleBuffer(block, 0, 48'000);
        }
    }

    std::filesystem::path folder;
};

const BenchFiles& files()
{
    // Function-local static: the files are made once, on the first benchmark that asks, before its
    // timed loop, then shared by both benchmarks and removed at program exit.
    static const BenchFiles made;
    return made;
}

void importTenMinutes(benchmark::State& state, const std::filesystem::path& path)
{
    for (auto _ : state)
    {
        auto asset = importAudioFile(path);
        benchmark::DoNotOptimize(asset.get());
    }
    // kIsRate divides by the run's elapsed time: three iterations of 600 s finished in 2 s give
    // 900 seconds of audio per second.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(importSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void importWav24(benchmark::State& state)
{
    importTenMinutes(state, files().wav());
}

void importMp3(benchmark::State& state)
{
    importTenMinutes(state, files().mp3());
}

BENCHMARK(importWav24)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(importMp3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace quillvane
