// What a save pays to know whether its destination changed, against the least it could pay:
// the version of a package with a 128 MiB document against one plain SHA-256 pass over the same
// file, and the fingerprint of a 10,000-file tree against a bare walk that lstat()s every entry.
// Items are bytes hashed or entries measured. Both fixtures stay in the page cache.

#include "persistence/ProjectFileVersion.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "platform/Sha256.h"

#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// 128u << 20 is 134,217,728 bytes; the whole document is generated in memory once before it is
// written.
constexpr std::size_t documentBytes = 128u << 20;
// 100 folders of 100 files give the 10,000-file tree.
constexpr int treeFolders = 100;
constexpr int filesPerFolder = 100;

// Function-local statics build the package once, on the first call, and every later call returns
// the same path, so both hashing benchmarks read one file.
const fs::path& package()
{
    static const bench::ScratchFolder folder;
    static const fs::path made = []
    {
        const fs::path result = folder.path() / "Song.plvp";
        fs::create_directory(result);
        std::vector<char> bytes(documentBytes);
        // The fixed seed makes the document identical from run to run; each byte keeps only the
        // low 8 bits of a 64-bit draw.
        std::mt19937_64 random(7);
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        // The temporary stream is destroyed at the end of this statement, so the file is complete
        // before the path is returned.
        std::ofstream(result / "Project.plv", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return result;
    }();
    return made;
}

const fs::path& tree()
{
    static const bench::ScratchFolder folder;
    static const fs::path made = []
    {
        // This folder is never created on its own: the first create_directories call below makes
        // it along with its first subfolder.
        const fs::path result = folder.path() / "tree";
        for (int f = 0; f < treeFolders; ++f)
        {
            const fs::path sub = result / ("folder" + std::to_string(f));
            fs::create_directories(sub);
            for (int i = 0; i < filesPerFolder; ++i)
                std::ofstream(sub / ("file" + std::to_string(i) + ".pcm")) << i;
        }
        return result;
    }();
    return made;
}

void BM_PackageVersion(benchmark::State& state)
{
    const fs::path& destination = package();
    for (auto _ : state)
        benchmark::DoNotOptimize(inspectProjectFileVersion(destination));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(documentBytes));
}
BENCHMARK(BM_PackageVersion)->Unit(benchmark::kMillisecond);

void BM_Sha256Pass(benchmark::State& state)
{
    // A copy rather than a reference, since the joined path is a temporary.
    const fs::path document = package() / "Project.plv";
    // One 64 KiB buffer serves every iteration; read() fills it before it is hashed.
    std::array<char, 65536> block;
    for (auto _ : state)
    {
        // Opening and closing the file happen inside the timed loop, so their cost counts in each
        // pass.
        const int file = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
        platform::Sha256Context context;
        if (file < 0 || !context.open())
            throw std::runtime_error("cannot hash the benchmark document");
        ssize_t got = 0;
        // The loop ends when read() returns 0 at end of file or -1 on error.
        while ((got = ::read(file, block.data(), block.size())) > 0)
            (void)context.update(block.data(), static_cast<std::size_t>(got));
        ::close(file);
        platform::Sha256Digest digest;
        (void)context.finish(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(documentBytes));
}
BENCHMARK(BM_Sha256Pass)->Unit(benchmark::kMillisecond);

void BM_TreeFingerprint(benchmark::State& state)
{
    const fs::path& root = tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(recovery_storage::fingerprintRecoveryStorage(root, true));
    // 100 × (100 + 1) + 1 = 10,101 entries: each file, each subfolder and the root itself.
    state.SetItemsProcessed(state.iterations() * (treeFolders * (filesPerFolder + 1) + 1));
}
BENCHMARK(BM_TreeFingerprint)->Unit(benchmark::kMillisecond);

void BM_LstatWalk(benchmark::State& state)
{
    const fs::path& root = tree();
    for (auto _ : state)
    {
        std::uint64_t bytes = 0;
        struct stat status
        {
        };
        ::lstat(root.c_str(), &status);
        for (const auto& entry : fs::recursive_directory_iterator(root))
        {
            // lstat() does not follow links; only regular files add to the total, while folders
            // are measured but not summed.
            if (::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
                bytes += static_cast<std::uint64_t>(status.st_size);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * (treeFolders * (filesPerFolder + 1) + 1));
}
BENCHMARK(BM_LstatWalk)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
