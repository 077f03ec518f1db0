/*
 * Checks CaptureWindowStep, which is begun with a CaptureWindow and then stepped once per render
 * block. Each step is given the transport's position, the device clock, two flags and the frames
 * asked for. It answers with how many frames may be rendered, whether a pass closed complete, and
 * whether the take goes on, ended normally or failed. The play helper drives it the way a looping
 * transport would, and the tests read pass counts and the clock at which a take ended.
 */
#include "engine/capture/CaptureWindowStep.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A loop from sample 1000 to 5000, so one lap is 4,000 frames. Without a punch-in the window is
// the whole loop and punch stays off; a punch narrows the window inside the loop.
CaptureWindow loopWindow(std::uint32_t passes, std::int64_t punchIn = -1, std::int64_t punchOut = -1)
{
    CaptureWindow window;
    window.bounds.loop = true;
    window.bounds.maximumPasses = passes;
    window.loopInSample = 1000;
    window.loopOutSample = 5000;
    window.windowStartSample = punchIn < 0 ? 1000 : punchIn;
    window.windowEndSample = punchOut < 0 ? 5000 : punchOut;
    window.bounds.punch = punchIn >= 0;
    window.windowed = true;
    return window;
}

struct Played
{
    CaptureWindowOutcome outcome = CaptureWindowOutcome::recording;
    int completePasses = 0;
    std::uint32_t opened = 0;
    std::int64_t position = 0;
    std::uint64_t clock = 0;
};

// Plays a looping transport from the window start in 768-frame blocks the way the render core
// does: a step before the loop wrap with nothing to render, then one that narrows the sub-block.
Played play(const CaptureWindow& window, std::uint64_t maximumFrames, bool seekAt7000 = false)
{
    CaptureWindowStep step;
    Played played;
    played.position = window.windowStartSample;
    step.begin(window, 0);
    while (played.clock < maximumFrames)
    {
        CaptureTransport transport { played.position, played.clock, true,
                                     !(seekAt7000 && played.clock >= 7000) };
        // The zero-frame step sees the position before any wrap. Results from both steps are
        // counted, since a pass may close on either.
        CaptureWindowStepResult result = step.step(transport, 0);
        played.completePasses += result.closedComplete ? 1 : 0;
        if (result.outcome != CaptureWindowOutcome::recording)
        {
            played.outcome = result.outcome;
            break;
        }
        // The wrap to loop-in happens only after the zero-frame step, so the 768-frame step sees
        // the new lap.
        if (played.position >= window.loopOutSample)
            played.position = window.loopInSample;
        transport.position = played.position;
        result = step.step(transport, 768);
        played.completePasses += result.closedComplete ? 1 : 0;
        if (result.outcome != CaptureWindowOutcome::recording)
        {
            played.outcome = result.outcome;
            break;
        }
        // A block never runs past the loop end, and the step may narrow it further. For example,
        // at 4,608 with 768 frames asked, only 392 frames play.
        const std::int64_t frames =
            std::min<std::int64_t>(result.frames, window.loopOutSample - played.position);
        EXPECT_GT(frames, 0);
        played.position += frames;
        played.clock += static_cast<std::uint64_t>(frames);
    }
    played.opened = step.passesOpened();
    return played;
}

TEST(CaptureWindowStepTest, ALoopTakeEndsAfterItsLastPassOnTheLoopEnd)
{
    // One pass runs from 1000 to 5000 and ends after 4,000 clock frames.
    const Played one = play(loopWindow(1), 100'000);
    EXPECT_EQ(one.outcome, CaptureWindowOutcome::endedNormally);
    EXPECT_EQ(one.completePasses, 1);
    EXPECT_EQ(one.clock, 4000u);

    // Three laps of 4,000 frames each, with a pass opened per lap.
    const Played three = play(loopWindow(3), 100'000);
    EXPECT_EQ(three.outcome, CaptureWindowOutcome::endedNormally);
    EXPECT_EQ(three.completePasses, 3);
    EXPECT_EQ(three.opened, 3u);
    EXPECT_EQ(three.clock, 12'000u) << "each pass opened only after the wrap";
}

TEST(CaptureWindowStepTest, APunchInsideTheLoopWaitsOutsideTheWindowBetweenPasses)
{
    // Starting at the punch-in 2000, the first pass closes at 3000 after 1,000 frames. The second
    // needs the rest of the lap to 5000, a wrap to 1000 and 2,000 more, closing at 3000 after
    // 5,000 frames in all.
    const Played punched = play(loopWindow(2, 2000, 3000), 100'000);
    EXPECT_EQ(punched.outcome, CaptureWindowOutcome::endedNormally);
    EXPECT_EQ(punched.completePasses, 2);
    EXPECT_EQ(punched.clock, 1000u + 4000u) << "second pass ends a full lap after the first";
}

TEST(CaptureWindowStepTest, AChangedTransportOrStopFailsTheTake)
{
    // Five passes would need 20,000 frames. The fourth flag turns false at clock 7000, in the
    // second lap, and that fails the take.
    EXPECT_EQ(play(loopWindow(5), 100'000, true).outcome, CaptureWindowOutcome::failed);

    CaptureWindowStep step;
    step.begin(loopWindow(2), 0);
    // With the third flag false the take fails on its first step.
    EXPECT_EQ(step.step({ 1500, 500, false, true }, 256).outcome, CaptureWindowOutcome::failed);
    step.begin(loopWindow(2), 0);
    EXPECT_EQ(step.step({ 5200, 500, true, true }, 256).outcome, CaptureWindowOutcome::failed)
        << "outside the window with a pass open";
}

TEST(CaptureWindowStepTest, ABoundedTakeEndsAtTheArrangementEnd)
{
    // Not windowed and not looping, so the bounded take ends only at windowEndSample, here 1000.
    CaptureWindow window;
    window.bounds.boundedTake = true;
    window.windowStartSample = 0;
    window.windowEndSample = 1000;
    CaptureWindowStep step;
    step.begin(window, 0);
    // From 600 only 400 frames remain before 1000, so the 512 asked for are cut to 400.
    EXPECT_EQ(step.step({ 600, 600, true, true }, 512).frames, 400);
    EXPECT_EQ(step.step({ 1000, 1000, true, true }, 512).outcome, CaptureWindowOutcome::endedNormally);
    // With the fourth flag false the step reports failed, here at a position back before the
    // window end.
    EXPECT_EQ(step.step({ 700, 700, true, false }, 512).outcome, CaptureWindowOutcome::failed);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
