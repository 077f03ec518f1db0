// The live engine's message-thread work for MIDI takes and Recent MIDI at their bounds, against
// the recording workflow's 20 ms timer: polling a full capture buffer (65,536 records) and
// draining a full history ring with its trim must each fit in half of it (10 ms); recovering a
// section that holds the whole 65,536-unit history budget must stay under 50 ms.
#include "engine/live/LiveRouter.h"
#include "engine/live/MidiTakeControl.h"
#include "engine/live/RecentMidiHistory.h"
#include "engine/live/RecentMidiRecovery.h"
#include "live/FakeTakePort.h"
#include "live/HistoryRecords.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace quillvane
{
namespace
{

constexpr std::size_t ringRecords = 65'536;

double fixedClock()
{
    return 0.0;
}

// One pass of a plain take: the start marker, then note-on and note-off pairs 10 ms apart.
std::vector<MidiCaptureRecord> fullCaptureBuffer(std::uint64_t takeId, std::uint64_t session)
{
    std::vector<MidiCaptureRecord> records;
    records.reserve(ringRecords);
    MidiCaptureRecord start;
    start.kind = MidiCaptureRecordKind::takeStart;
    start.takeId = takeId;
    records.push_back(start);
    for (std::size_t index = 1; index < ringRecords; ++index)
    {
        MidiCaptureRecord record;
        record.kind = MidiCaptureRecordKind::event;
        record.takeId = takeId;
        record.sessionId = session;
        record.quarterNotePosition = static_cast<double>(index / 2) * 0.02; // 10 ms at 120 BPM
        record.event.kind = index % 2 == 1 ? LiveMidiEventKind::noteOn : LiveMidiEventKind::noteOff;
        record.event.number = 36 + static_cast<int>(index % 48);
        record.event.value = index % 2 == 1 ? 100 : 0;
        records.push_back(record);
    }
    return records;
}

void pollFullCaptureBuffer(benchmark::State& state)
{
    LiveRouter router { &fixedClock };
    tests::FakeTakePort port;
    router.install(router.prepare(port, { { "keys", "", 0, true, true } }));
    const std::uint64_t session = router.routeSessions().front().sessionId;
    MidiTakeControl takes { router, {} };
    takes.setPort(&port);
    Song song = tests::historySong();
    Track keys;
    keys.id = "keys";
    song.tracks.push_back(keys);

    for (auto _ : state)
    {
        state.PauseTiming();
        PreparedAudioCapture none;
        takes.start(song, 0, { "keys" }, std::move(none), {});
        port.records = fullCaptureBuffer(port.state.takeId, session);
        state.ResumeTiming();
        takes.poll();
        state.PauseTiming();
        takes.cancel();
        state.ResumeTiming();
    }
}
BENCHMARK(pollFullCaptureBuffer)->Unit(benchmark::kMillisecond);

// A whole ring of one section: 65,535 events of two sessions over 130 s, so the trim folds the
// first ten seconds into seeds and costs the rest against the budget.
std::vector<MidiHistoryRecord> fullHistoryRing(const tests::HistoryWriter& writer)
{
    std::vector<MidiHistoryRecord> records;
    records.reserve(ringRecords);
    records.push_back(writer.start(1, 0.0));
    for (std::size_t index = 1; index < ringRecords; ++index)
    {
        const double clock = 130.0 * static_cast<double>(index) / static_cast<double>(ringRecords);
        const std::uint64_t session = index % 4 < 2 ? 11 : 12;
        const int pitch = 36 + static_cast<int>(index % 48);
        records.push_back(index % 2 == 1 ? writer.noteOn(1, clock, session, pitch, 90)
                                         : writer.noteOff(1, clock, session, pitch - 1));
    }
    return records;
}

void drainFullHistoryRing(benchmark::State& state)
{
    const Song song = tests::historySong();
    int document = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        RetrospectiveHistory history;
        tests::HistoryWriter writer;
        writer.owner = history.registerContext(song, &document, nullptr, 7, 3, tests::historyRoutes());
        const std::vector<MidiHistoryRecord> ring = fullHistoryRing(writer);
        state.ResumeTiming();
        std::vector<MidiHistoryRecord> taken(ring.begin(), ring.end()); // the arrangement's copy
        for (const MidiHistoryRecord& record : taken)
            history.consume(record);
        history.trim(7);
        benchmark::DoNotOptimize(history.historySections().size());
    }
}
BENCHMARK(drainFullHistoryRing)->Unit(benchmark::kMillisecond);

void recoverAtTheHistoryBudget(benchmark::State& state)
{
    const Song song = tests::historySong();
    int document = 0;
    RetrospectiveHistory history;
    tests::HistoryWriter writer;
    writer.owner = history.registerContext(song, &document, nullptr, 7, 3, tests::historyRoutes());
    std::vector<MidiHistoryRecord> ring = fullHistoryRing(writer);
    for (const MidiHistoryRecord& record : ring)
        history.consume(record);
    history.trim(7);
    std::uint64_t units = history.historySections().front().events.size();
    for (const auto& entry : history.historySections().front().seeds)
        units += 128 + entry.second.controllers.size();
    state.counters["units"] = static_cast<double>(units);

    for (auto _ : state)
    {
        RetrospectiveMidiRecovery recovery = recoverRecentMidi(history, 0, 120.0);
        benchmark::DoNotOptimize(recovery.takes.size());
    }
}
BENCHMARK(recoverAtTheHistoryBudget)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
