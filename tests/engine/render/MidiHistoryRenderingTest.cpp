/*
 * Checks the MIDI history the engine writes while rendering. Once setMidiHistoryQueue names an
 * owner, each block writes records into a ring that the main thread drains with
 * takeMidiHistoryRecords. A section opens with a SectionStart, then a seed of every session's
 * remembered controllers and held notes. After that it gathers live events, once as received and
 * again as heard, and a Clock record per block. A transport start, stop, seek, loop change or
 * wrap, count-in, session change, take, in-place song update, unload, detach, ring overflow or
 * device clock jump ends the section, and a new one opens if an owner is still set. Section ids
 * only grow, and each SectionEnd names the section it closes.
 */
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/EngineTestSongs.h"
#include "engine/render/RenderOnlyEngine.h"

#include "support/RealtimeUse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using Kind = MidiHistoryRecordKind;

// MIDI tracks on the built-in role voices, four bars; node i plays track "t<i>".
Song numberedSong(int tracks)
{
    return instrumentSong(numberedIds(tracks), 4);
}

LiveMidiEvent midi(LiveMidiEventKind kind, std::int32_t row, std::int32_t number, std::int32_t value)
{
    // row travels as the event's sourceChannel, which the seed test reads back.
    return { kind, row, 1, number, value, 0.0, false, true };
}

// Returns the section ids of one kind of record in ring order, so tests can match each end to the
// start it closes.
std::vector<std::uint64_t> idsOf(const std::vector<MidiHistoryRecord>& records, Kind kind)
{
    std::vector<std::uint64_t> ids;
    for (const MidiHistoryRecord& record : records)
        if (record.kind == kind)
            ids.push_back(record.sectionId);
    return ids;
}

class MidiHistoryRendering : public RenderOnlyEngine
{
protected:
    void SetUp() override { load(numberedSong(2)); }

    void render(int blocks = 1)
    {
        for (int block = 0; block < blocks; ++block)
            renderBlock();
    }

    // Opens a section for `owner` and forgets what it wrote so far.
    std::uint64_t attach(std::uint64_t owner = 7)
    {
        engine->setMidiHistoryQueue(owner);
        render();
        const auto records = engine->takeMidiHistoryRecords();
        const auto starts = idsOf(records, Kind::SectionStart);
        // The section opens during the block after the owner is set, so one render is needed
        // first. Draining leaves the ring empty for the caller's own checks, and 0 comes back if
        // no start was written.
        return starts.empty() ? 0 : starts.back();
    }
};

