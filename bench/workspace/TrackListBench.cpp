// What the track list and the take lanes cost on the message thread, in a headless Workspace
// holding 64 tracks. TrackListRefresh: every one of the 64 header rows synced again, as a list
// refresh does (goal: at most 4 ms). TakeLanesRefresh: the take lanes collected again after a
// document change, 64 tracks with 8 MIDI lanes of 1,000 notes each (goal: at most 20 ms); /1
// starts from no lanes at all, as the first collection of a document does.
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "support/RealSongRules.h"

#include "document/edits/PartEdits.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using quillvane::Song;
using quillvane::desktop::Workspace;

struct SixtyFourTracks
{
    SixtyFourTracks()
    {
        Song song = workspace.documentSession.song();
        while (song.tracks.size() < 64)
            quillvane::addPart(song, 5, "Part " + std::to_string(song.tracks.size()));
        workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        workspace.trackList.setBounds(0, 0, 220, 64 * 48);
    }

    // 8 MIDI lanes on every track, each a take of 1,000 notes.
    [[nodiscard]] std::shared_ptr<const quillvane::RecordingSessionState> takeChoices() const
    {
        using namespace quillvane;
        RecordingState state;
        RecordingGroup group;
        group.id = "group";
        group.kind = RecordingMediaKind::midi;
        group.unit = RecordingTimeUnit::ticks;
        group.sampleRate = 0;
        group.startTick = 3'840;
        group.length = 240'000;
        auto capsule = std::make_shared<Song>();
        Track source;
        source.id = "capsule";
        for (int i = 0; i < 1'000; ++i)
        {
            Note note;
            note.start = i * 240;
            note.length = 200;
            source.notes.push_back(note);
        }
        capsule->tracks.push_back(source);
        for (const auto& track : workspace.documentSession.song().tracks)
            for (int pass = 0; pass < 8; ++pass)
            {
                const std::string id = track.id + "-" + std::to_string(pass);
                state.takes.push_back(RecordingMidiTake { "take-" + id, "source", "capsule", 0, 240'000 });
                state.lanes.push_back(RecordingLane { "lane-" + id, "group", "pass-" + std::to_string(pass),
                                                      track.id, "take-" + id,
                                                      "Take " + std::to_string(pass + 1), false });
            }
        state.groups = { group };
        auto resources = std::make_shared<RecordingSessionResources>();
        resources->midiCapsuleSongs["source"] = capsule;
        auto choices = std::make_shared<RecordingSessionState>();
        choices->state = std::move(state);
        choices->resources = std::move(resources);
        return choices;
    }

    bool rulesInstalled = (quillvane::bench::installRealSongRules(), true);
    juce::ScopedJuceInitialiser_GUI gui;
    Workspace workspace { true };
};

SixtyFourTracks& trackListFixture()
{
    // Never taken down: the engines would outlive JUCE's shutdown at exit.
    static auto* instance = new SixtyFourTracks;
    return *instance;
}

void TrackListRefresh(benchmark::State& state)
{
    auto& workspace = trackListFixture().workspace;
    const int rows = workspace.getNumRows();
    std::vector<juce::Component*> headers(static_cast<std::size_t>(rows), nullptr);
    for (int i = 0; i < rows; ++i)
        headers[static_cast<std::size_t>(i)] = workspace.refreshComponentForRow(i, false, nullptr);
    for (auto _ : state)
        for (int i = 0; i < rows; ++i)
            headers[static_cast<std::size_t>(i)] =
                workspace.refreshComponentForRow(i, false, headers[static_cast<std::size_t>(i)]);
    if (rows != 64)
        state.SkipWithError("not 64 rows");
    state.counters["rows"] = rows;
    for (auto* header : headers)
        delete header;
}

void TakeLanesRefresh(benchmark::State& state)
{
    auto& timeline = *trackListFixture().workspace.timeline;
    const auto choices = trackListFixture().takeChoices();
    timeline.takeServices.collect = [&] { return choices; };
    const bool first = state.range(0) != 0;
    timeline.takeChoicesContext.reset();
    timeline.refreshTakeLanes();
    for (auto _ : state)
    {
        if (first)
            timeline.takeLanes.clear();
        timeline.takeChoicesContext.reset();
        timeline.refreshTakeLanes();
    }
    if (timeline.takeLanes.size() != 512)
        state.SkipWithError("not 512 lanes");
    state.counters["lanes"] = static_cast<double>(timeline.takeLanes.size());
    timeline.takeServices.collect = nullptr;
    timeline.takeChoicesContext.reset();
    timeline.rebuildRows(false);
}

BENCHMARK(TrackListRefresh)->Unit(benchmark::kMillisecond);
// Arg 0: after a document change that left the takes as they were; 1: from no lanes at all.
BENCHMARK(TakeLanesRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
