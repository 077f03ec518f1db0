/*
 * Drives MidiTakeControl against a fake take port and a real LiveRouter whose two routes, keys on
 * channel 0 and bass on channel 2 of one device, supply the session ids that records are addressed
 * to. Each test starts a take and fills port.records with take, pass and event records. It then
 * sets port.state.bits to say how far the arrangement got, and polls or finishes the take. Finally
 * it checks the passes, the notices and what the port was asked to do. Positions are in quarters,
 * and the expected ticks put 960 ticks in a quarter, so quarter 1.0 becomes tick 960 and a
 * 4-quarter loop pass spans 3840 ticks.
 */
#include "engine/live/MidiTakeControl.h"

#include "FakeTakePort.h"
#include "engine/capture/CaptureTestSupport.h"
#include "engine/live/LiveRouter.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Kind = MidiCaptureRecordKind;

// A clock that never advances, so every note the router posts carries the same time.
double fixedClock()
{
    return 0.0;
}

// Builds the song every take is checked against: a fixed 120 BPM tempo, an end at tick 16 × 3840 =
// 61440, and three tracks. Keys and bass share trackKind 0, while vox has kind 1 and is refused
// when armed as a MIDI track.
Song takeSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.explicitEndTick = 16 * 3840;
    for (const auto& [id, kind] :
         std::vector<std::pair<std::string, int>> { { "keys", 0 }, { "bass", 0 }, { "vox", 1 } })
    {
        Track track;
        track.id = id;
        track.trackKind = kind;
        song.tracks.push_back(track);
    }
    return song;
}

// A loop over ticks 0–3840, the first 4 quarters, that may run `passes` times; two calls with the
// same count give equal bounds, which the audio test relies on.
RecordingBounds loopBounds(std::uint32_t passes)
{
    RecordingBounds bounds;
    bounds.loop = true;
    bounds.loopIn = 0;
    bounds.loopOut = 3840;
    bounds.maximumPasses = passes;
    return bounds;
}

class MidiTakeControlTest : public ::testing::Test
{
protected:
    // Routes keys and bass on the same device and reads back their session ids; sessions[0] is
    // taken as keys, so this relies on routeSessions listing sessions in route order.
    void SetUp() override
    {
        router.install(
            router.prepare(port, { { "keys", "dev", 0, true, true }, { "bass", "dev", 2, true, false } }));
        const auto sessions = router.routeSessions();
        keys = sessions[0].sessionId;
        bass = sessions[1].sessionId;
        takes.setPort(&port);
    }

    // Starts a take with no audio capture and keeps the take id the fake port reports, so records
    // built afterwards can be stamped with it.
    void start(const std::vector<std::string>& tracks, const RecordingBounds& bounds = {},
               std::int64_t tick = 0)
    {
        PreparedAudioCapture none;
        takes.start(song, tick, tracks, std::move(none), bounds);
        take = port.state.takeId;
    }