TEST_F(MidiHistoryRendering, AnOwnerOpensASectionWithTheSeedOfEverySession)
{
    const std::uint64_t session = engine->openMidiMonitor("t0", true);
    // Three CC7 leave one entry; pitch 60 is held on rows 3 and 5, pitch 62 on rows 5 and 3 with
    // equal velocities.
    for (const int value : { 10, 20, 30 })
        ASSERT_TRUE(engine->postMidiEvent(session, midi(LiveMidiEventKind::controller, 0, 7, value)));
    for (const auto& [row, pitch, velocity] :
         std::vector<std::array<int, 3>> { { 3, 60, 80 }, { 5, 60, 100 }, { 5, 62, 70 }, { 3, 62, 70 } })
        ASSERT_TRUE(engine->postMidiEvent(session, midi(LiveMidiEventKind::noteOn, row, pitch, velocity)));
    // Two blocks let the events reach each session's remembered state, although nothing records
    // them yet.
    render(2);
    // Without an owner no section opens, so not even clock records are written.
    EXPECT_TRUE(engine->takeMidiHistoryRecords().empty());

    engine->setMidiHistoryQueue(41);
    render();
    const auto records = engine->takeMidiHistoryRecords();
    // Five records: the start, three seed events and the block's clock.
    ASSERT_EQ(records.size(), 5U);
    // scheduleIdentity gives the loaded graph's identity and schedule generation. Both are nonzero
    // while a song is loaded, and every record is stamped with them.
    const auto [graph, generation] = engine->scheduleIdentity();
    EXPECT_NE(graph, 0U);
    EXPECT_NE(generation, 0U);
    const std::uint64_t section = records[0].sectionId;
    EXPECT_GE(section, 1U);
    for (const MidiHistoryRecord& record : records)
    {
        EXPECT_EQ(record.sectionId, section);
        EXPECT_EQ(record.ownerId, 41U);
        EXPECT_EQ(record.graphIdentity, graph);
        EXPECT_EQ(record.scheduleGeneration, generation);
        EXPECT_DOUBLE_EQ(record.sampleRate, 48000.0);
        EXPECT_FALSE(record.captured);
    }
    EXPECT_EQ(records[0].kind, Kind::SectionStart);
    EXPECT_FALSE(records[0].controllerStateLost);

    struct Seed
    {
        LiveMidiEventKind kind;
        std::int32_t row;
        std::int32_t number;
        std::int32_t value;
    };
    // The seed lists the controller first, then one note per pitch. The three CC7 values leave
    // only the latest, 30; pitch 60 appears from row 5 at velocity 100, and pitch 62 from row 3.
    const std::array<Seed, 3> seeds { { { LiveMidiEventKind::controller, 0, 7, 30 },
                                        { LiveMidiEventKind::noteOn, 5, 60, 100 },
                                        { LiveMidiEventKind::noteOn, 3, 62, 70 } } };
    for (std::size_t index = 0; index < seeds.size(); ++index)
    {
        const MidiHistoryRecord& record = records[index + 1];
        SCOPED_TRACE(index);
        EXPECT_EQ(record.kind, Kind::Event);
        EXPECT_TRUE(record.seed);
        EXPECT_TRUE(record.heard);
        EXPECT_EQ(record.sessionId, session);
        EXPECT_EQ(record.event.kind, seeds[index].kind);
        EXPECT_EQ(record.event.sourceChannel, seeds[index].row);
        EXPECT_EQ(record.event.number, seeds[index].number);
        EXPECT_EQ(record.event.value, seeds[index].value);
    }
    EXPECT_EQ(records[4].kind, Kind::Clock);
    EXPECT_GT(records[4].performanceClock, records[0].performanceClock);
    // The start carries the frame count where the block began and the clock where it ended, 480
    // frames later.
    EXPECT_EQ(records[4].framesRendered, records[0].framesRendered + 480U);

    // A live key goes in as received and again as heard once played.
    ASSERT_TRUE(engine->postMidiEvent(session, midi(LiveMidiEventKind::noteOn, 1, 64, 90)));
    render();
    const auto live = engine->takeMidiHistoryRecords();
    // Three records: the key as received, the same key as heard, then the clock.
    ASSERT_EQ(live.size(), 3U);
    for (std::size_t index = 0; index < 2; ++index)
    {
        EXPECT_EQ(live[index].kind, Kind::Event);
        EXPECT_EQ(live[index].sectionId, section);
        EXPECT_FALSE(live[index].seed);
        EXPECT_EQ(live[index].event.number, 64);
        EXPECT_EQ(live[index].heard, index == 1);
    }
    EXPECT_EQ(live[2].kind, Kind::Clock);
}

TEST_F(MidiHistoryRendering, ASessionThatLostItsControllerStateMarksTheNextSectionStart)
{
    struct Case
    {
        const char* name;
        int dataIncrements;
        bool programChange;
        bool lost;
    };
    // The seed keeps at most 1,024 controller entries. 1,024 entries of CC96 fit, while the
    // 1,025th sets controllerStateLost, and a live program change sets it even with no entries.
    const std::array<Case, 3> cases { { { "1,024 entries fit", 1024, false, false },
                                        { "the 1,025th overflows", 1025, false, true },
                                        { "a live program change", 0, true, true } } };
    std::uint64_t owner = 20;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Each case reloads the song, which ends the previous case's section, so those leftover
        // records are drained first.
        engine->loadSong(numberedSong(2), false, 48000.0);
        (void)engine->takeMidiHistoryRecords(); // the end of the previous case's section
        const std::uint64_t session = engine->openMidiMonitor("t0", true);
        for (int entry = 0; entry < test.dataIncrements; ++entry)
        {
            ASSERT_TRUE(engine->postMidiEvent(session, midi(LiveMidiEventKind::controller, 0, 96, 1)));
            // A block is rendered after every 1,000 posts, so the entries reach the session over
            // more than one block.
            if (entry % 1000 == 999)
                render();
        }
        if (test.programChange)
        {
            ASSERT_TRUE(engine->postMidiEvent(session, midi(LiveMidiEventKind::programChange, 0, 5, 0)));
        }
        render();
        // Each case uses a fresh owner id, so the new section's start shows this case's flag and
        // its seed counts only this case's entries.
        engine->setMidiHistoryQueue(++owner);
        render();
        const auto records = engine->takeMidiHistoryRecords();
        const auto start =
            std::find_if(records.begin(), records.end(),
                         [](const MidiHistoryRecord& record) { return record.kind == Kind::SectionStart; });
        ASSERT_NE(start, records.end());
        EXPECT_EQ(start->controllerStateLost, test.lost);
        const auto seeds = std::count_if(records.begin(), records.end(),
                                         [](const MidiHistoryRecord& record) { return record.seed; });
        // The seed count is capped at 1,024: the 1,025-entry case still seeds 1,024 records, and
        // the program-change case seeds none.
        EXPECT_EQ(seeds, std::min(test.dataIncrements, 1024));
    }
}

