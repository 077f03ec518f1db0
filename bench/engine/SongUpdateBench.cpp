// Edits heard without a reload on the largest song streaming accepts (64 tracks, 200,000 notes).
// Each committed edit reaches the engine through updateSong on the message thread, where the
// window's timer ticks every 50 ms and a frame lasts 16.7 ms: a one-note edit must cost at most
// 10 ms and one track's volume at most 2 ms; a tempo point, which moves every event of the song,
// no more than preparing the whole schedule. The 512-frame block that takes the new schedule
// must stay under 20% of a callback at 48 kHz (10.67 ms), so 2.13 ms.
#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/EngineSong.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr int trackCount = 64;

Song largestSong()
{
    constexpr int notesPerTrack = 200'000 / trackCount;
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 400;
    const std::int64_t end = 400LL * 3840;
    for (int t = 0; t < trackCount; ++t)
    {
        Track track;
        track.id = "track" + std::to_string(t);
        track.name = track.id;
        for (int n = 0; n < notesPerTrack; ++n)
        {
            Note note;
            note.start = static_cast<std::int64_t>(n) * (end - 960) / notesPerTrack;
            note.length = 240;
            note.pitch = 36 + (n * 7 + t) % 60;
            note.velocity = 40 + n % 80;
            note.id = "n" + std::to_string(n);
            track.notes.push_back(note);
        }
        song.tracks.push_back(std::move(track));
    }
    // A committed song is sealed: its copies share every list until one of them changes.
    sealSharedLists(song);
    return song;
}

// One note of one track edited the way a committed edit leaves the song: that track's notes in a
// buffer of their own, every other list shared with the song before.
void editOneNote(Song& song, int edit)
{
    auto& notes = song.tracks[static_cast<std::size_t>(edit % trackCount)].notes;
    notes[static_cast<std::size_t>(edit % 97)].pitch = 40 + edit % 20;
    notes.seal();
}

template <typename T>
double tableBytes(const SharedVector<T>& table)
{
    return static_cast<double>(table.capacity() * sizeof(T));
}

// The memory of a schedule's node tables: what one schedule's worth is.
double scheduleTableBytes(const ArrangementEngine::PreparedScheduleData& schedule)
{
    double bytes = 0.0;
    for (const auto& node : schedule.tracks)
        bytes += tableBytes(node.events) + tableBytes(node.noteSeeds) + tableBytes(node.noteStartSamples) +
                 tableBytes(node.noteIdentities) + tableBytes(node.chaseSnapshots) +
                 tableBytes(node.audioRegions);
    return bytes;
}

// What keeping the nodes' parts for reuse costs beyond the schedule itself: the parts and their
// keys, and any table or list a part holds that the schedule does not share.
double partBytes(const ArrangementEngine::PreparedScheduleData& schedule)
{
    double bytes = 0.0;
    const ScheduleTrackPart::Timing* counted = nullptr;
    const auto unshared = [](const auto& held, const auto& used)
    { return held.sharesBufferWith(used) ? 0.0 : tableBytes(held); };
    for (const auto& node : schedule.tracks)
    {
        const ScheduleTrackPart* part = node.part.get();
        if (part == nullptr)
            continue;
        bytes += sizeof(ScheduleTrackPart) + static_cast<double>(part->trackId.capacity());
        for (const auto& lane : part->midiLanes)
            bytes += sizeof(lane) + static_cast<double>(lane.points.capacity() * sizeof(AutomationPoint));
        bytes += unshared(part->events, node.events) + unshared(part->noteSeeds, node.noteSeeds) +
                 unshared(part->noteStartSamples, node.noteStartSamples) +
                 unshared(part->noteIdentities, node.noteIdentities) +
                 unshared(part->chaseSnapshots, node.chaseSnapshots) +
                 unshared(part->audioRegions, node.audioRegions) + unshared(part->notes, node.track.notes) +
                 unshared(part->controllers, node.track.controllers) +
                 unshared(part->audioClips, node.track.audioClips) +
                 unshared(part->midiClips, node.track.midiClips);
        if (part->timing.get() != counted && part->timing != nullptr)
        {
            counted = part->timing.get();
            bytes += sizeof(*counted) + static_cast<double>(counted->tempos.capacity() * sizeof(TempoPoint));
        }
    }
    return bytes;
}

