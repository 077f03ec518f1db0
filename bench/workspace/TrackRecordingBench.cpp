// What the Workspace timer's recording poll costs while the largest recording runs. A project
// holds at most 64 tracks, so the largest recording arms all 64: PollTick/N records N MIDI and
// 64 - N mono audio tracks (one synthetic input each) from a render-only engine. Each iteration
// times one tick's drain of the MIDI capture and pollTrackRecording (the capture snapshot for the
// timeline, the input and latency checks); between ticks (not timed) one 480-frame block is
// rendered and a note is played on the computer keys. Goal: at most 2 ms, 4 % of a 50 ms tick.
// The audio goes to a scratch folder; the iterations are bounded so that it stays small.
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/TrackRecordingState.h"

#include "support/RealSongRules.h"
#include "support/ScratchFolder.h"

#include "engine/device/AudioDeviceSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

constexpr int projectTracks = 64;
constexpr int blockFrames = 480;

struct RecordingWorkspace
{
    explicit RecordingWorkspace(int midiTracks)
        : midiCount(midiTracks)
        , audioCount(projectTracks - midiTracks)
    {
        if (const char* old = std::getenv("TMPDIR"))
            previousTemporary = old;
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        bench::installRealSongRules();
        workspace = std::make_unique<Workspace>(true);
        Workspace& ws = *workspace;
        Song song = ws.documentSession.song();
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
        song.loopRange.reset();
        song.arrangementBars = 64;
        for (int i = 0; i < projectTracks; ++i)
        {
            Track track;
            if (i < midiCount)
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
        ws.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        ws.engine.loadSong(ws.documentSession.song(), false, 48'000.0);
        std::vector<std::int32_t> channels;
        for (std::int32_t c = 0; c < std::max(audioCount, 1); ++c)
            channels.push_back(c);
        ws.engine.setSyntheticInputTopology(channels, 0, 0, "Synthetic input", "synthetic:1");
        AudioInputEndpoint endpoint;
        endpoint.name = "Synthetic input";
        endpoint.id = "synthetic:1";
        endpoint.channelNames = inputChannelNames(std::max(audioCount, 1));
        ws.inputEndpoints = { endpoint };
        ws.refresh();
        ws.selectedTrackIndex = 0;

        const Song& loaded = ws.documentSession.song();
        const std::uint64_t identity = ws.documentSession.identity();
        for (int i = 0; i < midiCount; ++i)
            ws.trackMidiInputs.set(loaded, identity, loaded.tracks[static_cast<std::size_t>(i)].id,
                                   { true, 0, 2, "", 0 });
        for (int i = 0; i < audioCount; ++i)
            ws.trackAudioInputs.set(loaded, identity,
                                    loaded.tracks[static_cast<std::size_t>(midiCount + i)].id,
                                    { true, 0, "synthetic:1", i, -1 });
        ws.startTrackRecording();
        waitForWorkspaceJob(ws);
        if (ws.trackRecording == nullptr || ws.trackRecording->phase != TrackRecordingPhase::Capturing ||
            ws.trackRecording->midiDestinations.size() != static_cast<std::size_t>(midiCount) ||
            ws.trackRecording->audioDestinations.size() != static_cast<std::size_t>(audioCount))
            throw std::runtime_error("The benchmark's recording did not start: " +
                                     ws.statusLine.getText().toStdString());

        inputs.assign(static_cast<std::size_t>(std::max(audioCount, 1)),
                      std::vector<float>(blockFrames, 0.125f));
        for (auto& input : inputs)
            pointers.push_back(input.data());
    }

    RecordingWorkspace(const RecordingWorkspace&) = delete;
    RecordingWorkspace& operator=(const RecordingWorkspace&) = delete;
    // The capture goes with the Workspace, before its folder; the next fixture's folder is made
    // where the process's temporary files belong.
    ~RecordingWorkspace()
    {
        workspace.reset();
        if (previousTemporary.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previousTemporary.c_str(), 1);
    }

    void render()
    {
        workspace->engine.processSyntheticInput(pointers.data(), static_cast<int>(pointers.size()),
                                                left.data(), right.data(), blockFrames, 0.0);
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    int midiCount = 0;
    int audioCount = 0;
    std::string previousTemporary;
    bench::ScratchFolder scratch;
    std::unique_ptr<Workspace> workspace;
    std::vector<std::vector<float>> inputs;
    std::vector<const float*> pointers;
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
};

void PollTick(benchmark::State& state)
{
    RecordingWorkspace fixture(static_cast<int>(state.range(0)));
    Workspace& ws = *fixture.workspace;
    int note = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ws.liveEngine.noteOn(48 + note % 24, 100);
        fixture.render();
        ws.liveEngine.noteOff(48 + note % 24);
        ++note;
        state.ResumeTiming();
        ws.liveEngine.pollMidiCapture();
        ws.pollTrackRecording();
    }
    if (ws.trackRecording == nullptr || ws.trackRecording->phase != TrackRecordingPhase::Capturing)
        state.SkipWithError("the capture ended during the benchmark");
}

// 1,000 blocks: 10 s of at most 64 mono inputs, about 125 MB in the scratch folder.
BENCHMARK(PollTick)->Unit(benchmark::kMicrosecond)->Iterations(1'000)->Arg(32)->Arg(64)->Arg(1);

} // namespace
} // namespace quillvane::desktop
