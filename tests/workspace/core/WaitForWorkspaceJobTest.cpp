#include "workspace/core/WaitForWorkspaceJob.h"

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/Workspace.h"

#include "support/Refusal.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class WaitForWorkspaceJobTest : public tests::WorkspaceTest
{
protected:
    // A clock that reads the given times in turn (the last one again when they run out) and
    // counts how often it was read.
    MillisecondClock clockReading(std::vector<std::uint32_t> times)
    {
        reads = 0;
        return [this, times]
        {
            const auto index = std::min<std::size_t>(reads++, times.size() - 1);
            return times[index];
        };
    }

    std::size_t reads = 0;
    Workspace workspace { true };
};

TEST_F(WaitForWorkspaceJobTest, WithoutAJobItDispatchesOnceAndReturns)
{
    bool postedBefore = false;
    juce::MessageManager::callAsync([&] { postedBefore = true; });

    waitForWorkspaceJob(workspace, clockReading({ 1'000 }));

    EXPECT_TRUE(postedBefore);
    EXPECT_EQ(reads, 1u) << "only the start was read: one slice, then the job was found finished";
}

TEST_F(WaitForWorkspaceJobTest, AJobFinishedByAPostedCompletionEndsTheWait)
{
    workspace.jobRunning = true;
    juce::MessageManager::callAsync([this] { workspace.jobRunning = false; });

    EXPECT_NO_THROW(waitForWorkspaceJob(workspace, clockReading({ 5'000, 5'010 })));
    EXPECT_FALSE(workspace.jobRunning.load());
}

TEST_F(WaitForWorkspaceJobTest, AJobStillRunningAfterThirtySecondsEndsTheWaitWithItsTitle)
{
    workspace.jobRunning = true;
    workspace.jobTitle = "Opening project";

    // Exactly 30,000 ms is not yet too long; 30,001 is.
    EXPECT_EQ(tests::failure(
                  [&] {
                      waitForWorkspaceJob(workspace, clockReading({ 7'000, 7'000 + 30'000, 7'000 + 30'001 }));
                  }),
              "Desktop preparation timed out: Opening project");
    EXPECT_EQ(reads, 3u);
}

TEST_F(WaitForWorkspaceJobTest, TheMillisecondCounterWrappingDuringTheWaitDoesNotEndItEarly)
{
    workspace.jobRunning = true;
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    // Starts 5 s before the counter wraps; 1 s later it has not wrapped yet (a deadline taken as
    // start + 30 s would already lie "behind" it), then 5, 10 and 29 s have passed.
    const std::vector<std::uint32_t> times { top - 4'999, top - 3'999, 0, 5'000, 24'000 };
    std::size_t read = 0;
    const MillisecondClock clock = [&]
    {
        const auto now = times[std::min(read, times.size() - 1)];
        if (++read == times.size())
            workspace.jobRunning = false; // the job ends in the last slice
        return now;
    };

    EXPECT_NO_THROW(waitForWorkspaceJob(workspace, clock));
    EXPECT_EQ(read, times.size());
}

TEST_F(WaitForWorkspaceJobTest, TheIdleWaitAlsoWaitsForAPendingPanelSync)
{
    workspace.panelSyncPending = true;
    juce::MessageManager::callAsync([this] { workspace.panelSyncPending = false; });
    EXPECT_NO_THROW(waitForWorkspaceIdle(workspace, clockReading({ 0, 5 })));

    workspace.panelSyncPending = true;
    EXPECT_EQ(tests::failure(
                  [&] {
                      waitForWorkspaceIdle(workspace, clockReading({ 100, 100 + 30'001 }));
                  }),
              "Workflow UI operation timed out.");
    workspace.panelSyncPending = false;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
