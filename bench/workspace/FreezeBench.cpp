// What freezing an instrument costs: "Freeze instrument" on a three-minute built-in synth track
// (a note on every beat) through a headless Workspace, from the command to the committed frozen
// track: the render into disk-backed media, the frozen pair and the commit. The counter
// realtimeFactor is the seconds of audio rendered (arrangement and tail) per second of wall
// time (goal: at least 30 on one core).
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/RealSongRules.h"

#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace
{

using quillvane::desktop::Workspace;

constexpr std::int32_t freezeBars = 90; // three minutes at 120 BPM

std::unique_ptr<Workspace> threeMinuteWorkspace()
{
    auto workspace = std::make_unique<Workspace>(true);
    quillvane::Song song = workspace->documentSession.song();
    song.arrangementBars = freezeBars;
    song.explicitEndTick = static_cast<std::int64_t>(freezeBars) * 3'840;
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].name == "Keys")
        {
            quillvane::Track& keys = song.tracks[i];
            std::vector<quillvane::Note> notes;
            for (std::int64_t beat = 0; beat < static_cast<std::int64_t>(freezeBars) * 4; ++beat)
            {
                quillvane::Note note;
                note.start = beat * 960;
                note.length = 720;
                note.pitch = 48 + static_cast<std::int32_t>(beat % 24);
                notes.push_back(note);
            }
            keys.notes = std::move(notes);
            workspace->selectedTrackIndex = static_cast<int>(i);
        }
    workspace->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    return workspace;
}

void FreezeThreeMinuteSynthTrack(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto workspace = threeMinuteWorkspace();
        const int selected = workspace->selectedTrackIndex;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        workspace->freezeSelectedTrack();
        quillvane::desktop::dispatchMessagesUntil(
            [&] { return !workspace->jobRunning.load(); }, 1, 600'000,
            [] { return juce::Time::getMillisecondCounter(); },
            [] { throw std::runtime_error("The freeze did not finish."); });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (workspace->documentSession.song().frozenTracks.size() != 1 ||
            workspace->selectedTrackIndex == selected)
            state.SkipWithError(workspace->statusLine.getText().toRawUTF8());
        workspace.reset();
        state.ResumeTiming();
    }
    const double rendered = 180.0 + 10.0;
    state.counters["realtimeFactor"] =
        rendered * static_cast<double>(state.iterations()) / std::max(seconds, 1e-9);
}

BENCHMARK(FreezeThreeMinuteSynthTrack)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
