// Keeping a recorded MIDI take at Stop, on the message thread: a 10,000-note, 2,000-controller
// take whose sustain pedal stays down at the end, on a song of 63 tracks (100,000 performance
// notes) that the take's new track brings to 64. The same-track mode runs every rule and refuses
// at the last one, then the take is kept on a new track and committed: within 250 ms on one core.
// Grouping the 16,384 takes of a recording at its limits (256 passes x 64 destinations) by pass
// and finding their latest common pass: within 5 ms.

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/session/DocumentSession.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/capture/RecordingPasses.h"
#include "recording/takes/RecordedMidiCommit.h"

#include "support/AcceptingSongRules.h"
#include "support/LargeEventSong.h"
#include "support/NoRecordingServices.h"
#include "support/ScopedSongRules.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::bench
{
namespace
{

// Ticks in one bar; every clip position, pattern length and the take start below are whole
// multiples of it.
constexpr std::int64_t bar = 3840;
constexpr std::int32_t songBars = 300;
// Tracks 1 to 50 carry notes, so 50 × 2,000 gives the 100,000 performance notes, while track 0 and
// tracks 51 to 62 stay empty.
constexpr int noteTracks = 50;
constexpr int notesPerTrack = 2'000; // four placements of a 500-note pattern
constexpr int songTracks = 63;
// Twenty bars in, 76,800 ticks, which is after the last note clip ends at bar 16.
constexpr std::int64_t takeStart = 20 * bar;

// Accepts everything else but runs the real project serialization check, so its cost is part of
// every timed commit.
class ProjectCheckRules final : public AcceptingSongRules
{
public:
    void validateProjectSerialization(const Song& song) const override
    {
        quillvane::validateProjectSerialization(song);
    }
};

// Builds the 63-track song once; patterns are expanded into placed notes before the shared lists
// are sealed, and the result is used unchanged by every iteration.
Song keepingSong()
{
    Song song;
    song.arrangementBars = songBars;
    song.tempos = { TempoPoint {} };
    for (int index = 0; index < songTracks; ++index)
    {
        Track track;
        // Track 0 is the armed track that the take is committed against.
        track.id = index == 0 ? "armed" : "track-" + std::to_string(index);
        track.name = track.id;
        track.instrument = benchPlugin("synth-" + std::to_string(index), true, 256);
        if (index >= 1 && index <= noteTracks)
        {
            MidiPattern pattern;
            pattern.id = "pattern-" + std::to_string(index);
            pattern.name = pattern.id;
            pattern.length = 4 * bar;
            // 2,000 / 4 = 500 notes, 30 ticks apart, so the last starts at 14,970, inside the
            // 15,360-tick pattern.
            for (int n = 0; n < notesPerTrack / 4; ++n)
            {
                Note note;
                note.start = n * 30;
                note.length = 25;
                note.pitch = 36 + n % 48;
                note.id = "note-" + std::to_string(n);
                pattern.notes.push_back(note);
            }
            for (int c = 0; c < 4; ++c)
            {
                MidiClip clip;
                clip.id = "clip-" + std::to_string(index) + "-" + std::to_string(c);
                clip.patternId = pattern.id;
                // Clips start at bars 0, 4, 8 and 12, and each plays the whole pattern.
                clip.start = c * 4 * bar;
                clip.length = 4 * bar;
                track.midiClips.push_back(clip);
            }
            song.patterns.push_back(std::move(pattern));
        }
        song.tracks.push_back(std::move(track));
    }
    expandPatternPlacements(song);
    sealSharedLists(song);
    return song;
}

RetainedMidiTake heldPedalTake()
{
    RetainedMidiTake take;
    take.retained = true;
    for (int n = 0; n < 10'000; ++n)
    {
        Note note;
        // Notes sit 96 ticks apart, so the last one starts at 76,800 + 9,999 × 96 = 1,036,704,
        // about bar 270 of the 300.
        note.start = takeStart + n * 96;
        note.length = 90;
        note.pitch = 40 + n % 40;
        note.velocity = 1 + n % 127;
        take.notes.push_back(note);
    }
    for (int c = 0; c < 2'000; ++c)
    {
        ControllerEvent event;
        event.tick = takeStart + c * 480;
        event.controller = 64;
        // The value alternates 0 and 127 every 480 ticks; the last event, c = 1,999, is odd and
        // gets 127.
        event.value = c % 2 == 0 ? 0 : 127; // the last one holds the pedal down
        take.controllers.push_back(event);
    }
    return take;
}

void BM_CommitRecordedMidiTake(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<ProjectCheckRules>());
    const Song base = keepingSong();
    const auto services = std::make_shared<NoRecordingServices>();
    const auto captured = heldPedalTake();
    for (auto _ : state)
    {
        // A fresh session and a fresh copy of the take each iteration start every commit from the
        // same state, and building them is kept out of the timing.
        state.PauseTiming();
        std::optional<DocumentSession> session;
        session.emplace(services, base, std::nullopt, false);
        auto take = captured;
        state.ResumeTiming();

        const auto result = commitRecordedMidiTake(*session, take, base, "armed", takeStart);
        // The same-track mode must give a refusal reason, and the take must land at index 63, one
        // past the 63 existing tracks.
        if (result.sameTrackRefusal.empty() || result.placement.trackIndex != songTracks)
            throw std::logic_error("The take was meant to go onto a new track.");
        benchmark::DoNotOptimize(result);

        // Destroying the session is also kept out of the timing.
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
// Reports wall-clock time, not just this thread's CPU time.
BENCHMARK(BM_CommitRecordedMidiTake)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns "recorded-track-1" to "recorded-track-64", in order.
std::vector<std::string> destinations()
{
    std::vector<std::string> ids;
    for (int index = 0; index < 64; ++index)
        ids.push_back("recorded-track-" + std::to_string(index + 1));
    return ids;
}

void BM_GroupAudioTakesByPass(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<ProjectCheckRules>());
    const auto ids = destinations();
    std::vector<RecordedAudioPass> takes;
    for (std::uint32_t pass = 0; pass < 256; ++pass)
        for (auto index = ids.size(); index-- > 0;) // captured in reverse destination order
        {
            RecordedAudioPass take;
            take.trackId = ids[index];
            take.passIndex = pass;
            // 256 passes × 64 destinations = 16,384 takes; only pass 255 is short, at 1,000
            // frames, and marked incomplete.
            take.length = pass == 255 ? 1000 : 48'000;
            take.complete = pass == 255 ? 0 : 1;
            takes.push_back(take);
        }
    for (auto _ : state)
    {
        const auto passes = groupAudioTakesByPass(takes, ids);
        // The destination count, 64, is passed alongside the grouped passes.
        const auto common = findLatestCommonAudioPass(passes, ids.size());
        benchmark::DoNotOptimize(common);
    }
}
BENCHMARK(BM_GroupAudioTakesByPass)->Unit(benchmark::kMillisecond);

void BM_GroupMidiTakesByPass(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<ProjectCheckRules>());
    const auto ids = destinations();
    std::vector<CapturedMidiPass> takes;
    for (std::int32_t pass = 0; pass < 256; ++pass)
        for (auto index = ids.size(); index-- > 0;)
        {
            CapturedMidiPass take;
            take.trackId = ids[index];
            take.passIndex = pass;
            take.startTick = 0;
            take.endTick = 4 * bar;
            take.complete = true;
            // Each take carries one default note, so none is empty.
            take.midi.notes.push_back(Note {});
            takes.push_back(take);
        }
    for (auto _ : state)
    {
        const auto passes = groupMidiTakesByPass(takes, ids);
        const auto common = findLatestCommonMidiPass(passes, ids.size());
        benchmark::DoNotOptimize(common);
    }
}
BENCHMARK(BM_GroupMidiTakesByPass)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane::bench
