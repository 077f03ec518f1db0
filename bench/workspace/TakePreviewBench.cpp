// What hearing a take and keeping the recent-MIDI history cost on the message thread.
// PreviewStart: starting a take preview on a 64-track song whose first two tracks hold a linked
// audio take group of three one-second passes. Timed: the toggleTakePreview call (the snapshot and
// the job's start) and the completion the job posts back (the schedule swap, the loop and the
// playhead); the comp render and prepareSchedule on the job thread are not timed. Goal: at most
// 2 ms, and the engine's loadCount unchanged (counters loads_before and loads_after).
// HistoryDrain: one Workspace tick's refreshRecentMidiHistory over 65,536 history events that a
// synthetic MIDI input played through the render-only engine (not timed). Goal: at most 5 ms.
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/RealSongRules.h"
#include "support/ScratchFolder.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "engine/realtime/MidiHistoryRecord.h"
#include "platform/Sha256.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using testing::uuid;
using Clock = std::chrono::steady_clock;

constexpr int projectTracks = 64;
constexpr std::uint64_t takeFrames = 48'000;
const std::string takeGroupId = uuid(10);

// An audio take group over "voc" and "voc2", one second from tick 1,920, three passes of constant
// PCM on both tracks and a comp of the first pass.
std::shared_ptr<RecordingSessionState> linkedTakes(std::vector<std::string>& passIds)
{
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');
    RecordingGroup group;
    group.id = takeGroupId;
    group.name = "Vocal";
    group.destinationTrackIds = { "voc", "voc2" };
    group.startTick = 1920;
    group.length = takeFrames;
    auto resources = std::make_shared<RecordingSessionResources>();
    std::uint64_t next = 100;
    passIds = { uuid(20), uuid(21), uuid(22) };
    for (std::size_t p = 0; p < passIds.size(); ++p)
    {
        group.passes.push_back({ passIds[p], "Take " + std::to_string(p + 1), uuid(next++) });
        for (const std::string track : { "voc", "voc2" })
        {
            auto asset = std::make_shared<AudioAsset>();
            asset->id = "pcm-" + std::to_string(next);
            asset->sampleRate = 48'000;
            asset->channels = 1;
            asset->floatSamples.assign(takeFrames, 0.2f * static_cast<float>(p + 1));
            asset->checksum = platform::sha256Hex(testing::floatPcmBytes(asset->floatSamples));
            RecordingAudioSource source {
                uuid(next++), asset->id, "Source",   asset->checksum,         RecordingSampleFormat::f32le,
                48'000,       1,         takeFrames, asset->sampleDataBytes()
            };
            state.audioSources.push_back(source);
            resources->audioOriginals[source.id] = asset;
            const std::string take = uuid(next++);
            state.takes.push_back(RecordingAudioTake { take, source.id, 0, takeFrames });
            const std::string lane = uuid(next++);
            state.lanes.push_back({ lane, group.id, passIds[p], track, take, "Take", false });
            group.laneIds.push_back(lane);
        }
    }
    RecordingComp comp;
    comp.id = uuid(90);
    comp.groupId = group.id;
    comp.name = "Vocal comp";
    comp.segments = { { uuid(91), 0, takeFrames, passIds[0], 0 } };
    group.compIds = { comp.id };
    state.groups.push_back(group);
    state.comps.push_back(comp);
    auto session = std::make_shared<RecordingSessionState>();
    session->state = state;
    session->resources = resources;
    return session;
}

// A headless Workspace whose temporary files go to a scratch folder.
struct ScratchWorkspace
{
    ScratchWorkspace()
    {
        if (const char* old = std::getenv("TMPDIR"))
            previousTemporary = old;
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        bench::installRealSongRules();
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
    }

    ScratchWorkspace(const ScratchWorkspace&) = delete;
    ScratchWorkspace& operator=(const ScratchWorkspace&) = delete;

