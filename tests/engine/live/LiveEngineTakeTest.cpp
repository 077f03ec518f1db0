/*
 * Runs LiveEngine against a real ArrangementEngine loaded with a two-track song at 120 BPM and 48
 * kHz, rendering 480-frame test blocks on the calling thread. MIDI is injected as raw status bytes
 * from a device named dev, so timing follows from the block count: each block is 10 ms, and 50
 * blocks are half a second, one quarter or 960 ticks. The tests follow a take from startRecording
 * through play, injected notes and pollMidiCapture to finishRecordedTakes. They also cover
 * recovering unrecorded MIDI, loop and punch bounds, takes pinning their routes, and MIDI that
 * survives a failed audio group.
 */
#include "engine/live/LiveEngine.h"

#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/capture/CaptureTestSupport.h"
#include "support/Eventually.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

Song takeSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    for (const char* id : { "keys", "bass" })
    {
        Track track;
        track.id = id;
        track.name = id;
        song.tracks.push_back(track);
    }
    return song;
}

class LiveEngineTakeTest : public ::testing::Test
{
protected:
    // Each test gets a fresh arrangement with the song loaded before the live engine is created.
    void SetUp() override
    {
        arrangement = std::make_unique<ArrangementEngine>();
        arrangement->loadSong(song, false, 48000.0);
        live = std::make_unique<LiveEngine>();
    }

