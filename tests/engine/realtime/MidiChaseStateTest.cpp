/*
 * Checks the chase state: the controllers, pitch bend and sounding notes a track has reached at a
 * sample position. TrackBuilder adds notes, controllers and bends, sorts the events stably by
 * sample and builds the snapshots, and stateAt looks up the state at a sample. The tests pin down
 * when a note is listed, the sustain pedal, note-offs matched by identity, the 128-note limit, and
 * controllers 121 and 123. They also cover events out of the MIDI range, per-pitch tables that
 * agree with the note list, and snapshot lookups that agree with folding every event.
 */
#include "engine/realtime/MidiChaseState.h"
#include "engine/schedule/ScheduleTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A track whose note i has identity 1000 + i and seed 7 + i.
struct TrackBuilder
{
    ScheduleTrack track;

    // Returns the note's index, which the note's events carry to find its identity and seed. An
    // off below zero adds no note-off, so the note is held to the end.
    std::int32_t addNote(std::int64_t on, std::int64_t off, std::int32_t pitch, std::int32_t velocity = 100)
    {
        const auto index = static_cast<std::int32_t>(track.noteIdentities.size());
        track.noteIdentities.push_back(1000 + index);
        track.noteSeeds.push_back(static_cast<std::uint32_t>(7 + index));
        track.noteStartSamples.push_back(on);
        track.events.push_back({ on, ScheduleEvent::noteOn, pitch, velocity, index, 1 });
        if (off >= 0)
            track.events.push_back({ off, ScheduleEvent::noteOff, pitch, 0, index, 1 });
        return index;
    }
    void addController(std::int64_t at, std::int32_t number, std::int32_t value)
    {
        track.events.push_back({ at, ScheduleEvent::controller, number, value, 0, 1 });
    }
    void addBend(std::int64_t at, std::int32_t value)
    {
        track.events.push_back({ at, ScheduleEvent::pitchBend, 0, value, 0, 1 });
    }
    const ScheduleTrack& build()
    {
        // stable_sort keeps events at the same sample in the order they were added.
        std::stable_sort(track.events.begin(), track.events.end(),
                         [](const ScheduleEvent& a, const ScheduleEvent& b)
                         { return a.samplePosition < b.samplePosition; });
        buildChaseSnapshots(track);
        return track;
    }
};

// Starts from a fresh default state on every call, so each lookup is independent.
MidiChaseState stateAt(const ScheduleTrack& track, std::int64_t sample)
{
    MidiChaseState state;
    chaseStateAt(track, sample, state);
    return state;
}

TEST(MidiChaseState, StartsWithNothingSeenAndTheBendCentred)
{
    // Controllers start at -1 for never seen, and the bend at 8192, the centre of the 14-bit
    // range.
    const MidiChaseState state;
    for (const auto value : state.controllers)
        EXPECT_EQ(value, -1);
    EXPECT_EQ(state.noteCount, 0);
    EXPECT_EQ(state.pitchBend, 8192);
    EXPECT_EQ(state.eventsApplied, 0U);
}

TEST(MidiChaseState, ANoteIsListedFromAfterItsStartUpToItsEnd)
{
    TrackBuilder builder;
    builder.addNote(100, 200, 60, 90);
    const auto& track = builder.build();

    struct Case
    {
        std::int64_t sample;
        bool listed;
    };
    // The note is not listed at 100, since only events before the sample are applied. It is still
    // listed at 200 and gone at 201.
    for (const Case& c : { Case { 0, false }, Case { 100, false }, Case { 150, true }, Case { 200, true },
                           Case { 201, false } })
    {
        SCOPED_TRACE(c.sample);
        const auto state = stateAt(track, c.sample);
        ASSERT_EQ(state.noteCount, c.listed ? 1 : 0);
        EXPECT_EQ(state.pitchHeld[60], c.listed ? 1 : 0);
        if (c.listed)
        {
            EXPECT_EQ(state.note(0).pitch, 60);
            EXPECT_EQ(state.note(0).velocity, 90);
            EXPECT_EQ(state.note(0).identity, 1000);
            EXPECT_EQ(state.note(0).seed, 7);
            EXPECT_EQ(state.note(0).held, 1);
            EXPECT_EQ(state.pitchVelocity[60], 90);
            EXPECT_EQ(state.pitchSeed[60], 7);
        }
    }
}

