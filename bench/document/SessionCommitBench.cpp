// What one edit of a large song costs through the document session: copying the song, changing
// one note, and committing it (the undo label, every per-commit check, the snapshot and its
// footprint, the history push within its budget). The history fills up to its 256 steps during
// the first iterations and stays full. The project check is the accepting stand-in here (it is
// measured with the real one beside the project library); a pattern edit also renders the
// performance again and runs the composition check.
#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/patterns/PatternEdits.h"
#include "document/session/DocumentSession.h"
#include "support/AcceptingSongRules.h"
#include "support/LargeEventSong.h"
#include "support/LargePatternSong.h"
#include "support/NoRecordingServices.h"
#include "support/SessionEdits.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace quillvane
{
namespace
{

void commitOneNoteEditOfTheEventSong(benchmark::State& state)
{
    installSongRules(std::make_shared<bench::AcceptingSongRules>());
    DocumentSession session(std::make_shared<bench::NoRecordingServices>(), bench::largeEventSong(256),
                            std::nullopt, false);
    std::size_t step = 0;
    for (auto _ : state)
        bench::commitOneNoteEdit(session, step++);
    state.counters["undoSteps"] = static_cast<double>(session.undoStepCount());
}
BENCHMARK(commitOneNoteEditOfTheEventSong)->Unit(benchmark::kMillisecond);

void commitOnePatternNoteEdit(benchmark::State& state)
{
    installSongRules(std::make_shared<bench::AcceptingSongRules>());
    DocumentSession session(std::make_shared<bench::NoRecordingServices>(), bench::largePatternSong(),
                            std::nullopt, false);
    std::size_t step = 0;
    for (auto _ : state)
    {
        Song song = session.song();
        Song edited = song;
        auto& pattern = edited.patterns[step % edited.patterns.size()];
        auto& note = pattern.notes[(step * 13) % pattern.notes.size()];
        note.velocity = note.velocity == 100 ? 101 : 100;
        ++pattern.revision;
        applyPatternEdit(song, std::move(edited));
        session.commitEdit(std::move(song), session.captureEditContext({}, true), "Edit pattern");
        ++step;
    }
    state.counters["undoSteps"] = static_cast<double>(session.undoStepCount());
}
BENCHMARK(commitOnePatternNoteEdit)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
