// What keeping "Project History" within its limits costs when there is nothing to retire: the
// history is listed (every marker read, every checkpoint walked by metadata, twice: once to
// decide and once to count the other entries), against the least such a check could do, one
// bare walk that lstat()s every entry of the same trees. Items are checkpoint files visited
// once. The fixture (200 checkpoints of 50 files) stays in the page cache.

#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryRetention.h"
#include "persistence/RecoveryStorageFingerprint.h"

#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

constexpr int checkpoints = 200;
constexpr int filesPerCheckpoint = 50;

const fs::path& history()
{
    static const bench::ScratchFolder folder;
    static const fs::path made = []
    {
        const fs::path result = folder.path() / "Project History";
        fs::create_directory(result);
        for (int c = 0; c < checkpoints; ++c)
        {
            const fs::path checkpoint = result / ("cp" + std::to_string(1000 + c) + "-recovery.plvp");
            fs::create_directories(checkpoint / "Media");
            std::ofstream(checkpoint / "Project.plv") << "QUILLVANE_PROJECT 13\n" << c;
            for (int f = 1; f < filesPerCheckpoint; ++f)
                std::ofstream(checkpoint / "Media" / ("file" + std::to_string(f) + ".pcm")) << f;
            (void)recovery_storage::writeRetentionMarker(
                recovery_storage::fingerprintRecoveryStorage(checkpoint, true), checkpoint,
                recovery_storage::historyMarkerPath(checkpoint));
        }
        return result;
    }();
    return made;
}

void BM_EnforceWithinLimits(benchmark::State& state)
{
    const fs::path& folder = history();
    const PersistenceService::HistoryLimits limits { checkpoints, std::numeric_limits<std::uint64_t>::max() };
    for (auto _ : state)
    {
        const auto status = recovery_storage::enforceRecoveryLimits(folder, limits, std::nullopt);
        if (status.checkpoints != checkpoints)
            throw std::runtime_error("the benchmark history is not managed");
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(state.iterations() * checkpoints * filesPerCheckpoint);
}
BENCHMARK(BM_EnforceWithinLimits)->Unit(benchmark::kMillisecond);

void BM_LstatWalk(benchmark::State& state)
{
    const fs::path& folder = history();
    for (auto _ : state)
    {
        std::uint64_t bytes = 0;
        struct stat status
        {
        };
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
                bytes += static_cast<std::uint64_t>(status.st_size);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * checkpoints * filesPerCheckpoint);
}
BENCHMARK(BM_LstatWalk)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
