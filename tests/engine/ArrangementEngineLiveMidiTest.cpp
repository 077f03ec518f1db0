/*
 * Tests the live MIDI path of ArrangementEngine, reaching its Impl through
 * ArrangementEngineTestAccess to change node records, the failure code and queues directly.
 * Monitor sessions open per track and are named by packed 64-bit ids. Events posted to a session
 * are validated, checked against a due-time horizon and placed on a bounded queue, and only a full
 * queue closes the session. Note auditions fill up to 128 slots, each a packed word read back with
 * NoteAudition::unpack. The last two tests drive NoteAuditionSlots and MidiMonitorSessions alone
 * at their identity limits.
 */
#include "engine/ArrangementEngineTestAccess.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// The track is otherwise default-constructed. Tracks built this way are accepted as MIDI
// instruments, while the audio track's trackKind of 1 is refused.
Track midiTrack(const std::string& id)
{
    Track track;
    track.id = id;
    track.name = id;
    return track;
}

// Four MIDI tracks (nodes 0-3), an audio track, a kit owner and one of its drum parts.
Song monitorSong()
{
    // Track order fixes node indices: audio is 4, kit 5 and snare 6, and the tests index
    // impl->nodes by these numbers.
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 2;
    for (const char* id : { "a", "b", "c", "d" })
        song.tracks.push_back(midiTrack(id));
    Track audio = midiTrack("audio");
    audio.trackKind = 1;
    song.tracks.push_back(audio);
    song.tracks.push_back(midiTrack("kit"));
    song.tracks.push_back(midiTrack("snare"));
    return song;
}

class ArrangementEngineLiveMidi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh engine. impl points into it and is valid only while engine lives.
        engine = std::make_unique<ArrangementEngine>();
        impl = &ArrangementEngineTestAccess::impl(*engine);
    }

    // A real split kit needs a drum instrument; the engine only reads the part's node record.
    void load()
    {
        engine->loadSong(monitorSong(), false, 48000.0);
        // Node 6 is snare. From here on, its sessions share the kit owner's instrument, its
        // auditions sound on node 5, and its notes become pad 38.
        Track& snare = impl->nodes[6]->track;
        snare.sharedKitOwnerID = "kit";
        snare.padNote = 38;
    }

    LiveMidiEvent noteOn(std::int32_t note = 60) const
    {
        // The first posting case shows that a time of 0.0 is accepted as due at once.
        return { LiveMidiEventKind::noteOn, 0, 1, note, 100, 0.0, false, true };
    }

    // Members are destroyed in reverse order, so JUCE stays initialised until after the engine is
    // gone.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine;
    ArrangementEngine::Impl* impl = nullptr;
};

TEST_F(ArrangementEngineLiveMidi, OpeningASessionChecksTheSongTheTrackAndItsInstrument)
{
    EXPECT_EQ(failure([&] { engine->openMidiMonitor("a", true); }),
              "Load a working arrangement before enabling MIDI monitoring.");
    load();
    EXPECT_EQ(failure([&] { engine->openMidiMonitor("nowhere", true); }),
              "The MIDI destination is unavailable.");
    EXPECT_EQ(failure([&] { engine->openMidiMonitor("audio", true); }),
              "Select an unfrozen MIDI instrument track for monitoring.");
    // Marking node 2 frozen makes c fail in the same way as the audio track.
    impl->nodes[2]->frozen = true;
    EXPECT_EQ(failure([&] { engine->openMidiMonitor("c", true); }),
              "Select an unfrozen MIDI instrument track for monitoring.");

    // Slot 0, node 3, serial 1.
    const std::uint64_t first = engine->openMidiMonitor("d", true);
    // 8576 is 8192 plus 384. 8192 is serial 1 shifted left by 13, the shift the serial-limit test
    // reads back; 384 is node 3 times 128, with slot 0.
    EXPECT_EQ(first, 8576U);
    EXPECT_TRUE(engine->isMidiMonitorOpen(first));

    // A drum part plays on its kit owner's instrument, so it shares it with the owner's session.
    const std::uint64_t kit = engine->openMidiMonitor("kit", false);
    const std::uint64_t snare = engine->openMidiMonitor("snare", false);
    EXPECT_TRUE(engine->sharesMidiInstrument(kit, snare));
    EXPECT_FALSE(engine->sharesMidiInstrument(kit, first));
    // Slots go in opening order, so d, kit and snare hold slots 0, 1 and 2.
    EXPECT_EQ(midiMonitorSlotOf(snare), 2U);

    // A failure code of 4 makes the open session read as closed and refuses new ones; storing 0
    // lifts the refusal.
    impl->failureCode.store(4);
    EXPECT_FALSE(engine->isMidiMonitorOpen(first));
    EXPECT_EQ(failure([&] { engine->openMidiMonitor("a", true); }),
              "Load a working arrangement before enabling MIDI monitoring.");
    impl->failureCode.store(0);

    // An unload closes every session for good.
    engine->unload();
    // After an unload and a fresh load, the earlier id stays closed and cannot take input
    // ownership.
    load();
    EXPECT_FALSE(engine->isMidiMonitorOpen(first));
    EXPECT_FALSE(engine->setMidiMonitorInputOwner(first, true));
}