TEST_F(MidiHistoryRendering, ClockAndEndRecordsCarryWhereTheLastSubBlockEnded)
{
    engine->play();
    // attach renders one block while playing, so 480 frames (0.02 quarter notes) have already
    // played before these three blocks.
    attach(); // one block: 480 frames played
    render(3);
    const auto clocks = engine->takeMidiHistoryRecords();
    ASSERT_EQ(clocks.size(), 3U);
    // 120 BPM at 48 kHz: a quarter note every 24,000 frames.
    for (std::size_t index = 0; index < clocks.size(); ++index)
    {
        EXPECT_EQ(clocks[index].kind, Kind::Clock);
        // Each clock holds the end of its block. Index 0 ends block 2 at 960 frames, 0.04 quarter
        // notes, and index 2 ends block 4 at 1,920 frames.
        EXPECT_NEAR(clocks[index].quarterNotePosition, 480.0 * static_cast<double>(index + 2) / 24000.0,
                    1e-9);
    }

    engine->stop();
    render();
    const auto records = engine->takeMidiHistoryRecords();
    ASSERT_GE(records.size(), 2U);
    EXPECT_EQ(records[0].kind, Kind::SectionEnd);
    EXPECT_TRUE(records[0].transportRunning);
    // The end still reports the transport running at the end of the last played block, 4 × 480
    // frames, or 0.08 quarter notes; the block after the stop adds nothing.
    EXPECT_NEAR(records[0].quarterNotePosition, 4.0 * 480.0 / 24000.0, 1e-9);
    EXPECT_EQ(records[1].kind, Kind::SectionStart);
    EXPECT_FALSE(records[1].transportRunning);
}

TEST_F(MidiHistoryRendering, EveryChangeOfTheSituationOpensANewSection)
{
    const Song song = numberedSong(2);
    struct Case
    {
        const char* name;
        std::function<void()> before;
        std::function<void()> change;
        int blocks;
        std::size_t sections;
    };
    // Keeps the session id so the close and take cases can use the session their before step
    // opened.
    std::uint64_t lead = 0;
    // Each case has a step before the section opens, a change after it, the blocks to render, and
    // how many sections the change should close and open. Standing still or playing on opens none.
    const std::vector<Case> cases {
        { "nothing while stopped", [] {}, [] {}, 4, 0 },
        { "playing on", [&] { engine->play(); }, [] {}, 4, 0 },
        { "start", [] {}, [&] { engine->play(); }, 1, 1 },
        { "stop", [&] { engine->play(); }, [&] { engine->stop(); }, 1, 1 },
        { "backwards seek", [&] { engine->seek(1.0); }, [&] { engine->seek(0.5); }, 1, 1 },
        { "forward seek", [] {}, [&] { engine->seek(1.0); }, 1, 1 },
        { "loop change", [] {}, [&] { engine->setLoop(true, 0.5, 1.0); }, 1, 1 },
        // 2,400 frames a lap: blocks 5 and 10 end on the loop end and wrap.
        { "loop wraps",
          [&]
          {
              engine->setLoop(true, 0.0, 0.05);
              engine->play();
          },
          [] {}, 12, 2 },
        // One bar at 120 BPM is 96,000 frames: 200 blocks; its start and its end each cut.
        { "count-in", [] {}, [&] { engine->playWithCountIn(1); }, 202, 2 },
        { "session opens", [] {}, [&] { lead = engine->openMidiMonitor("t1", true); }, 1, 1 },
        { "session closes", [&] { lead = engine->openMidiMonitor("t1", true); },
          [&] { engine->closeMidiMonitor(lead); }, 1, 1 },
        { "a take starts", [&] { lead = engine->openMidiMonitor("t1", true); },
          [&] { (void)engine->startMidiRecording({ lead }, 0, {}); }, 1, 1 },
        { "song updated in place", [] {},
          [&]
          {
              Song slower = song;
              slower.settings.tempo = 90.0;
              ASSERT_TRUE(engine->updateSong(slower));
          },
          1, 1 },
    };
    // Per case the song is reloaded, the before step applied and one block rendered. Then attach
    // sets an owner, and the change is applied and rendered.
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        engine->loadSong(song, false, 48000.0);
        test.before();
        render();
        const std::uint64_t open = attach();
        ASSERT_NE(open, 0U);
        test.change();
        render(test.blocks);
        const auto records = engine->takeMidiHistoryRecords();
        const auto starts = idsOf(records, Kind::SectionStart);
        const auto ends = idsOf(records, Kind::SectionEnd);
        ASSERT_EQ(starts.size(), test.sections);
        ASSERT_EQ(ends.size(), test.sections);
        if (test.sections == 0)
            continue;
        EXPECT_EQ(ends.front(), open);
        EXPECT_GT(starts.front(), open);
        // The ends and starts form a chain: end n closes start n - 1, and each start has a larger
        // id than the one before.
        for (std::size_t index = 1; index < starts.size(); ++index)
        {
            EXPECT_EQ(ends[index], starts[index - 1]);
            EXPECT_GT(starts[index], starts[index - 1]);
        }
    }
}

