/*
 * Tests MidiMonitorPlayer, which drains live MIDI entries from the input queue for open sessions
 * and plays them on instrument nodes through the port. It also writes capture records for a
 * running take and events into the retrospective history. The fixture wires the player to shared
 * sessions, the queue, a capture buffer, the published take state, the recording port and a
 * history writer. It sets a sub-block at sample clock 48,000, device time 10 s and 48 kHz. Each
 * test opens sessions, posts events and runs block(), which updates sessions before servicing the
 * queue. It then checks the port's log, the drained capture records or the history records.
 */
#include "engine/monitor/MidiMonitorPlayer.h"

#include "engine/monitor/LiveInstrumentRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::LiveInstrumentRecorder;
using Kind = LiveMidiEventKind;
using Call = LiveInstrumentRecorder::Call;

// The third field is the channel, set to 1 here; the player sends on the node's own channel
// instead, which the fixture sets to 3 for node 2. The default time of 0 lies before the
// sub-block's 10 s, so such events are due at once.
LiveMidiEvent event(Kind kind, std::int32_t row, std::int32_t number, std::int32_t value, double time = 0.0)
{
    return { kind, row, 1, number, value, time, false, true };
}

LiveMidiEvent noteOn(std::int32_t note, std::int32_t velocity = 100, std::int32_t row = 0)
{
    return event(Kind::noteOn, row, note, velocity);
}

LiveMidiEvent noteOff(std::int32_t note, std::int32_t row = 0)
{
    return event(Kind::noteOff, row, note, 0);
}

LiveMidiEvent controller(std::int32_t number, std::int32_t value, std::int32_t row = 0)
{
    return event(Kind::controller, row, number, value);
}

class MidiMonitorPlayerTest : public ::testing::Test
{
protected:
    MidiMonitorPlayerTest()
    {
        player->setEngineUsable(true);
        MidiMonitorSubBlock subBlock;
        subBlock.sampleClock = 48000;
        subBlock.deviceTime = 10.0;
        subBlock.sampleRate = 48000.0;
        subBlock.quarterNotePosition = 4.0;
        player->setSubBlock(subBlock);
        // Node 2 plays on channel 3, so any message reaching node 2 on channel 3 shows the player
        // applied the node's channel.
        port.channels[2] = 3;
        // The history block is marked as having a schedule installed before any section is
        // written.
        historyBlock.scheduleInstalled = true;
    }

    std::uint64_t open(std::int32_t node, bool ownsInput = true)
    {
        return state->sessions.open(node, node, -1, ownsInput);
    }

    void post(std::uint64_t session, const LiveMidiEvent& live)
    {
        MidiInputEntry entry;
        entry.sessionId = session;
        entry.event = live;
        // A refused push fails the test on the spot rather than silently losing an event.
        ASSERT_EQ(state->queue.push(entry), MidiInputPushResult::pushed);
    }

    // One block: the sessions brought up to date, then every due event played.
    int block()
    {
        // Sessions are updated first, so that opens, closes and ownership changes take effect
        // before the queue is serviced. serviceQueue returns the frames it covered out of 512,
        // which is less when a future event cuts the sub-block.
        player->updateSessions();
        return player->serviceQueue(512);
    }

    // Makes the session a destination of a running take with an open pass.
    void capture(std::uint64_t session)
    {
        MidiCaptureTake take;
        take.active = true;
        take.passOpen = true;
        take.takeId = 5;
        // Destinations are indexed by the session's slot, with the session id stored there.
        take.destinations[midiMonitorSlotOf(session)] = session;
        player->setCaptureTake(take);
        // The published state is reset to take 5 to match the take, so failure and finish bits can
        // be read back for it.
        state->takeState.reset(5);
    }

    // The note messages a node received, as "+60" and "-60".
    std::vector<std::string> notes(std::int32_t node) const
    {
        std::vector<std::string> result;
        for (const LiveMidiEvent& message : port.messages(node))
            if (message.kind == Kind::noteOn || message.kind == Kind::noteOff)
                result.push_back((message.kind == Kind::noteOn ? "+" : "-") + std::to_string(message.number));
        return result;
    }

    struct Shared
    {
        MidiMonitorSessions sessions;
        MidiInputQueue queue;
        MidiCaptureBuffer capture;
        PublishedMidiTakeState takeState;
    };

    // Writes history for the current block from the player's view of its sessions; a change to
    // sessions or to seekGeneration starts a new section.
    void updateHistory() { history->updateSection(historyBlock, player->historySessions()); }

