// What the Browser's Files collection costs with a 10,000-entry folder (in shared memory, so the
// figures measure the code rather than the disk).
// ListFolderOffTheMessageThread: showing Files starts the listing on a worker; the message thread
// keeps ticking the Browser's folder poll every millisecond until the rows arrive. The counter
// longestStallMs is the longest single message-thread step meanwhile (the visit's start, each
// poll, and the poll that takes the listing and rebuilds the list; goal: at most 16.7 ms).
// SearchKeystroke: one search change over the cached 10,000 entries, the rebuild of the list
// included, alternating between no search (all 7,500 usable entries) and "take 9" (goal: at most
// 5 ms). FilterCachedEntries: the filter alone.
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/browser/FolderListing.h"

#include "support/RealSongRules.h"
#include "support/ScratchFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

using quillvane::desktop::Workspace;
using Clock = std::chrono::steady_clock;

constexpr int folderEntries = 10'000;

void fillFolder(const std::filesystem::path& folder)
{
    for (int i = 0; i < folderEntries; ++i)
    {
        const char* extension = i % 4 == 0 ? ".mid" : (i % 4 == 1 ? ".txt" : ".wav");
        std::ofstream(folder / ("Take " + std::to_string(i) + extension)) << 'x';
    }
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Shows Files for `folder` and ticks until the listing arrived; the longest step in ms.
double showFolder(Workspace::Browser& browser, const juce::File& folder)
{
    double longest = 0.0;
    auto start = Clock::now();
    browser.folder = folder;
    browser.showCollection(Workspace::Browser::filesCollection);
    longest = millisecondsSince(start);
    for (;;)
    {
        start = Clock::now();
        const bool arrived = browser.pollFolderListing();
        longest = std::max(longest, millisecondsSince(start));
        if (arrived)
            return longest;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ListFolderOffTheMessageThread(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    const quillvane::bench::ScratchFolder scratch(true);
    fillFolder(scratch.path());
    Workspace workspace(true);
    Workspace::Browser& browser = *workspace.browser;
    const juce::File folder(scratch.path().string());
    double longest = 0.0;
    for (auto _ : state)
    {
        longest = std::max(longest, showFolder(browser, folder));
        state.PauseTiming();
        browser.showCollection(Workspace::Browser::soundsCollection);
        state.ResumeTiming();
    }
    state.counters["longestStallMs"] = longest;
}

void SearchKeystroke(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    const quillvane::bench::ScratchFolder scratch(true);
    fillFolder(scratch.path());
    Workspace workspace(true);
    Workspace::Browser& browser = *workspace.browser;
    browser.setSize(320, 700);
    (void)showFolder(browser, juce::File(scratch.path().string()));
    int round = 0;
    for (auto _ : state)
    {
        browser.searchBox.setText(round++ % 2 == 0 ? "" : "take 9", false);
        browser.rebuildList();
        benchmark::DoNotOptimize(browser.getNumRows());
    }
}

void FilterCachedEntries(benchmark::State& state)
{
    std::vector<quillvane::desktop::FolderEntry> entries;
    for (int i = 0; i < folderEntries; ++i)
    {
        quillvane::desktop::FolderEntry entry;
        entry.name = "Take " + juce::String(i) + ".wav";
        entry.searchKey = quillvane::desktop::browserSearchKey(entry.name);
        entries.push_back(entry);
    }
    const juce::String key = quillvane::desktop::browserSearchKey("take 99");
    for (auto _ : state)
        benchmark::DoNotOptimize(quillvane::desktop::filterFolderEntries(entries, key));
}

} // namespace

BENCHMARK(ListFolderOffTheMessageThread)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterCachedEntries)->Unit(benchmark::kMillisecond);