TEST_F(MidiHistoryRendering, ACountInIsASectionOfItsOwnBeforeThePlaybackSection)
{
    attach();
    engine->playWithCountIn(1);
    render(202);
    std::vector<MidiHistoryRecord> starts;
    for (const MidiHistoryRecord& record : engine->takeMidiHistoryRecords())
        if (record.kind == Kind::SectionStart)
            starts.push_back(record);
    ASSERT_EQ(starts.size(), 2U);
    // The count-in section reports countInActive with the transport not yet running, and the
    // playback section after it reports the reverse.
    EXPECT_TRUE(starts[0].countInActive);
    EXPECT_FALSE(starts[0].transportRunning);
    EXPECT_FALSE(starts[1].countInActive);
    EXPECT_TRUE(starts[1].transportRunning);
}

TEST_F(MidiHistoryRendering, UnloadingEndsTheSectionAndANewGraphWaitsForANewOwner)
{
    const std::uint64_t first = attach();
    const auto [oldGraph, oldGeneration] = engine->scheduleIdentity();
    // Loading again replaces the current song, and both identity values change.
    engine->loadSong(numberedSong(2), false, 48000.0);
    const auto [graph, generation] = engine->scheduleIdentity();
    EXPECT_NE(graph, oldGraph);
    EXPECT_NE(generation, oldGeneration);

    // The unload ended the section and dropped the owner: only clock records follow, outside
    // any section.
    render(2);
    const auto records = engine->takeMidiHistoryRecords();
    // Three records: the end of the first section, still stamped with the old graph, then one
    // clock for each of the two blocks.
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0].kind, Kind::SectionEnd);
    EXPECT_EQ(records[0].sectionId, first);
    EXPECT_EQ(records[0].graphIdentity, oldGraph);
    for (std::size_t index = 1; index < records.size(); ++index)
    {
        EXPECT_EQ(records[index].kind, Kind::Clock);
        // Clock records written outside any section carry section id 0.
        EXPECT_EQ(records[index].sectionId, 0U);
    }

    engine->setMidiHistoryQueue(8);
    render();
    const auto reopened = engine->takeMidiHistoryRecords();
    ASSERT_FALSE(reopened.empty());
    EXPECT_EQ(reopened[0].kind, Kind::SectionStart);
    // Section ids keep growing across loads, so the reopened section's id is larger than the one
    // the unload ended.
    EXPECT_GT(reopened[0].sectionId, first);
    EXPECT_EQ(reopened[0].graphIdentity, graph);
    EXPECT_EQ(reopened[0].scheduleGeneration, generation);

    // Detaching closes the section at the next sub-block.
    engine->setMidiHistoryQueue(0);
    render();
    const auto detached = engine->takeMidiHistoryRecords();
    EXPECT_EQ(idsOf(detached, Kind::SectionEnd), std::vector<std::uint64_t> { reopened[0].sectionId });
    EXPECT_TRUE(idsOf(detached, Kind::SectionStart).empty());

    engine->unload();
    // With nothing loaded, scheduleIdentity is {0, 0}.
    EXPECT_EQ(engine->scheduleIdentity(), (std::pair<std::uint64_t, std::uint64_t> { 0, 0 }));
}