    LiveInstrumentRecorder port;
    std::unique_ptr<Shared> state = std::make_unique<Shared>();
    std::unique_ptr<MidiHistoryWriter> history = std::make_unique<MidiHistoryWriter>(48000.0);
    // The player holds references into state and port and a pointer to history, so those members
    // must be declared, and built, before it; the heap-held Shared keeps their addresses fixed.
    std::unique_ptr<MidiMonitorPlayer> player = std::make_unique<MidiMonitorPlayer>(
        state->sessions, state->queue, port, state->capture, state->takeState, history.get());
    MidiHistorySubBlock historyBlock;
};

TEST_F(MidiMonitorPlayerTest, TwoSessionsOfOneInstrumentSoundANoteOnceUntilBothRelease)
{
    const std::uint64_t first = open(2);
    const std::uint64_t second = open(2);
    post(first, noteOn(60));
    post(second, noteOn(60));
    block();
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60" }));
    EXPECT_EQ(port.count(Call::startVoice), 1U);
    EXPECT_EQ(port.calls.front().tag, liveVoiceTagBase + 60);
    // frames carries the voice serial, per the recorder's startVoice.
    EXPECT_EQ(port.calls.front().frames & 1, 1); // the voice serial is odd
    EXPECT_EQ(port.messages(2).front().channel, 3);
    EXPECT_TRUE(player->liveHoldsNote(2, 60));
    EXPECT_TRUE(player->monitored(2));

    // Releasing the key in one session leaves the note sounding, because the other session still
    // holds it.
    post(first, noteOff(60));
    block();
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60" }));
    EXPECT_EQ(port.count(Call::stopVoice), 0U);

    post(second, noteOff(60));
    block();
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60", "-60" }));
    EXPECT_EQ(port.count(Call::stopVoice), 1U);
    EXPECT_FALSE(player->anyLiveNote());
}

TEST_F(MidiMonitorPlayerTest, SustainHoldsAReleasedKeyUntilThePedalRises)
{
    const std::uint64_t session = open(2);
    // Capturing makes the capture buffer receive records for this session, so the pedal's handling
    // can be checked below.
    capture(session);
    post(session, controller(64, 127));
    post(session, noteOn(60));
    post(session, noteOff(60));
    block();
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60" }));

    post(session, controller(64, 0));
    block();
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60", "-60" }));
    // The pedal itself never reaches the instrument: the session holds the notes.
    for (const LiveMidiEvent& message : port.messages(2))
        EXPECT_NE(message.kind, Kind::controller);

    // The capture: pedal down (raw), the heard note-on, the raw key release, pedal up (raw), and
    // the heard note-off when the pedal let the note go.
    const auto records = state->capture.drain();
    ASSERT_EQ(records.size(), 5U);
    const std::pair<Kind, bool> expected[] = { { Kind::controller, false },
                                               { Kind::noteOn, true },
                                               { Kind::noteOff, false },
                                               { Kind::controller, false },
                                               { Kind::noteOff, true } };
    for (std::size_t index = 0; index < records.size(); ++index)
    {
        EXPECT_EQ(records[index].event.kind, expected[index].first) << index;
        EXPECT_EQ(records[index].heard, expected[index].second) << index;
        EXPECT_EQ(records[index].sessionId, session);
        EXPECT_EQ(records[index].takeId, 5U);
        EXPECT_EQ(records[index].deviceSampleClock, 48000U);
    }
    EXPECT_EQ(records[4].event.channel, 3);
}

TEST_F(MidiMonitorPlayerTest, ANoteHeldOnTwoRowsIsHeardOnceOnAndOnceOff)
{
    const std::uint64_t session = open(2);
    capture(session);
    post(session, noteOn(60, 90, 1));
    post(session, noteOn(60, 100, 2));
    post(session, noteOff(60, 1));
    post(session, noteOff(60, 2));
    block();

    std::vector<std::pair<Kind, bool>> seen;
    for (const MidiCaptureRecord& record : state->capture.drain())
        seen.emplace_back(record.event.kind, record.heard);
    // The first row's release is captured but not heard, and only the second row's release is
    // heard as the note's end.
    EXPECT_EQ(seen, (std::vector<std::pair<Kind, bool>> { { Kind::noteOn, true },
                                                          { Kind::noteOff, false },
                                                          { Kind::noteOff, false },
                                                          { Kind::noteOff, true } }));
    // Each row counts on the instrument: the note sounds until the last row lets it go.
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60", "-60" }));
}

