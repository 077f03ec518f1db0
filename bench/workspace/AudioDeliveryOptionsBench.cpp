// The export and bounce dialogs re-plan on every change of their options: the accepting button's
// update builds the request and plans it once (plus, for a bounce into the project, the checks
// of muting the originals and of the project's room for the new audio). On a 64-track song of
// 20,000 notes it should stay within 10 ms, so a click in the dialog never lags.
#include "support/RealSongRules.h"

#include "workspace/files/AudioDeliveryOptions.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace
{

constexpr int trackCount = 64;
constexpr int clipsPerTrack = 5;
constexpr std::int64_t fourBars = 15'360;

// Each track places its own four-bar pattern five times; half the patterns hold 63 notes, half
// 62, so the song plays 20,000 notes.
std::shared_ptr<const Song> twentyThousandNoteSong()
{
    bench::installRealSongRules();
    Song song;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = clipsPerTrack * 4;
    for (int t = 0; t < trackCount; ++t)
    {
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(t);
        pattern.name = "Pattern " + std::to_string(t);
        pattern.length = fourBars;
        const int notes = t < trackCount / 2 ? 63 : 62;
        for (int n = 0; n < notes; ++n)
        {
            Note note;
            note.start = n * 240;
            note.length = 200;
            note.pitch = 36 + (n * 5 + t) % 48;
            note.id = "note-" + std::to_string(n + 1);
            pattern.notes.push_back(note);
        }
        song.patterns.push_back(std::move(pattern));
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Part " + std::to_string(t);
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = "clip-" + std::to_string(t) + "-" + std::to_string(c);
            clip.patternId = song.patterns.back().id;
            clip.start = c * fourBars;
            clip.length = fourBars;
            track.midiClips.push_back(clip);
        }
        song.tracks.push_back(std::move(track));
    }
    expandPatternPlacements(song);
    return std::make_shared<const Song>(std::move(song));
}

// range(0): 0 the export dialog (song mix to files), 1 the bounce dialog muting the originals.
void acceptButtonUpdate(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bool bounce = state.range(0) == 1;
    desktop::AudioDeliveryOptions panel(twentyThousandNoteSong(), {}, {}, false, false, 0,
                                        desktop::AudioExportPreset::none, std::nullopt, bounce);
    if (bounce)
        panel.afterBounceChoice.setSelectedId(3, juce::dontSendNotification);
    juce::TextButton button("Choose destination...");
    for (auto _ : state)
    {
        desktop::updateDeliveryAcceptButton(panel, button);
        benchmark::DoNotOptimize(button.isEnabled());
    }
    // A 64-track song leaves no room for a bounce track, so the bounce dialog refuses after the
    // same planning and checks; the export dialog must accept.
    if (!bounce && !button.isEnabled())
        state.SkipWithError(button.getTooltip().toRawUTF8());
    state.counters["accepted"] = button.isEnabled() ? 1 : 0;
    state.counters["notes"] = 20'000;
}
BENCHMARK(acceptButtonUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
