/*
 * Checks that a plug-in latency change during an audio take ends the take failed and unpublished.
 * A song with one audio track and a scripted effect track is loaded, and a take on the audio track
 * runs for ten blocks. The script then reports new latency. The test expects reason 7 with its
 * message, no media left in the scratch folder, and a new latency identity in the diagnostics.
 */
#include "../render/RenderFixture.h"

#include "engine/capture/CaptureTestSupport.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A take on an engine whose scripted plug-in can change its latency mid-take.
class EngineCaptureLatency : public tests::RenderFixture
{
protected:
    // Renders `blocks` device blocks of 480 frames of constant 0.25 on one input and discards the
    // output.
    void renderInput(int blocks)
    {
        std::vector<float> input(480, 0.25f);
        const float* inputs[] = { input.data() };
        std::vector<float> outLeft(480);
        std::vector<float> outRight(480);
        for (int block = 0; block < blocks; ++block)
            engine->processSyntheticInput(inputs, 1, outLeft.data(), outRight.data(), 480, 0.0);
    }

    tests::CaptureMediaScope media;
};

TEST_F(EngineCaptureLatency, ALatencyChangeEndsTheTakeUnpublished)
{
    Song s = song(8);
    Track audio;
    audio.id = "a0";
    audio.name = "Audio";
    audio.trackKind = 1;
    s.tracks.push_back(audio);
    s.tracks.push_back(track("lead", "Lead", "fx"));
    load(s);
    // One enabled input, channel 0, with no input or output latency.
    engine->setSyntheticInputTopology({ 0 }, 0, 0, "Synthetic input", "synthetic:1");
    // Input 0 recorded mono onto track a0 from tick 0, for at most 480,000 frames, with no extra
    // latency and no bounds.
    const std::uint64_t takeId =
        engine->beginAudioRecording({}, PreparedAudioCapture::start(engine->prepareAudioRecording(
                                            { { "a0", "", 0, -1 } }, 0, 480'000, 0, {})));
    engine->play();
    renderInput(10);
    ASSERT_EQ(engine->midiTakeState().bits, MidiTakeState::started);
    const std::uint64_t identityAtStart = engine->diagnostics().latencyIdentity;

    // The scripted effect reports 64 frames of latency after its next block.
    script("fx")->latencyAfterBlock = 64;
    renderInput(2);
    EXPECT_EQ(
        engine->midiTakeState(),
        (MidiTakeState { takeId, MidiTakeState::started | MidiTakeState::finished | MidiTakeState::failed }));
    EXPECT_TRUE(tests::eventually([this] { return engine->audioRecordingStatus().writerDone; }));
    const AudioTakeStatus status = engine->audioRecordingStatus();
    EXPECT_EQ(status.reason, 7);
    EXPECT_EQ(status.message,
              "Audio latency changed during recording. Retry after choosing the final effect settings.");
    // The failed take deleted the media file it had made.
    EXPECT_EQ(media.mediaFiles(), 0u);
    // The next block starts from the new latency, and the diagnostics say it moved.
    renderInput(1);
    EXPECT_NE(engine->diagnostics().latencyIdentity, identityAtStart);
    // Dropping the engine here ends it while media still redirects the media folder. Members of
    // this class, media among them, are destroyed before those of the base fixture.
    engine.reset();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
