/*
 * Exercises RetrospectiveHistory, which keeps recent live MIDI input as sections built from
 * history records, each tied to a registered project context. The tests feed records from a
 * HistoryWriter and cover how sections leave the 120 s window or the 256-section and 65,536-event
 * budgets. They also check how a section's seed keeps held notes and controller state that slipped
 * out of the window. Further cases cover how a section is laid out in ticks, why it becomes
 * unavailable, and how contexts are registered, matched and evicted.
 */
#include "engine/live/RecentMidiHistory.h"

#include "HistoryRecords.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::HistoryWriter;

class RetrospectiveHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the fixture's song as a context; the writer stamps every record with its id so
        // sections are tied to it.
        contextId = history.registerContext(song, &document, nullptr, 7, 3, tests::historyRoutes());
        writer.owner = contextId;
    }

    // Finds a section by id and throws when none matches, so a missing section fails the test
    // rather than returning a bad reference.
    const RetrospectiveHistory::HistorySection& section(std::uint64_t id) const
    {
        for (const auto& entry : history.historySections())
            if (entry.sectionId == id)
                return entry;
        throw std::logic_error("no such section");
    }

    Song song = tests::historySong();
    int document = 0;
    RetrospectiveHistory history;
    HistoryWriter writer;
    std::uint64_t contextId = 0;
};

TEST_F(RetrospectiveHistoryTest, SectionsLeaveTheWindowAndTheOldestMakesRoomForThe257th)
{
    // Section 1 ends where section 2 starts, at 1.0 s: a clock at 121.0 makes it exactly 120 s old
    // and it stays, while 121.001 pushes it out.
    tests::feed(history, { writer.start(1, 0.0), writer.noteOn(1, 0.5, 11, 60, 90), writer.clock(1, 1.0),
                           writer.start(2, 1.0), writer.noteOn(2, 2.0, 11, 62, 90) });
    tests::feed(history, { writer.clock(2, 121.0) });
    EXPECT_EQ(history.historySections().size(), 2U) << "a section exactly 120 s old stays";
    tests::feed(history, { writer.clock(2, 121.001) });
    ASSERT_EQ(history.historySections().size(), 1U);
    EXPECT_EQ(history.historySections().front().sectionId, 2U);

    RetrospectiveHistory many;
    const std::uint64_t owner = many.registerContext(song, &document, nullptr, 7, 3, tests::historyRoutes());
    HistoryWriter manyWriter;
    manyWriter.owner = owner;
    // 257 sections with one note each; after trim, 256 remain, with the oldest (id 1) dropped to
    // make room for the newest.
    for (std::uint64_t id = 1; id <= 257; ++id)
    {
        many.consume(manyWriter.start(id, 0.001 * static_cast<double>(id)));
        many.consume(manyWriter.noteOn(id, 0.001 * static_cast<double>(id), 11, 60, 90));
    }
    many.trim(7);
    ASSERT_EQ(many.historySections().size(), 256U);
    EXPECT_EQ(many.historySections().front().sectionId, 2U);
    EXPECT_EQ(many.segments().front().sectionId, 257U) << "segments list the newest first";
}

