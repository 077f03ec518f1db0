// The recording copier against the bound it should stay close to: copying 256 MiB from tmpfs to
// tmpfs while hashing it, versus OpenSSL's SHA-256 of the same bytes already in memory. The copy
// adds a read, a write and a flush per block; on tmpfs those cost little beside the hash, so the
// copy should stay within about 1.5 times the in-memory hash. Bytes processed are reported.

#include "document/recordings/RecordingFileDigest.h"
#include "platform/Sha256.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillvane
{
namespace
{

constexpr std::size_t copyBytes = 256u * 1024 * 1024;

// The scratch folder once made, removed with everything in it when the program ends.
std::filesystem::path createdFolder;
struct RemoveBenchFolder
{
    ~RemoveBenchFolder()
    {
        std::error_code ignored;
        if (!createdFolder.empty())
            std::filesystem::remove_all(createdFolder, ignored);
    }
} removeBenchFolder;

// Shared memory is tmpfs on Linux; fall back to the temporary folder elsewhere.
std::filesystem::path benchFolder()
{
    static const std::filesystem::path folder = []
    {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string name = (base / "quillvane-bench-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a benchmark folder");
        createdFolder = std::filesystem::canonical(name);
        return createdFolder;
    }();
    return folder;
}

const std::string& sourceBytes()
{
    static const std::string bytes = []
    {
        std::string made(copyBytes, '\0');
        std::mt19937_64 random(59);
        for (std::size_t i = 0; i + 8 <= made.size(); i += 8)
        {
            const auto value = random();
            for (int b = 0; b < 8; ++b)
                made[i + static_cast<std::size_t>(b)] = static_cast<char>(value >> (8 * b));
        }
        return made;
    }();
    return bytes;
}

std::filesystem::path sourceFile()
{
    static const std::filesystem::path path = []
    {
        const auto made = benchFolder() / "source.pcm";
        std::ofstream stream(made, std::ios::binary | std::ios::trunc);
        stream.write(sourceBytes().data(), static_cast<std::streamsize>(sourceBytes().size()));
        if (!stream)
            throw std::runtime_error("cannot write the benchmark source");
        return made;
    }();
    return path;
}

void BM_CopyWithHashOnTmpfs(benchmark::State& state)
{
    const auto source = sourceFile();
    const auto destination = benchFolder() / "copy.pcm";
    for (auto _ : state)
    {
        state.PauseTiming();
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        state.ResumeTiming();
        benchmark::DoNotOptimize(copyRecordingFile(source, copyBytes, {}, destination, false, nullptr));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(copyBytes));
}
BENCHMARK(BM_CopyWithHashOnTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256InMemory(benchmark::State& state)
{
    const std::string& bytes = sourceBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::sha256Hex(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(copyBytes));
}
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane
