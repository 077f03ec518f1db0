/*
 * Checks analyzeAudioTiming and analyzeAudioClipTiming against synthetic click tracks and
 * degenerate inputs. It covers the detected tempo and beat positions, the frame grid that reported
 * onsets and beats fall on, and the status returned for silence, short ranges, cancellation,
 * unsupported formats and unreadable sources. Every asset is built in memory by the test signal
 * helpers, so the expected numbers follow from the signal alone.
 */
#include "audio/tempo/BeatAnalysis.h"

#include "audio/AudioTestSongs.h"
#include "audio/BeatAnalysisTestSignals.h"
#include "document/model/AudioPCMSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A disk source known only by its facts: reading it fails, as a vanished file would.
class UnreadableSource final : public AudioPCMSource
{
public:
    explicit UnreadableSource(std::uint64_t frames)
        : frames_(frames)
    {
    }
    std::uint64_t frameCount() const noexcept override { return frames_; }
    // Four bytes a frame, matching the one float channel of the asset this source is attached to
    // below.
    std::uint64_t byteSize() const noexcept override { return frames_ * 4; }
    bool isFloat() const noexcept override { return true; }
    std::string_view contentIdentity() const noexcept override { return {}; }

private:
    std::uint64_t frames_;
};

TEST(BeatAnalysisTest, FindsTheTempoAndBeatsOfAClickTrack)
{
    const auto clicks = tests::clickTrack("clicks", 44100, 20.0, 120.0);
    const AudioTimingAnalysis result = analyzeAudioTiming(*clicks, 0, 0, nullptr);
    EXPECT_EQ(result.status, AudioTimingStatus::detected);
    EXPECT_EQ(result.sourceId, "clicks");
    // 20 s × 44,100 Hz = 882,000 frames; a count of 0 asks for everything from the start frame.
    EXPECT_EQ(result.frameCount, 882000U) << "0 resolves to the end of the asset";
    EXPECT_NEAR(result.bpm, 120.0, 1.0);
    EXPECT_GE(result.confidence, 0.55);
    ASSERT_FALSE(result.tempoCandidates.empty());
    EXPECT_LE(result.tempoCandidates.size(), 4U);
    EXPECT_NEAR(result.tempoCandidates.front().bpm, 120.0, 1.0);
    // 20 s at 120 BPM holds 40 clicks, and at least 30 must come back both as beats and as onsets.
    ASSERT_GE(result.beatFrames.size(), 30U);
    ASSERT_GE(result.onsetFrames.size(), 30U);
    // Analysis frames are 2 × 221 asset frames apart at 44.1 kHz.
    for (const auto frame : result.onsetFrames)
        EXPECT_TRUE(frame % 442 == 0 || frame == 881999) << frame;
    for (std::size_t i = 0; i < result.beatFrames.size(); ++i)
    {
        // 881,999 is the asset's last frame, which may be reported off the grid.
        EXPECT_TRUE(result.beatFrames[i] % 442 == 0 || result.beatFrames[i] == 881999)
            << result.beatFrames[i];
        if (i > 0)
        {
            // One beat at 120 BPM is 60 / 120 × 44,100 = 22,050 frames; the tolerance is one
            // analysis frame of 442.
            EXPECT_NEAR(static_cast<double>(result.beatFrames[i] - result.beatFrames[i - 1]), 22050.0, 442.0);
        }
    }
}

TEST(BeatAnalysisTest, FramesFollowTheDecimatedHopAtOtherRates)
{
    // 48 kHz: decimation 3, hop 160: every reported frame is the start plus a multiple of 480.
    const auto clicks = tests::clickTrack("clicks48", 48000, 12.0, 100.0, 2, 3000);
    // Starts 1,000 frames in and analyses 480,000 frames (10 s) of the 576,000-frame stereo asset;
    // the first click at frame 3,000 lies inside that range.
    const AudioTimingAnalysis result = analyzeAudioTiming(*clicks, 1000, 480000, nullptr);
    ASSERT_TRUE(result.usable()) << static_cast<int>(result.status);
    EXPECT_NEAR(result.bpm, 100.0, 1.0);
    for (const auto frame : result.beatFrames)
        EXPECT_TRUE((frame - 1000) % 480 == 0 || frame == 1000 + 480000 - 1) << frame;
    EXPECT_EQ(result.startFrame, 1000U);
}

