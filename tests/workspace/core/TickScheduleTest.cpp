// When the tick's slower steps run, and how its quiet failures reach the status line.

#include "workspace/core/TickSchedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Runs are counted over two seconds of ticks starting at 1. Two runs means once a second, and zero
// means never.
TEST(TickSchedule, MidiHousekeepingRunsOnceASecondOnlyWhenMidiInputCanBeUsed)
{
    struct Case
    {
        // Each case sets which of the four conditions hold. The first one blocks everything, even
        // with recording and the keyboard on.
        bool headless, recording, keyboard, startPage;
        int runsInTwoSeconds;
        const char* what;
    };
    const std::vector<Case> cases {
        { true, true, true, false, 0, "headless: never" },
        { false, false, false, false, 2, "work area shown" },
        { false, false, false, true, 0, "only the start page" },
        { false, false, true, true, 2, "live keyboard over the start page" },
        { false, true, false, true, 2, "recording" },
    };
    for (const auto& entry : cases)
    {
        int runs = 0;
        // Each tick number is passed in turn. The bool result adds 1 when housekeeping is due.
        for (std::uint64_t ticksRun = 1; ticksRun <= 2 * ticksPerSecond; ++ticksRun)
            runs += midiHousekeepingDue(ticksRun, entry.headless, entry.recording, entry.keyboard,
                                        entry.startPage);
        EXPECT_EQ(runs, entry.runsInTwoSeconds) << entry.what;
    }
}

TEST(TickSchedule, MetersRefreshWhilePlayingOnceAfterAndFiveTimesASecondForLiveInput)
{
    int liveRuns = 0;
    for (std::uint64_t ticksRun = 1; ticksRun <= ticksPerSecond; ++ticksRun)
    {
        // While playing, meters refresh on every tick.
        EXPECT_TRUE(meterRefreshDue(true, false, false, ticksRun));
        EXPECT_TRUE(meterRefreshDue(false, true, false, ticksRun)) << "one last refresh after stopping";
        EXPECT_FALSE(meterRefreshDue(false, false, false, ticksRun));
        // Live input alone refreshes only some ticks, and five per second are expected.
        liveRuns += meterRefreshDue(false, false, true, ticksRun);
    }
    EXPECT_EQ(liveRuns, 5);
    int statusRuns = 0;
    for (std::uint64_t ticksRun = 1; ticksRun <= ticksPerSecond; ++ticksRun)
        statusRuns += midiStatusDue(ticksRun);
    EXPECT_EQ(statusRuns, 5);
}

// showQuietFailure remembers the last text shown in `last`. It returns true only when the new text
// differs, and then updates it.
TEST(TickSchedule, AQuietFailureIsShownOncePerText)
{
    std::string last;
    EXPECT_TRUE(showQuietFailure(last, "The appearance could not be read."));
    EXPECT_FALSE(showQuietFailure(last, "The appearance could not be read."))
        << "the same text a second later";
    EXPECT_TRUE(showQuietFailure(last, "Recovery could not be scheduled."));
    EXPECT_TRUE(showQuietFailure(last, "The appearance could not be read.")) << "news again after another";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
