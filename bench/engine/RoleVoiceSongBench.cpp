// One 512-frame block of a song through the render core: every track a MIDI track playing
// four-note chords on its role voices (the roles in turn) through two stock effects. With 64
// tracks the budget is 30% of the block's 10.7 ms at 48 kHz on one core; "realtime" reports how
// many times faster than realtime the render runs.
#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"

#include "document/model/Song.h"
#include "instruments/BuiltinSoundStates.h"

#include "engine/ArrangementEngineTestAccess.h"
#include "support/LoopedSongBlocks.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace quillvane
{

namespace
{

Song roleVoiceSong(int tracks)
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.arrangementBars = 16;
    const char* effects[] = { "eq", "compressor" };
    for (int index = 0; index < tracks; ++index)
    {
        Track track;
        track.id = "t" + std::to_string(index);
        track.name = "Track " + std::to_string(index);
        track.role = index % 8;
        for (const char* kind : effects)
        {
            PluginState effect = makeStockEffectState(kind);
            effect.id = track.id + kind;
            track.effects.push_back(effect);
        }
        // A four-note chord on every bar, held for the bar.
        for (std::int64_t bar = 0; bar < 16; ++bar)
            for (std::int32_t voice = 0; voice < 4; ++voice)
            {
                Note note;
                note.id = track.id + "-" + std::to_string(bar) + "-" + std::to_string(voice);
                note.start = bar * 3'840;
                note.length = 3'800;
                note.pitch = 48 + voice * 4;
                note.velocity = 100;
                track.notes.push_back(note);
            }
        song.tracks.push_back(track);
    }
    return song;
}

void RoleVoiceSongBlock(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    auto& impl = ArrangementEngineTestAccess::impl(engine);
    engine.loadSong(roleVoiceSong(static_cast<int>(state.range(0))), false, 48000.0);
    bench::renderLoopedBlocks(state, engine, impl, 48000 * 32);
}
BENCHMARK(RoleVoiceSongBlock)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