TEST(BeatAnalysisTest, ReportsEveryOutcomeAsAStatus)
{
    const auto silence = tests::floatAsset("silence", 44100 * 4, 1, 44100, 0.0f);
    const AudioTimingAnalysis quiet = analyzeAudioTiming(*silence, 0, 0, nullptr);
    EXPECT_EQ(quiet.status, AudioTimingStatus::noPulse);
    EXPECT_TRUE(quiet.onsetFrames.empty());

    const auto clicks = tests::clickTrack("clicks", 44100, 6.0, 120.0);
    // One frame under two seconds is too short, while exactly 88,200 frames is accepted, so two
    // seconds is the threshold.
    EXPECT_EQ(analyzeAudioTiming(*clicks, 0, 2 * 44100 - 1, nullptr).status, AudioTimingStatus::tooShort);
    const AudioTimingAnalysis twoSeconds = analyzeAudioTiming(*clicks, 0, 2 * 44100, nullptr);
    EXPECT_NE(twoSeconds.status, AudioTimingStatus::tooShort);
    EXPECT_EQ(twoSeconds.frameCount, 2U * 44100);

    // The flag is already set when the call starts, so no frame count or onset is reported.
    std::atomic<bool> cancel { true };
    const AudioTimingAnalysis cancelled = analyzeAudioTiming(*clicks, 0, 0, &cancel);
    EXPECT_EQ(cancelled.status, AudioTimingStatus::cancelled);
    EXPECT_EQ(cancelled.frameCount, 0U);
    EXPECT_TRUE(cancelled.onsetFrames.empty());

    // A 7 kHz rate, three channels, a start at the asset's end and a range running 10 frames past
    // the end are each reported as unsupported.
    const auto slow = tests::floatAsset("slow", 7000 * 4, 1, 7000, 0.1f);
    EXPECT_EQ(analyzeAudioTiming(*slow, 0, 0, nullptr).status, AudioTimingStatus::unsupported);
    const auto three = tests::floatAsset("three", 44100 * 3, 3, 44100, 0.1f);
    EXPECT_EQ(analyzeAudioTiming(*three, 0, 0, nullptr).status, AudioTimingStatus::unsupported);
    EXPECT_EQ(analyzeAudioTiming(*clicks, clicks->frameCount(), 0, nullptr).status,
              AudioTimingStatus::unsupported);
    EXPECT_EQ(analyzeAudioTiming(*clicks, 10, clicks->frameCount(), nullptr).status,
              AudioTimingStatus::unsupported);

    // A disk source that cannot be read: the failure stays inside the analysis.
    auto unreadable = std::make_shared<AudioAsset>();
    unreadable->id = "unreadable";
    unreadable->sampleRate = 44100;
    unreadable->channels = 1;
    unreadable->diskSource = std::make_shared<UnreadableSource>(44100 * 4);
    AudioTimingAnalysis failed;
    EXPECT_NO_THROW(failed = analyzeAudioTiming(*unreadable, 0, 0, nullptr));
    EXPECT_EQ(failed.status, AudioTimingStatus::unsupported);
    // The range is still resolved from the source's frame count, 176,400, even though reading
    // fails.
    EXPECT_EQ(failed.frameCount, 44100U * 4);
    AudioClip sourceless;
    // A default clip has no asset, so there is also no source id to report.
    EXPECT_EQ(analyzeAudioClipTiming(sourceless, nullptr).status, AudioTimingStatus::unsupported);
    EXPECT_TRUE(analyzeAudioClipTiming(sourceless, nullptr).sourceId.empty());
}

TEST(BeatAnalysisTest, AnalysesTheRangeAClipPlays)
{
    const auto clicks = tests::clickTrack("clicks", 44100, 12.0, 120.0);
    AudioClip clip = tests::clipOf("clip", clicks);
    // The clip plays seconds 1 to 9 of the 12 s track, and the result reports that range rather
    // than the whole asset.
    clip.sourceStartFrame = 44100;
    clip.frameCount = 44100 * 8;
    const AudioTimingAnalysis result = analyzeAudioClipTiming(clip, nullptr);
    EXPECT_EQ(result.startFrame, 44100U);
    EXPECT_EQ(result.frameCount, 44100U * 8);
    EXPECT_TRUE(result.usable());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
