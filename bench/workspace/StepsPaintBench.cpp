// What Steps costs on the message thread, in a headless Workspace whose drum track plays a
// 64-bar pattern of 64 sounds with 20,000 hits.
// PaintPage: a page of 64 rows by 256 columns (16 bars) painted once (goal: at most 8 ms).
// PaintOverview: the 64-bar overview of the 64 rows painted once (goal: at most 8 ms).
// FollowPlayheadIdle: one timer tick of the playhead follower with nothing changed (goal: at
// most 0.2 ms).
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "support/RealSongRules.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace
{

using quillvane::Song;
using quillvane::desktop::Workspace;

struct BusyPattern
{
    BusyPattern()
    {
        Song song = workspace.documentSession.song();
        auto& clip = song.tracks.front().midiClips.front();
        const quillvane::MidiPattern* pattern = song.findPattern(clip.patternId);
        std::vector<quillvane::Note> notes;
        for (int n = 0; n < 20'000; ++n)
        {
            quillvane::Note note;
            note.start = static_cast<std::int64_t>((n * 37) % 1'024) * 240;
            note.length = 240;
            note.pitch = 36 + (n * 11) % 64;
            note.velocity = 30 + n % 97;
            notes.push_back(note);
        }
        quillvane::replacePatternContent(song, pattern->id, pattern->revision, std::move(notes), {},
                                         3'840 * 64);
        clip.length = 3'840 * 64;
        song.explicitEndTick = 3'840 * 64;
        quillvane::expandPatternPlacements(song);
        workspace.documentSession.commitEdit(std::move(song),
                                             workspace.documentSession.captureEditContext({}, false), "");
        workspace.selectedTrackIndex = 0;
        workspace.refresh();
        workspace.setEditorPanel(5);
        auto& rack = *workspace.channelRack;
        rack.usedSoundsToggle.setToggleState(true, juce::dontSendNotification);
        rack.setSize(4'900, 64 * 29 + 180);
        rack.rebuild();
    }

    bool rulesInstalled = (quillvane::bench::installRealSongRules(), true);
    juce::ScopedJuceInitialiser_GUI gui;
    Workspace workspace { true };
};

BusyPattern& busy()
{
    // Never taken down: the engines would outlive JUCE's shutdown at exit.
    static auto* instance = new BusyPattern;
    return *instance;
}

void paintOnce(benchmark::State& state, int viewId)
{
    auto& rack = *busy().workspace.channelRack;
    rack.viewChooser.setSelectedId(viewId, juce::sendNotificationSync);
    juce::Image image(juce::Image::ARGB, rack.getWidth(), rack.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        rack.paint(g);
    }
    state.counters["rows"] = static_cast<double>(rack.rows.size());
    state.counters["columns"] = static_cast<double>(rack.stepCount());
}

void PaintPage(benchmark::State& state)
{
    paintOnce(state, 16);
}

void PaintOverview(benchmark::State& state)
{
    paintOnce(state, 1'000);
}

// What a tick does while the transport stands still on a playing position: prove the view,
// find the pattern position through the track's placements and the playing column, and find
// both unchanged. (followPlayhead itself works only while Steps is on the display.)
void FollowPlayheadIdle(benchmark::State& state)
{
    auto& workspace = busy().workspace;
    auto& rack = *workspace.channelRack;
    rack.viewChooser.setSelectedId(16, juce::sendNotificationSync);
    const std::int64_t songTick = 3'840 * 3 + 1'000;
    for (auto _ : state)
    {
        const bool current = rack.isViewCurrent();
        const quillvane::MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
        const std::int64_t tick = quillvane::desktop::playingPatternTick(*workspace.selectedTrack(), *pattern,
                                                                         workspace.selectedClipId, songTick);
        const int column = quillvane::desktop::playingColumn(rack.steps, rack.bars, tick);
        benchmark::DoNotOptimize(current);
        benchmark::DoNotOptimize(column);
    }
}

BENCHMARK(PaintPage)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintOverview)->Unit(benchmark::kMillisecond);
BENCHMARK(FollowPlayheadIdle)->Unit(benchmark::kMicrosecond);

} // namespace
