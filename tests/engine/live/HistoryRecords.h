/*
 * Builds MIDI history records by hand for the retrospective history tests. It also provides a
 * fixed-tempo song, two routes and a helper that feeds records into a RetrospectiveHistory.
 * HistoryWriter stamps every record with its owner, graph, schedule, sample rate and transport
 * flag, so a test changes one field to make records that differ in that field. feed consumes the
 * records in order and then trims against one graph identity.
 */
#pragma once

#include "document/model/Song.h"
#include "engine/live/RecentMidiHistory.h"
#include "engine/realtime/MidiHistoryRecord.h"

#include <cstdint>
#include <vector>

namespace quillvane::tests
{

// Hand-made history records, as the arrangement's audio thread would write them for one owner
// and one schedule identity.
struct HistoryWriter
{
    // Every field below is copied into each record that make builds.
    std::uint64_t owner = 1;
    std::uint64_t graph = 7;
    std::uint64_t schedule = 3;
    bool running = false;
    double sampleRate = 48'000.0;

    MidiHistoryRecord make(MidiHistoryRecordKind kind, std::uint64_t section, double clock,
                           double quarters = 0.0) const
    {
        MidiHistoryRecord record;
        record.kind = kind;
        record.sectionId = section;
        record.ownerId = owner;
        record.graphIdentity = graph;
        record.scheduleGeneration = schedule;
        record.performanceClock = clock;
        // Frames are the clock times the sample rate, truncated, so a clock of 0.5 at 48000 gives
        // 24000.
        record.framesRendered = static_cast<std::uint64_t>(clock * sampleRate);
        record.quarterNotePosition = quarters;
        record.sampleRate = sampleRate;
        record.transportRunning = running;
        return record;
    }
    MidiHistoryRecord start(std::uint64_t section, double clock, double quarters = 0.0) const
    {
        return make(MidiHistoryRecordKind::SectionStart, section, clock, quarters);
    }
    MidiHistoryRecord event(std::uint64_t section, double clock, std::uint64_t session,
                            LiveMidiEventKind kind, int number, int value, double quarters = 0.0) const
    {
        MidiHistoryRecord record = make(MidiHistoryRecordKind::Event, section, clock, quarters);
        record.sessionId = session;
        record.event.kind = kind;
        // The source channel is always 1 for events made here.
        record.event.sourceChannel = 1;
        record.event.number = number;
        record.event.value = value;
        return record;
    }
    MidiHistoryRecord noteOn(std::uint64_t section, double clock, std::uint64_t session, int pitch,
                             int velocity) const
    {
        return event(section, clock, session, LiveMidiEventKind::noteOn, pitch, velocity);
    }
    MidiHistoryRecord noteOff(std::uint64_t section, double clock, std::uint64_t session, int pitch) const
    {
        // A note-off carries value 0.
        return event(section, clock, session, LiveMidiEventKind::noteOff, pitch, 0);
    }
    MidiHistoryRecord controller(std::uint64_t section, double clock, std::uint64_t session, int number,
                                 int value) const
    {
        return event(section, clock, session, LiveMidiEventKind::controller, number, value);
    }
    MidiHistoryRecord clock(std::uint64_t section, double clock) const
    {
        return make(MidiHistoryRecordKind::Clock, section, clock);
    }
};

// 120 BPM, 400 bars.
inline Song historySong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    // 400 bars at 3840 ticks each end the song at tick 1'536'000.
    song.explicitEndTick = 400 * 3840;
    return song;
}

inline std::vector<HistoryRoute> historyRoutes()
{
    return { { "keys", "", 0, true, true, 11 }, { "bass", "", 0, true, false, 12 } };
}

inline void feed(RetrospectiveHistory& history, const std::vector<MidiHistoryRecord>& records,
                 std::uint64_t graph = 7)
{
    for (const MidiHistoryRecord& record : records)
        history.consume(record);
    // Trimming runs once, after all records are consumed, with graph 7 by default to match
    // HistoryWriter's graph.
    history.trim(graph);
}

} // namespace quillvane::tests