TEST_F(ArrangementEngineLiveMidi, The129thSessionIsRefusedUntilOneCloses)
{
    load();
    std::uint64_t last = 0;
    // The 128 sessions fill every slot, alternating the input-owner flag, and a 129th session is
    // refused even on another track.
    for (int session = 0; session < 128; ++session)
        last = engine->openMidiMonitor("a", session % 2 == 0);
    EXPECT_EQ(failure([&] { engine->openMidiMonitor("b", true); }),
              "Release an existing MIDI monitor before adding another input owner.");

    // Id 0 and the stale id below must both be ignored without closing anything.
    engine->closeMidiMonitor(0);
    // Adding 1 << 13 keeps the slot and node but raises the serial by one, so the id no longer
    // matches the open session.
    engine->closeMidiMonitor(last + (std::uint64_t { 1 } << 13)); // a stale serial
    EXPECT_TRUE(engine->isMidiMonitorOpen(last));
    engine->closeMidiMonitor(last);
    EXPECT_FALSE(engine->isMidiMonitorOpen(last));
    // The freed slot 127 is reused, but the new id differs because its serial is new.
    const std::uint64_t reopened = engine->openMidiMonitor("b", true);
    EXPECT_EQ(midiMonitorSlotOf(reopened), 127U);
    EXPECT_NE(reopened, last);
}

TEST_F(ArrangementEngineLiveMidi, PostingRefusesInvalidEventsAndEventsTooFarAhead)
{
    load();
    const std::uint64_t session = engine->openMidiMonitor("a", true);
    // Due times are checked against the clock live input is stamped with; a case that sets
    // `dueIn` gets its time from that clock just before it is posted, so however long the cases
    // before it took, half a second either side of the two-second horizon is a generous margin.
    const auto clockNow = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

    struct Case
    {
        const char* what;
        LiveMidiEvent event;
        bool accepted;
        std::optional<double> dueIn = std::nullopt; // seconds from the moment of posting
    };
    const LiveMidiEvent base = noteOn();
    auto with = [&](auto change)
    {
        LiveMidiEvent event = base;
        change(event);
        return event;
    };
    // The cases check these bounds: channels 1–16, notes and controller values 0–127, and pitch
    // bend 0–16,383 with number 0. A program change carrying a value and a channel pressure
    // carrying a number are refused. So are negative or infinite times and due times more than two
    // seconds ahead.
    const Case cases[] = {
        { "a note at once", base, true },
        { "pitch 0, velocity 127", with([](auto& e) { e.number = 0, e.value = 127; }), true },
        { "channel 17", with([](auto& e) { e.channel = 17; }), false },
        { "channel 0", with([](auto& e) { e.channel = 0; }), false },
        { "source channel 17", with([](auto& e) { e.sourceChannel = 17; }), false },
        { "kind 7", with([](auto& e) { e.kind = static_cast<LiveMidiEventKind>(7); }), false },
        { "note 128", with([](auto& e) { e.number = 128; }), false },
        { "pitch bend 16,383",
          with([](auto& e) { e.kind = LiveMidiEventKind::pitchBend, e.number = 0, e.value = 16383; }), true },
        { "pitch bend 16,384",
          with([](auto& e) { e.kind = LiveMidiEventKind::pitchBend, e.number = 0, e.value = 16384; }),
          false },
        { "controller value 128",
          with([](auto& e) { e.kind = LiveMidiEventKind::controller, e.value = 128; }), false },
        { "program change with value 5",
          with([](auto& e) { e.kind = LiveMidiEventKind::programChange, e.value = 5; }), false },
        { "channel pressure with a number",
          with([](auto& e) { e.kind = LiveMidiEventKind::channelPressure, e.number = 3; }), false },
        { "negative time", with([](auto& e) { e.time = -1.0; }), false },
        { "infinite time", with([](auto& e) { e.time = std::numeric_limits<double>::infinity(); }), false },
        { "due in 1.5 s", base, true, 1.5 },
        { "due in 2.5 s", base, false, 2.5 },
    };
    for (const Case& c : cases)
    {
        LiveMidiEvent event = c.event;
        if (c.dueIn)
            event.time = clockNow() + *c.dueIn;
        EXPECT_EQ(engine->postMidiEvent(session, event), c.accepted) << c.what;
        // A refused event must leave the session open, since only a full queue may close it.
        EXPECT_TRUE(engine->isMidiMonitorOpen(session)) << c.what;
    }
    // Id 0 and an id that open never returned are both refused.
    EXPECT_FALSE(engine->postMidiEvent(0, base));
    EXPECT_FALSE(engine->postMidiEvent(session + 1, base));
}

