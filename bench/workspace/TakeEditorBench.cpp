// What the take editor costs on the message thread.
// PaintCanvas: the take canvas of 32 passes under a draft of 64 phrases painted once (goal: at
// most 2 ms).
// UpdateControls: the summary, phrase list and enabled states over a draft of 1,000 phrases
// (goal: at most 5 ms).
// ChoosePhraseRound: one phrase chosen through the panel on a group of 256 passes over 64 linked
// tracks, validation and the redraw request included (goal: at most one frame, 16.7 ms).
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

using quillvane::RecordingState;
using quillvane::desktop::RecordingTakeEditorPanel;

std::string takeIdentity(std::uint64_t n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
    return text;
}

// One audio group of `passes` passes over `tracks` linked tracks, 1,000 frames per phrase, and a
// comp of `phrases` phrases cycling through the passes.
RecordingState benchState(int passes, int tracks, int phrases)
{
    RecordingState state;
    state.documentId = takeIdentity(1);
    state.generationId = takeIdentity(2);
    state.baseSha256 = std::string(64, 'b');
    std::uint64_t next = 10;
    quillvane::RecordingGroup group;
    group.id = takeIdentity(next++);
    group.name = "Bench";
    group.length = 1000ull * static_cast<std::uint64_t>(phrases);
    for (int t = 0; t < tracks; ++t)
        group.destinationTrackIds.push_back("track-" + std::to_string(t));
    for (int p = 0; p < passes; ++p)
    {
        const quillvane::RecordingPass pass { takeIdentity(next++), "Take " + std::to_string(p + 1),
                                              takeIdentity(next++) };
        group.passes.push_back(pass);
        // One retained source per pass, shared by its takes: the state stays within the
        // version-1 source limit at 64 linked tracks.
        quillvane::RecordingAudioSource source;
        source.id = takeIdentity(next++);
        source.assetId = "asset-" + source.id;
        source.name = "Take source";
        source.sha256 = std::string(64, 'c');
        source.frameCount = group.length;
        source.byteCount = source.frameCount * 4;
        state.audioSources.push_back(source);
        for (const std::string& track : group.destinationTrackIds)
        {
            const std::string take = takeIdentity(next++);
            state.takes.push_back(quillvane::RecordingAudioTake { take, source.id, 0, group.length });
            const std::string lane = takeIdentity(next++);
            state.lanes.push_back({ lane, group.id, pass.id, track, take, "", false });
            group.laneIds.push_back(lane);
        }
    }
    quillvane::RecordingComp comp;
    comp.id = takeIdentity(next++);
    comp.groupId = group.id;
    for (int s = 0; s < phrases; ++s)
    {
        const auto start = 1000ull * static_cast<std::uint64_t>(s);
        comp.segments.push_back({ takeIdentity(next++), start, start + 1000,
                                  group.passes[static_cast<std::size_t>(s % passes)].id, start });
    }
    group.compIds = { comp.id };
    group.activeCompId = comp.id;
    state.groups.push_back(group);
    state.comps.push_back(comp);
    return state;
}

struct Editor
{
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingTakeEditorPanel panel;

    explicit Editor(RecordingState state)
        : panel(std::move(state), {}, {}, {}, {}, {}, {})
    {
    }
};

void PaintCanvas(benchmark::State& loop)
{
    Editor editor(benchState(32, 1, 64));
    auto& canvas = *editor.panel.canvas;
    juce::Image image(juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
    for (auto _ : loop)
    {
        juce::Graphics g(image);
        canvas.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(200, 80));
    }
}
BENCHMARK(PaintCanvas)->Unit(benchmark::kMillisecond);

void UpdateControls(benchmark::State& loop)
{
    Editor editor(benchState(8, 1, 1000));
    for (auto _ : loop)
        editor.panel.updateControls();
}
BENCHMARK(UpdateControls)->Unit(benchmark::kMillisecond);

void ChoosePhraseRound(benchmark::State& loop)
{
    Editor editor(benchState(256, 64, 64));
    auto& panel = editor.panel;
    const auto group = panel.state.groups.front();
    int round = 0;
    for (auto _ : loop)
    {
        // Alternate two passes over the same phrase, so every round is a real change.
        panel.passBox.setSelectedId(1 + (round++ % 2), juce::dontSendNotification);
        panel.phraseStart = 2000;
        panel.phraseEnd = 5000;
        panel.updateResolvedRange();
        panel.choosePhrase();
    }
    if (panel.statusLabel.getText().isNotEmpty())
        loop.SkipWithError(panel.statusLabel.getText().toRawUTF8());
}
BENCHMARK(ChoosePhraseRound)->Unit(benchmark::kMillisecond);

} // namespace