TEST(MidiChaseState, TheSustainPedalKeepsAReleasedNoteUntilItLifts)
{
    TrackBuilder builder;
    // The pedal goes down before both notes and lifts at 300.
    builder.addController(50, 64, 127);
    builder.addNote(100, 200, 60);
    builder.addNote(110, -1, 64); // still held when the pedal lifts
    builder.addController(300, 64, 0);
    const auto& track = builder.build();

    // At 250 the first note is released, with held 0, but the pedal keeps it in the list with its
    // velocity.
    const auto sustained = stateAt(track, 250);
    ASSERT_EQ(sustained.noteCount, 2);
    EXPECT_EQ(sustained.note(0).held, 0);
    EXPECT_EQ(sustained.pitchHeld[60], 0);
    EXPECT_EQ(sustained.pitchVelocity[60], 100); // still sounding

    // At 301 the lift drops the released note but keeps the one still held.
    const auto lifted = stateAt(track, 301);
    ASSERT_EQ(lifted.noteCount, 1);
    EXPECT_EQ(lifted.note(0).pitch, 64);
    EXPECT_EQ(lifted.pitchVelocity[60], 0);
}

TEST(MidiChaseState, ANoteOffEndsOnlyTheNoteWithItsIdentity)
{
    // Two notes of one pitch overlap; the first one's end leaves the second sounding.
    TrackBuilder builder;
    builder.addNote(100, 300, 60);
    builder.addNote(200, 400, 60);
    const auto& track = builder.build();

    // At 301 only the second note, identity 1001, remains, and pitch 60 still counts as held.
    const auto state = stateAt(track, 301);
    ASSERT_EQ(state.noteCount, 1);
    EXPECT_EQ(state.note(0).identity, 1001);
    EXPECT_EQ(state.pitchHeld[60], 1);
}

TEST(MidiChaseState, The129thNoteDropsTheOldest)
{
    TrackBuilder builder;
    // 129 notes on 128 pitches, so pitch 0 is used by notes 0 and 128.
    for (int i = 0; i < 129; ++i)
        builder.addNote(10 + i, -1, i % 128);
    const auto& track = builder.build();

    const auto state = stateAt(track, 1000);
    ASSERT_EQ(state.noteCount, 128);
    // The oldest note, identity 1000, was dropped, so the list runs 1001 to 1128.
    EXPECT_EQ(state.note(0).identity, 1001);
    EXPECT_EQ(state.note(127).identity, 1128);
    EXPECT_EQ(state.pitchSeed[0], 7 + 128); // pitch 0 now belongs to the 129th note only
}

TEST(MidiChaseState, ResetControllersKeepsHeldNotesAndAllNotesOffEmptiesTheList)
{
    TrackBuilder builder;
    builder.addController(10, 7, 100);
    builder.addController(11, 64, 127);
    builder.addBend(12, 0);
    builder.addNote(20, 30, 60); // released, kept only by the pedal
    builder.addNote(21, -1, 62); // held
    builder.addController(40, 121, 0);
    builder.addController(50, 1, 64);
    builder.addController(60, 123, 0);
    const auto& track = builder.build();

    // Controller 121 clears the controllers, the pedal included, and the bend. The note kept only
    // by the pedal goes, and held 62 stays.
    const auto reset = stateAt(track, 41);
    for (const auto value : reset.controllers)
        EXPECT_EQ(value, -1);
    EXPECT_EQ(reset.pitchBend, 8192);
    ASSERT_EQ(reset.noteCount, 1);
    EXPECT_EQ(reset.note(0).pitch, 62);

    // Controller 123 empties the list and is stored like any controller. Afterwards the pedal
    // reads 0 rather than -1.
    const auto silenced = stateAt(track, 61);
    EXPECT_EQ(silenced.noteCount, 0);
    EXPECT_EQ(silenced.controllers[64], 0);
    EXPECT_EQ(silenced.controllers[123], 0);
    EXPECT_EQ(silenced.controllers[1], 64);
    EXPECT_EQ(silenced.pitchHeld[62], 0);
}

TEST(MidiChaseState, EventsOutsideTheMidiRangeChangeNothingButTheCount)
{
    MidiChaseState state;
    const std::int32_t identity = 5;
    const std::uint32_t seed = 9;
    // Controllers 128 and -1 and pitch 200 are ignored except for the count. The last note-on uses
    // note index 3 with one-entry tables; it is still listed, with identity 0.
    for (const ScheduleEvent& event :
         { ScheduleEvent { 0, ScheduleEvent::controller, 128, 5, 0, 1 },
           ScheduleEvent { 0, ScheduleEvent::controller, -1, 5, 0, 1 },
           ScheduleEvent { 0, ScheduleEvent::noteOn, 200, 5, 0, 1 },
           ScheduleEvent { 0, ScheduleEvent::noteOn, 60, 5, 3, 1 } }) // note index outside the tables
        applyEventToChaseState(state, event, &identity, &seed, 1);
    EXPECT_EQ(state.eventsApplied, 4U);
    for (const auto value : state.controllers)
        EXPECT_EQ(value, -1);
    ASSERT_EQ(state.noteCount, 1);
    EXPECT_EQ(state.note(0).identity, 0);
}

