/*
 * Exercises recoverRecentMidi, which cuts the last seconds of a retained MIDI history section into
 * takes for each route. SetUp registers the fixture's song as a history context, and the writer
 * stamps every record it builds with that context's owner. Each test then feeds section records
 * through tests::feed and asks for a section by id, with 0 meaning the most recent usable one,
 * plus a duration in seconds. The tests check duration limits, how a section is chosen, the
 * reasons given when nothing can be recovered, and the ticks, samples and notes of the resulting
 * take.
 */
#include "engine/live/RecentMidiRecovery.h"

#include "HistoryRecords.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::HistoryWriter;

class RecentMidiRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keeping the returned owner on the writer ties every later record to this context;
        // records written with another owner, as at 116, point at no retained context and are
        // refused.
        writer.owner = history.registerContext(song, &document, nullptr, 7, 3, tests::historyRoutes());
    }

    // Played with the transport stopped at tick 7,680 (4 s at 120 BPM), from clock 100 to 105:
    // note 60 held since 101, note 64 played and released before the last two seconds, note 67
    // inside them, and a note of a running recording.
    void playStoppedSection()
    {
        // The captured flag marks this note as already recorded, so recovery leaves it out; with
        // no other note on that route, the test at 70 expects no take for it.
        MidiHistoryRecord capturedNote = writer.noteOn(1, 104.0, 12, 40, 90);
        capturedNote.captured = true;
        MidiHistoryRecord otherChannel = writer.noteOn(1, 103.5, 11, 67, 80);
        // Channel 3 is what later sets bit 3 of usedChannels, next to the default channel's bit 1.
        otherChannel.event.sourceChannel = 3;
        // The section starts at clock 100 at quarter 8, which is tick 7,680, so ticks here are 960
        // per quarter and 1,920 per second at 120 BPM.
        tests::feed(history,
                    { writer.start(1, 100.0, 8.0), writer.noteOn(1, 101.0, 11, 60, 100),
                      writer.noteOn(1, 101.5, 11, 64, 70), writer.noteOff(1, 102.0, 11, 64), otherChannel,
                      writer.noteOff(1, 104.0, 11, 67), capturedNote, writer.clock(1, 105.0) });
    }

    Song song = tests::historySong();
    int document = 0;
    RetrospectiveHistory history;
    HistoryWriter writer;
};

// Zero, negative, NaN, infinite and too-long durations all produce the same message, while exactly
// 120 seconds is still accepted.
TEST_F(RecentMidiRecoveryTest, DurationsOutsideTheWindowAreRefused)
{
    playStoppedSection();
    const std::string text = "Choose a retrospective duration greater than zero and at most120 seconds.";
    for (double duration : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 120.5 })
        EXPECT_EQ(tests::refusal([&] { (void)recoverRecentMidi(history, 0, duration); }), text) << duration;
    EXPECT_EQ(tests::refusal([&] { (void)recoverRecentMidi(history, 0, 120.0); }), "accepted");
}

