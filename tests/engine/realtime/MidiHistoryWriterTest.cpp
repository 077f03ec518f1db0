/*
 * Drives the MIDI history writer through a fixture that holds one sub-block key and the view of
 * every monitor slot, then checks the records drained with takeRecords. Each test sets an owner
 * and calls updateSection, which opens, ends or reopens a section from the key. On opening, it
 * writes a section start followed by seed events from each session's controllers and held notes.
 * Live events from recordEvent and clocks from appendClock are checked against the open section.
 * The tests also cover ring capacity, the overflow marker and the recovery section, and check that
 * the audio-thread calls neither allocate nor lock.
 */
#include "engine/realtime/MidiHistoryWriter.h"

#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Kind = MidiHistoryRecordKind;

// One monitor session's seedable state, owned by the test.
struct SessionState
{
    // Seed controllers, emitted in this order after the section start; an entry whose third field
    // is true comes out as a pitch bend, as the second entry of the first test shows.
    std::vector<MidiControllerEntry> controllers;
    // Indexed by row and pitch: 1 holds the note, 2 keeps it released under sustain, and 0 holds
    // nothing; 1 and 2 seed a note-on, 0 does not.
    MidiHeldNoteRows held {};
    // Velocity for the same row and pitch; it only counts where the matching held entry is
    // nonzero.
    MidiHeldNoteRows velocity {};

    // Marks one pitch on one row; the row becomes the seeded note-on's sourceChannel.
    void hold(std::size_t row, std::size_t pitch, std::uint8_t noteVelocity, std::uint8_t state = 1)
    {
        held[row][pitch] = state;
        velocity[row][pitch] = noteVelocity;
    }
};

// Holds one writer at 48 kHz, one sub-block key, and the zero-initialized view of every monitor
// slot; unopened slots add nothing to a seed.
class MidiHistoryWriterTest : public ::testing::Test
{
protected:
    // A schedule must be installed for any section to open; the graph identity, generation and
    // quarter position set here reappear on the first start record.
    MidiHistoryWriterTest()
    {
        block.scheduleInstalled = true;
        block.graphIdentity = 4;
        block.scheduleGeneration = 9;
        block.quarterNotePosition = 2.0;
        block.deviceTime = 1.5;
    }

    // Fills one slot's view from a SessionState; the view points at the state's held and velocity
    // rows, so the state has to outlive each update. Other view fields keep whatever a test set
    // earlier.
    MidiHistorySessionView& open(std::size_t slot, std::uint64_t id, SessionState& state)
    {
        MidiHistorySessionView& view = sessions[slot];
        view.sessionId = id;
        view.instrumentChannel = 3;
        view.controllers = state.controllers;
        view.heldState = &state.held;
        view.velocities = &state.velocity;
        return view;
    }

    // Every call passes all slots; a slot whose id changes counts as a change of situation even if
    // it was never opened.
    void update() { writer->updateSection(block, sessions); }

    std::vector<Kind> kinds(const std::vector<MidiHistoryRecord>& records)
    {
        std::vector<Kind> result;
        for (const MidiHistoryRecord& record : records)
            result.push_back(record.kind);
        return result;
    }

    // The sample rate given here is echoed in each section start record.
    std::unique_ptr<MidiHistoryWriter> writer = std::make_unique<MidiHistoryWriter>(48000.0);
    MidiHistorySubBlock block;
    std::array<MidiHistorySessionView, midiMonitorSlotCount> sessions {};
};