TEST_F(MidiMonitorPlayerTest, AllNotesOffReleasesTheRowAndIsNotPassedOn)
{
    const std::uint64_t session = open(2);
    post(session, noteOn(60, 100, 1));
    post(session, noteOn(64, 100, 1));
    post(session, noteOn(67, 100, 2));
    post(session, controller(64, 127, 1));
    post(session, controller(123, 0, 1));
    block();
    // Controller 123 on row 1 releases 60 and 64 only; 67, on row 2, keeps sounding. Neither the
    // pedal nor 123 reaches applyController, and row 1's sustain ends up cleared as well.
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60", "+64", "+67", "-60", "-64" }));
    EXPECT_EQ(port.count(Call::controller), 0U);
    EXPECT_FALSE(player->slot(0).sustainDown[1]);

    // Controller 120 on row 2 then releases the last note.
    post(session, controller(120, 0, 2));
    block();
    EXPECT_EQ(notes(2).back(), "-67");
    EXPECT_FALSE(player->anyLiveNote());
}

TEST_F(MidiMonitorPlayerTest, AutomatedControllersAndBendsAreCapturedButNotPlayed)
{
    const std::uint64_t session = open(2);
    capture(session);
    // Per the recorder's bit layout, bit 0 stands for pitch bend and bit 75 for controller 74.
    port.automated[2].set(0);      // pitch bend
    port.automated[2].set(1 + 74); // controller 74
    post(session, event(Kind::pitchBend, 0, 0, 12000));
    post(session, controller(74, 20));
    post(session, controller(1, 30));
    block();

    const auto messages = port.messages(2);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].kind, Kind::controller);
    EXPECT_EQ(messages[0].number, 1);
    EXPECT_EQ(port.count(Call::pitchBend), 0U);
    EXPECT_EQ(port.count(Call::controller), 1U);

    std::vector<bool> heard;
    for (const MidiCaptureRecord& record : state->capture.drain())
        heard.push_back(record.heard);
    // Automated bend and controller 74 are captured as not heard, and only controller 1 is heard.
    // The slot's controller history likewise keeps controller 1 alone.
    EXPECT_EQ(heard, (std::vector<bool> { false, false, true }));
    ASSERT_EQ(player->slot(0).controllerCount, 1U);
    EXPECT_EQ(player->slot(0).controllers[0].number, 1U);

    // Without automation the bend plays and the voices take it.
    port.automated[2].reset(0);
    post(session, event(Kind::pitchBend, 0, 0, 12000));
    block();
    ASSERT_EQ(port.count(Call::pitchBend), 1U);
    EXPECT_EQ(port.calls.back().value, 12000);
}

TEST_F(MidiMonitorPlayerTest, ResetAllControllersBringsBackThePlaybacksBend)
{
    const std::uint64_t session = open(2);
    capture(session);
    // A playback bend of 9,000 is what the reset must bring back.
    port.playbackBend[2] = 9000;
    post(session, controller(121, 0, 4));
    block();
    const auto messages = port.messages(2);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].kind, Kind::pitchBend);
    EXPECT_EQ(messages[0].value, 9000);
    ASSERT_EQ(player->slot(0).controllerCount, 1U);
    EXPECT_TRUE(player->slot(0).controllers[0].isPitchBend);

    const auto records = state->capture.drain();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_FALSE(records[0].heard);
    // The heard record is a bend on row 4, channel 3, value 9,000, at the sub-block's device time
    // of 10 s, following the raw controller 121, which is not heard.
    EXPECT_EQ(records[1].event, (LiveMidiEvent { Kind::pitchBend, 4, 3, 0, 9000, 10.0, false, true }));
    EXPECT_TRUE(records[1].heard);
}

