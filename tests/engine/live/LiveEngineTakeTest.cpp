#include "engine/live/LiveEngine.h"

#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <thread>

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

    juce::ScopedJuceInitialiser_GUI gui;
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

} // namespace
} // namespace quillvane