    void render(int blocks)
    {
        for (int block = 0; block < blocks; ++block)
            arrangement->processTestAudioBlock(left.data(), right.data(), 480);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<float> left = std::vector<float>(480);
    std::vector<float> right = std::vector<float>(480);
    Song song = takeSong();
    std::unique_ptr<ArrangementEngine> arrangement;
    std::unique_ptr<LiveEngine> live;
};

TEST_F(LiveEngineTakeTest, WithoutAnArrangementThereIsNoTakeAndNoRecentMidi)
{
    PreparedAudioCapture none;
    // No MIDI routes are set yet, so recording the keys track is refused.
    EXPECT_EQ(failure([&] { live->startRecording(song, 0, { "keys" }, std::move(none), {}); }),
              "Enable the armed tracks' MIDI input before recording.");
    EXPECT_FALSE(live->isMidiTakeActive());
    EXPECT_TRUE(live->isRecordingFinished());
    EXPECT_TRUE(live->finishRecordedTakes().empty());
    EXPECT_TRUE(live->finishRecordedTake().notes.empty());
    // Even without a take, the snapshot reports default bounds with a limit of 256 passes.
    EXPECT_EQ(live->captureSnapshot(10).bounds.maximumPasses, 256U);
    EXPECT_EQ(live->audioTakeStatus().captureId, 0U);
    EXPECT_TRUE(live->collectAudioRecording().empty());
    EXPECT_EQ(failure([&] { (void)live->recoverFailedAudioGroupMidi(); }),
              "MIDI recovery requires a finished audio-group failure.");

    int document = 0;
    const std::string needsArrangement =
        "Retrospective MIDI requires an attached arrangement and document identity.";
    // The context needs both attached routes and a document pointer; with routes attached but a
    // null document it is still refused.
    EXPECT_EQ(failure([&] { live->retainSongContext(song, &document, nullptr); }), needsArrangement);
    live->setMidiInputRoutes(*arrangement, { { "keys", "", 0, true, true } });
    EXPECT_EQ(failure([&] { live->retainSongContext(song, nullptr, nullptr); }), needsArrangement);
    EXPECT_TRUE(live->retrospectiveSegments().empty());
    // A zero duration is out of range, and a valid duration finds nothing because nothing has been
    // played.
    EXPECT_EQ(failure([&] { (void)live->recoverRecentMidi(0, 0.0); }),
              "Choose a retrospective duration greater than zero and at most120 seconds.");
    EXPECT_EQ(failure([&] { (void)live->recoverRecentMidi(0, 10.0); }),
              "There is no recoverable recent unrecorded MIDI performance.");

    std::string text;
    // Calls from any thread other than the application's main thread are refused; join completes
    // before text is read.
    std::thread other([&] { text = failure([&] { live->pollMidiCapture(); }); });
    other.join();
    EXPECT_EQ(text, "Live audio controls must run on the application main thread.");
}

TEST_F(LiveEngineTakeTest, WhatWasPlayedWithoutRecordingCanBeRecovered)
{
    live->setMidiInputRoutes(*arrangement, { { "keys", "dev", 0, true, false } });
    int document = 0;
    // The document's address is the identity that later segments carry.
    live->retainSongContext(song, &document, nullptr);
    render(1);
    live->injectMidiMessage("dev", 0x90, 60, 100, 0.0);
    render(50); // half a second: one quarter at 120 BPM
    live->injectMidiMessage("dev", 0x80, 60, 0, 0.0);
    render(50);

    const std::vector<RetrospectiveMidiSegment> segments = live->retrospectiveSegments();
    ASSERT_EQ(segments.size(), 1U);
    EXPECT_TRUE(segments.front().available) << segments.front().summary;
    EXPECT_TRUE(segments.front().hasNotes);
    // The transport was never started, so the segment is marked as not running.
    EXPECT_FALSE(segments.front().transportRunning);
    EXPECT_EQ(segments.front().documentIdentity, &document);

    const RetrospectiveMidiRecovery recovery = live->recoverRecentMidi(0, 120.0);
    EXPECT_EQ(recovery.selection, "Most recent coherent unrecorded performance.");
    ASSERT_EQ(recovery.takes.size(), 1U);
    EXPECT_EQ(recovery.takes.front().take.trackId, "keys");
    ASSERT_EQ(recovery.takes.front().take.midi.notes.size(), 1U);
    const Note& note = recovery.takes.front().take.midi.notes.front();
    EXPECT_EQ(note.pitch, 60);
    EXPECT_EQ(note.velocity, 100);
    // 50 blocks of 10 ms are 0.5 s, a quarter at 120 BPM, so the note lasts about 960 ticks.
    EXPECT_NEAR(static_cast<double>(note.length), 960.0, 20.0);
    // usedChannels is a bit mask of MIDI channels; both messages came in on one channel, so one
    // bit is set.
    EXPECT_EQ(recovery.takes.front().usedChannels, 1U << 1);

    // The same song again keeps its context; new routes make the next registration a new one.
    const std::uint64_t owner = segments.front().ownerId;
    live->retainSongContext(song, &document, nullptr);
    render(2);
    EXPECT_EQ(live->retrospectiveSegments().front().ownerId, owner);
    // Moving keys from channel 0 to channel 1 changes the routes, so the next retain registers
    // under a larger owner id.
    live->setMidiInputRoutes(*arrangement, { { "keys", "dev", 1, true, false } });
    live->retainSongContext(song, &document, nullptr);
    render(2);
    EXPECT_GT(live->retrospectiveSegments().front().ownerId, owner);

    // Leaving live mode stops the history: no section opens any more.
    live->disable();
    render(2);
    live->setMidiInputRoutes(*arrangement, {});
    const std::uint64_t newest = live->retrospectiveSegments().front().sectionId;
    render(2);
    EXPECT_EQ(live->retrospectiveSegments().front().sectionId, newest);
}

TEST_F(LiveEngineTakeTest, APlayedNoteBecomesATakeOnceItsCaptureHasEnded)
{
    live->setMidiInputRoutes(*arrangement, { { "keys", "dev", 0, true, false } });
    PreparedAudioCapture none;
    live->startRecording(song, 0, { "keys" }, std::move(none), {});
    // The take is active as soon as startRecording returns, before the transport plays.
    EXPECT_TRUE(live->isMidiTakeActive());
    arrangement->play();
    render(5);
    live->injectMidiMessage("dev", 0x90, 60, 100, 0.0);
    render(50); // a quarter at 120 BPM
    live->injectMidiMessage("dev", 0x80, 60, 0, 0.0);
    // A program change on the same channel is heard but not stored, which the notice reports.
    live->injectMidiMessage("dev", 0xC0, 5, 0, 0.0);
    render(10);
    EXPECT_EQ(
        live->midiCaptureNotices(),
        std::vector<std::string> { "MIDI capture: Program changes are heard live but are not stored in the "
                                   "take. Save the intended instrument preset before relying on playback or "
                                   "export." });
    // Right after the last block the capture has not been acknowledged, so finishing is refused
    // and the take stays active; two more blocks let it finish.
    EXPECT_EQ(failure([&] { (void)live->finishRecordedTakes(); }),
              "Recording is waiting for its audio callback and media finish acknowledgment.");
    EXPECT_TRUE(live->isMidiTakeActive());
    render(2);
    const std::vector<CapturedMidiPass> passes = live->finishRecordedTakes();
    ASSERT_EQ(passes.size(), 1U);
    EXPECT_EQ(passes.front().trackId, "keys");
    ASSERT_EQ(passes.front().midi.notes.size(), 1U);
    const Note& note = passes.front().midi.notes.front();
    EXPECT_EQ(note.pitch, 60);
    EXPECT_EQ(note.velocity, 100);
    EXPECT_NEAR(static_cast<double>(note.length), 960.0, 20.0);
    // The pass ends after the recorded note does.
    EXPECT_GT(passes.front().endTick, note.start + note.length);
    EXPECT_FALSE(live->isMidiTakeActive());
}

TEST_F(LiveEngineTakeTest, ALoopTakeOfTwoTracksReturnsEveryPass)
{
    // Both tracks listen to the same device and channel, so every note is captured on each of
    // them.
    live->setMidiInputRoutes(*arrangement,
                             { { "keys", "dev", 0, true, false }, { "bass", "dev", 0, false, false } });
    arrangement->setLoop(true, 0.0, 0.5);
    RecordingBounds bounds;
    bounds.loop = true;
    // loopOut 960 is one quarter, half a second at 120 BPM, which is the 50 blocks each pass below
    // renders.
    bounds.loopOut = 960;
    bounds.maximumPasses = 3;
    PreparedAudioCapture none;
    live->startRecording(song, 0, { "keys", "bass" }, std::move(none), bounds);
    arrangement->play();
    // Each pass renders 5 + 20 + 25 = 50 blocks and holds a note of pitch 60 + pass for 20 of
    // them.
    for (int pass = 0; pass < 3; ++pass)
    {
        render(5);
        live->injectMidiMessage("dev", 0x90, 60 + pass, 100, 0.0);
        render(20);
        live->injectMidiMessage("dev", 0x80, 60 + pass, 0, 0.0);
        render(25);
        live->pollMidiCapture();
    }
    render(2);
    const std::vector<CapturedMidiPass> passes = live->finishRecordedTakes();
    // Three passes times two tracks gives six, ordered pass by pass with keys before bass.
    ASSERT_EQ(passes.size(), 6U);
    for (std::size_t index = 0; index < passes.size(); ++index)
    {
        EXPECT_EQ(passes[index].trackId, index % 2 == 0 ? "keys" : "bass") << index;
        EXPECT_EQ(passes[index].passIndex, static_cast<std::int32_t>(index / 2)) << index;
        ASSERT_EQ(passes[index].midi.notes.size(), 1U) << index;
        EXPECT_EQ(passes[index].midi.notes.front().pitch, 60 + static_cast<int>(index / 2)) << index;
    }
}

// Punch in at the second quarter (0.5 s), out at the fourth (1.5 s): only what is played between
// them is kept, and the pass spans the punch range.
TEST_F(LiveEngineTakeTest, APunchTakeKeepsOnlyWhatIsPlayedBetweenItsBounds)
{
    live->setMidiInputRoutes(*arrangement, { { "keys", "dev", 0, true, false } });
    RecordingBounds bounds;
    bounds.punch = true;
    bounds.punchIn = 960;
    bounds.punchOut = 2880;
    PreparedAudioCapture none;
    live->startRecording(song, 0, { "keys" }, std::move(none), bounds);
    // Before play, the capture position already reports the punch-in tick.
    EXPECT_EQ(live->captureSnapshot(10).positionTick, 960);
    arrangement->play();
    const auto play = [&](int pitch, int heldBlocks)
    {
        live->injectMidiMessage("dev", 0x90, pitch, 100, 0.0);
        render(heldBlocks);
        live->injectMidiMessage("dev", 0x80, pitch, 0, 0.0);
    };
    render(10);
    play(48, 10); // 0.1-0.2 s: before the punch-in
    render(40);
    play(60, 50); // 0.6-1.1 s
    // Polled inside the punch range, the take is still running.
    live->pollMidiCapture();
    EXPECT_TRUE(live->isMidiTakeActive());
    render(50);
    play(72, 10); // 1.6-1.7 s: after the punch-out
    render(10);
    live->pollMidiCapture();
    EXPECT_TRUE(live->isRecordingFinished()) << "the capture ends at the punch-out by itself";

    const std::vector<CapturedMidiPass> passes = live->finishRecordedTakes();
    ASSERT_EQ(passes.size(), 1U);
    const CapturedMidiPass& pass = passes.front();
    EXPECT_EQ(pass.trackId, "keys");
    EXPECT_EQ(pass.startTick, 960);
    EXPECT_EQ(pass.endTick, 2880);
    EXPECT_TRUE(pass.complete);
    ASSERT_EQ(pass.midi.notes.size(), 1U);
    const Note& note = pass.midi.notes.front();
    EXPECT_EQ(note.pitch, 60);
    // The kept note starts at 0.6 s. With 960 ticks per 0.5 s, that is 1920 ticks per second, so
    // 0.6 × 1920 = 1152. The notes at pitches 48 and 72 fall outside 960 to 2880 and are dropped.
    EXPECT_NEAR(static_cast<double>(note.start), 1152.0, 20.0);
    EXPECT_NEAR(static_cast<double>(note.length), 960.0, 20.0);
    EXPECT_FALSE(live->isMidiTakeActive());
}

TEST_F(LiveEngineTakeTest, ARunningTakeKeepsItsRoutesAndEndsWithTheLiveEngine)
{
    const std::vector<LiveMidiInputRoute> routes { { "keys", "dev", 0, true, false } };
    live->setMidiInputRoutes(*arrangement, routes);
    PreparedAudioCapture none;
    live->startRecording(song, 0, { "keys" }, std::move(none), {});
    // The take's first post, the centring bend, names the route's session.
    const MidiInputEntry* centre = ArrangementEngineTestAccess::impl(*arrangement).midiMonitor->queue.peek();
    ASSERT_NE(centre, nullptr);
    const std::uint64_t session = centre->sessionId;
    arrangement->play();
    render(2);
    // A running take pins its routes: moving keys to channel 3 is refused and the old routes stay
    // in place.
    EXPECT_EQ(failure(
                  [&] {
                      live->setMidiInputRoutes(*arrangement, { { "keys", "dev", 3, true, false } });
                  }),
              "Finish the MIDI take before changing a recorded track's device, channel or destination.");
    EXPECT_EQ(live->midiInputRoutes(), routes);
    EXPECT_TRUE(live->isLiveActive());

    // The live engine is destroyed mid-take, and one block later the arrangement shows the take
    // failed and its session closed.
    live.reset();
    render(1);
    const MidiTakeState state = arrangement->midiTakeState();
    EXPECT_NE(state.bits & MidiTakeState::failed, 0U) << "destroying the live engine cancels its take";
    EXPECT_FALSE(arrangement->isMidiMonitorOpen(session));
    // A new live engine on the same arrangement can start a fresh take after the cancelled one.
    live = std::make_unique<LiveEngine>();
    live->setMidiInputRoutes(*arrangement, routes);
    PreparedAudioCapture again;
    live->startRecording(song, 0, { "keys" }, std::move(again), {});
    EXPECT_TRUE(live->isMidiTakeActive());
}

TEST_F(LiveEngineTakeTest, AFailedAudioGroupKeepsItsMidiForRecovery)
{
    tests::CaptureMediaScope media;
    // voice is the third track, which the audio part of this take records.
    Song combined = song;
    Track voice;
    voice.id = "voice";
    voice.name = "voice";
    voice.trackKind = 1;
    combined.tracks.push_back(voice);
    arrangement->loadSong(combined, false, 48000.0);
    // Two physical channels, 0 and 1, are enabled, and renderInput feeds a constant 0.25 on both.
    arrangement->setSyntheticInputTopology({ 0, 1 }, 0, 0, "Synthetic input", "synthetic:1");
    std::vector<std::vector<float>> inputs(2, std::vector<float>(480, 0.25f));
    const std::vector<const float*> pointers { inputs[0].data(), inputs[1].data() };
    const auto renderInput = [&](int blocks)
    {
        for (int block = 0; block < blocks; ++block)
            arrangement->processSyntheticInput(pointers.data(), 2, left.data(), right.data(), 480, 0.0);
    };

    live->setMidiInputRoutes(*arrangement, { { "keys", "dev", 0, true, false } });
    // The audio part is prepared and started here, then moved into startRecording, which leaves
    // the local capture empty.
    PreparedAudioCapture audio = PreparedAudioCapture::start(
        arrangement->prepareAudioRecording({ { "voice", "", 1, -1 } }, 0, 480'000, 0, {}));
    live->startRecording(combined, 0, { "keys" }, std::move(audio), {});
    EXPECT_TRUE(audio.empty());
    arrangement->play();
    renderInput(2);
    live->injectMidiMessage("dev", 0x90, 64, 90, 0.0);
    renderInput(10);
    inputs[1][7] = std::numeric_limits<float>::quiet_NaN(); // the recorded channel breaks
    renderInput(1);
    inputs[1][7] = 0.25f;

    std::string text;
    // Blocks keep rendering until finishing stops reporting the wait; the message it gives then is
    // the audio failure itself.
    EXPECT_TRUE(tests::eventuallyWhile(
        [&] { renderInput(1); },
        [&]
        {
            text = failure([&] { (void)live->finishRecordedTakes(); });
            return text != "Recording is waiting for its audio callback and media finish acknowledgment.";
        }));
    const AudioTakeStatus status = live->audioTakeStatus();
    EXPECT_NE(status.reason, 0);
    EXPECT_EQ(text, status.message);
    // The failed audio group leaves the MIDI take open, so its note can still be recovered.
    EXPECT_TRUE(live->isMidiTakeActive());

    // The note-on was never followed by a note-off, yet the recovered pass holds one note at pitch
    // 64, and recovery ends the take.
    const std::vector<CapturedMidiPass> passes = live->recoverFailedAudioGroupMidi();
    ASSERT_EQ(passes.size(), 1U);
    ASSERT_EQ(passes.front().midi.notes.size(), 1U);
    EXPECT_EQ(passes.front().midi.notes.front().pitch, 64);
    EXPECT_FALSE(live->isMidiTakeActive());
    // The capture goes with its engine while the scratch media folder is still in place.
    live.reset();
    arrangement.reset();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
