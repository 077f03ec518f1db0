#include "engine/live/LiveEngine.h"

#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace
{

using tests::failure;

Song takeSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 4;
    Track keys;
    keys.id = "keys";
    keys.name = "keys";
    song.tracks.push_back(keys);
    return song;
}

class LiveEngineTakeTest : public ::testing::Test
{
protected:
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
    EXPECT_EQ(failure([&] { live->startRecording(song, 0, { "keys" }, std::move(none), {}); }),
              "Enable the armed tracks' MIDI input before recording.");
    EXPECT_FALSE(live->isMidiTakeActive());
    EXPECT_TRUE(live->isRecordingFinished());
    EXPECT_TRUE(live->finishRecordedTakes().empty());
    EXPECT_TRUE(live->finishRecordedTake().notes.empty());
    EXPECT_EQ(live->captureSnapshot(10).bounds.maximumPasses, 256U);
    EXPECT_EQ(live->audioTakeStatus().captureId, 0U);
    EXPECT_TRUE(live->collectAudioRecording().empty());
    EXPECT_EQ(failure([&] { (void)live->recoverFailedAudioGroupMidi(); }),
              "MIDI recovery requires a finished audio-group failure.");

    int document = 0;
    const std::string needsArrangement =
        "Retrospective MIDI requires an attached arrangement and document identity.";
    EXPECT_EQ(failure([&] { live->retainSongContext(song, &document, nullptr); }), needsArrangement);
    live->setMidiInputRoutes(*arrangement, { { "keys", "", 0, true, true } });
    EXPECT_EQ(failure([&] { live->retainSongContext(song, nullptr, nullptr); }), needsArrangement);
    EXPECT_TRUE(live->retrospectiveSegments().empty());
    EXPECT_EQ(failure([&] { (void)live->recoverRecentMidi(0, 0.0); }),
              "Choose a retrospective duration greater than zero and at most120 seconds.");
    EXPECT_EQ(failure([&] { (void)live->recoverRecentMidi(0, 10.0); }),
              "There is no recoverable recent unrecorded MIDI performance.");

    std::string text;
    std::thread other([&] { text = failure([&] { live->pollMidiCapture(); }); });
    other.join();
    EXPECT_EQ(text, "Live audio controls must run on the application main thread.");
}

TEST_F(LiveEngineTakeTest, WhatWasPlayedWithoutRecordingCanBeRecovered)
{
    live->setMidiInputRoutes(*arrangement, { { "keys", "dev", 0, true, false } });
    int document = 0;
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
    EXPECT_NEAR(static_cast<double>(note.length), 960.0, 20.0);
    EXPECT_EQ(recovery.takes.front().usedChannels, 1U << 1);

    // The same song again keeps its context; new routes make the next registration a new one.
    const std::uint64_t owner = segments.front().ownerId;
    live->retainSongContext(song, &document, nullptr);
    render(2);
    EXPECT_EQ(live->retrospectiveSegments().front().ownerId, owner);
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

} // namespace
} // namespace quillvane