    // Builds a record of the given kind for the current take. Its device sample clock is quarters
    // × 24,000 plus 1,000,000 per pass: 24,000 samples per half-second quarter is 48 kHz, and the
    // million-sample step keeps passes apart, so pass 1's start lands on sample 1,000,000.
    MidiCaptureRecord marker(Kind kind, double quarters, std::uint32_t pass, bool complete = false) const
    {
        MidiCaptureRecord record;
        record.kind = kind;
        record.takeId = take;
        record.quarterNotePosition = quarters;
        record.passIndex = pass;
        record.complete = complete;
        record.deviceSampleClock = static_cast<std::uint64_t>(quarters * 24'000.0) + 1'000'000 * pass;
        return record;
    }
    // An input event on one session, with the same take, pass and clock stamping as a marker at
    // that position.
    MidiCaptureRecord event(std::uint64_t session, LiveMidiEventKind kind, int number, int value,
                            double quarters, std::uint32_t pass = 0) const
    {
        MidiCaptureRecord record = marker(Kind::event, quarters, pass);
        record.sessionId = session;
        record.event.kind = kind;
        record.event.number = number;
        record.event.value = value;
        return record;
    }
    // A note on both destinations from quarter `from` to quarter `to` of the pass.
    void playBoth(int pitch, double from, double to, std::uint32_t pass)
    {
        // All note-ons go in before all note-offs, keeping the records in time order across both
        // sessions.
        for (std::uint64_t session : { keys, bass })
            port.records.push_back(event(session, LiveMidiEventKind::noteOn, pitch, 100, from, pass));
        for (std::uint64_t session : { keys, bass })
            port.records.push_back(event(session, LiveMidiEventKind::noteOff, pitch, 0, to, pass));
    }

    // takes is built from this router, so the router must be declared before takes to be
    // constructed first.
    LiveRouter router { &fixedClock };
    tests::FakeTakePort port;
    MidiTakeControl takes { router, {} };
    Song song = takeSong();
    // Filled by SetUp and start; marker and event read them when a record is built, not when it is
    // consumed.
    std::uint64_t keys = 0;
    std::uint64_t bass = 0;
    std::uint64_t take = 0;
};

// A refused start must leave no take running, no start request and no posted event; port.starts is
// never cleared, so it has to stay empty through every case.
TEST_F(MidiTakeControlTest, RefusedStartsLeaveEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> tracks;
        std::int64_t startTick;
        std::function<void()> before;
        std::string text;
    };
    // 65 copies of keys, one over the 64-track limit; the count refusal is expected even though
    // the copies are also duplicates.
    std::vector<std::string> many;
    for (int index = 0; index < 65; ++index)
        many.push_back("keys");
    const std::vector<Case> cases = {
        { "detached",
          { "keys" },
          0,
          [&] { takes.setPort(nullptr); },
          "Enable the armed tracks' MIDI input before recording." },
        { "no tracks", {}, 0, {}, "Arm 1–64 MIDI tracks before recording." },
        { "65 tracks", many, 0, {}, "Arm 1–64 MIDI tracks before recording." },
        { "start at the end", { "keys" }, 16 * 3840, {}, "Recording must begin inside a valid arrangement." },
        { "twice", { "keys", "keys" }, 0, {}, "A MIDI recording track was included twice." },
        { "no route", { "lead" }, 0, {}, "An armed MIDI track has no valid input route." },
        { "closed session",
          { "bass" },
          0,
          [&] { port.closeMidiMonitor(bass); },
          "Enable the armed tracks' MIDI input before recording." },
        { "not a MIDI track",
          { "keys", "vox" },
          0,
          [&] {
              // Routes vox as if it were a MIDI input, so the track has a session but is refused
              // when the take is checked against the song.
              router.install(router.prepare(port, { { "keys", "dev", 0 }, { "vox", "dev", 0 } }));
          },
          "An armed MIDI track is missing from the capture project." },
    };
    // Cases share one fixture in order: closing bass's monitor and reinstalling routes for keys
    // and vox change what later cases see.
    for (const Case& c : cases)
    {
        // Setup steps run before the posts are drained, so only what start itself posts is
        // checked.
        if (c.before)
            c.before();
        (void)port.takePosts();
        // tests::failure returns the text of the refusal the call throws; the case name tags each
        // failed expectation.
        EXPECT_EQ(tests::failure([&] { start(c.tracks, {}, c.startTick); }), c.text) << c.name;
        EXPECT_FALSE(takes.active()) << c.name;
        EXPECT_TRUE(port.starts.empty()) << c.name;
        EXPECT_TRUE(port.takePosts().empty()) << c.name;
        // Reattaches the port after the detached case so later cases are refused only for their
        // own reason.
        takes.setPort(&port);
    }
}

