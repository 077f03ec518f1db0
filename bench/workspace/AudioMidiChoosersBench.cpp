// The two Audio / MIDI and plug-in chooser costs a user can feel. EffectMenu: the effect chooser
// built from the built-in entries and a catalog of 1,000 scanned entries (half of them ready
// effects), filtered and turned into the popup menu, as a click on "Add effect" does (goal: at
// most 10 ms). MidiStatus: Workspace::updateMidiStatus on a song of 64 live MIDI tracks, each
// routed to an input of its own that is fed events, as the tick runs it five times a second
// (goal: at most 0.5 ms).
#include "workspace/commands/PluginChoosers.h"
#include "workspace/core/Workspace.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "engine/InstalledSongRules.h"
#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/PluginLoading.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using quillvane::PluginCatalogEntry;

void installRealRules()
{
    static const bool installed =
        (quillvane::installSongRules(std::make_shared<quillvane::InstalledSongRules>()), true);
    (void)installed;
}

std::vector<PluginCatalogEntry> scannedCatalog(int count)
{
    std::vector<PluginCatalogEntry> catalog;
    catalog.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        PluginCatalogEntry entry;
        entry.name = "Scanned plug-in " + std::to_string(i);
        entry.format = "VST3";
        entry.identifier = "/usr/lib/vst3/Scanned" + std::to_string(i) + ".vst3";
        entry.kind = i % 2 == 0 ? 2 : 1;
        entry.status = i % 10 == 9 ? 2 : 1;
        entry.descriptionXml = std::string(600, 'x');
        catalog.push_back(std::move(entry));
    }
    return catalog;
}

void EffectMenu(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    quillvane::setOutsidePluginsEnabled(true);
    const auto catalog = scannedCatalog(1'000);
    int items = 0;
    for (auto _ : state)
    {
        const auto listed = quillvane::desktop::effectChoices(quillvane::listBuiltinPlugins(true), catalog);
        items += quillvane::desktop::effectMenu(listed).getNumItems();
    }
    benchmark::DoNotOptimize(items);
}

void MidiStatus(benchmark::State& state)
{
    installRealRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    auto workspace = std::make_unique<quillvane::desktop::Workspace>(true);
    quillvane::Song song;
    song.sections.resize(1);
    song.sections[0].id = "intro";
    song.sections[0].name = "Intro";
    song.tempos = { quillvane::TempoPoint {} };
    std::vector<quillvane::LiveMidiInputRoute> routes;
    for (int i = 0; i < 64; ++i)
    {
        quillvane::Track track;
        track.id = "track-" + std::to_string(i);
        track.name = "Track " + std::to_string(i + 1);
        track.trackKind = 0;
        song.tracks.push_back(track);
        const std::string device = "device-" + std::to_string(i);
        routes.push_back({ track.id, device, 0, true, false });
    }
    for (int i = 0; i < 64; ++i)
        workspace->midiInputs.emplace_back("Keyboard " + std::to_string(i), "device-" + std::to_string(i));
    workspace->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
    workspace->ensureAudioOutput();
    workspace->liveEngine.setMidiInputRoutes(workspace->engine, routes);
    double now = 0.0;
    workspace->millisecondClock = [&now] { return now; };
    int note = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 8; ++i)
            workspace->liveEngine.injectMidiMessage("device-" + std::to_string(i), 0x90, 36 + note % 60, 100,
                                                    0.0);
        ++note;
        now += 200.0;
        state.ResumeTiming();
        workspace->updateMidiStatus();
    }
    if (!workspace->midiHintLabel.getText().contains("Track 64"))
        state.SkipWithError("the status did not name the live tracks");
    workspace->liveEngine.disable();
}

BENCHMARK(EffectMenu)->Unit(benchmark::kMillisecond);
BENCHMARK(MidiStatus)->Unit(benchmark::kMicrosecond);

} // namespace
