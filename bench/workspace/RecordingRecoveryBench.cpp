// The tick asks for a recovery save once a second and every refresh asks again, on the message
// thread: Workspace::scheduleRecordingRecovery after an edit of a song of 1,000,000 note events
// (the check that the document moved on, the snapshot of the edit context and the queued,
// delayed request; the writing happens on the persistence worker). Goal: at most 1 ms.
#include "workspace/core/Workspace.h"

#include "document/model/Song.h"
#include "engine/InstalledSongRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace quillvane
{
namespace
{

constexpr int patternCount = 4;
constexpr int notesPerPattern = 250'000;

Song millionEventSong()
{
    Song song;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = 1000;
    for (int p = 0; p < patternCount; ++p)
    {
        MidiPattern pattern;
        pattern.id = "pattern-" + std::to_string(p);
        pattern.name = "Pattern " + std::to_string(p);
        pattern.length = 3840 * 250;
        std::vector<Note> notes;
        notes.reserve(notesPerPattern);
        for (int n = 0; n < notesPerPattern; ++n)
        {
            Note note;
            note.start = n * 3;
            note.length = 2;
            note.pitch = 36 + n % 48;
            note.id = "note-" + std::to_string(n + 1);
            notes.push_back(std::move(note));
        }
        pattern.notes = std::move(notes);
        song.patterns.push_back(std::move(pattern));
        Track track;
        track.id = "track-" + std::to_string(p);
        track.name = "Part " + std::to_string(p);
        MidiClip clip;
        clip.id = "clip-" + std::to_string(p);
        clip.patternId = song.patterns.back().id;
        clip.start = 0;
        clip.length = 3840 * 250;
        track.midiClips.push_back(clip);
        song.tracks.push_back(std::move(track));
    }
    return song;
}

void ScheduleRecordingRecovery(benchmark::State& state)
{
    // The recovery package and history go to a scratch folder of this run.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("quillvane-recovery-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    ::setenv("TMPDIR", scratch.c_str(), 1);
    {
        (void)installSongRules(std::make_shared<InstalledSongRules>());
        const juce::ScopedJuceInitialiser_GUI gui;
        auto workspace = std::make_unique<desktop::Workspace>(true);
        workspace->stopTimer();
        workspace->documentSession.open(millionEventSong(), std::nullopt, false, nullptr, nullptr);
        workspace->initializeRecordingPersistence();
        int edit = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            Song song = workspace->documentSession.song();
            song.title = "Edit " + std::to_string(++edit);
            workspace->documentSession.commitEdit(
                song, workspace->documentSession.captureEditContext({}, false), "Rename");
            state.ResumeTiming();
            workspace->scheduleRecordingRecovery();
        }
        // Nothing pending is written at close: the measured part is the message thread's.
        workspace->persistence->cancelRecovery();
        workspace->pendingHistoryContext.reset();
        workspace.reset();
    }
    std::filesystem::remove_all(scratch);
}

} // namespace

BENCHMARK(ScheduleRecordingRecovery)->Unit(benchmark::kMicrosecond)->Iterations(200);
} // namespace quillvane