TEST_F(RecentMidiRecoveryTest, TheLastSecondsOfAStoppedPerformanceStartWithTheNotesStillHeld)
{
    playStoppedSection();
    // A 2-second window ending at the last clock, 105, spans clock 103 to 105. That is tick 7,680
    // + 3 × 1,920 = 13,440 to 7,680 + 5 × 1,920 = 17,280.
    const RetrospectiveMidiRecovery recovery = recoverRecentMidi(history, 0, 2.0);
    EXPECT_EQ(recovery.selection, "Most recent coherent unrecorded performance.");
    EXPECT_EQ(recovery.sectionId, 1U);
    EXPECT_EQ(recovery.startTick, 13'440);
    EXPECT_EQ(recovery.endTick, 17'280);
    EXPECT_DOUBLE_EQ(recovery.recoverableDuration, 2.0);
    EXPECT_EQ(recovery.song.get(), history.retainedContexts().back()->song.get());

    ASSERT_EQ(recovery.takes.size(), 1U) << "the bass route played only into the recording";
    const RetrospectiveMidiTake& keys = recovery.takes.front();
    EXPECT_EQ(keys.route.trackId, "keys");
    EXPECT_EQ(keys.take.trackId, "keys");
    EXPECT_EQ(keys.take.startTick, 13'440);
    EXPECT_EQ(keys.take.endTick, 17'280);
    EXPECT_FALSE(keys.take.complete);
    // Sample positions are the window's clock seconds times 48,000.
    EXPECT_EQ(keys.take.startSample, 103U * 48'000U);
    EXPECT_EQ(keys.take.endSample, 105U * 48'000U);
    EXPECT_EQ(keys.usedChannels, (1U << 1) | (1U << 3));

    std::vector<std::vector<std::int64_t>> notes;
    for (const Note& note : keys.take.midi.notes)
        notes.push_back({ note.start, note.length, note.pitch, note.velocity });
    // Note 60, on since 101 and never released, is clipped to the window start and runs to its
    // end: 17,280 − 13,440 = 3,840 ticks. Note 67 starts at 103.5, which is 13,440 + 960, and
    // lasts half a second, 960 ticks. Note 64 ended at 102, before the window, so it is dropped.
    const std::vector<std::vector<std::int64_t>> expected = {
        { 13'440, 3'840, 60, 100 }, // held from before the window
        { 14'400, 960, 67, 80 },
    };
    EXPECT_EQ(notes, expected);
}

TEST_F(RecentMidiRecoveryTest, TheChoiceOfSectionAndWhyNothingCanBeRecovered)
{
    // With nothing fed yet, asking for the most recent section fails outright.
    EXPECT_EQ(tests::failure([&] { (void)recoverRecentMidi(history, 0, 10.0); }),
              "There is no recoverable recent unrecorded MIDI performance.");

    playStoppedSection();
    // Section 2 holds only a controller, so the default choice skips it and falls back to section
    // 1, reporting why.
    tests::feed(history, { writer.start(2, 105.0, 8.0), writer.controller(2, 105.5, 11, 7, 90),
                           writer.clock(2, 106.0) });
    const RetrospectiveMidiRecovery earlier = recoverRecentMidi(history, 0, 2.0);
    EXPECT_EQ(earlier.sectionId, 1U);
    EXPECT_EQ(earlier.selection, "Selected an earlier performance: No unrecorded notes in this section.");

    // Asking for section 2 by id still recovers it, as a take carrying just the controller.
    const RetrospectiveMidiRecovery explicitly = recoverRecentMidi(history, 2, 2.0);
    EXPECT_EQ(explicitly.selection, "Explicitly selected history section.");
    ASSERT_EQ(explicitly.takes.size(), 1U);
    ASSERT_EQ(explicitly.takes.front().take.midi.controllers.size(), 1U);

    // The note in section 4 ends at 110.2, so the 1-second window from 111 to 112 holds nothing to
    // recover.
    tests::feed(history, { writer.start(4, 110.0, 8.0), writer.noteOn(4, 110.1, 11, 60, 90),
                           writer.noteOff(4, 110.2, 11, 60), writer.clock(4, 112.0) });
    // An explicitly chosen section with an empty window fails with its own message; an unknown id
    // such as 99 gets the general one.
    EXPECT_EQ(tests::failure([&] { (void)recoverRecentMidi(history, 4, 1.0); }),
              "This selected window contains no recoverable MIDI performance.");
    EXPECT_EQ(tests::failure([&] { (void)recoverRecentMidi(history, 99, 2.0); }),
              "There is no recoverable recent unrecorded MIDI performance.");

    HistoryWriter stranger = writer;
    stranger.owner = 42;
    tests::feed(history, { stranger.start(3, 106.0), stranger.noteOn(3, 106.5, 11, 60, 90) });
    EXPECT_EQ(tests::failure([&] { (void)recoverRecentMidi(history, 3, 2.0); }),
              "The source project context is no longer retained.");

    // Reserving a title as large as the context budget pushes the song over it. Registration is
    // refused, and recovery from that history reports the same budget message rather than an empty
    // history.
    Song huge = song;
    huge.title.reserve(RetrospectiveHistory::contextBudget);
    RetrospectiveHistory refused;
    EXPECT_EQ(tests::failure([&] { (void)refused.registerContext(huge, &document, nullptr, 7, 3, {}); }),
              "This source project exceeds the 64 MiB retrospective context budget.");
    EXPECT_EQ(tests::failure([&] { (void)recoverRecentMidi(refused, 0, 2.0); }),
              "This source project exceeds the 64 MiB retrospective context budget.");
}

TEST_F(RecentMidiRecoveryTest, AControllerSetBeforeTheWindowStartsTheTake)
{
    // The controller at clock 1 lies far before the 5-second window from 126 to 131, yet its last
    // value must still open the take.
    std::vector<MidiHistoryRecord> records { writer.start(1, 0.0), writer.controller(1, 1.0, 11, 7, 33),
                                             writer.noteOn(1, 130.0, 11, 60, 90), writer.clock(1, 131.0) };
    tests::feed(history, records);
    const RetrospectiveMidiRecovery recovery = recoverRecentMidi(history, 0, 5.0);
    ASSERT_EQ(recovery.takes.size(), 1U);
    const auto& controllers = recovery.takes.front().take.midi.controllers;
    ASSERT_EQ(controllers.size(), 1U);
    EXPECT_EQ(controllers.front().controller, 7);
    EXPECT_EQ(controllers.front().value, 33);
    // A controller value set before the window is moved to the window's first tick.
    EXPECT_EQ(controllers.front().tick, recovery.startTick);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