// The per-pitch tables must always equal what a fresh rebuild from the list gives, whatever
// mixture of events led there: drops from a full list, shared pitches, the pedal, resets.
TEST(MidiChaseState, PitchTablesAlwaysMatchTheList)
{
    // Three rounds of 140 notes on 50 pitches, a third of them released after 5 samples, with the
    // pedal down only in round 1. Each round ends with the pedal up and a reset (121), or all
    // notes off (123) in the last round, and the held notes can pass the 128-note limit.
    TrackBuilder builder;
    std::int64_t at = 0;
    for (int round = 0; round < 3; ++round)
    {
        builder.addController(at++, 64, round == 1 ? 127 : 0);
        for (int i = 0; i < 140; ++i)
            builder.addNote(at + i, i % 3 == 0 ? at + i + 5 : -1, (i * 7) % 50, 1 + (i + round) % 127);
        at += 150;
        builder.addController(at++, 64, 0);
        builder.addController(at++, round == 2 ? 123 : 121, 0);
    }
    const auto& track = builder.build();

    MidiChaseState state;
    for (std::size_t event = 0; event < track.events.size(); ++event)
    {
        // One event at a time. After each, the tables are rebuilt from the list: velocity and seed
        // from the last entry per pitch, held as the OR of entries, and a count of entries.
        applyTrackEvents(track, event, event + 1, state);
        std::array<std::uint8_t, 128> velocity {};
        std::array<std::uint8_t, 128> held {};
        std::array<std::int32_t, 128> seed {};
        std::array<std::uint8_t, 128> entries {};
        for (std::int32_t i = 0; i < state.noteCount; ++i)
        {
            const auto& note = state.note(i);
            const auto pitch = static_cast<std::size_t>(note.pitch);
            velocity[pitch] = static_cast<std::uint8_t>(note.velocity);
            seed[pitch] = note.seed;
            held[pitch] = static_cast<std::uint8_t>(held[pitch] | note.held);
            ++entries[pitch];
        }
        ASSERT_EQ(state.pitchVelocity, velocity) << "after event " << event;
        ASSERT_EQ(state.pitchHeld, held) << "after event " << event;
        ASSERT_EQ(state.pitchSeed, seed) << "after event " << event;
        ASSERT_EQ(state.pitchEntries, entries) << "after event " << event;
    }
}

// The lookup starts from a snapshot; it must agree with folding every event from the start, at
// every position, including those where the snapshot boundary falls.
TEST(MidiChaseState, LookupFromSnapshotsEqualsApplyingEveryEvent)
{
    TrackBuilder builder;
    // 150 notes 10 samples apart, each lasting 25 so neighbours overlap. The pedal changes every
    // 7th note and the bend every 11th.
    for (int i = 0; i < 150; ++i)
    {
        builder.addNote(i * 10, i * 10 + 25, 36 + i % 40, 1 + i % 127);
        if (i % 7 == 0)
            builder.addController(i * 10 + 3, 64, i % 14 == 0 ? 127 : 0);
        if (i % 11 == 0)
            builder.addBend(i * 10 + 4, i * 50);
    }
    const auto& track = builder.build();
    ASSERT_GT(track.events.size(), 300U);
    // One snapshot per 256 events, plus one at the start.
    ASSERT_EQ(track.chaseSnapshots.size(), track.events.size() / 256 + 1);

    for (std::int64_t sample = 0; sample <= 1600; sample += 7)
    {
        SCOPED_TRACE(sample);
        MidiChaseState expected;
        std::size_t before = 0;
        // The reference applies exactly the events before the sample, the same rule as the lookup.
        while (before < track.events.size() && track.events[before].samplePosition < sample)
            ++before;
        applyTrackEvents(track, 0, before, expected);
        EXPECT_TRUE(stateAt(track, sample) == expected);
    }

    // After 300 events: snapshot 1 and 44 more.
    const std::int64_t after300 = track.events[299].samplePosition + 1;
    // No event shares event 299's sample, so after300 is exactly 300 events in.
    ASSERT_LT(track.events[299].samplePosition, track.events[300].samplePosition);
    MidiChaseState fromSnapshot = track.chaseSnapshots[1];
    EXPECT_EQ(fromSnapshot.eventsApplied, 256U);
    applyTrackEvents(track, 256, 300, fromSnapshot);
    const auto state = stateAt(track, after300);
    EXPECT_EQ(state.eventsApplied, 300U);
    EXPECT_TRUE(state == fromSnapshot);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