TEST_F(MidiTakeControlTest, AnAudioCaptureMustShareTheBoundsAndStaysWithTheCallerWhenRefused)
{
    // The prepared audio capture records vox at 48 kHz over two loop passes and must stay inside
    // this media scope.
    tests::CaptureMediaScope media;
    PreparedAudioRecording request = tests::captureRequest({ { "vox", "", 0, -1 } }, 48'000);
    request.bounds = loopBounds(2);
    PreparedAudioCapture audio = PreparedAudioCapture::start(request);

    // Same loop but ending at 7680 (8 quarters), so the bounds differ; the refusal must leave the
    // audio handle with the caller.
    RecordingBounds other = loopBounds(2);
    other.loopOut = 7680;
    EXPECT_EQ(tests::failure([&] { takes.start(song, 0, { "keys" }, std::move(audio), other); }),
              "Audio and MIDI recording must use the same punch/loop bounds.");
    EXPECT_FALSE(audio.empty());
    EXPECT_FALSE(takes.active());

    // With audio and no MIDI tracks the start is accepted, unlike the no-tracks refusal without
    // audio; the port gets one start flagged as audio with no sessions.
    takes.start(song, 0, {}, std::move(audio), loopBounds(2));
    EXPECT_TRUE(audio.empty()) << "a started take leaves no handle with the caller";
    ASSERT_EQ(port.starts.size(), 1U);
    EXPECT_TRUE(port.starts.front().audio);
    EXPECT_TRUE(port.starts.front().sessions.empty());
    EXPECT_EQ(tests::failure([&] { start({ "keys" }); }),
              "Finish or cancel the current MIDI take before starting another.");
    // Cancels the take and releases the fake port's capture before the media scope ends.
    takes.cancel();
    port.capture.reset();
}

// A take with neither loop nor punch posts one pitch bend per destination at 8192, the middle of
// the 14-bit range 0–16383, marked as not performed.
TEST_F(MidiTakeControlTest, APlainTakeStartsWithCentredBendsThatAreNotPlayedInput)
{
    start({ "keys", "bass" });
    ASSERT_EQ(port.starts.size(), 1U);
    EXPECT_EQ(port.starts.front().sessions, (std::vector<std::uint64_t> { keys, bass }));
    const auto posts = port.takePosts();
    ASSERT_EQ(posts.size(), 2U);
    for (const auto& post : posts)
    {
        EXPECT_EQ(post.event.kind, LiveMidiEventKind::pitchBend);
        EXPECT_EQ(post.event.value, 8192);
        EXPECT_FALSE(post.event.performed);
    }
    EXPECT_TRUE(takes.active());
}

TEST_F(MidiTakeControlTest, ALoopTakeReturnsEveryPassOfEveryDestinationInClosingOrder)
{
    // Three passes of 4 quarters; pass n plays pitch 60 + n on both sessions from quarter 1 to 2,
    // so each note spans ticks 960 to 1920.
    start({ "keys", "bass" }, loopBounds(3));
    EXPECT_TRUE(port.takePosts().empty()) << "a loop take sends no centring bend";
    for (std::uint32_t pass = 0; pass < 3; ++pass)
    {
        port.records.push_back(marker(pass == 0 ? Kind::takeStart : Kind::passStart, 0.0, pass));
        playBoth(60 + static_cast<int>(pass), 1.0, 2.0, pass);
        port.records.push_back(marker(Kind::passEnd, 4.0, pass, true));
        takes.poll();
        EXPECT_TRUE(takes.notices().empty()) << pass;
    }
    port.records.push_back(marker(Kind::takeEnd, 4.0, 2));
    // The take-end record alone is not enough: finishTakes also waits for the finished bit, as the
    // waiting test below shows.
    port.state.bits = MidiTakeState::started | MidiTakeState::finished;

    // Six passes, ordered pass by pass with keys before bass, so index / 2 is the pass and index %
    // 2 picks the track.
    const std::vector<CapturedMidiPass> passes = takes.finishTakes();
    ASSERT_EQ(passes.size(), 6U);
    for (std::size_t index = 0; index < passes.size(); ++index)
    {
        const CapturedMidiPass& pass = passes[index];
        EXPECT_EQ(pass.trackId, index % 2 == 0 ? "keys" : "bass") << index;
        EXPECT_EQ(pass.passIndex, static_cast<std::int32_t>(index / 2)) << index;
        EXPECT_EQ(pass.startTick, 0);
        EXPECT_EQ(pass.endTick, 3840);
        EXPECT_TRUE(pass.complete);
        ASSERT_EQ(pass.midi.notes.size(), 1U);
        EXPECT_EQ(pass.midi.notes.front().pitch, 60 + static_cast<int>(index / 2));
        EXPECT_EQ(pass.midi.notes.front().start, 960);
        EXPECT_EQ(pass.midi.notes.front().length, 960);
    }
    // passes[2] is keys in pass 1, whose passStart marker at quarter 0 carries clock 0 +
    // 1,000,000.
    EXPECT_EQ(passes[2].startSample, 1'000'000U);
    EXPECT_FALSE(takes.active());
}

// Only keys plays, so bass's pass is empty: a plain take still returns both passes, while punch
// and loop takes drop the empty one.
TEST_F(MidiTakeControlTest, AnEmptyPassIsDroppedOnlyInPunchOrLoopMode)
{
    RecordingBounds punch;
    punch.punch = true;
    punch.punchIn = 0;
    punch.punchOut = 3840;
    struct Case
    {
        const char* name;
        RecordingBounds bounds;
        std::size_t passes;
    };
    for (const Case& c :
         { Case { "plain", {}, 2 }, Case { "punch", punch, 1 }, Case { "loop", loopBounds(1), 1 } })
    {
        // Each case starts a new take on the same fixture, which works only because the previous
        // case's finishTakes left the control inactive.
        start({ "keys", "bass" }, c.bounds);
        port.records = { marker(Kind::takeStart, 0.0, 0), event(keys, LiveMidiEventKind::noteOn, 60, 90, 1.0),
                         marker(Kind::takeEnd, 4.0, 0, true) };
        port.state.bits = MidiTakeState::started | MidiTakeState::finished;
        EXPECT_EQ(takes.finishTakes().size(), c.passes) << c.name;
    }
}

TEST_F(MidiTakeControlTest, ASingleTrackTakeWithSeveralPassesMustBeCollectedWhole)
{
    // One track but two loop passes: finishTake refuses with a logic_error and leaves the take
    // active, so finishTakes can still collect both.
    start({ "keys" }, loopBounds(2));
    port.records.push_back(marker(Kind::takeStart, 0.0, 0));
    port.records.push_back(event(keys, LiveMidiEventKind::noteOn, 60, 90, 1.0, 0));
    port.records.push_back(marker(Kind::passEnd, 4.0, 0, true));
    port.records.push_back(marker(Kind::passStart, 0.0, 1));
    port.records.push_back(event(keys, LiveMidiEventKind::noteOn, 62, 90, 1.0, 1));
    port.records.push_back(marker(Kind::passEnd, 4.0, 1, true));
    port.records.push_back(marker(Kind::takeEnd, 4.0, 1));
    port.state.bits = MidiTakeState::started | MidiTakeState::finished;

    EXPECT_THROW(
        {
            try
            {
                (void)takes.finishTake();
            }
            catch (const std::logic_error& error)
            {
                EXPECT_STREQ(error.what(), "Collect a multi-track take with finishRecordedTakes.");
                throw;
            }
        },
        std::logic_error);
    EXPECT_TRUE(takes.active());
    EXPECT_EQ(takes.finishTakes().size(), 2U);

    start({ "keys" });
    port.records = { marker(Kind::takeStart, 0.0, 0), event(keys, LiveMidiEventKind::noteOn, 64, 90, 1.0),
                     event(keys, LiveMidiEventKind::noteOff, 64, 0, 3.0), marker(Kind::takeEnd, 4.0, 0) };
    port.state.bits = MidiTakeState::started | MidiTakeState::finished;
    // A plain single-track take can be finished this way: the note from quarter 1 to 3 is 2
    // quarters, 1920 ticks.
    const CapturedMidi one = takes.finishTake();
    ASSERT_EQ(one.notes.size(), 1U);
    EXPECT_EQ(one.notes.front().length, 1920);
    EXPECT_FALSE(takes.active());

    // Two destinations are refused before anything is settled.
    start({ "keys", "bass" });
    // Clears earlier stop requests so the check below sees what this refused finishTake sends,
    // which must be nothing.
    port.stopRequests.clear();
    EXPECT_EQ(tests::failure([&] { (void)takes.finishTake(); }),
              "Collect a multi-track take with finishRecordedTakes.");
    EXPECT_TRUE(takes.active());
    EXPECT_TRUE(port.stopRequests.empty());
    takes.cancel();
}

TEST_F(MidiTakeControlTest, RecordsOutOfOrderFailTheTakeOnceAndKeepItsClosedPasses)
{
    const char* const changed = "MIDI capture ended after its audio clock, destination, or bounded queue "
                                "changed. The captured prefix is retained for recovery.";
    // A tick boundary between two events 2e-9 s apart (at 120 BPM a quarter is half a second).
    const double boundary = 1000.5 / 960.0;
    // The events differ by 4e-9 quarters (2e-9 s at half a second per quarter) and straddle the
    // midpoint between ticks 1000 and 1001; the note-off is still caught as going backwards.
    const double earlier = boundary - 4e-9;
    struct Case
    {
        const char* name;
        std::vector<MidiCaptureRecord> tail;
        bool fails;
    };
    // Besides the timing cases, a position of 1e16 quarters, an event on bass (not a destination
    // of a keys-only take) and an event for pass 2 while pass 1 is open must each fail the take.
    const std::vector<Case> cases = {
        { "equal time",
          { event(keys, LiveMidiEventKind::noteOn, 60, 90, boundary, 1),
            event(keys, LiveMidiEventKind::noteOff, 60, 0, boundary, 1) },
          false },
        { "2e-9 s earlier",
          { event(keys, LiveMidiEventKind::noteOn, 60, 90, boundary, 1),
            event(keys, LiveMidiEventKind::noteOff, 60, 0, earlier, 1) },
          true },
        { "position 1e16", { event(keys, LiveMidiEventKind::noteOn, 60, 90, 1e16, 1) }, true },
        { "not a destination", { event(bass, LiveMidiEventKind::noteOn, 60, 90, 1.0, 1) }, true },
        { "wrong pass", { event(keys, LiveMidiEventKind::noteOn, 60, 90, 1.0, 2) }, true },
    };
    for (const Case& c : cases)
    {
        // Every case opens pass 1 after a complete pass 0, then appends its tail.
        start({ "keys" }, loopBounds(3));
        port.records = { marker(Kind::takeStart, 0.0, 0), event(keys, LiveMidiEventKind::noteOn, 50, 90, 1.0),
                         marker(Kind::passEnd, 4.0, 0, true), marker(Kind::passStart, 0.0, 1) };
        for (MidiCaptureRecord record : c.tail)
        {
            // The cases were built before start assigned this take's id, so each record is
            // restamped with it.
            record.takeId = take;
            port.records.push_back(record);
        }
        // Cleared per case so the cancel check counts only this case.
        port.cancels.clear();
        // Two polls must still give a single notice and, on failure, a cancel request to the port.
        takes.poll();
        takes.poll();
        const std::vector<std::string> notices = takes.notices();
        EXPECT_EQ(notices, c.fails ? std::vector<std::string> { changed } : std::vector<std::string> {})
            << c.name;
        EXPECT_EQ(takes.snapshot(0).captureFailed, c.fails) << c.name;
        EXPECT_EQ(port.cancels.empty(), !c.fails) << c.name;
        if (c.fails)
        {
            // A failed, finished take is still collected, and its complete pass 0 is among the
            // passes.
            port.state.bits = MidiTakeState::finished | MidiTakeState::failed;
            const auto passes = takes.finishTakes();
            ASSERT_GE(passes.size(), 1U) << c.name;
            EXPECT_EQ(passes.front().passIndex, 0) << "the closed pass stays collectable: " << c.name;
        }
        else
        {
            // A case that did not fail leaves the take running, so it is cancelled before the next
            // start.
            takes.cancel();
        }
    }
}

TEST_F(MidiTakeControlTest, TheTakeWideNoteLimitAndAnInterruptedClockFailWithTheirOwnNotices)
{
    // Two passes of 100,001 notes each over the first 3 quarters; pass 0 is kept while pass 1
    // pushes the take-wide total past the limit.
    start({ "keys" }, loopBounds(2));
    for (std::uint32_t pass = 0; pass < 2; ++pass)
    {
        port.records.push_back(marker(pass == 0 ? Kind::takeStart : Kind::passStart, 0.0, pass));
        for (int index = 0; index < 100'001; ++index)
        {
            // Pitches cycle through 0–127, and each note-off shares its note-on's position, which
            // the equal-time case shows is in order.
            const double quarters = 3.0 * index / 100'001.0;
            port.records.push_back(event(keys, LiveMidiEventKind::noteOn, index % 128, 90, quarters, pass));
            port.records.push_back(event(keys, LiveMidiEventKind::noteOff, index % 128, 0, quarters, pass));
        }
        port.records.push_back(marker(Kind::passEnd, 4.0, pass, true));
        takes.poll();
    }
    // Reaching the limit gives its own notice, followed by the general capture-ended notice.
    EXPECT_EQ(takes.notices(),
              (std::vector<std::string> { "MIDI capture reached its total event limit; earlier "
                                          "complete passes remain available for recovery.",
                                          "MIDI capture ended after its audio clock, destination, "
                                          "or bounded queue changed. The captured prefix is "
                                          "retained for recovery." }));
    port.state.bits = MidiTakeState::finished | MidiTakeState::failed;
    const auto passes = takes.finishTakes();
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes.front().passIndex, 0);

    start({ "keys" });
    port.records = { marker(Kind::takeStart, 0.0, 0) };
    // A new take whose state reports an interrupted device clock raises only the clock notice.
    port.state.bits = MidiTakeState::finished | MidiTakeState::failed | MidiTakeState::clockInterrupted;
    takes.poll();
    EXPECT_EQ(takes.notices(),
              (std::vector<std::string> { "MIDI capture stopped because the audio device clock was "
                                          "interrupted. The captured prefix is retained for "
                                          "recovery." }));
}

TEST_F(MidiTakeControlTest, FinishingWaitsForTheArrangementAndAFailedAudioGroupKeepsItsMidi)
{
    start({ "keys" });
    port.records = { marker(Kind::takeStart, 0.0, 0), event(keys, LiveMidiEventKind::noteOn, 60, 90, 1.0) };
    // Only started: the arrangement has not acknowledged finishing, so finishTakes refuses, keeps
    // the take and sends one stop request for it.
    port.state.bits = MidiTakeState::started;
    EXPECT_EQ(tests::failure([&] { (void)takes.finishTakes(); }),
              "Recording is waiting for its audio callback and media finish acknowledgment.");
    EXPECT_TRUE(takes.active());
    EXPECT_EQ(port.stopRequests, (std::vector<std::uint64_t> { take }));

    // Once the finished bit is added, the take end at quarter 2 closes the pass at tick 1920.
    port.records = { marker(Kind::takeEnd, 2.0, 0) };
    port.state.bits |= MidiTakeState::finished;
    const auto passes = takes.finishTakes();
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes.front().endTick, 1920);

    tests::CaptureMediaScope media;
    PreparedAudioCapture audio =
        PreparedAudioCapture::start(tests::captureRequest({ { "vox", "", 0, -1 } }, 48'000));
    takes.start(song, 0, { "keys" }, std::move(audio), {});
    take = port.state.takeId;
    // Recovery is refused while the audio group has not failed.
    EXPECT_EQ(tests::failure([&] { (void)takes.recoverFailedAudioGroup(); }),
              "MIDI recovery requires a finished audio-group failure.");
    port.records = { marker(Kind::takeStart, 0.0, 0), event(keys, LiveMidiEventKind::noteOn, 60, 90, 1.0),
                     marker(Kind::takeEnd, 2.0, 0) };
    port.state.bits = MidiTakeState::started | MidiTakeState::finished | MidiTakeState::failed;
    // The fake reports this take's audio group as failed with the given text; finishTakes passes
    // the text on and keeps the take for recovery.
    port.audioStatus = { take, 0, true, true, true, 6, "The audio input changed." };
    EXPECT_EQ(tests::failure([&] { (void)takes.finishTakes(); }), "The audio input changed.");
    EXPECT_TRUE(takes.active());
    // Recovery returns the MIDI pass with its note and ends the take.
    const auto recovered = takes.recoverFailedAudioGroup();
    ASSERT_EQ(recovered.size(), 1U);
    EXPECT_EQ(recovered.front().midi.notes.size(), 1U);
    EXPECT_FALSE(takes.active());
    port.capture.reset();
}

TEST_F(MidiTakeControlTest, AnUnloadedArrangementFailsTheTakeAndTheOpenPassEndsAtThePlayhead)
{
    start({ "keys" });
    port.records = { marker(Kind::takeStart, 0.0, 0), event(keys, LiveMidiEventKind::noteOn, 60, 90, 1.0) };
    takes.poll();
    // Unloading the arrangement while streaming at quarter 3 fails the take, and the open pass
    // ends at the playhead: tick 2880, so the note from quarter 1 gets 1920 ticks.
    port.loaded = false;
    port.playhead.streaming = true;
    port.playhead.positionQuarters = 3.0;
    takes.poll();
    EXPECT_TRUE(takes.snapshot(0).captureFailed);
    port.state.bits = MidiTakeState::finished | MidiTakeState::failed;
    const auto passes = takes.finishTakes();
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes.front().endTick, 2880);
    EXPECT_EQ(passes.front().midi.notes.front().length, 1920);
}

TEST_F(MidiTakeControlTest, TheSnapshotSharesItsBudgetAndNeverDrawsBackwards)
{
    start({ "keys", "bass" });
    port.records.push_back(marker(Kind::takeStart, 0.0, 0));
    // Twelve notes still held, six pitches on each destination, all from quarter 1.
    for (int pitch = 60; pitch < 66; ++pitch)
        for (std::uint64_t session : { keys, bass })
            port.records.push_back(event(session, LiveMidiEventKind::noteOn, pitch, 90, 1.0));
    port.playhead.streaming = true;
    port.playhead.sampleRate = 48'000.0;
    port.playhead.deviceSampleClock = 96'000; // 2 s after the pass start
    // A budget of 10 notes is shared by both tracks, 5 each, so both are truncated. The playhead's
    // 96,000 samples at 48 kHz are 2 s, or 4 quarters at 120 BPM, so the position is tick 3840.
    const LiveCaptureSnapshot first = takes.snapshot(10);
    ASSERT_EQ(first.tracks.size(), 2U);
    EXPECT_EQ(first.tracks[0].notes.size(), 5U);
    EXPECT_EQ(first.tracks[1].notes.size(), 5U);
    EXPECT_TRUE(first.tracks[0].truncated);
    EXPECT_TRUE(first.tracks[0].open);
    EXPECT_EQ(first.positionTick, 3840);

    // Moving the clock back to the pass start must not pull the drawn position back.
    port.playhead.deviceSampleClock = 0;
    EXPECT_EQ(takes.snapshot(10).positionTick, 3840) << "the drawn position never moves back";
}

TEST_F(MidiTakeControlTest, NoticesListTheTakeFirstThenStreamingThenWhatTheTakeDoesNotStore)
{
    start({ "keys" });
    port.notices = { "A streaming notice." };
    // 0xC0 is a program change on channel 0; two of them yield only one notice.
    router.fromDevice("dev", LiveMidiMessage::make(0xC0, 5, 0, 0.0));
    router.fromDevice("dev", LiveMidiMessage::make(0xC0, 6, 0, 0.0));
    // The second note-on is earlier than the first (0.5 after 1.0), which fails the take.
    port.records = { marker(Kind::takeStart, 0.0, 0), event(keys, LiveMidiEventKind::noteOn, 60, 90, 1.0),
                     event(keys, LiveMidiEventKind::noteOn, 61, 90, 0.5) };
    // Order: the take's failure first, then the port's streaming notices, then the notice about
    // what the take does not store.
    takes.poll();
    EXPECT_EQ(
        takes.notices(),
        (std::vector<std::string> {
            "MIDI capture ended after its audio clock, destination, or bounded queue changed. The captured "
            "prefix is retained for recovery.",
            "A streaming notice.",
            "MIDI capture: Program changes are heard live but are not stored in the take. Save the intended "
            "instrument preset before relying on playback or export." }));
}

TEST_F(MidiTakeControlTest, ARunningTakeKeepsItsArrangementAndItsTracksRoutes)
{
    start({ "keys" });
    const std::vector<LiveMidiInputRoute> same { { "keys", "dev", 0, true, true },
                                                 { "bass", "dev", 2, true, false } };
    // The routes SetUp installed pass the check, and failure reports accepted.
    EXPECT_EQ(tests::failure([&] { takes.checkRoutes(true, same); }), "accepted");
    const char* const text =
        "Finish the MIDI take before changing a recorded track's device, channel or destination.";
    // Changing keys's channel or device, or a list that leaves keys out and gives only bass, is
    // each refused while keys is being recorded.
    EXPECT_EQ(tests::failure([&] { takes.checkRoutes(true, { { "keys", "dev", 3, true, true } }); }), text);
    EXPECT_EQ(tests::failure([&] { takes.checkRoutes(true, { { "keys", "other", 0, true, true } }); }), text);
    EXPECT_EQ(tests::failure([&] { takes.checkRoutes(true, { { "bass", "dev", 2 } }); }), text);
    // With false as the first argument the refusal concerns the audio graph instead.
    EXPECT_EQ(tests::failure([&] { takes.checkRoutes(false, same); }),
              "Finish the MIDI take before changing its audio graph.");

    // Leaving live mode cancels the take in the arrangement and closes every session.
    router.withRoutingLock([&] { takes.cancelLocked(); });
    (void)router.detach();
    // cancelLocked runs inside the router's routing lock and the router detaches before
    // clearAfterDisable. The port must then see exactly one cancel, for this take, and no open
    // sessions.
    takes.clearAfterDisable();
    EXPECT_EQ(port.cancels, (std::vector<std::uint64_t> { take }));
    EXPECT_EQ(port.openCount(), 0U);
    EXPECT_FALSE(takes.active());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
