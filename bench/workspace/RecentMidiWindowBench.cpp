// What "Keep what I just played" costs on the message thread.
// BuildPanel: the panel over 256 history sections, the default section recovered (a stand-in
// recovery of 64 takes of 256 notes each) and summarised (goal: at most 50 ms).
#include "workspace/recording/RecentMidiPanel.h"

#include "document/model/Song.h"
#include "engine/live/RecentMidiRecovery.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

using quillvane::RetrospectiveMidiRecovery;
using quillvane::RetrospectiveMidiSegment;
using quillvane::desktop::RecentMidiPanel;

// Builds one recovery over 64 tracks, each with a take of 256 default-constructed notes (16,384
// notes in all), already closed with 120 recoverable seconds.
std::shared_ptr<const RetrospectiveMidiRecovery> benchRecovery()
{
    auto recovery = std::make_shared<RetrospectiveMidiRecovery>();
    auto song = std::make_shared<quillvane::Song>();
    for (int t = 0; t < 64; ++t)
    {
        quillvane::Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Instrument " + std::to_string(t + 1);
        song->tracks.push_back(track);
        quillvane::RetrospectiveMidiTake take;
        take.take.trackId = track.id;
        take.take.midi.notes.resize(256);
        recovery->takes.push_back(take);
    }
    recovery->song = song;
    recovery->recoverableDuration = 120.0;
    recovery->closed = true;
    recovery->selection = "Last 120 seconds of playback";
    return recovery;
}

void BuildPanel(benchmark::State& loop)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Section ids run 1..256 and durations 1..256 seconds; the transport runs on even indices, and
    // every section is available with notes.
    std::vector<RetrospectiveMidiSegment> sections(256);
    for (std::size_t n = 0; n < sections.size(); ++n)
    {
        sections[n].sectionId = n + 1;
        sections[n].recoverableDuration = 1.0 + static_cast<double>(n);
        sections[n].transportRunning = n % 2 == 0;
        sections[n].available = true;
        sections[n].hasNotes = true;
    }
    const auto recovery = benchRecovery();
    RecentMidiPanel::Actions actions;
    // Whatever section and duration are asked for, the same prebuilt recovery is returned, so the
    // measured cost is the panel's and not a real recovery.
    actions.recover = [&recovery](std::uint64_t, double) { return recovery; };
    actions.retain = [](std::shared_ptr<const RetrospectiveMidiRecovery>) {};
    actions.currentProject = [] { return std::uint64_t { 0 }; };
    actions.canApply = [] { return true; };
    actions.apply = [](std::shared_ptr<const RetrospectiveMidiRecovery>, bool) {};
    actions.close = [] {};
    for (auto _ : loop)
    {
        // A fresh panel is built and destroyed in each run, and reading its summary's length keeps
        // the construction from being optimised away.
        RecentMidiPanel panel(sections, nullptr, actions);
        benchmark::DoNotOptimize(panel.summaryLabel.getText().length());
    }
}
BENCHMARK(BuildPanel)->Unit(benchmark::kMillisecond);

} // namespace
