// What saving a large project costs the message thread. SaveLargePackage: Save As of a project
// whose audio makes a package of about 200 MiB, on disk, while the message thread runs its 20 ms
// timer as the Workspace does; maxTimerGapMs is the longest gap between two timer callbacks
// (goal: at most 100 ms, twice the period), packageMiB what was written; the time is the whole
// save, until the Workspace reports it done.
#include "workspace/core/Workspace.h"

#include "support/RealSongRules.h"
#include "support/ScratchFolder.h"

#include "audio/clips/AudioTrackEdits.h"
#include "audio/import/AudioFileImport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class GapTimer final : public juce::Timer
{
public:
    void timerCallback() override
    {
        const auto now = Clock::now();
        if (last.has_value())
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - *last).count());
        last = now;
    }
    std::optional<Clock::time_point> last;
    double longest = 0.0;
};

std::uintmax_t folderBytes(const fs::path& folder)
{
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

void SaveLargePackage(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    const quillvane::bench::ScratchFolder folder; // on disk: the save's fsyncs are part of the cost
    const fs::path wav = folder.path() / "long-take.wav";
    // Noise does not compress; the package keeps the take as 32-bit samples, so ten minutes of
    // stereo at 44.1 kHz is about 202 MiB.
    const std::string command =
        "sox -r 44100 -c 2 -n -b 16 '" + wav.string() + "' synth 600 whitenoise vol 0.3 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
    {
        state.SkipWithError("sox could not write the take");
        return;
    }
    quillvane::desktop::Workspace workspace(true);
    {
        quillvane::Song song = workspace.documentSession.song();
        song.explicitEndTick = 0;
        song.arrangementBars = 400; // room for ten minutes at the starter tempo
        const int track = quillvane::addAudioTrack(song, "Long take");
        (void)quillvane::addAudioClip(song, track, quillvane::importAudioFile(wav), 0, 0, 0);
        workspace.documentSession.commitEdit(song, workspace.documentSession.captureEditContext({}, false),
                                             "");
    }
    fs::remove(wav);

    double longestGap = 0.0;
    double packageMiB = 0.0;
    int saves = 0;
    for (auto _ : state)
    {
        const fs::path package = folder.path() / ("large-" + std::to_string(saves++) + ".plvp");
        workspace.syntheticFileChoices.push_back(juce::File(package.string()));
        GapTimer timer;
        timer.startTimer(20);
        bool saved = false;
        workspace.save(true, [&saved] { saved = true; });
        const auto until = Clock::now() + std::chrono::minutes(10);
        while (!saved && Clock::now() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        timer.stopTimer();
        if (!saved)
        {
            state.SkipWithError(("the save did not finish: " + workspace.statusLine.getText()).toRawUTF8());
            return;
        }
        longestGap = std::max(longestGap, timer.longest);
        state.PauseTiming();
        packageMiB = static_cast<double>(folderBytes(package)) / (1024.0 * 1024.0);
        fs::remove_all(package);
        state.ResumeTiming();
    }
    state.counters["maxTimerGapMs"] = longestGap;
    state.counters["packageMiB"] = packageMiB;
}

BENCHMARK(SaveLargePackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