TEST_F(MidiMonitorPlayerTest, TheControllerHistoryKeepsLastValuesAndReportsItsOverflow)
{
    const std::uint64_t session = open(2);
    for (int value : { 10, 20, 30 })
        post(session, controller(7, value));
    post(session, controller(96, 1));
    post(session, controller(96, 1));
    block();
    const MidiMonitorSlotState& slot = player->slot(0);
    // Three values of controller 7 leave one entry holding the last value, 30, while the two
    // controller 96 messages stay as separate entries.
    ASSERT_EQ(slot.controllerCount, 3U);
    EXPECT_EQ(slot.controllers[0].number, 7U);
    EXPECT_EQ(slot.controllers[0].value, 30);
    EXPECT_EQ(slot.controllers[1].number, 96U);
    EXPECT_EQ(slot.controllers[2].number, 96U);

    // Alternating controllers are distinct entries: fill the history to 1,024, then one more.
    for (std::uint64_t entry = slot.controllerCount; entry < MidiMonitorSlotState::maxControllerEntries;
         ++entry)
        post(session, controller(entry % 2 == 0 ? 10 : 11, 5));
    block();
    EXPECT_EQ(slot.controllerCount, 1024U);
    EXPECT_FALSE(slot.controllerOverflow);

    history->setOwner(1);
    updateHistory();
    // At exactly 1,024 entries nothing is lost, so the section start reports no lost controller
    // state.
    EXPECT_FALSE(history->takeRecords().front().controllerStateLost);

    post(session, controller(12, 5));
    block();
    EXPECT_TRUE(slot.controllerOverflow);
    // Bumping seekGeneration forces a new section, whose start must carry the overflow that the
    // 1,025th distinct entry caused.
    ++historyBlock.seekGeneration;
    updateHistory();
    const auto records = history->takeRecords();
    const auto start = std::find_if(records.begin(), records.end(),
                                    [](const MidiHistoryRecord& record)
                                    { return record.kind == MidiHistoryRecordKind::SectionStart; });
    ASSERT_NE(start, records.end());
    EXPECT_TRUE(start->controllerStateLost);
}

TEST_F(MidiMonitorPlayerTest, ASectionSeedsEachHeldPitchOnceWithItsLoudestRow)
{
    const std::uint64_t session = open(2);
    post(session, noteOn(60, 80, 3));
    post(session, noteOn(60, 100, 5));
    post(session, noteOn(62, 70, 4));
    post(session, noteOn(62, 70, 6));
    block();
    history->setOwner(1);
    updateHistory();
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> seeded;
    for (const MidiHistoryRecord& record : history->takeRecords())
        if (record.seed)
            seeded.emplace_back(record.event.number, record.event.value, record.event.sourceChannel);
    // Pitch 60 is seeded once, with velocity 100 from row 5, the louder row. Pitch 62 has equal
    // velocities on rows 4 and 6, and the test expects row 4.
    EXPECT_EQ(seeded, (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> { { 60, 100, 5 },
                                                                                           { 62, 70, 4 } }));
}

TEST_F(MidiMonitorPlayerTest, OpeningOrClosingASessionStartsANewHistorySection)
{
    history->setOwner(1);
    const std::uint64_t first = open(2);
    block();
    updateHistory();
    const std::uint64_t second = open(3);
    block();
    updateHistory();
    // A second update with unchanged sessions writes no new section.
    updateHistory(); // nothing changed: the section goes on
    state->sessions.close(first);
    block();
    updateHistory();

    std::vector<std::pair<MidiHistoryRecordKind, std::uint64_t>> sections;
    for (const MidiHistoryRecord& record : history->takeRecords())
        sections.emplace_back(record.kind, record.sectionId);
    using K = MidiHistoryRecordKind;
    // The history opens section 1, and each change of the open sessions ends the current section
    // and starts the next: opening node 3's session starts section 2, and closing the first
    // session starts section 3.
    EXPECT_EQ(sections, (std::vector<std::pair<K, std::uint64_t>> { { K::SectionStart, 1 },
                                                                    { K::SectionEnd, 1 },
                                                                    { K::SectionStart, 2 },
                                                                    { K::SectionEnd, 2 },
                                                                    { K::SectionStart, 3 } }));
    EXPECT_TRUE(state->sessions.holds(second));
}

TEST_F(MidiMonitorPlayerTest, TheHistoryTakesEveryEventAsReceivedAndAgainWhenHeard)
{
    const std::uint64_t session = open(2);
    history->setOwner(1);
    block();
    updateHistory();
    (void)history->takeRecords();

    post(session, noteOn(62));
    post(session, noteOff(62));
    block();
    const auto records = history->takeRecords();
    std::vector<std::pair<Kind, bool>> seen;
    for (const MidiHistoryRecord& record : records)
        if (record.kind == MidiHistoryRecordKind::Event)
            seen.emplace_back(record.event.kind, record.heard);
    // Each event appears twice, first as received and not heard, then as played and heard.
    EXPECT_EQ(seen, (std::vector<std::pair<Kind, bool>> { { Kind::noteOn, false },
                                                          { Kind::noteOn, true },
                                                          { Kind::noteOff, false },
                                                          { Kind::noteOff, true } }));
    EXPECT_EQ(records.front().sessionId, session);
}