TEST_F(MidiHistoryWriterTest, AnOwnerOpensASectionWithItsSeedAndClearingItClosesTheSection)
{
    SessionState state;
    state.controllers = { { 7, 100, false }, { 0, 9000, true } };
    state.hold(0, 60, 90);
    open(0, 8576, state);

    // No owner: no section opens, and no clock runs before a first section.
    update();
    writer->appendClock();
    EXPECT_TRUE(writer->takeRecords().empty());

    // Owner and clocks take effect at the next update: the start record carries 4800 frames and
    // 0.1 s.
    writer->setOwner(77);
    writer->setClocks(4800, 0.1);
    update();
    const auto opened = writer->takeRecords();
    // Seed order: the section start, then the controllers as listed, then the held note.
    ASSERT_EQ(kinds(opened), (std::vector { Kind::SectionStart, Kind::Event, Kind::Event, Kind::Event }));
    const MidiHistoryRecord& start = opened[0];
    EXPECT_EQ(start.sectionId, 1U);
    EXPECT_EQ(start.ownerId, 77U);
    EXPECT_EQ(start.graphIdentity, 4U);
    EXPECT_EQ(start.scheduleGeneration, 9U);
    EXPECT_EQ(start.framesRendered, 4800U);
    EXPECT_DOUBLE_EQ(start.performanceClock, 0.1);
    EXPECT_DOUBLE_EQ(start.sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ(start.quarterNotePosition, 2.0);
    // The start belongs to no session and carries an empty event; it is marked heard but not seed.
    EXPECT_EQ(start.sessionId, 0U);
    EXPECT_EQ(start.event, LiveMidiEvent {});
    EXPECT_FALSE(start.seed);
    EXPECT_TRUE(start.heard);
    EXPECT_FALSE(start.controllerStateLost);

    // Seeds are stamped with instrument channel 3 from open and device time 1.5 from the block.
    const LiveMidiEvent volume { LiveMidiEventKind::controller, 0, 3, 7, 100, 1.5, false, true };
    const LiveMidiEvent bend { LiveMidiEventKind::pitchBend, 0, 3, 0, 9000, 1.5, false, true };
    const LiveMidiEvent note { LiveMidiEventKind::noteOn, 0, 3, 60, 90, 1.5, false, true };
    EXPECT_EQ(opened[1].event, volume);
    EXPECT_EQ(opened[2].event, bend);
    EXPECT_EQ(opened[3].event, note);
    // Every seed shares the section and session ids and is heard but not captured, since the block
    // has no take.
    for (std::size_t index = 1; index < opened.size(); ++index)
    {
        EXPECT_EQ(opened[index].sectionId, 1U);
        EXPECT_EQ(opened[index].sessionId, 8576U);
        EXPECT_TRUE(opened[index].seed);
        EXPECT_TRUE(opened[index].heard);
        EXPECT_FALSE(opened[index].captured);
    }

    // An unchanged key continues the section; live events and clocks join it.
    block.positionSamples = 512;
    block.quarterNotePosition = 2.5;
    update();
    // The first flag becomes the record's heard field, and a live event is never a seed.
    writer->recordEvent(note, 8576, false, false, false);
    writer->appendClock();
    const auto running = writer->takeRecords();
    ASSERT_EQ(kinds(running), (std::vector { Kind::Event, Kind::Clock }));
    EXPECT_FALSE(running[0].heard);
    EXPECT_FALSE(running[0].seed);
    EXPECT_EQ(running[1].sectionId, 1U);
    // The clock takes the quarter position of the latest update, 2.5.
    EXPECT_DOUBLE_EQ(running[1].quarterNotePosition, 2.5);

    // Clearing the owner ends the section at the next update.
    writer->setOwner(0);
    block.positionSamples = 1024;
    block.quarterNotePosition = 3.0;
    update();
    // This clock still lands after the end, with section id 0; the event recorded next is dropped,
    // and the transport change at the second update opens nothing without an owner.
    writer->appendClock();
    writer->recordEvent(note, 8576, true, false, false);
    block.transportRunning = true;
    update();
    const auto closed = writer->takeRecords();
    ASSERT_EQ(kinds(closed), (std::vector { Kind::SectionEnd, Kind::Clock }));
    EXPECT_EQ(closed[0].sectionId, 1U);
    EXPECT_EQ(closed[0].ownerId, 77U);
    // The end carries the key of the last update inside the section (2.5), not the 3.0 of the
    // update that closed it.
    EXPECT_DOUBLE_EQ(closed[0].quarterNotePosition, 2.5);
    EXPECT_EQ(closed[1].sectionId, 0U);
}

TEST_F(MidiHistoryWriterTest, EachChangeOfTheSituationEndsTheSectionAndOpensTheNext)
{
    // Each case changes one part of the key; cuts says whether that change alone must end the
    // section.
    struct Case
    {
        std::string name;
        std::function<void(MidiHistorySubBlock&, MidiHistorySessionView&)> change;
        bool cuts;
    };
    // A forward jump and a quarter-position change keep the section, while a one-sample step back
    // cuts it.
    const std::vector<Case> cases = {
        { "seek", [](auto& b, auto&) { ++b.seekGeneration; }, true },
        { "backwards", [](auto& b, auto&) { b.positionSamples -= 1; }, true },
        { "forwards", [](auto& b, auto&) { b.positionSamples += 100000; }, false },
        { "tempo only", [](auto& b, auto&) { b.quarterNotePosition += 10.0; }, false },
        { "start or stop", [](auto& b, auto&) { b.transportRunning = !b.transportRunning; }, true },
        { "count-in", [](auto& b, auto&) { b.countInActive = !b.countInActive; }, true },
        { "loop on", [](auto& b, auto&) { b.loopEnabled = !b.loopEnabled; }, true },
        { "loop start", [](auto& b, auto&) { b.loopStartSample += 1; }, true },
        { "loop end", [](auto& b, auto&) { b.loopEndSample += 1; }, true },
        { "take", [](auto& b, auto&) { ++b.takeId; }, true },
        { "new graph", [](auto& b, auto&) { ++b.graphIdentity; }, true },
        { "song update", [](auto& b, auto&) { ++b.scheduleGeneration; }, true },
        { "session", [](auto&, auto& s) { s.sessionId = s.sessionId == 0 ? 9 : 0; }, true },
    };

    // Section 1 opens here; its records are discarded so each case sees only its own.
    writer->setOwner(5);
    block.positionSamples = 4800;
    update();
    std::uint64_t section = 1;
    (void)writer->takeRecords();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double before = block.quarterNotePosition;
        // Every case also advances the quarter position, which on its own never cuts, so the new
        // start can be told apart from the old end.
        block.quarterNotePosition += 1.0;
        // Slot 40 was never opened, yet swapping its id between 0 and 9 still cuts.
        c.change(block, sessions[40]);
        update();
        update(); // the second call of a sub-block sees the same key
        const auto records = writer->takeRecords();
        if (!c.cuts)
        {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(kinds(records), (std::vector { Kind::SectionEnd, Kind::SectionStart }));
        EXPECT_EQ(records[0].sectionId, section);
        // The end reports the position from before the change, the new start the position after
        // it.
        EXPECT_DOUBLE_EQ(records[0].quarterNotePosition, before);
        EXPECT_EQ(records[1].sectionId, ++section);
        EXPECT_DOUBLE_EQ(records[1].quarterNotePosition, block.quarterNotePosition);
    }

    // The end belongs to the old situation, the start to the new one.
    block.transportRunning = false;
    // Stopping cuts once more; those records are discarded below.
    update();
    (void)writer->takeRecords();
    block.transportRunning = true;
    // Two changes in one update still give a single end and a single start.
    writer->setOwner(6);
    update();
    const auto records = writer->takeRecords();
    ASSERT_EQ(records.size(), 2U);
    // The end is stamped with the old owner and the stopped transport, the start with the new
    // owner and the running transport.
    EXPECT_EQ(records[0].ownerId, 5U);
    EXPECT_FALSE(records[0].transportRunning);
    EXPECT_EQ(records[1].ownerId, 6U);
    EXPECT_TRUE(records[1].transportRunning);
}

TEST_F(MidiHistoryWriterTest, AHeldPitchSeedsOneNoteOnFromItsLoudestRowAndTheLowestOnATie)
{
    struct Held
    {
        std::size_t row;
        std::uint8_t velocity;
        std::uint8_t state;
    };
    struct Case
    {
        std::string name;
        std::vector<Held> held;
        int expectedRow; // -1: nothing seeded
        int expectedVelocity;
    };
    // Every case uses pitch 62; the expected row becomes the note-on's source channel.
    const std::vector<Case> cases = {
        { "louder higher row", { { 3, 80, 1 }, { 5, 100, 1 } }, 5, 100 },
        { "louder lower row", { { 3, 100, 1 }, { 5, 80, 1 } }, 3, 100 },
        { "equal velocities", { { 16, 80, 1 }, { 5, 80, 1 } }, 5, 80 },
        { "released under sustain", { { 7, 64, 2 } }, 7, 64 },
        { "only a velocity left", { { 2, 0, 0 } }, -1, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SessionState state;
        for (const Held& held : c.held)
            state.hold(held.row, 62, held.velocity, held.state);
        // Row 2 is the loudest at 99 but holds nothing, so it never wins; in the last case it
        // overwrites that case's velocity and still seeds nothing.
        state.velocity[2][62] = 99; // a stale velocity on a row that holds nothing
        open(0, 8576, state);
        // A fresh writer per case, so each case opens section 1 from scratch.
        writer = std::make_unique<MidiHistoryWriter>(48000.0);
        writer->setOwner(1);
        update();
        const auto records = writer->takeRecords();
        if (c.expectedRow < 0)
        {
            // Only the section start: a velocity without a held state seeds nothing.
            EXPECT_EQ(records.size(), 1U);
            continue;
        }
        ASSERT_EQ(records.size(), 2U);
        EXPECT_EQ(records[1].event.kind, LiveMidiEventKind::noteOn);
        EXPECT_EQ(records[1].event.number, 62);
        EXPECT_EQ(records[1].event.sourceChannel, c.expectedRow);
        EXPECT_EQ(records[1].event.value, c.expectedVelocity);
    }
}

TEST_F(MidiHistoryWriterTest, LostControllerStateCountsOnlyForSessionsOutsideTheTake)
{
    // overflowed has no controllers or held notes, so it seeds nothing; programmed seeds one
    // note-on.
    SessionState overflowed;
    SessionState programmed;
    programmed.hold(1, 40, 70);

    struct Case
    {
        std::string name;
        std::uint64_t takeId;
        bool overflowedIsDestination;
        bool programmedIsDestination;
        bool lost;
    };
    const std::vector<Case> cases = {
        { "no take", 0, true, true, true },
        { "both recorded", 3, true, true, false },
        { "one outside", 3, true, false, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // open returns the view, so the flag is set in the same statement; slots 2 and 9 are
        // reopened each case with that case's destination flags.
        open(2, 20, overflowed).controllerHistoryOverflowed = true;
        sessions[2].takeDestination = c.overflowedIsDestination;
        open(9, 90, programmed).programChangeSeen = true;
        sessions[9].takeDestination = c.programmedIsDestination;
        block.takeId = c.takeId;
        writer = std::make_unique<MidiHistoryWriter>(48000.0);
        writer->setOwner(1);
        update();
        const auto records = writer->takeRecords();
        ASSERT_EQ(records.size(), 2U);
        // The start reports lost controller state when a session with an overflowed controller
        // history or a seen program change is outside the take; with take id 0, every session
        // counts as outside.
        EXPECT_EQ(records[0].controllerStateLost, c.lost);
        EXPECT_EQ(records[1].sessionId, 90U);
        // A seed is captured only while a take runs and its session is a take destination.
        EXPECT_EQ(records[1].captured, c.takeId != 0 && c.programmedIsDestination);
        // The live event passes the destination as its last flag and must match the seed: with no
        // take, it stays uncaptured even when that flag is true.
        writer->recordEvent(LiveMidiEvent {}, 90, true, false, c.programmedIsDestination);
        EXPECT_EQ(writer->takeRecords().at(0).captured, records[1].captured);
    }
}

TEST_F(MidiHistoryWriterTest, AFullRingDropsTheRecordThenMarksTheGapAndOpensAFreshSection)
{
    SessionState state;
    state.hold(0, 64, 100);
    open(0, 8576, state);
    writer->setOwner(3);
    update();
    // Nothing is drained, so the write counter equals the ring's fill; filling to exactly capacity
    // is not yet an overflow.
    while (writer->ring().writeCounter() < MidiHistoryRing::capacity)
        writer->recordEvent(LiveMidiEvent {}, 8576, true, false, false);
    EXPECT_FALSE(writer->overflowed());

    const LiveMidiEvent dropped { LiveMidiEventKind::noteOff, 0, 3, 64, 0, 0.0, false, true };
    // The first record past capacity is dropped and sets the overflow flag without moving the
    // counter.
    writer->recordEvent(dropped, 8576, true, false, false);
    EXPECT_TRUE(writer->overflowed());
    EXPECT_EQ(writer->ring().writeCounter(), MidiHistoryRing::capacity);

    // Still full: the marker waits and nothing else changes, even a key change.
    block.transportRunning = true;
    update();
    writer->appendClock();
    EXPECT_TRUE(writer->overflowed());
    EXPECT_EQ(writer->openSection(), 1U);
    EXPECT_EQ(writer->ring().writeCounter(), MidiHistoryRing::capacity);

    const auto drained = writer->takeRecords();
    EXPECT_EQ(drained.size(), MidiHistoryRing::capacity);
    // The drained records end with the last one that fit, not the dropped note-off.
    EXPECT_NE(drained.back().event, dropped);

    // Events after the drop stay out of the broken section until the marker is written.
    writer->recordEvent(dropped, 8576, true, false, false);
    // Draining made room, yet the counter stays at capacity because this event was dropped.
    EXPECT_EQ(writer->ring().writeCounter(), MidiHistoryRing::capacity);

    // With room again, the update writes the overflow marker for section 1, then a fresh section 2
    // whose seed replays the still-held pitch 64.
    update();
    const auto recovered = writer->takeRecords();
    ASSERT_EQ(kinds(recovered), (std::vector { Kind::Overflow, Kind::SectionStart, Kind::Event }));
    EXPECT_EQ(recovered[0].sectionId, 1U);
    EXPECT_EQ(recovered[1].sectionId, 2U);
    EXPECT_TRUE(recovered[1].transportRunning);
    EXPECT_EQ(recovered[2].event.number, 64);
    EXPECT_FALSE(writer->overflowed());
}

TEST_F(MidiHistoryWriterTest, ASeedThatDoesNotFitEndsInTheOverflowPath)
{
    std::vector<std::unique_ptr<SessionState>> states;
    for (std::size_t slot = 0; slot < midiMonitorSlotCount; ++slot)
    {
        states.push_back(std::make_unique<SessionState>());
        // Every slot gets 1024 controllers, which together make a seed larger than the ring.
        states.back()->controllers.assign(1024, MidiControllerEntry { 96, 1, false });
        open(slot, slot + 1, *states.back());
    }
    writer->setOwner(3);
    update();
    // The seed alone fills the ring and trips the overflow.
    EXPECT_TRUE(writer->overflowed());
    EXPECT_EQ(writer->ring().writeCounter(), MidiHistoryRing::capacity);
    const auto records = writer->takeRecords();
    EXPECT_EQ(records.front().kind, Kind::SectionStart);
    // Ids run from slot + 1 and each session brings 1024 records, so the last session to get any
    // record in has the id capacity / 1024.
    EXPECT_EQ(records.back().sessionId, MidiHistoryRing::capacity / 1024);

    update();
    const auto next = writer->takeRecords();
    // The recovery section replays the same oversized seed, so only its first two records are
    // fixed.
    ASSERT_GE(next.size(), 2U);
    EXPECT_EQ(next[0].kind, Kind::Overflow);
    EXPECT_EQ(next[0].sectionId, 1U);
    EXPECT_EQ(next[1].kind, Kind::SectionStart);
    EXPECT_EQ(next[1].sectionId, 2U);
}

TEST_F(MidiHistoryWriterTest, ADiscontinuityEndsTheSectionAndTheNextSubBlockOpensAnother)
{
    writer->setOwner(3);
    update();
    block.quarterNotePosition = 6.0;
    update();
    (void)writer->takeRecords();

    // A second close does nothing more; openSection reads 0 afterwards.
    writer->closeSection();
    writer->closeSection();
    EXPECT_EQ(writer->openSection(), 0U);
    block.quarterNotePosition = 7.0;
    update();
    const auto records = writer->takeRecords();
    // The next update writes one end for section 1 at its last position, 6.0, then opens section
    // 2.
    ASSERT_EQ(kinds(records), (std::vector { Kind::SectionEnd, Kind::SectionStart }));
    EXPECT_EQ(records[0].sectionId, 1U);
    EXPECT_DOUBLE_EQ(records[0].quarterNotePosition, 6.0);
    EXPECT_EQ(records[1].sectionId, 2U);
}

TEST_F(MidiHistoryWriterTest, NothingOpensWhileNoScheduleIsInstalled)
{
    writer->setOwner(3);
    block.scheduleInstalled = false;
    update();
    writer->appendClock();
    EXPECT_TRUE(writer->takeRecords().empty());
    // No section id was used up while nothing could open.
    EXPECT_EQ(writer->nextSection(), 1U);
}

TEST_F(MidiHistoryWriterTest, TheAudioThreadSideNeitherAllocatesNorLocks)
{
    std::vector<std::unique_ptr<SessionState>> states;
    for (std::size_t slot = 0; slot < midiMonitorSlotCount; ++slot)
    {
        states.push_back(std::make_unique<SessionState>());
        // Each slot gets 400 controllers and one held note, so every session seeds 401 events.
        states.back()->controllers.assign(400, MidiControllerEntry { 96, 1, false });
        states.back()->hold(slot % midiSourceChannelRows, slot, 100);
        open(slot, slot + 1, *states.back());
    }
    writer->setOwner(3);

    // The counters measure only what runs while they live: the update, 2048 live events with heard
    // alternating, the clock and the close.
    tests::AllocationCounter allocations;
    tests::LockCounter locks;
    update();
    for (int event = 0; event < 2048; ++event)
        writer->recordEvent(LiveMidiEvent {}, 1, event % 2 == 0, false, false);
    writer->appendClock();
    writer->closeSection();
    EXPECT_EQ(allocations.allocations(), 0U);
    EXPECT_EQ(allocations.deletes(), 0U);
    EXPECT_EQ(locks.locks(), 0U);
    // One start, 128 sessions of 401 seeds, the 2048 live events, then the clock and the section
    // end, all written into the ring.
    EXPECT_EQ(writer->ring().writeCounter(), 1U + 128U * 401U + 2048U + 2U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
