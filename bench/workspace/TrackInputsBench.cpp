// What re-applying the track inputs costs on every Workspace tick. TickApply: one
// applyTrackInputs(false, false) on a loaded 64-track song (32 MIDI tracks, the selected one
// playing the keyboard and four armed; 32 audio tracks on one interface, eight monitored On),
// the settings unchanged since the last apply, so the engines get equal lists; no device here, so
// the heard audio tracks fit no device input and get no route (goal: at most
// 0.5 ms, 1 % of the tick).
#include "workspace/core/Workspace.h"

#include "support/RealSongRules.h"

#include "engine/device/AudioDeviceSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

struct InputsWorkspace
{
    InputsWorkspace()
    {
        bench::installRealSongRules();
        workspace = std::make_unique<Workspace>(true);
        Song song = workspace->documentSession.song();
        Track model = song.tracks.at(0);
        model.midiClips.clear();
        model.audioClips.clear();
        model.effects.clear();
        model.sends.clear();
        model.outputTarget.clear();
        model.sharedKit = false;
        model.sharedKitOwnerID.clear();
        song.tracks.clear();
        song.routingNodes.clear();
        song.automationLanes.clear();
        song.frozenTracks.clear();
        for (int i = 0; i < 64; ++i)
        {
            Track track;
            if (i < 32)
            {
                track = model;
                if (track.instrument.has_value())
                    track.instrument->id = "bench-instrument-" + std::to_string(i);
            }
            else
                track.trackKind = 1;
            track.id = "bench-track-" + std::to_string(i);
            track.name = "Track " + std::to_string(i + 1);
            song.tracks.push_back(std::move(track));
        }
        workspace->documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        workspace->refresh();
        workspace->selectedTrackIndex = 0;
        AudioInputEndpoint desk;
        desk.name = "Desk";
        desk.id = "alsa:desk";
        desk.channelNames = inputChannelNames(16);
        workspace->inputEndpoints = { desk };
        workspace->prepareTransport();

        const Song& loaded = workspace->documentSession.song();
        const std::uint64_t identity = workspace->documentSession.identity();
        for (int i = 1; i <= 4; ++i)
            workspace->trackMidiInputs.set(loaded, identity, loaded.tracks[static_cast<std::size_t>(i)].id,
                                           { true, 0, 2, "", 0 });
        for (int i = 32; i < 64; ++i)
            workspace->trackAudioInputs.set(loaded, identity, loaded.tracks[static_cast<std::size_t>(i)].id,
                                            { false, i < 40 ? 1 : 2, "alsa:desk", (i - 32) % 16, -1 });
        workspace->applyTrackInputs(false, false);
        if (workspace->liveEngine.midiInputRoutes().size() != 5)
            throw std::runtime_error("The benchmark's inputs were not applied.");
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<Workspace> workspace;
};

void TickApply(benchmark::State& state)
{
    InputsWorkspace fixture;
    for (auto _ : state)
        fixture.workspace->applyTrackInputs(false, false);
}

BENCHMARK(TickApply)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane::desktop
