// What the arrangement's rows, loop ruler and clip selection cost on the message thread, in a
// headless Workspace holding 64 tracks in 16 folders and about 4,096 MIDI clips.
// RowsUnchanged: the rebuild every Workspace tick runs when nothing changed (goal: at most
// 20 µs). RowsFull: the rows computed again from the song and the folders (goal: at most 1 ms).
// RulerDrag: one drag event of a loop-ruler drag, preview and status line, no commit (goal: at
// most 0.5 ms). RulerPaint: the ruler painted 1,600 pixels wide with a range (goal: at most 1 ms).
// SelectionRederive: the selection a refresh re-derives with all clips selected (goal: at most
// 2 ms).
#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "support/RealSongRules.h"

#include "document/edits/PartEdits.h"
#include "document/folders/TrackFolderState.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using quillvane::Song;
using quillvane::desktop::Workspace;

// A headless Workspace with the big song open, the selection holding every clip.
struct BigArrangement
{
    BigArrangement()
    {
        Song song = workspace.documentSession.song();
        while (song.tracks.size() < 64)
            quillvane::addPart(song, 5, "Part " + std::to_string(song.tracks.size()));
        std::size_t midiTracks = 0;
        for (const auto& track : song.tracks)
            midiTracks += track.trackKind == 0 && !track.midiClips.empty() ? 1 : 0;
        const std::size_t perTrack = (4'096 + midiTracks - 1) / midiTracks;
        for (auto& track : song.tracks)
        {
            if (track.trackKind != 0 || track.midiClips.empty())
                continue;
            const quillvane::MidiClip model = track.midiClips.front();
            track.midiClips.clear();
            for (std::size_t i = 0; i < perTrack; ++i)
            {
                quillvane::MidiClip clip = model;
                clip.id = track.id + "-clip-" + std::to_string(i);
                clip.start = static_cast<std::int64_t>(perTrack - i) * 960; // against start order
                clip.length = 960;
                track.midiClips.push_back(std::move(clip));
            }
        }
        song.loopRange.reset(); // a drag then draws a new range
        quillvane::TrackFolderState folders;
        for (std::size_t f = 0; f < 16; ++f)
        {
            quillvane::TrackFolder folder;
            folder.id =
                "00000000-0000-4000-8000-0000000000" + std::string(f < 10 ? "0" : "") + std::to_string(f);
            folder.name = "Folder " + std::to_string(f + 1);
            for (std::size_t t = f * 4; t < f * 4 + 4; ++t)
                folder.children.push_back({ quillvane::TrackFolderChildKind::track, song.tracks[t].id });
            folders.roots.push_back({ quillvane::TrackFolderChildKind::folder, folder.id });
            folders.folders.push_back(std::move(folder));
        }
        workspace.documentSession.open(
            std::move(song), std::nullopt, false, nullptr,
            std::make_shared<const quillvane::TrackFolderState>(std::move(folders)));
        workspace.refresh();

        const Song& open = workspace.documentSession.song();
        for (const auto& track : open.tracks)
            for (const auto& clip : track.midiClips)
                all.push_back({ track.id, clip.id });
        workspace.selectedTrackIndex = static_cast<int>(open.tracks.size()) - 1;
        while (open.tracks[static_cast<std::size_t>(workspace.selectedTrackIndex)].midiClips.empty())
            --workspace.selectedTrackIndex;
        for (const auto& clip : open.tracks[static_cast<std::size_t>(workspace.selectedTrackIndex)].midiClips)
            workspace.selectedClipIds.push_back(clip.id);
        workspace.selectedClipId = workspace.selectedClipIds.front();
        workspace.timelineClipSelection = all;
    }

    bool rulesInstalled = (quillvane::bench::installRealSongRules(), true);
    juce::ScopedJuceInitialiser_GUI gui;
    Workspace workspace { true };
    std::vector<Workspace::TimelineClipRef> all;
};

BigArrangement& busyArrangement()
{
    // Never taken down: the engines would outlive JUCE's shutdown at exit.
    static auto* instance = new BigArrangement;
    return *instance;
}

void RowsUnchanged(benchmark::State& state)
{
    auto& timeline = *busyArrangement().workspace.timeline;
    timeline.rebuildRows(true);
    for (auto _ : state)
        timeline.rebuildRows(true);
    state.counters["rows"] = timeline.rowCount();
}

void RowsFull(benchmark::State& state)
{
    auto& timeline = *busyArrangement().workspace.timeline;
    for (auto _ : state)
    {
        timeline.rowsDirty = true;
        timeline.rebuildRows(false);
    }
    state.counters["rows"] = timeline.rowCount();
}

juce::MouseEvent mouseEventAt(juce::Component& component, float x, juce::ModifierKeys mods)
{
    const juce::Point<float> position { x, 25.0f };
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &component,
             &component,
             now,
             position,
             now,
             1,
             false };
}

void RulerDrag(benchmark::State& state)
{
    auto& workspace = busyArrangement().workspace;
    auto& ruler = *workspace.loopRuler;
    ruler.setBounds(0, 0, 1'600, 40);
    workspace.timeline->pixelsPerTick = 1'588.0f / (8.0f * 3'840.0f);
    const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    ruler.mouseDown(mouseEventAt(ruler, 100.0f, left));
    float x = 200.0f;
    for (auto _ : state)
    {
        ruler.mouseDrag(mouseEventAt(ruler, x, left));
        x = x > 1'500.0f ? 200.0f : x + 13.0f;
    }
    if (!ruler.isGestureCurrent() || workspace.documentSession.song().loopRange.has_value())
        state.SkipWithError("the drag ended or committed");
    ruler.cancelGesture();
}

void RulerPaint(benchmark::State& state)
{
    auto& workspace = busyArrangement().workspace;
    auto& ruler = *workspace.loopRuler;
    ruler.setBounds(0, 0, 1'600, 40);
    workspace.timeline->pixelsPerTick = 1'588.0f / (8.0f * 3'840.0f);
    workspace.loopEnabled = true;
    juce::Image image(juce::Image::ARGB, 1'600, 40, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        ruler.paint(g);
    }
    workspace.loopEnabled = false;
}

void SelectionRederive(benchmark::State& state)
{
    auto& workspace = busyArrangement().workspace;
    for (auto _ : state)
    {
        auto refs = workspace.selectedTimelineClips();
        auto ids = workspace.selectedTrackClipIds();
        benchmark::DoNotOptimize(refs.data());
        benchmark::DoNotOptimize(ids.data());
        if (refs.size() != busyArrangement().all.size())
            state.SkipWithError("the selection lost clips");
    }
    state.counters["clips"] = static_cast<double>(busyArrangement().all.size());
}

BENCHMARK(RowsUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(RowsFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(RulerDrag)->Unit(benchmark::kMicrosecond);
BENCHMARK(RulerPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(SelectionRederive)->Unit(benchmark::kMicrosecond);

} // namespace