TEST_F(RetrospectiveHistoryTest, SeedsKeepTheLastValueOfAControllerButEveryDataStep)
{
    struct Case
    {
        const char* name;
        std::vector<LiveMidiEvent> events;
        std::vector<int> expectedNumbers;
    };
    const auto cc = [](int number, int value)
    {
        LiveMidiEvent event;
        event.kind = LiveMidiEventKind::controller;
        event.number = number;
        event.value = value;
        return event;
    };
    LiveMidiEvent bend;
    bend.kind = LiveMidiEventKind::pitchBend;
    bend.number = 0;
    bend.value = 9000;
    // Repeated values of one controller collapse to the last only while adjacent, so interleaving
    // volume and pan keeps all three; data increment (96) keeps every step, and a bend is its own
    // entry.
    const std::vector<Case> cases = {
        { "volume three times", { cc(7, 10), cc(7, 20), cc(7, 30) }, { 7 } },
        { "data increment three times", { cc(96, 1), cc(96, 1), cc(96, 1) }, { 96, 96, 96 } },
        { "bend after a controller", { cc(7, 10), bend, bend }, { 7, 0 } },
        { "interleaved controllers", { cc(7, 10), cc(10, 64), cc(7, 20) }, { 7, 10, 7 } },
    };
    for (const Case& c : cases)
    {
        RetrospectiveHistory::SessionSeed seed;
        for (const LiveMidiEvent& event : c.events)
            seed.apply(event, true);
        std::vector<int> numbers;
        for (const LiveMidiEvent& event : seed.controllers)
            numbers.push_back(event.number);
        EXPECT_EQ(numbers, c.expectedNumbers) << c.name;
        // Applying with true marks the seed as holding live controller state.
        EXPECT_TRUE(seed.liveController) << c.name;
    }

    RetrospectiveHistory::SessionSeed volume;
    for (int value : { 10, 20, 30 })
        volume.apply(cc(7, value), false);
    ASSERT_EQ(volume.controllers.size(), 1U);
    EXPECT_EQ(volume.controllers.front().value, 30);
    EXPECT_FALSE(volume.liveController) << "seeded state is not live playing";

    RetrospectiveHistory::SessionSeed full;
    // 1,025 data steps fill the 1,024-entry limit and set overflow instead of adding more.
    for (int index = 0; index < 1'025; ++index)
        full.apply(cc(96, 1), true);
    EXPECT_EQ(full.controllers.size(), 1'024U);
    EXPECT_TRUE(full.overflow);
}

TEST_F(RetrospectiveHistoryTest, ANoteHeldFromBeforeTheWindowStaysInTheSeedUntilItsReleaseLeavesToo)
{
    // At 121.5 s the window starts at 1.5 s, so the note-on at 1.0 s has left it and lives on as a
    // held velocity in session 11's seed, while the note-off at 50 s is still an event.
    tests::feed(history, { writer.start(1, 0.0), writer.noteOn(1, 1.0, 11, 60, 100),
                           writer.noteOff(1, 50.0, 11, 60), writer.clock(1, 121.5) });
    const auto& held = section(1);
    ASSERT_EQ(held.seeds.count(11), 1U);
    EXPECT_EQ(held.seeds.at(11).heldVelocity[60], 100);
    EXPECT_EQ(held.events.size(), 1U) << "the note-off is still inside the window";
    EXPECT_TRUE(held.hasNotes);

    // At 171.0 s the window starts at 51 s, so the release leaves as well: the held velocity drops
    // to 0 and nothing is left to recover.
    tests::feed(history, { writer.clock(1, 171.0) });
    const auto& released = section(1);
    EXPECT_EQ(released.seeds.at(11).heldVelocity[60], 0);
    EXPECT_TRUE(released.events.empty());
    EXPECT_FALSE(released.hasNotes);
    EXPECT_EQ(released.summary, "No unrecorded notes in this section.");
}

TEST_F(RetrospectiveHistoryTest, AStoppedPerformanceLaysOutFromTheCursorInRealTime)
{
    // A stopped transport with the cursor at quarter 4 starts at tick 3840 and lays out elapsed
    // real time: the 1.0 s from 10.0 to 11.0 becomes 1,920 ticks.
    tests::feed(history,
                { writer.start(1, 10.0, 4.0), writer.noteOn(1, 10.5, 11, 60, 90), writer.clock(1, 11.0) });
    const auto segment = history.segments().front();
    EXPECT_EQ(segment.startTick, 3'840);
    EXPECT_EQ(segment.endTick, 3'840 + 1'920);
    EXPECT_DOUBLE_EQ(segment.recoverableDuration, 1.0);
    EXPECT_TRUE(segment.available);
    EXPECT_TRUE(segment.hasNotes);
    EXPECT_EQ(segment.summary, "");

    writer.running = true;
    // With the transport running, the clock record's own position of 10.25 quarters gives 10.25 ×
    // 960 = 9840, not the start plus elapsed time.
    tests::feed(history, { writer.start(2, 11.0, 8.0), writer.noteOn(2, 11.5, 11, 60, 90),
                           writer.make(MidiHistoryRecordKind::Clock, 2, 12.0, 10.25) });
    EXPECT_EQ(section(2).endTick, 9'840) << "a running transport takes the position itself";
}

TEST_F(RetrospectiveHistoryTest, SectionsCarryTheReasonTheyCannotBeRecovered)
{
    struct Case
    {
        const char* name;
        std::vector<MidiHistoryRecord> records;
        std::string message;
    };
    // Writer variants that stamp an owner id no context has, or a different schedule from the
    // registered one.
    HistoryWriter stranger = writer;
    stranger.owner = 99;
    HistoryWriter reloaded = writer;
    reloaded.schedule = 4;
    MidiHistoryRecord lost = writer.start(5, 1.0);
    lost.controllerStateLost = true;
    MidiHistoryRecord program = writer.event(6, 1.5, 11, LiveMidiEventKind::programChange, 5, 0);
    MidiHistoryRecord overflow = writer.make(MidiHistoryRecordKind::Overflow, 7, 1.5);
    const std::vector<Case> cases = {
        { "unknown owner", { stranger.start(1, 1.0) }, "The source project context is no longer retained." },
        { "other schedule",
          { reloaded.start(2, 1.0) },
          "The source clock changed before its authored context was registered." },
        { "unknown session",
          { writer.start(3, 1.0), writer.noteOn(3, 1.5, 77, 60, 90) },
          "The input owner changed before its source context was registered." },
        { "lost controllers",
          { lost },
          "The input's ordered controller state exceeded its limit or used an unsupported live program "
          "change." },
        { "program change",
          { writer.start(6, 1.0), program },
          "This section includes live program or pressure messages that the project note format does not "
          "retain." },
        { "overflow",
          { writer.start(7, 1.0), overflow },
          "The realtime MIDI history queue overflowed. This section has an unknown gap." },
    };
    // Each case's records go into the same history in turn, and the newest section's message is
    // checked.
    for (const Case& c : cases)
    {
        for (const auto& record : c.records)
            history.consume(record);
        const auto& entry = history.historySections().back();
        EXPECT_EQ(entry.message, c.message) << c.name;
    }
    // After trimming, every section is unavailable and shows its reason as its summary.
    history.trim(7);
    for (const auto& entry : history.historySections())
    {
        EXPECT_FALSE(entry.available) << entry.sectionId;
        EXPECT_EQ(entry.summary, entry.message) << entry.sectionId;
    }
    EXPECT_EQ(section(3).events.size(), 1U) << "an unknown session's event is still kept";
}

TEST_F(RetrospectiveHistoryTest, TheEventBudgetDropsOldSectionsAndThenEmptiesTheLastOne)
{
    std::vector<MidiHistoryRecord> records { writer.start(1, 0.0), writer.noteOn(1, 0.0, 11, 60, 90),
                                             writer.start(2, 0.0) };
    // Section 1's note plus 65,536 controllers in section 2 exceed the budget, so section 1 is
    // dropped first; one more controller leaves only section 2 to give up, and its events are
    // emptied.
    for (int index = 0; index < 65'536; ++index)
        records.push_back(writer.controller(2, 0.0, 11, 1, index % 128));
    tests::feed(history, records);
    ASSERT_EQ(history.historySections().size(), 1U);
    EXPECT_EQ(history.historySections().front().sectionId, 2U);
    EXPECT_EQ(history.historySections().front().events.size(), 65'536U);

    tests::feed(history, { writer.controller(2, 0.0, 11, 1, 0) });
    const auto& exhausted = section(2);
    EXPECT_TRUE(exhausted.events.empty());
    EXPECT_EQ(exhausted.summary,
              "The 65,536-event history budget was exhausted; this section is unavailable.");
}

TEST_F(RetrospectiveHistoryTest, ClosedSectionsWithNothingRecoverableAreForgotten)
{
    // Section 1 holds only a live controller and is kept; section 2 holds only a note-off and is
    // forgotten when it ends; section 3 is still open.
    tests::feed(history, { writer.start(1, 0.0), writer.controller(1, 0.1, 11, 7, 100),
                           writer.make(MidiHistoryRecordKind::SectionEnd, 1, 0.2), writer.start(2, 0.2),
                           writer.noteOff(2, 0.3, 11, 60),
                           writer.make(MidiHistoryRecordKind::SectionEnd, 2, 0.4), writer.start(3, 0.4) });
    std::vector<std::uint64_t> ids;
    for (const auto& entry : history.historySections())
        ids.push_back(entry.sectionId);
    EXPECT_EQ(ids, (std::vector<std::uint64_t> { 1, 3 })) << "a live controller is worth keeping";

    // Feeding nothing with 8 in place of the registered 7 drops the current context, and the open,
    // empty section 3 with it.
    tests::feed(history, {}, 8);
    EXPECT_EQ(history.currentContextId(), 0U) << "another graph forgets the current context";
    ASSERT_EQ(history.historySections().size(), 1U);
    EXPECT_EQ(history.historySections().front().sectionId, 1U);
}

TEST_F(RetrospectiveHistoryTest, RegistrationKeepsAnUnchangedContextAndRefusesAnOversizedSong)
{
    // isCurrent matches the song, document, token and both numbers; changing the last number or
    // the song's title breaks the match.
    EXPECT_TRUE(history.isCurrent(song, &document, nullptr, 7, 3));
    EXPECT_FALSE(history.isCurrent(song, &document, nullptr, 7, 4));
    Song edited = song;
    edited.title = "Another title";
    EXPECT_FALSE(history.isCurrent(edited, &document, nullptr, 7, 3));
    int token = 0;
    // Registering with a token creates a new context; an edited song then still matches until
    // advanceRoutesGeneration makes the context stale.
    const std::uint64_t tokened =
        history.registerContext(song, &document, &token, 7, 3, tests::historyRoutes());
    EXPECT_NE(tokened, contextId);
    EXPECT_TRUE(history.isCurrent(edited, &document, &token, 7, 3)) << "a token stands for its song";
    history.advanceRoutesGeneration();
    EXPECT_FALSE(history.isCurrent(song, &document, &token, 7, 3));

    Song huge = song;
    // The reserved capacity alone pushes the song past contextBudget. The refusal sets errorText
    // and leaves no current context, and the next successful registration clears the text.
    huge.title.reserve(RetrospectiveHistory::contextBudget);
    EXPECT_EQ(tests::failure([&] { (void)history.registerContext(huge, &document, nullptr, 7, 3, {}); }),
              "This source project exceeds the 64 MiB retrospective context budget.");
    EXPECT_EQ(history.errorText(), "This source project exceeds the 64 MiB retrospective context budget.");
    EXPECT_FALSE(history.isCurrent(song, &document, &token, 7, 3));
    (void)history.registerContext(song, &document, nullptr, 7, 3, {});
    EXPECT_EQ(history.errorText(), "");
}

TEST_F(RetrospectiveHistoryTest, AtMost256ContextsAreRetainedAndAnEvictedSectionSaysWhy)
{
    tests::feed(history, { writer.start(1, 0.0), writer.noteOn(1, 0.1, 11, 60, 90) });
    // 256 further registrations fill the retained contexts and evict the first, so section 1 loses
    // its context and reports why.
    for (int index = 0; index < 256; ++index)
        (void)history.registerContext(song, &document, nullptr, 7, 3, {});
    EXPECT_EQ(history.retainedContexts().size(), 256U);
    const auto& evicted = section(1);
    EXPECT_EQ(evicted.context, nullptr);
    EXPECT_FALSE(evicted.available);
    EXPECT_EQ(evicted.summary, "The original source context exceeded the retained 64 MiB budget.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