// Every edit moves a tempo point, so every node's events move with it.
void moveTheTempoPoint(Song& song, int edit)
{
    TempoPoint point;
    point.tick = 3840LL * (8 + edit % 16);
    point.bpm = 100.0 + edit % 40;
    song.tempos = { point };
}

void changeOneVolume(Song& song, int edit)
{
    song.tracks[static_cast<std::size_t>(edit % trackCount)].gain =
        0.5f + 0.001f * static_cast<float>(edit % 100);
}

// The message thread's whole update after each edit, on the playing song: prepare against the
// playing graph, then hand over.
template <typename Edit>
void timeUpdates(benchmark::State& state, Edit edit, const char* label)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    Song song = largestSong();
    engine.loadSong(song, false, 48000.0);
    engine.play();
    int count = 0;
    for (auto _ : state)
    {
        edit(song, count++);
        if (!engine.updateSong(song))
            state.SkipWithError("the update was refused");
    }
    state.SetLabel(label);
    // The parts kept for reuse, against the schedule they serve (budget: one schedule's worth).
    if (const auto schedule = engine.prepareSchedule(song))
    {
        state.counters["scheduleMiB"] = scheduleTableBytes(*schedule) / 1048576.0;
        state.counters["partsKiB"] = partBytes(*schedule) / 1024.0;
    }
}

void updateSongOnTheMessageThread(benchmark::State& state)
{
    timeUpdates(state, changeOneVolume, "one track's volume, budget 2 ms");
}
BENCHMARK(updateSongOnTheMessageThread)->Unit(benchmark::kMillisecond);

void updateSongAfterOneNoteEdit(benchmark::State& state)
{
    timeUpdates(state, editOneNote, "budget 10 ms");
}
BENCHMARK(updateSongAfterOneNoteEdit)->Unit(benchmark::kMillisecond);

void updateSongAfterATempoPoint(benchmark::State& state)
{
    timeUpdates(state, moveTheTempoPoint, "budget: fullSchedulePreparation");
}
BENCHMARK(updateSongAfterATempoPoint)->Unit(benchmark::kMillisecond);

// What every update cost before unchanged tracks were kept, for the same edits: the whole
// schedule prepared again from the engine song, on the schedule before it (the graph check, the
// handover and the release of the replaced schedule left out).
void fullSchedulePreparation(benchmark::State& state)
{
    Song song = largestSong();
    std::atomic<std::int32_t> identities { 1 };
    std::shared_ptr<ArrangementEngine::PreparedScheduleData> base;
    int edit = 0;
    for (auto _ : state)
    {
        moveTheTempoPoint(song, edit++);
        auto data = std::make_shared<ArrangementEngine::PreparedScheduleData>();
        data->sampleRate = 48000.0;
        data->prepareFrom(makeEngineSong(song), base.get(), identities);
        benchmark::DoNotOptimize(data->tracks.data());
        state.PauseTiming();
        base = std::move(data);
        state.ResumeTiming();
    }
}
BENCHMARK(fullSchedulePreparation)->Unit(benchmark::kMillisecond);

// The audio thread's block that takes the new schedule and carries the transport over.
void blockTakingTheNewSchedule(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    Song song = largestSong();
    engine.loadSong(song, false, 48000.0);
    engine.seek(30.0);
    engine.play();
    std::vector<float> left(512);
    std::vector<float> right(512);
    engine.processTestAudioBlock(left.data(), right.data(), 512);
    int edit = 0;
    for (auto _ : state)
    {
        editOneNote(song, edit++);
        if (!engine.updateSong(song))
            state.SkipWithError("the update was refused");
        const auto start = std::chrono::steady_clock::now();
        engine.processTestAudioBlock(left.data(), right.data(), 512);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetLabel("budget 2.13 ms");
}
BENCHMARK(blockTakingTheNewSchedule)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
