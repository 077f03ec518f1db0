/*
 * Checks resolveCaptureWindow, which turns tick-based RecordingBounds and a start tick into the
 * sample positions of a CaptureWindow through the timeline's sampleOfTick. When the input is
 * refused it throws std::invalid_argument carrying a message for the user. refusal() reduces each
 * call to that message, or to an empty string when the window resolved.
 */
#include "engine/capture/CaptureWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// 120 bpm at 48 kHz: 960 ticks are 24,000 samples.
CaptureTimeline timeline()
{
    // At 25 samples per tick, the arrangement end at tick 9600 is sample 240,000.
    CaptureTimeline line;
    line.graphLoaded = true;
    line.graphIdentity = 7;
    line.scheduleGeneration = 3;
    line.arrangementEndTick = 9600;
    line.sampleOfTick = [](std::int64_t tick) { return tick * 25; };
    return line;
}

// Only std::invalid_argument is caught; any other exception escapes and fails the test.
std::string refusal(const RecordingBounds& bounds, std::int64_t startTick)
{
    try
    {
        (void)resolveCaptureWindow(bounds, startTick, timeline());
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

RecordingBounds loop(std::int64_t in, std::int64_t out)
{
    RecordingBounds bounds;
    bounds.loop = true;
    bounds.loopIn = in;
    bounds.loopOut = out;
    return bounds;
}

TEST(CaptureWindowTest, RefusesStartsPassesAndRangesOutsideTheArrangement)
{
    const std::string startText = "Choose a valid recording start and 1–256 passes.";
    RecordingBounds passes0;
    passes0.maximumPasses = 0;
    RecordingBounds passes257;
    passes257.maximumPasses = 257;
    // The start must lie before the arrangement end: 9600 is refused and 9599 accepted. Passes
    // must number 1 to 256.
    EXPECT_EQ(refusal({}, 9600), startText);
    EXPECT_EQ(refusal({}, -1), startText);
    EXPECT_EQ(refusal(passes0, 0), startText);
    EXPECT_EQ(refusal(passes257, 0), startText);
    EXPECT_EQ(refusal({}, 9599), "");

    const std::string loopText =
        "Start loop recording at its loop-in tick, with a valid loop inside the arrangement.";
    // A loop take has to start on its loop-in tick, 960 here, and its loop-out may not pass the
    // arrangement end at 9600.
    EXPECT_EQ(refusal(loop(960, 1920), 0), loopText);
    EXPECT_EQ(refusal(loop(960, 9601), 960), loopText);

    RecordingBounds punch = loop(960, 3840);
    punch.punch = true;
    punch.punchIn = 1920;
    punch.punchOut = 3840; // ending at loop-out is fine
    EXPECT_EQ(refusal(punch, 960), "");
    // One tick past loop-out is refused.
    punch.punchOut = 3841;
    EXPECT_EQ(refusal(punch, 960), "Place punch-in/out inside the playback range and selected loop.");

    CaptureTimeline frozen = timeline();
    // Every tick maps to sample 0, so the loop spans no samples and resolving it throws.
    frozen.sampleOfTick = [](std::int64_t) { return std::int64_t { 0 }; };
    EXPECT_THROW((void)resolveCaptureWindow(loop(0, 960), 0, frozen), std::invalid_argument);
}

TEST(CaptureWindowTest, ResolvesLoopAndPunchToSamples)
{
    RecordingBounds bounds = loop(960, 3840);
    bounds.punch = true;
    bounds.punchIn = 1920;
    bounds.punchOut = 2880;
    const CaptureWindow window = resolveCaptureWindow(bounds, 960, timeline());
    EXPECT_TRUE(window.windowed);
    // Ticks times 25: the loop 960–3840 becomes 24,000–96,000, and the punch 1920–2880 becomes
    // 48,000–72,000, which is the window.
    EXPECT_EQ(window.startSample, 24'000);
    EXPECT_EQ(window.loopInSample, 24'000);
    EXPECT_EQ(window.loopOutSample, 96'000);
    EXPECT_EQ(window.windowStartTick, 1920);
    EXPECT_EQ(window.windowEndTick, 2880);
    EXPECT_EQ(window.windowStartSample, 48'000);
    EXPECT_EQ(window.windowEndSample, 72'000);
    // The timeline's graph identity and schedule generation are copied into the window.
    EXPECT_EQ(window.graphIdentity, 7u);
    EXPECT_EQ(window.scheduleGeneration, 3u);

    // Without loop or punch, the window runs from the start tick (480 × 25 = 12,000) to the
    // arrangement end at 240,000, and is neither windowed nor fenced.
    const CaptureWindow plain = resolveCaptureWindow({}, 480, timeline());
    EXPECT_FALSE(plain.windowed);
    EXPECT_FALSE(isFenced(plain));
    EXPECT_EQ(plain.windowStartSample, 12'000);
    EXPECT_EQ(plain.windowEndSample, 240'000);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
