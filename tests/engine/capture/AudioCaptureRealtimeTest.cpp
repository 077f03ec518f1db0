/*
 * Drives a looped 48 kHz capture with 64 enabled inputs, each feeding its own destination, through
 * 40 blocks of up to 512 frames while allocations and locks are counted. Halfway through, the pass
 * is closed and a new one opened; then capture stops. That realtime path must show no allocations,
 * frees or locks. After the counters close, the writer is awaited, no failure may be recorded, and
 * collect returns 128 entries, twice the destination count.
 */
#include "engine/capture/AudioCaptureData.h"
#include "engine/capture/CaptureTestSupport.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AudioCaptureRealtimeTest, SixtyFourDestinationsAppendWithoutAllocatingOrLocking)
{
    tests::CaptureMediaScope scope;
    PreparedAudioRecording request = tests::captureRequest({}, 48'000);
    request.enabledInputs.clear();
    for (int input = 0; input < 64; ++input)
    {
        request.enabledInputs.push_back(input);
        request.destinations.push_back({ "t" + std::to_string(input), "", input, -1 });
    }
    request.bounds.loop = true;
    request.bounds.loopOut = 960;
    PreparedAudioCapture capture = PreparedAudioCapture::start(request);
    auto& data = *capture.data();
    tests::CaptureInput input(64, 512);
    input.fill(0, 512);

    std::size_t allocations = 0;
    std::size_t deletes = 0;
    std::size_t locks = 0;
    {
        const tests::AllocationCounter allocationCounter;
        const tests::LockCounter lockCounter;
        ASSERT_TRUE(data.arm(3, 0, 0, 0));
        std::uint64_t clock = 0;
        for (int block = 0; block < 40; ++block)
        {
            CaptureBlockContext context;
            context.deviceClock = clock;
            context.transportPosition = static_cast<std::int64_t>(clock % 4096);
            // framesLeft can cut a block short, so the clock advances by the frames actually
            // appended.
            const auto frames = static_cast<int>(data.framesLeft(clock, 512));
            data.appendBlock(input.data(), input.count(), 0, frames, context);
            clock += static_cast<std::uint64_t>(frames);
            if (block == 20)
            {
                // After block 20 the current pass is closed and the next opened at the same clock.
                data.closePass(clock, 960, true);
                data.openPass(clock, 0, 0);
            }
        }
        data.stop(clock, 480, false);
        allocations = allocationCounter.allocations();
        deletes = allocationCounter.deletes();
        locks = lockCounter.locks();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(deletes, 0u);
    EXPECT_EQ(locks, 0u);
    ASSERT_TRUE(tests::waitForWriter(data));
    EXPECT_EQ(data.failureReason(), 0);
    EXPECT_EQ(capture.collect(true).size(), 128u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