    ~ScratchWorkspace()
    {
        if (workspace != nullptr)
            waitForWorkspaceJob(*workspace);
        workspace.reset();
        if (previousTemporary.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previousTemporary.c_str(), 1);
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    std::string previousTemporary;
    bench::ScratchFolder scratch;
    std::unique_ptr<Workspace> workspace;
};

void PreviewStart(benchmark::State& state)
{
    ScratchWorkspace fixture;
    Workspace& ws = *fixture.workspace;
    std::vector<std::string> passes;
    Song song = ws.documentSession.song();
    song.tracks.clear();
    song.tracks.push_back(testing::plainTrack("voc", 1));
    song.tracks.push_back(testing::plainTrack("voc2", 1));
    for (int i = 2; i < projectTracks; ++i)
    {
        Track track = testing::plainTrack("bench-track-" + std::to_string(i), 1);
        track.name = "Track " + std::to_string(i + 1);
        song.tracks.push_back(std::move(track));
    }
    ws.documentSession.open(song, std::nullopt, false, linkedTakes(passes), nullptr);
    ws.refresh();
    waitForWorkspaceJob(ws);
    ws.ensureAudioOutput();
    if (!ws.engine.isLoaded())
    {
        state.SkipWithError("the engine did not load the song");
        return;
    }
    // What a preview start prepares first (the track inputs and the recent-MIDI history's one-off
    // attachment to the session) is done once here, as opening the song would have done it.
    ws.prepareTransport();
    const auto loadsBefore = ws.engine.diagnostics().loadCount;
    double startSeconds = 0.0;
    double completionSeconds = 0.0;
    std::size_t n = 0;
    for (auto _ : state)
    {
        const std::string& pass = passes[n++ % passes.size()];
        const auto started = Clock::now();
        ws.toggleTakePreview(takeGroupId, pass);
        const auto called = Clock::now();
        // The job thread's part is not the message thread's: wait for it without dispatching.
        while (!ws.jobThreadFinished.load())
            std::this_thread::yield();
        // Messages run in order: the marker posted after the job's completion runs after it.
        std::atomic<bool> marked { false };
        Clock::time_point completed;
        juce::MessageManager::callAsync(
            [&]
            {
                completed = Clock::now();
                marked.store(true);
            });
        const auto dispatched = Clock::now();
        while (!marked.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        const double start = std::chrono::duration<double>(called - started).count();
        const double completion = std::chrono::duration<double>(completed - dispatched).count();
        state.SetIterationTime(start + completion);
        startSeconds += start;
        completionSeconds += completion;
        if (!ws.isPreviewingTake(takeGroupId, pass))
        {
            state.SkipWithError(
                ("the preview did not start: " + ws.statusLine.getText().toStdString()).c_str());
            break;
        }
        ws.toggleTakePreview(takeGroupId, pass); // stops it, not timed
    }
    const auto loadsAfter = ws.engine.diagnostics().loadCount;
    state.counters["loads_before"] = static_cast<double>(loadsBefore);
    state.counters["loads_after"] = static_cast<double>(loadsAfter);
    if (n > 0)
    {
        state.counters["start_ms"] = 1000.0 * startSeconds / static_cast<double>(n);
        state.counters["completion_ms"] = 1000.0 * completionSeconds / static_cast<double>(n);
    }
    if (loadsAfter != loadsBefore)
        state.SkipWithError("a take preview reloaded the engine");
}
BENCHMARK(PreviewStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

constexpr int historyEvents = 65'536;
constexpr int eventsPerBlock = 256;

// Routes a synthetic input to the first track and attaches the history to the committed song's
// copy, as a change of the track inputs does; false when the live engine refused it.
bool attachHistory(Workspace& ws)
{
    // Synthetic MIDI first: a synthetic session starts only before the live input is routed.
    ws.liveEngine.beginSyntheticSession();
    ws.ensureAudioOutput();
    const std::string keys = ws.documentSession.song().tracks.at(0).id;
    ws.liveEngine.setSyntheticMidiInputs({ { "Keys device", "dev" } });
    ws.liveEngine.setMidiInputRoutes(ws.engine, { { keys, "dev", 0, true, true } });
    ws.publishRecentMidiSource();
    ws.refreshRecentMidiHistory();
    return ws.recentMidiError.empty();
}

// Plays `events` note messages on the synthetic input, eventsPerBlock of them before each
// rendered block.
void playHistory(Workspace& ws, int events, std::vector<float>& left, std::vector<float>& right)
{
    for (int played = 0; played < events; played += eventsPerBlock)
    {
        for (int e = 0; e < eventsPerBlock && played + e < events; e += 2)
        {
            const int note = 36 + (played + e) / 2 % 48;
            ws.liveEngine.injectMidiMessage("dev", 0x90, note, 100, 0.0);
            ws.liveEngine.injectMidiMessage("dev", 0x80, note, 0, 0.0);
        }
        ws.engine.processTestAudioBlock(left.data(), right.data(), 480);
    }
}

void HistoryDrain(benchmark::State& state)
{
    std::vector<float> left(480);
    std::vector<float> right(480);
    // What one round of playing leaves in the engine's history ring, read on a Workspace of its
    // own so that the measured history sees every record.
    std::map<MidiHistoryRecordKind, double> kinds;
    double records = 0.0;
    {
        ScratchWorkspace calibration;
        if (!attachHistory(*calibration.workspace))
        {
            state.SkipWithError("the history was not attached");
            return;
        }
        playHistory(*calibration.workspace, historyEvents, left, right);
        for (const MidiHistoryRecord& record : calibration.workspace->engine.takeMidiHistoryRecords())
        {
            kinds[record.kind] += 1.0;
            records += 1.0;
        }
    }

    ScratchWorkspace fixture;
    Workspace& ws = *fixture.workspace;
    if (!attachHistory(ws))
    {
        state.SkipWithError(("the history was not attached: " + ws.recentMidiError).c_str());
        return;
    }
    int drains = 0;
    double firstMilliseconds = 0.0;
    double slowestMilliseconds = 0.0;
    double fastestMilliseconds = 1e9;
    for (auto _ : state)
    {
        state.PauseTiming();
        playHistory(ws, historyEvents, left, right);
        state.ResumeTiming();
        const auto started = Clock::now();
        ws.refreshRecentMidiHistory();
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (drains++ == 0)
            firstMilliseconds = milliseconds;
        slowestMilliseconds = std::max(slowestMilliseconds, milliseconds);
        fastestMilliseconds = std::min(fastestMilliseconds, milliseconds);
    }
    // The spread shows whether the drain's cost is steady or lies in its first runs.
    state.counters["first_ms"] = firstMilliseconds;
    state.counters["slowest_ms"] = slowestMilliseconds;
    state.counters["fastest_ms"] = fastestMilliseconds;
    state.counters["ring_records"] = records;
    state.counters["ring_events"] = kinds[MidiHistoryRecordKind::Event];
    state.counters["ring_overflows"] = kinds[MidiHistoryRecordKind::Overflow];
    state.counters["sections"] = static_cast<double>(ws.liveEngine.retrospectiveSegments().size());
    if (!ws.recentMidiError.empty())
        state.SkipWithError(("the drain failed: " + ws.recentMidiError).c_str());
}
BENCHMARK(HistoryDrain)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace quillvane::desktop