TEST_F(MidiHistoryRendering, AFullRingDropsTheEventThenMarksTheGapAndOpensAFreshSection)
{
    const std::uint64_t session = engine->openMidiMonitor("t0", true);
    const std::uint64_t broken = attach();
    MidiHistoryWriter& history = *impl->midiHistory;
    MidiHistoryRecord filler;
    filler.sectionId = 99;
    // append fails once the ring is full, so the loop leaves exactly capacity unread records.
    while (history.append(filler))
    {
    }
    ASSERT_EQ(history.ring().writeCounter() - history.ring().readCounter(), MidiHistoryRing::capacity);

    ASSERT_TRUE(engine->postMidiEvent(session, midi(LiveMidiEventKind::noteOn, 0, 60, 100)));
    // This block's records cannot be written. The note's received record is dropped and the writer
    // marks itself overflowed, while the unread fillers stay in the ring.
    render();
    EXPECT_TRUE(history.overflowed());
    const auto full = engine->takeMidiHistoryRecords();
    // Draining returns only the fillers, which frees the ring for the next block.
    ASSERT_EQ(full.size(), MidiHistoryRing::capacity);
    EXPECT_TRUE(std::all_of(full.begin(), full.end(),
                            [](const MidiHistoryRecord& record) { return record.sectionId == 99; }));

    render();
    const auto after = engine->takeMidiHistoryRecords();
    // The next block writes four records: an Overflow against the broken section, a new start, a
    // seed event for note 60, and the clock. After that the overflow mark clears.
    ASSERT_EQ(after.size(), 4U);
    EXPECT_EQ(after[0].kind, Kind::Overflow);
    EXPECT_EQ(after[0].sectionId, broken);
    EXPECT_EQ(after[1].kind, Kind::SectionStart);
    EXPECT_GT(after[1].sectionId, broken);
    // The fresh section's seed holds the note whose live record was lost.
    EXPECT_EQ(after[2].kind, Kind::Event);
    EXPECT_TRUE(after[2].seed);
    EXPECT_EQ(after[2].event.number, 60);
    EXPECT_EQ(after[3].kind, Kind::Clock);
    EXPECT_FALSE(history.overflowed());
}

TEST_F(MidiHistoryRendering, TakingFromAnEmptyRingChangesNothingAndOnlyTheMessageThreadMayTake)
{
    attach();
    // attach already drained the ring, so the read and write counters match.
    const MidiHistoryRing& ring = impl->midiHistory->ring();
    const std::uint64_t written = ring.writeCounter();
    EXPECT_TRUE(engine->takeMidiHistoryRecords().empty());
    EXPECT_EQ(ring.writeCounter(), written);
    EXPECT_EQ(ring.readCounter(), written);

    std::vector<std::string> refusals;
    // On a second thread, setting the owner is allowed, but taking records and reading the
    // schedule identity each throw std::logic_error.
    std::thread other(
        [&]
        {
            engine->setMidiHistoryQueue(12); // any thread
            for (const auto& call :
                 std::vector<std::function<void()>> { [&] { (void)engine->takeMidiHistoryRecords(); },
                                                      [&] { (void)engine->scheduleIdentity(); } })
            {
                try
                {
                    call();
                }
                catch (const std::logic_error& error)
                {
                    refusals.emplace_back(error.what());
                }
            }
        });
    other.join();
    // Both refused calls give the same message, and the owner set from the other thread still took
    // effect.
    EXPECT_EQ(refusals, std::vector<std::string>(2, "Arrangement controls must run on the main thread."));
    EXPECT_EQ(impl->midiHistory->owner(), 12U);
}

