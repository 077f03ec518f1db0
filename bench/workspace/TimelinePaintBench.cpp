// What drawing and dragging clips on the timeline cost on the message thread, in a headless
// Workspace holding 64 tracks of 10,000 notes each (one pattern per track, placed as 16 one-bar
// clips) and an audio clip with fades on every eighth track.
// Repaint: the visible 1,600 x 928 pixels of the timeline painted once (goal: at most 16 ms).
// MoveDrag and FadeDrag: one drag event of a clip move or fade drag, no commit (goal: at most
// 1 ms each; the release commits once, outside the measurement).
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "support/RealSongRules.h"

#include "document/edits/PartEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using quillvane::Song;
using quillvane::desktop::Workspace;

// Builds an 8-second mono asset at 48 kHz that every audio clip in the arrangement shares through
// the one shared_ptr.
std::shared_ptr<const quillvane::AudioAsset> tone()
{
    auto asset = std::make_shared<quillvane::AudioAsset>();
    asset->id = "bench-tone";
    asset->name = "Tone";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    // 48,000 × 8 = 384,000 samples, the same count the clips give as frameCount, so each clip
    // spans the whole asset.
    asset->samples.resize(48'000 * 8);
    for (std::size_t n = 0; n < asset->samples.size(); ++n)
        asset->samples[n] = static_cast<std::int16_t>(std::sin(0.03 * static_cast<double>(n)) * 12'000.0);
    return asset;
}

// Members are built in declaration order: the song rules first, then JUCE's GUI, then the
// Workspace. The constructor body runs only after all three exist.
struct BusyArrangement
{
    BusyArrangement()
    {
        // Edits a copy of the open song, which open() then installs in place of the current
        // document.
        Song song = workspace.documentSession.song();
        // Adds parts until there are 64 tracks. Each name carries the track count from before that
        // part is added.
        while (song.tracks.size() < 64)
            quillvane::addPart(song, 5, "Part " + std::to_string(song.tracks.size()));
        const auto asset = tone();
        for (std::size_t t = 0; t < song.tracks.size(); ++t)
        {
            auto& track = song.tracks[t];
            if (track.trackKind == 1)
            {
                quillvane::AudioClip clip;
                clip.id = track.id + "-audio";
                clip.name = "Tone";
                clip.start = 0;
                clip.asset = asset;
                clip.frameCount = 48'000 * 8;
                // On the 8-second clip, the fades cover the first half second and the last second.
                clip.fadeInSeconds = 0.5;
                clip.fadeOutSeconds = 1.0;
                track.audioClips.push_back(clip);
                continue;
            }
            if (track.midiClips.empty())
                continue;
            quillvane::MidiPattern* pattern = song.findPattern(track.midiClips.front().patternId);
            std::vector<quillvane::Note> notes;
            for (int n = 0; n < 10'000; ++n)
            {
                quillvane::Note note;
                // Notes start every 6 ticks, so the last of the 10,000 starts at 59,994 and ends
                // at 60,054. That is inside 16 × 3,840 = 61,440 ticks.
                note.start = static_cast<std::int64_t>(n) * 6; // 10,000 notes over 16 bars
                note.length = 60;
                // (n × 7) % 24 cycles the pitch through 48 to 71.
                note.pitch = 48 + (n * 7) % 24;
                note.id = "n" + std::to_string(n);
                notes.push_back(note);
            }
            pattern->notes = notes;
            pattern->length = 16 * 3'840;
            // Copies the first clip before clear(), because a reference to it would dangle once
            // the vector is emptied.
            const quillvane::MidiClip model = track.midiClips.front();
            track.midiClips.clear();
            for (int bar = 0; bar < 16; ++bar)
            {
                quillvane::MidiClip clip = model;
                clip.id = track.id + "-bar-" + std::to_string(bar);
                // Start and sourceOffset are equal, so bar b shows the pattern's own bar b. For
                // example, bar 3 starts at 11,520 and reads from 11,520, and the 16 clips together
                // cover the pattern once.
                clip.start = bar * 3'840;
                clip.length = 3'840;
                clip.sourceOffset = bar * 3'840;
                track.midiClips.push_back(std::move(clip));
            }
        }
        workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        auto& timeline = *workspace.timeline;
        // 1,588 pixels per 8 bars of 3,840 ticks gives about 0.0517 px per tick, so one bar is
        // about 198.5 px and the 16 bars about 3,176 px.
        timeline.pixelsPerTick = 1'588.0f / (8.0f * 3'840.0f);
        timeline.rebuildRows(false);
        // At 4,000 px wide, all 16 bars fit in the component, while Repaint draws only its first
        // 1,600 px.
        timeline.setBounds(0, 0, 4'000, timeline.rowCount() * timeline.rowLayout.rowHeight + 28);
    }

    // The comma expression installs the rules before the GUI initialiser and the Workspace are
    // constructed.
    bool rulesInstalled = (quillvane::bench::installRealSongRules(), true);
    juce::ScopedJuceInitialiser_GUI gui;
    Workspace workspace { true };
};

BusyArrangement& busyArrangement()
{
    // Never taken down: the engines would outlive JUCE's shutdown at exit.
    static auto* instance = new BusyArrangement;
    return *instance;
}

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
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

// A fresh Graphics is made for each iteration, so each paint starts with the full 1,600 × 928 clip
// region.
void Repaint(benchmark::State& state)
{
    auto& timeline = *busyArrangement().workspace.timeline;
    juce::Image image(juce::Image::ARGB, 1'600, 928, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.reduceClipRegion(0, 0, 1'600, 928);
        timeline.paint(g);
    }
    state.counters["tracks"] =
        static_cast<double>(busyArrangement().workspace.documentSession.song().tracks.size());
}

// One drag event of a gesture held on the given track's row; the release outside the
// measurement commits the one step.
void drag(benchmark::State& state, int tool, bool audio)
{
    auto& workspace = busyArrangement().workspace;
    auto& timeline = *workspace.timeline;
    const Song& song = workspace.documentSession.song();
    // Walks to the first track whose kind matches the request: trackKind 1 when audio is true, any
    // other kind when it is false.
    int trackIndex = 0;
    while (static_cast<std::size_t>(trackIndex) < song.tracks.size() &&
           (song.tracks[static_cast<std::size_t>(trackIndex)].trackKind == 1) != audio)
        ++trackIndex;
    workspace.selectTrack(trackIndex);
    workspace.selectTimelineTool(tool);
    // Row top plus 30 px puts the press inside that track's row.
    const auto y = static_cast<float>(timeline.trackRowY(trackIndex) + 30);
    // Records the undo depth, so the checks below can tell that no step was committed during the
    // drag and exactly one after release.
    const std::size_t steps = workspace.documentSession.undoStepCount();
    // At x = 60 the press lands in the first bar, which runs from 0 to about 198 px.
    timeline.mouseDown(mouseEventAt(timeline, { 60.0f, y }));
    float x = 60.0f;
    for (auto _ : state)
    {
        // x steps 61, 62, … 121, then wraps to 64. Each event therefore moves the pointer and
        // never repeats the previous position.
        x = x > 120.0f ? 64.0f : x + 1.0f;
        timeline.mouseDrag(mouseEventAt(timeline, { x, y }));
    }
    // Checked before the release, so it measures only the state of the held gesture.
    if (!timeline.gestureCurrent() || workspace.documentSession.undoStepCount() != steps)
        state.SkipWithError("the drag ended or committed");
    timeline.mouseUp(mouseEventAt(timeline, { 110.0f, y }));
    state.counters["steps"] = static_cast<double>(workspace.documentSession.undoStepCount() - steps);
    // The status line's text becomes the error message when the release did not commit exactly one
    // step.
    if (workspace.documentSession.undoStepCount() != steps + 1)
        state.SkipWithError(workspace.statusLine.getText().toRawUTF8());
    // Puts the tool back to 1 whatever the drag selected.
    workspace.selectTimelineTool(1);
}

void MoveDrag(benchmark::State& state)
{
    drag(state, 6, false);
}

void FadeDrag(benchmark::State& state)
{
    drag(state, 3, true);
}

BENCHMARK(Repaint)->Unit(benchmark::kMillisecond);
// The gesture stays held through every iteration, so a fixed count bounds how many drag events it
// receives.
BENCHMARK(MoveDrag)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(FadeDrag)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
