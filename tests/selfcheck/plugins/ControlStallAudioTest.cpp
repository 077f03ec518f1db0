// The control-stall audio check on the six-track fixture with built-in sounds: a run passes
// through the workspace's own buttons and prints its measurement line; a loop too long to wrap
// three times, a nonfinite block and a refused realtime priority end it with their exact texts;
// and the per-block work of the audio job neither allocates nor locks.

#include "selfcheck/plugins/ControlStallAudio.h"

#include "selfcheck/plugins/PluginCheckFixture.h"
#include "selfcheck/plugins/PluginWorkflowChecks.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "instruments/BuiltinSoundStates.h"
#include "workspace/core/Workspace.h"

#include "support/RealtimeUse.h"
#include "support/Refusal.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using ::testing::HasSubstr;
using ::testing::StartsWith;

int refuseWithEperm(pthread_t, int, const sched_param*)
{
    return EPERM;
}

class ControlStallAudioTest : public tests::WorkspaceTest
{
protected:
    ControlStallAudioTest()
    {
        Song song = buildSixTrackPluginFixture(makeBuiltinInstrumentState("polysynth", ""),
                                               makeStockEffectState("eq"));
        workspace->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        waitForWorkspaceSettled(*workspace, "The fixture did not settle.");
    }

    // Runs the check and returns what it printed; the failure text, if any, goes to `failure`.
    std::string run(const ControlStallOptions& options, std::string& failure)
    {
        ::testing::internal::CaptureStdout();
        try
        {
            runControlStallAudioChecks(*workspace, "Title", options);
        }
        catch (const std::exception& error)
        {
            failure = error.what();
        }
        return ::testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(true);
};

TEST(ControlStallSizes, BlocksCoverSixPointThreeSecondsAndTheWarmUpCoversLatencyAndABlock)
{
    EXPECT_EQ(controlStallBlockCount(44'100.0), 543);
    EXPECT_EQ(controlStallBlockCount(48'000.0), 591);
    EXPECT_EQ(controlStallWarmupSamples(256.0 / 44'100.0, 44'100.0), 768);
    EXPECT_EQ(controlStallWarmupSamples(0.0, 48'000.0), 512);
}

TEST_F(ControlStallAudioTest, ALoopedRunThroughTheButtonsPassesAndStopsTheTransport)
{
    std::string failure;
    const std::string out = run({}, failure);

    EXPECT_EQ(failure, "");
    EXPECT_THAT(out, StartsWith("Title: wraps="));
    EXPECT_THAT(out, HasSubstr(", silent_samples=0, max_lateness="));
    EXPECT_THAT(out, HasSubstr(", engine_error=\n"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("3.40282e+38"))) << "every track passed the warm-up";
    EXPECT_TRUE(workspace->loopEnabled);
    EXPECT_FALSE(workspace->engine.isPlaying());
}

TEST_F(ControlStallAudioTest, ALoopThatWrapsTwiceFailsAfterItsMeasurementLine)
{
    // 4,800 ticks at 120 BPM is 2.5 s: 6.3 s of audio wraps twice.
    workspace->edit([](Song& song) { song.loopRange = TimelineLoopRange { .start = 0, .end = 4'800 }; });
    waitForWorkspaceSettled(*workspace, "The edit did not settle.");

    std::string failure;
    const std::string out = run({}, failure);

    EXPECT_EQ(failure, "Six-track looped playback stopped, went silent or failed to wrap repeatedly.");
    EXPECT_THAT(out, StartsWith("Title: wraps=2, silent_samples=0,"));
}

TEST_F(ControlStallAudioTest, ANonfiniteBlockStopsTheTransportAndPrintsNoLine)
{
    ControlStallOptions options;
    options.afterRender = [](std::int32_t block, float* left, float*)
    {
        if (block == 10)
            left[100] = std::numeric_limits<float>::quiet_NaN();
    };
    std::string failure;
    const std::string out = run(options, failure);

    EXPECT_EQ(failure, "Looped playback emitted nonfinite audio.");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(workspace->engine.isPlaying());
}

TEST_F(ControlStallAudioTest, ARefusedPriorityEndsTheRunUnlessNormalPriorityIsAllowed)
{
    ControlStallOptions refused;
    refused.setScheduler = refuseWithEperm;
    std::string failure;
    EXPECT_EQ(run(refused, failure), "") << "nothing rendered, nothing printed";
    EXPECT_EQ(failure, "Could not acquire realtime audio priority (SCHED_FIFO, errno " +
                           std::to_string(EPERM) +
                           "); the test did not fall back to an ordinary callback thread");
    EXPECT_FALSE(workspace->engine.isPlaying());

    ControlStallOptions allowed = refused;
    allowed.allowNormalPriority = true;
    failure.clear();
    const std::string out = run(allowed, failure);
    EXPECT_EQ(failure, "");
    EXPECT_THAT(out, StartsWith("Control audio thread: realtime priority refused (errno " +
                                std::to_string(EPERM) + "); rendering at normal priority.\nTitle: wraps="));
}

TEST_F(ControlStallAudioTest, TheJobsBlockWorkNeitherAllocatesNorLocks)
{
    workspace->loopToggle.onClick();
    workspace->playButton.onClick();
    ASSERT_TRUE(workspace->engine.isPlaying());

    ControlStallMeasurement measurement;
    measurement.workspace = workspace.get();
    measurement.trackCount = 6;
    measurement.sampleRate = workspace->engine.sampleRate();
    measurement.warmupSamples = controlStallWarmupSamples(workspace->engine.outputLatencySeconds(), 44'100.0);
    ControlBlockState state;
    // The first block may fill caches the engine keeps for the song; from then on a block is as
    // a device callback's.
    renderMeasuredControlBlock(measurement, state, 0, 0);
    EXPECT_TRUE(tests::realtimeSafe(
        [&]
        {
            for (std::int32_t block = 1; block < 200; ++block)
                renderMeasuredControlBlock(measurement, state, block, 0);
        }));
    EXPECT_EQ(measurement.silentSamples, 0u);
    workspace->stopButton.onClick();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