TEST_F(ArrangementEngineLiveMidi, SyntheticInputIsTheClockLiveInputIsDueAgainst)
{
    // A self-check renders synthetic blocks faster than real time, stamped on its own clock:
    // input stamped with that clock is due against it, and input stamped with the real counter
    // stays due against the counter while the synthetic clock lags behind.
    load();
    const std::uint64_t session = engine->openMidiMonitor("a", true);
    const auto counterNow = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
    // This is ten seconds ahead of the counter, so before any synthetic block an event at ahead +
    // 0.5 lies far beyond the two-second horizon.
    const double ahead = counterNow() + 10.0;
    LiveMidiEvent event = noteOn();
    event.time = ahead + 0.5;
    EXPECT_FALSE(engine->postMidiEvent(session, event)) << "before any synthetic block";

    std::vector<float> left(64), right(64);
    // With the synthetic clock at 1.0, far behind the counter, input stamped on the counter is
    // still judged against the counter.
    engine->processSyntheticInput(nullptr, 0, left.data(), right.data(), 64, 1.0);
    event.time = counterNow() + 0.5;
    EXPECT_TRUE(engine->postMidiEvent(session, event)) << "behind the counter";

    // Once the synthetic clock reaches ahead, the two-second limit applies to that clock: ahead +
    // 0.5 passes and ahead + 2.5 fails.
    engine->processSyntheticInput(nullptr, 0, left.data(), right.data(), 64, ahead);
    event.time = ahead + 0.5;
    EXPECT_TRUE(engine->postMidiEvent(session, event)) << "ahead of the counter";
    event.time = ahead + 2.5;
    EXPECT_FALSE(engine->postMidiEvent(session, event)) << "too far ahead of the synthetic clock";
    EXPECT_TRUE(engine->isMidiMonitorOpen(session));
}

TEST_F(ArrangementEngineLiveMidi, OnlyAFullQueueClosesTheSession)
{
    load();
    const std::uint64_t session = engine->openMidiMonitor("a", true);
    MidiInputQueue& queue = impl->midiMonitor->queue;

    // Simulated contention refuses the post but leaves the session open.
    queue.simulateContention(true);
    EXPECT_FALSE(engine->postMidiEvent(session, noteOn()));
    EXPECT_TRUE(engine->isMidiMonitorOpen(session));
    queue.simulateContention(false);

    // With no block processed, the queue takes exactly capacity events. The next one overflows, is
    // refused and closes the session.
    for (std::size_t index = 0; index < MidiInputQueue::capacity; ++index)
        ASSERT_TRUE(engine->postMidiEvent(session, noteOn()));
    EXPECT_FALSE(engine->postMidiEvent(session, noteOn()));
    EXPECT_FALSE(engine->isMidiMonitorOpen(session));
}

TEST_F(ArrangementEngineLiveMidi, ADrumPartsEventsTakeItsPadNote)
{
    load();
    const std::uint64_t snare = engine->openMidiMonitor("snare", true);
    LiveMidiEvent pressure { LiveMidiEventKind::channelPressure, 0, 1, 0, 50, 0.0, false, true };
    // Note 70 reaches the queue as the part's pad note 38, under the snare session id. The channel
    // pressure event keeps its number 0.
    ASSERT_TRUE(engine->postMidiEvent(snare, noteOn(70)));
    ASSERT_TRUE(engine->postMidiEvent(snare, pressure));
    MidiInputQueue& queue = impl->midiMonitor->queue;
    ASSERT_NE(queue.peek(), nullptr);
    EXPECT_EQ(queue.peek()->event.number, 38);
    EXPECT_EQ(queue.peek()->sessionId, snare);
    queue.pop();
    ASSERT_NE(queue.peek(), nullptr);
    EXPECT_EQ(queue.peek()->event.number, 0);
}

TEST_F(ArrangementEngineLiveMidi, InputOwnershipFollowsTheOpenSession)
{
    load();
    const std::uint64_t session = engine->openMidiMonitor("a", false);
    const MidiMonitorSessions& sessions = impl->midiMonitor->sessions;
    // A session opened with false does not own input at slot 0 until setMidiMonitorInputOwner
    // grants it; once the session is closed, the call returns false.
    EXPECT_FALSE(sessions.ownsInputAt(0, session));
    EXPECT_TRUE(engine->setMidiMonitorInputOwner(session, true));
    EXPECT_TRUE(sessions.ownsInputAt(0, session));
    engine->closeMidiMonitor(session);
    EXPECT_FALSE(engine->setMidiMonitorInputOwner(session, false));
}