TEST_F(MidiHistoryRendering, ADeviceClockJumpEndsTheSectionBeforeTheClockMovesOn)
{
    double counter = 100.0;
    // The engine reads device time through counterSeconds, so the test sets the time for each
    // block to fake a jump.
    impl->counterSeconds = [&counter] { return counter; };
    std::array<float*, 2> outputs { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context {};
    const auto block = [&](double now)
    {
        counter = now;
        // Calls the device callback directly, with no inputs and 480 frames of output.
        impl->audioDeviceIOCallbackWithContext(nullptr, 0, outputs.data(), 2, 480, context);
    };
    engine->setMidiHistoryQueue(5);
    block(100.0);
    // 480 frames at 48 kHz is 0.01 s, so 100.01 is exactly on time.
    block(100.01);
    const auto opened = engine->takeMidiHistoryRecords();
    const auto first = idsOf(opened, Kind::SectionStart);
    ASSERT_EQ(first.size(), 1U);
    const double clockBefore = impl->performanceClock.load();

    block(100.52); // 0.5 s late: beyond the 0.25 s tolerance
    const auto records = engine->takeMidiHistoryRecords();
    ASSERT_GE(records.size(), 3U);
    // The old section ends at the clock reached before the jump. The new start's performance clock
    // is 0.5 s further on, so the jump is carried into the clock.
    EXPECT_EQ(records[0].kind, Kind::SectionEnd);
    EXPECT_EQ(records[0].sectionId, first[0]);
    EXPECT_DOUBLE_EQ(records[0].performanceClock, clockBefore);
    EXPECT_EQ(records[1].kind, Kind::SectionStart);
    EXPECT_GT(records[1].sectionId, first[0]);
    EXPECT_NEAR(records[1].performanceClock - clockBefore, 0.5, 1e-9);
}

// The most the device thread meets in one block: a 128-session seed, 2,048 queued events and
// 128 auditions over 64 instruments, rendered without allocating or waiting on a lock.
TEST(MidiHistoryRealtime, AFullLiveBlockWithASeedNeitherAllocatesNorLocks)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto engine = std::make_unique<ArrangementEngine>();
    ArrangementEngine::Impl& impl = ArrangementEngineTestAccess::impl(*engine);
    engine->loadSong(numberedSong(64), false, 48000.0);
    std::vector<float> left(512);
    std::vector<float> right(512);

    std::vector<std::uint64_t> sessions;
    for (int slot = 0; slot < 128; ++slot)
        sessions.push_back(engine->openMidiMonitor("t" + std::to_string(slot % 64), slot < 64));
    for (std::size_t slot = 0; slot < sessions.size(); ++slot)
    {
        // Each session gets controllers 1 to 8 and a held pitch 60, nine seed entries, so the seed
        // will be 128 × 9 = 1,152 records.
        for (std::int32_t number = 1; number <= 8; ++number)
            ASSERT_TRUE(
                engine->postMidiEvent(sessions[slot], midi(LiveMidiEventKind::controller, 0, number, 64)));
        ASSERT_TRUE(engine->postMidiEvent(sessions[slot], midi(LiveMidiEventKind::noteOn, 2, 60, 100)));
    }
    // One deterministic block lets the sessions take in this state; anything it wrote is
    // discarded.
    engine->processDeterministic(left.data(), right.data(), 512);
    (void)engine->takeMidiHistoryRecords();

    // 128 auditions cover pitches 0 to 127, two per track.
    for (int audition = 0; audition < 128; ++audition)
        engine->startNoteAudition("t" + std::to_string(audition % 64), audition, 90);
    // Fills the input queue to capacity. Event index goes to session index mod 128 with pitch
    // index mod 128, as a note-on when index / 128 is even and a note-off otherwise, so each
    // session alternates on and off for its own pitch.
    for (std::size_t index = 0; index < MidiInputQueue::capacity; ++index)
    {
        const bool on = (index / 128) % 2 == 0;
        ASSERT_TRUE(engine->postMidiEvent(sessions[index % 128],
                                          midi(on ? LiveMidiEventKind::noteOn : LiveMidiEventKind::noteOff, 1,
                                               static_cast<std::int32_t>(index % 128), on ? 90 : 0)));
    }
    // The owner is set last, so the measured block must open the section and write the full seed
    // as well as every queued event.
    engine->setMidiHistoryQueue(3);

    EXPECT_TRUE(realtimeSafe([&] { engine->processTestAudioBlock(left.data(), right.data(), 512); }));
    EXPECT_EQ(engine->failureMessage(), "");
    EXPECT_EQ(impl.midiMonitor->queue.peek(), nullptr);

    // The seed (8 controllers and a held note per session) and every queued event went in.
    const auto records = engine->takeMidiHistoryRecords();
    EXPECT_EQ(idsOf(records, Kind::SectionStart).size(), 1U);
    const auto seeds = std::count_if(records.begin(), records.end(),
                                     [](const MidiHistoryRecord& record) { return record.seed; });
    EXPECT_EQ(seeds, 128 * 9);
    const auto received =
        std::count_if(records.begin(), records.end(),
                      [](const MidiHistoryRecord& record)
                      { return record.kind == Kind::Event && !record.seed && !record.heard; });
    // Every queued event appears once as received and not yet heard.
    EXPECT_EQ(received, static_cast<long>(MidiInputQueue::capacity));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
