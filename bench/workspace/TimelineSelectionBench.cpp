// What a rectangle selection costs on the message thread, in a headless Workspace holding 64
// tracks of 256 clips each (16,384 clips: eighth-note MIDI placements on the instrument tracks,
// short audio clips on the audio tracks).
// MarqueeRelease: a press past the song's end on the last row, one drag event and the release
// over every clip, which selects them all (goal: at most 5 ms).
// MarqueeDrag: one drag event of a running rectangle (repaint requested, nothing selected).
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "support/RealSongRules.h"

#include "document/edits/PartEdits.h"
#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace
{

using quillvane::Song;
using quillvane::desktop::Workspace;

// 256 clips of 480 ticks end at 122,880 ticks, which is 32 bars of 3,840.
constexpr int clipsPerTrack = 256;
constexpr std::int64_t clipLength = 480;

// 12,000 samples of a constant 1,000 make a quarter second at 48 kHz.
std::shared_ptr<const quillvane::AudioAsset> click()
{
    auto asset = std::make_shared<quillvane::AudioAsset>();
    asset->id = "bench-click";
    asset->name = "Click";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->samples.assign(12'000, 1'000);
    return asset;
}

// Members are built in declaration order: the rules, then JUCE's GUI, then the Workspace, and only
// then the constructor body.
struct CrowdedArrangement
{
    CrowdedArrangement()
    {
        Song song = workspace.documentSession.song();
        while (song.tracks.size() < 64)
            quillvane::addPart(song, 5, "Part " + std::to_string(song.tracks.size()));
        const auto asset = click();
        for (auto& track : song.tracks)
        {
            if (track.trackKind == 1)
            {
                // Clears the existing audio clips first, so each audio track holds exactly
                // clipsPerTrack of them.
                track.audioClips.clear();
                for (int n = 0; n < clipsPerTrack; ++n)
                {
                    quillvane::AudioClip clip;
                    clip.id = track.id + "-audio-" + std::to_string(n);
                    clip.name = "Click";
                    // Clips abut each other. For example, clip 10 spans 4,800 to 5,280.
                    clip.start = n * clipLength;
                    clip.asset = asset;
                    clip.frameCount = 12'000; // an eighth note at 120 BPM
                    track.audioClips.push_back(std::move(clip));
                }
                continue;
            }
            if (track.midiClips.empty())
                continue;
            // Copies the first clip before clear(), since a reference to it would dangle
            // afterwards.
            const quillvane::MidiClip model = track.midiClips.front();
            track.midiClips.clear();
            for (int n = 0; n < clipsPerTrack; ++n)
            {
                quillvane::MidiClip clip = model;
                clip.id = track.id + "-clip-" + std::to_string(n);
                clip.start = n * clipLength;
                clip.length = clipLength;
                track.midiClips.push_back(std::move(clip));
            }
        }
        workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        auto& timeline = *workspace.timeline;
        timeline.pixelsPerTick = 1'588.0f / (8.0f * 3'840.0f);
        timeline.rebuildRows(false);
        // 122,880 ticks × about 0.0517 px per tick is about 6,352 px, so the 8,000 px width holds
        // every clip.
        timeline.setBounds(0, 0, 8'000, timeline.rowCount() * timeline.rowLayout.rowHeight + 28);
        // Counts clips in the opened song rather than the edited copy. Tracks that are not audio
        // and had no MIDI clip add none.
        for (const auto& track : workspace.documentSession.song().tracks)
            clips += track.midiClips.size() + track.audioClips.size();
    }

    bool rulesInstalled = (quillvane::bench::installRealSongRules(), true);
    juce::ScopedJuceInitialiser_GUI gui;
    Workspace workspace { true };
    std::size_t clips = 0;
};

CrowdedArrangement& busyArrangement()
{
    // Never taken down: the engines would outlive JUCE's shutdown at exit.
    static auto* instance = new CrowdedArrangement;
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

// Past the song's end on the last track's row, where no clip lies.
juce::Point<float> emptyCorner(const Workspace& workspace)
{
    const auto& timeline = *workspace.timeline;
    const Song& song = workspace.documentSession.song();
    // Converts the song's end tick to pixels the same way the timeline scales ticks. An end of
    // 122,880 ticks would give about 6,352 px, so the point would be about 6,392 px.
    const auto end = static_cast<float>(static_cast<double>(quillvane::arrangementEndTick(song)) *
                                        static_cast<double>(timeline.pixelsPerTick));
    const int last = static_cast<int>(song.tracks.size()) - 1;
    return { end + 40.0f, static_cast<float>(timeline.trackRowY(last) + 30) };
}

void MarqueeRelease(benchmark::State& state)
{
    auto& workspace = busyArrangement().workspace;
    auto& timeline = *workspace.timeline;
    const auto from = emptyCorner(workspace);
    // Near the top-left, so the rectangle dragged from the last row's far corner spans every row,
    // from tick 0 to past the end.
    const juce::Point<float> to { 2.0f, 32.0f };
    for (auto _ : state)
    {
        timeline.mouseDown(mouseEventAt(timeline, from));
        timeline.mouseDrag(mouseEventAt(timeline, to));
        timeline.mouseUp(mouseEventAt(timeline, to));
    }
    // Only the state after the last iteration is checked against the total clip count.
    const auto selected = workspace.selectedTimelineClips().size();
    state.counters["clips"] = static_cast<double>(busyArrangement().clips);
    state.counters["selected"] = static_cast<double>(selected);
    if (selected != busyArrangement().clips)
        state.SkipWithError("the rectangle did not select every clip");
}

void MarqueeDrag(benchmark::State& state)
{
    auto& workspace = busyArrangement().workspace;
    auto& timeline = *workspace.timeline;
    const auto from = emptyCorner(workspace);
    // A single press, held for all iterations, so each one measures a drag event of a live
    // rectangle.
    timeline.mouseDown(mouseEventAt(timeline, from));
    float x = 100.0f;
    for (auto _ : state)
    {
        // x steps 107, 114, … 907, then wraps to 100, with y fixed at 40, so the rectangle's size
        // changes on every event.
        x = x > 900.0f ? 100.0f : x + 7.0f;
        timeline.mouseDrag(mouseEventAt(timeline, { x, 40.0f }));
    }
    // Checked before the release, which ends the rectangle.
    if (!timeline.marqueeActive)
        state.SkipWithError("the rectangle ended");
    timeline.mouseUp(mouseEventAt(timeline, { x, 40.0f }));
}

BENCHMARK(MarqueeRelease)->Unit(benchmark::kMillisecond);
// The rectangle stays held through every iteration, so a fixed count of 500 bounds how many drag
// events it receives.
BENCHMARK(MarqueeDrag)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