TEST_F(ArrangementEngineLiveMidi, AuditionsCheckTheSongTheNoteAndTheTrack)
{
    EXPECT_EQ(failure([&] { engine->startNoteAudition("a", 60, 100); }),
              "Load a working instrument before auditioning a note.");
    load();
    // Pitch must be 0–127 and velocity 1–127, and each pair breaks one bound.
    for (auto [pitch, velocity] : { std::pair { -1, 100 }, { 128, 100 }, { 60, 0 }, { 60, 128 } })
        EXPECT_EQ(failure([&] { engine->startNoteAudition("a", pitch, velocity); }),
                  "Audition pitch and velocity must be valid MIDI values.")
            << pitch << " " << velocity;
    impl->nodes[2]->frozen = true;
    // The frozen c is refused together with audio, an unknown id and the track of the last node.
    for (const char* track : { "audio", "c", "nowhere", impl->nodes.back()->track.id.c_str() })
        EXPECT_EQ(failure([&] { engine->startNoteAudition(track, 60, 100); }),
                  "The audition track must be a MIDI instrument.")
            << track;

    const NoteAuditionSlots& slots = impl->midiMonitor->auditions;
    // The first audition takes slot 0, whose word unpacks to node 0 for a, pitch 0, velocity 127
    // and the returned id.
    const std::uint64_t edge = engine->startNoteAudition("a", 0, 127);
    EXPECT_EQ(NoteAudition::unpack(slots.wordAt(0)), (NoteAudition { 0, 0, 127, edge }));

    // A drum part sounds its own pad on the kit owner's node, whatever pitch was asked for.
    const std::uint64_t snare = engine->startNoteAudition("snare", 60, 90);
    // Slot 1 holds node 5 and pad 38, not node 6 and the requested pitch 60.
    EXPECT_EQ(NoteAudition::unpack(slots.wordAt(1)), (NoteAudition { 5, 38, 90, snare }));

    // Slots 2 through 127 take 126 more auditions, which makes all 128 slots busy, so the next
    // start is refused.
    for (int count = 2; count < 128; ++count)
        engine->startNoteAudition("b", 64, 80);
    EXPECT_EQ(failure([&] { engine->startNoteAudition("b", 64, 80); }),
              "Release some audition notes before playing more than 128 voices.");
    // Ids 0 and 999999 match no audition and free nothing. Stopping snare clears slot 1, and the
    // next audition fills that freed slot.
    engine->stopNoteAudition(0);
    engine->stopNoteAudition(999999);
    EXPECT_NE(slots.wordAt(1), 0U);
    engine->stopNoteAudition(snare);
    EXPECT_EQ(slots.wordAt(1), 0U);
    const std::uint64_t refill = engine->startNoteAudition("b", 64, 80);
    EXPECT_EQ(NoteAudition::unpack(slots.wordAt(1)).sessionId, refill);

    engine->stopAllNoteAuditions();
    for (std::size_t slot = 0; slot < NoteAuditionSlots::slotCount; ++slot)
        EXPECT_EQ(slots.wordAt(slot), 0U);
}

TEST(NoteAuditionSlots, TheSessionLimitRefusesButStillAdvancesTheCounter)
{
    NoteAuditionSlots slots;
    // Starting one below the limit, the first start returns that value and the next start is
    // refused. The refused start writes nothing, so slot 1 stays empty.
    slots.setNextSession(NoteAuditionSlots::sessionLimit - 1);
    EXPECT_EQ(slots.start(1, 60, 100), NoteAuditionSlots::sessionLimit - 1);
    EXPECT_EQ(failure([&] { slots.start(1, 60, 100); }), "The audition session identity limit was reached.");
    EXPECT_EQ(slots.wordAt(1), 0U);
}

TEST(MidiMonitorSessions, TheSerialLimitRefusesANewSession)
{
    MidiMonitorSessions sessions;
    // At maxSerial the open still succeeds, returning an id whose bits from 13 up hold maxSerial
    // and whose node reads 63. The next open is refused.
    sessions.setNextSerial(MidiMonitorSessions::maxSerial);
    const std::uint64_t last = sessions.open(63, 63, -1, true);
    EXPECT_EQ(last >> 13, MidiMonitorSessions::maxSerial);
    EXPECT_EQ(midiMonitorNodeOf(last), 63);
    EXPECT_EQ(failure([&] { sessions.open(1, 1, -1, true); }), "MIDI monitor session limit reached.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