TEST_F(MidiMonitorPlayerTest, FutureEventsCutTheSubBlockAndFarOnesCloseTheSession)
{
    const std::uint64_t session = open(2);
    // 10 ms ahead of the sub-block's device time of 10 s: 480 frames.
    post(session, event(Kind::noteOn, 0, 60, 100, 10.01));
    EXPECT_EQ(block(), 480);
    EXPECT_TRUE(notes(2).empty());
    // The event is still ahead, so a 256-frame request is covered in full without playing it.
    EXPECT_EQ(player->serviceQueue(256), 256);

    MidiMonitorSubBlock later;
    later.sampleClock = 48480;
    later.deviceTime = 10.01;
    later.sampleRate = 48000.0;
    player->setSubBlock(later);
    EXPECT_EQ(player->serviceQueue(512), 512);
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60" }));

    // This note-off lies about 2.5 s ahead of the sub-block, which closes the session instead of
    // waiting. The session's held note is released, and its queued note-on for 64 is dropped.
    post(session, event(Kind::noteOff, 0, 60, 0, 12.5));
    post(session, noteOn(64));
    EXPECT_EQ(player->serviceQueue(512), 512);
    EXPECT_FALSE(state->sessions.holds(session));
    // The closed session's notes were released and its later events dropped.
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60", "-60" }));
    EXPECT_EQ(state->queue.peek(), nullptr);
}

TEST_F(MidiMonitorPlayerTest, InputOwnershipMovesHeldNotesAndAVanishedTrackClosesTheSession)
{
    // A session that doesn't own its input plays nothing and doesn't count as monitoring node 2.
    const std::uint64_t session = open(2, false);
    post(session, noteOn(60));
    block();
    EXPECT_TRUE(notes(2).empty());
    EXPECT_FALSE(player->monitored(2));

    // Taking ownership plays the note posted earlier, which the session had been holding.
    state->sessions.setInputOwner(session, true);
    block();
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60" }));
    EXPECT_TRUE(player->monitored(2));

    // Marking node 2 unusable closes the session on the next update and releases its note.
    port.unusable[2] = true;
    block();
    EXPECT_FALSE(state->sessions.holds(session));
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+60", "-60" }));
    EXPECT_FALSE(player->monitored(2));
}

TEST_F(MidiMonitorPlayerTest, ALostDestinationFailsTheTake)
{
    const std::uint64_t session = open(2);
    post(session, noteOn(60));
    block();
    capture(session);
    state->sessions.close(session);
    block();
    // Losing a destination sets both failed and finished on take 5.
    EXPECT_EQ(state->takeState.load(),
              (MidiTakeState { 5, MidiTakeState::failed | MidiTakeState::finished }));
    // The closed session's note ends heard, then the take ends.
    const auto records = state->capture.drain();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].event.kind, LiveMidiEventKind::noteOff);
    EXPECT_TRUE(records[0].heard);
    EXPECT_EQ(records[1].kind, MidiCaptureRecordKind::takeEnd);
    EXPECT_FALSE(player->captureTake().active);

    // A destination that closed before the device thread ever saw it fails a take as well.
    const std::uint64_t unseen = open(3);
    capture(unseen);
    state->sessions.close(unseen);
    block();
    EXPECT_EQ(state->takeState.load().bits, MidiTakeState::failed | MidiTakeState::finished);
}

TEST_F(MidiMonitorPlayerTest, PlaybackAndAuditionsKeepTheirNotesFromLiveMessages)
{
    const std::uint64_t session = open(2);
    // Playback holds note 60 with sustain down, and the audition callback claims note 62.
    port.playbackHeld[2][60] = true;
    port.playbackSustain[2] = true;
    port.auditionHeld = [](std::int32_t, std::int32_t note, const void*) { return note == 62; };
    post(session, noteOn(60));
    post(session, noteOn(62));
    post(session, noteOn(64));
    post(session, noteOff(60));
    post(session, noteOff(62));
    post(session, noteOff(64));
    block();
    // The live voices still start and stop; only the instrument's messages are withheld.
    EXPECT_EQ(notes(2), (std::vector<std::string> { "+64", "-64" }));
    // Voices start for all three notes; only the instrument messages for 60 and 62 are held back,
    // and one sustain resend is requested.
    EXPECT_EQ(port.count(Call::startVoice), 3U);
    EXPECT_EQ(port.count(Call::sustainResend), 1U);

    // A built-in instrument hears auditions on their own channel, so live notes still go to it.
    port.builtin[2] = true;
    post(session, noteOn(62));
    block();
    EXPECT_EQ(notes(2).back(), "+62");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
