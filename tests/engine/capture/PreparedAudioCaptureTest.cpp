/*
 * Tests PreparedAudioCapture, the handle that starts an audio recording, exposes its shared Data
 * to the audio side and later collects the recorded passes. Each test drives Data directly: it
 * arms it, feeds blocks through feedCapture or appendBlock with a device clock and a transport
 * position, closes or opens loop passes, and stops. It then waits for the writer before calling
 * progress or collect. The tests check how latency correction trims the media, which block
 * contexts fail the capture with which reason code, and the disk-space and memory-budget checks
 * made at start. They also check loop-pass ordering and how the recording overview keeps its peak
 * count bounded, while CaptureMediaScope counts the media files kept or deleted.
 */
#include "engine/capture/PreparedAudioCapture.h"

#include "engine/capture/AudioCaptureTestHooks.h"
#include "engine/capture/CaptureTestSupport.h"
#include "project/media/AudioMediaBudgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::CaptureInput;
using tests::CaptureMediaScope;
using tests::captureRequest;
using tests::feedCapture;
using tests::waitForWriter;

// The handle is move-only and its move cannot throw, which the drop test relies on when it moves
// the handle.
static_assert(!std::is_copy_constructible_v<PreparedAudioCapture>);
static_assert(std::is_nothrow_move_constructible_v<PreparedAudioCapture>);

std::string statusMessage(const PreparedAudioCapture& capture)
{
    return capture.status(true).message;
}

// Records `frames` frames, stops, and feeds the latency tail until the capture finishes.
void recordAndStop(PreparedAudioCapture::Data& data, CaptureInput& input, std::uint64_t frames)
{
    // The first arm argument is the capture id, as the progress test reads it back; recording
    // starts at device clock 1000.
    ASSERT_TRUE(data.arm(1, 1000, 0, 0));
    const std::uint64_t clock = feedCapture(data, input, 1000, 0, frames);
    data.stop(clock, 0, false);
    std::uint64_t tail = clock;
    // After the stop the capture still needs its latency tail, so 480-frame blocks keep coming
    // until Data reports it has finished.
    while (!data.isFinished())
        tail = feedCapture(data, input, tail, 0, 480);
}

TEST(PreparedAudioCaptureTest, MediaHoldExactlyTheStoppedFramesShiftedByTheCorrection)
{
    CaptureMediaScope scope;
    PreparedAudioRecording request = captureRequest({ { "a", "Take", 0, -1 } }, 96'000);
    // Together these shift the media by 300 frames.
    request.inputLatency = 200;
    request.extraLatency = 100;
    PreparedAudioCapture capture = PreparedAudioCapture::start(request);
    EXPECT_EQ(scope.mediaFiles(), 1u);

    auto& data = *capture.data();
    CaptureInput input(1);
    ASSERT_TRUE(data.arm(1, 1000, 0, 0));
    const std::uint64_t clock = feedCapture(data, input, 1000, 0, 48'000);
    // Stopping at clock 1000 + 48,000 leaves the capture unfinished, and collect throws the tail
    // message until the tail arrives.
    data.stop(clock, 1920, false);
    EXPECT_FALSE(data.isFinished()) << "the latency tail has not been captured";
    EXPECT_THROW((void)capture.collect(true), std::runtime_error);
    try
    {
        (void)capture.collect(true);
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Audio recording is finishing its input tail and media files.");
    }
    // One 480-frame tail block brings the appended total to 48,300: the 48,000 recorded frames
    // plus the 300-frame correction.
    feedCapture(data, input, clock, 0, 480);
    ASSERT_TRUE(data.isFinished());
    EXPECT_EQ(data.framesAppended.load(), 48'300u);
    ASSERT_TRUE(waitForWriter(data));

    const std::vector<RecordedAudioPass> passes = capture.collect(true);
    ASSERT_EQ(passes.size(), 1u);
    const RecordedAudioPass& pass = passes[0];
    EXPECT_EQ(pass.length, 48'000);
    EXPECT_EQ(pass.sourceOffset, 0);
    EXPECT_EQ(pass.endTick, 1920);
    EXPECT_EQ(pass.inputLatency, 200);
    EXPECT_EQ(pass.extraLatency, 100);
    ASSERT_EQ(pass.media->frameCount(), 48'000u);
    std::vector<float> samples(48'000);
    pass.media->diskSource->readFrames(0, 48'000, samples.data());
    // The media skips the first 300 appended frames, so with the input's per-frame values the
    // first stored sample is 300 and the last is 48,299, still 48,000 frames long.
    EXPECT_EQ(samples.front(), 300.0f);
    EXPECT_EQ(samples.back(), 48'299.0f);
}

TEST(PreparedAudioCaptureTest, StopBeforeAnyFrameCancelsAndLeavesNoFile)
{
    CaptureMediaScope scope;
    PreparedAudioCapture capture = PreparedAudioCapture::start(captureRequest({ { "a", "", 0, -1 } }, 4800));
    auto& data = *capture.data();
    ASSERT_TRUE(data.arm(1, 50, 0, 0));
    // Stopping at the arming clock records zero frames, so the capture fails with reason 1,
    // deletes its file and has nothing to collect.
    data.stop(50, 0, false);
    ASSERT_TRUE(waitForWriter(data));
    EXPECT_EQ(data.failureReason(), 1);
    EXPECT_EQ(statusMessage(capture), "Audio recording was cancelled; no tracks were changed.");
    EXPECT_EQ(scope.mediaFiles(), 0u);
    EXPECT_THROW((void)capture.collect(true), std::runtime_error);
}

TEST(PreparedAudioCaptureTest, DroppingTheHandleCancelsJoinsAndDeletesTheMedia)
{
    CaptureMediaScope scope;
    {
        PreparedAudioCapture capture =
            PreparedAudioCapture::start(captureRequest({ { "a", "", 0, 1 } }, 4800));
        EXPECT_EQ(scope.mediaFiles(), 1u);
        // Moving transfers the running capture and empties the source; only destroying the moved
        // handle at the end of the block cancels it and removes its file.
        PreparedAudioCapture moved = std::move(capture);
        EXPECT_TRUE(capture.empty());
        EXPECT_EQ(scope.mediaFiles(), 1u) << "moving the handle does not cancel";
    }
    EXPECT_EQ(scope.mediaFiles(), 0u) << "the writer was joined after deleting its media";
}

TEST(PreparedAudioCaptureTest, DeviceFaultsSetTheirReasons)
{
    CaptureMediaScope scope;
    struct Fault
    {
        const char* name;
        std::function<void(PreparedAudioCapture::Data&, CaptureInput&)> act;
        std::int32_t reason;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case starts a fresh capture of destination "a" on inputs 0 and 1, with a 4800-frame
    // limit, armed at clock 0 over three device inputs.
    const Fault faults[] = {
        { "NaN in a recorded channel",
          [&](auto& data, auto& input)
          {
              input.fill(0, 256);
              input.buffers[1][10] = nan;
              data.appendBlock(input.data(), input.count(), 0, 256, { 0, 0 });
          },
          3 },
        { "NaN in an unused input",
          [&](auto& data, auto& input)
          {
              input.fill(0, 256);
              // Input 2 is not recorded, so a NaN there sets no reason and the capture keeps
              // running.
              input.buffers[2][10] = nan;
              data.appendBlock(input.data(), input.count(), 0, 256, { 0, 0 });
          },
          0 },
        { "fewer device inputs",
          [&](auto& data, auto& input)
          {
              input.fill(0, 256);
              // Only one channel is passed, although the destination also needs input 1.
              data.appendBlock(input.data(), 1, 0, 256, { 0, 0 });
          },
          2 },
        { "a late stop past the limit", [&](auto& data, auto&) { data.stop(4801, 0, false); }, 9 },
        { "a block past the limit",
          [&](auto& data, auto& input) { feedCapture(data, input, 0, 0, 4800 + 480); }, 9 },
        { "a jump of the device clock",
          [&](auto& data, auto& input)
          {
              input.fill(0, 256);
              // The context reports device clock 1 where the armed clock 0 was expected; the next
              // case instead moves the transport to 5.
              data.appendBlock(input.data(), input.count(), 0, 256, { 1, 0 });
          },
          8 },
        { "a moved transport",
          [&](auto& data, auto& input)
          {
              input.fill(0, 256);
              data.appendBlock(input.data(), input.count(), 0, 256, { 0, 5 });
          },
          8 },
        { "changed render latency",
          [&](auto& data, auto& input)
          {
              CaptureBlockContext context;
              context.renderLatency = 64;
              data.appendBlock(input.data(), input.count(), 0, 256, context);
          },
          7 },
        { "changed inputs",
          [&](auto& data, auto& input)
          {
              CaptureBlockContext context;
              context.inputsUnchanged = false;
              data.appendBlock(input.data(), input.count(), 0, 256, context);
          },
          6 },
    };
    for (const Fault& fault : faults)
    {
        PreparedAudioCapture capture =
            PreparedAudioCapture::start(captureRequest({ { "a", "", 0, 1 } }, 4800));
        auto& data = *capture.data();
        CaptureInput input(3);
        ASSERT_TRUE(data.arm(1, 0, 0, 0));
        fault.act(data, input);
        EXPECT_EQ(data.failureReason(), fault.reason) << fault.name;
        // Any case with a nonzero reason finishes the capture at once.
        EXPECT_EQ(data.isFinished(), fault.reason != 0) << fault.name;
    }
    // No failed or unfinished capture leaves a media file once its handle is destroyed.
    EXPECT_EQ(scope.mediaFiles(), 0u);
}

TEST(PreparedAudioCaptureTest, AStalledWriterFailsTheTakeInsteadOfOverwriting)
{
    CaptureMediaScope scope;
    PreparedAudioCapture capture =
        PreparedAudioCapture::start(captureRequest({ { "a", "", 0, -1 } }, 480'000));
    auto& data = *capture.data();
    // With the writer stalled, nothing drains the buffered audio.
    setCaptureWriterStalled(true);
    CaptureInput input(1, 4096);
    ASSERT_TRUE(data.arm(1, 0, 0, 0));
    std::uint64_t clock = 0;
    // Bounded at 17 blocks so the loop ends even if the capture never fails.
    for (int block = 0; block < 17 && !data.isFinished(); ++block)
    {
        CaptureBlockContext context;
        context.deviceClock = clock;
        context.transportPosition = static_cast<std::int64_t>(clock);
        data.appendBlock(input.data(), 1, 0, 4096, context);
        clock += 4096;
    }
    setCaptureWriterStalled(false);
    EXPECT_EQ(data.failureReason(), 4);
    // Sixteen 4096-frame blocks, or 65,536 frames, are accepted. The seventeenth fails the take
    // with reason 4 rather than overwriting unwritten audio.
    EXPECT_EQ(data.framesAppended.load(), 65'536u);
    ASSERT_TRUE(waitForWriter(data));
    EXPECT_EQ(statusMessage(capture),
              "Audio recording could not keep up with disk storage; the take was not published.");
    EXPECT_EQ(scope.mediaFiles(), 0u);
}

TEST(PreparedAudioCaptureTest, FreeSpaceCoversEveryDestinationAtItsLimitPlusSixteenMebibytes)
{
    CaptureMediaScope scope;
    const PreparedAudioRecording request =
        captureRequest({ { "a", "", 0, -1 }, { "b", "", 1, -1 }, { "c", "", 2, 3 } }, 480'000);
    // The three destinations use four channels: 4 × 480,000 frames × 4 bytes is 7,680,000 bytes,
    // and adding 16,777,216 gives 24,457,216. One byte less is refused and no file is created.
    setCaptureFreeSpaceOverride(24'457'215);
    try
    {
        (void)PreparedAudioCapture::start(request);
        ADD_FAILURE() << "started without the space";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Not enough free disk space for all armed audio tracks.");
    }
    EXPECT_EQ(scope.mediaFiles(), 0u);
    setCaptureFreeSpaceOverride(24'457'216);
    EXPECT_NO_THROW((void)PreparedAudioCapture::start(request));
    // Clears the override so later tests see the real free space.
    setCaptureFreeSpaceOverride(std::nullopt);
}

TEST(PreparedAudioCaptureTest, HoldsItsShareOfTheRenderBudgetUntilLetGo)
{
    CaptureMediaScope scope;
    constexpr std::uint64_t held = 4'325'376; // 27 x 128 KiB reserved, three 256 KiB writer chunks
    PreparedAudioCapture capture = PreparedAudioCapture::start(
        captureRequest({ { "a", "", 0, -1 }, { "b", "", 1, -1 }, { "c", "", 0, -1 } }, 48'000));
    // While the capture lives, the remaining render budget is exactly the limit minus what it
    // holds, and one more byte is refused.
    EXPECT_NO_THROW((void)reserveMemoryRender(memoryRenderLimit - held));
    EXPECT_THROW((void)reserveMemoryRender(memoryRenderLimit - held + 1), std::runtime_error);

    CaptureInput input(2);
    recordAndStop(*capture.data(), input, 4800);
    ASSERT_TRUE(waitForWriter(*capture.data()));
    EXPECT_EQ(capture.collect(true).size(), 3u);
    // Resetting the handle releases its share, so the full limit can be reserved again.
    capture.reset();
    EXPECT_NO_THROW((void)reserveMemoryRender(memoryRenderLimit));
}

TEST(PreparedAudioCaptureTest, FiftyFiveStereoDestinationsOnDistinctInputsExceedTheBudget)
{
    CaptureMediaScope scope;
    auto request = [](int count)
    {
        PreparedAudioRecording result = captureRequest({}, 480);
        result.enabledInputs.clear();
        // Enables 128 inputs so every destination can take its own pair of channels.
        for (int input = 0; input < 128; ++input)
            result.enabledInputs.push_back(input);
        for (int index = 0; index < count; ++index)
            result.destinations.push_back({ "t" + std::to_string(index), "", 2 * index, 2 * index + 1 });
        return result;
    };
    EXPECT_NO_THROW((void)PreparedAudioCapture::start(request(54)));
    // 54 stereo destinations fit the render budget at start; 55 make start throw.
    EXPECT_THROW((void)PreparedAudioCapture::start(request(55)), std::runtime_error);
}

TEST(PreparedAudioCaptureTest, LoopPassesComeDestinationByDestinationOverOneMediaEach)
{
    CaptureMediaScope scope;
    PreparedAudioRecording request =
        captureRequest({ { "a", "", 0, -1 }, { "b", "", 1, 2 }, { "c", "", 2, -1 } }, 48'000);
    request.bounds.loop = true;
    request.bounds.loopIn = 0;
    request.bounds.loopOut = 960;
    PreparedAudioCapture capture = PreparedAudioCapture::start(request);
    auto& data = *capture.data();
    CaptureInput input(3);
    // Armed as capture 9; the first pass gets 4800 frames and closePass at the loop-out tick 960
    // marks it complete.
    ASSERT_TRUE(data.arm(9, 0, 0, 0));
    std::uint64_t clock = feedCapture(data, input, 0, 0, 4800);
    data.closePass(clock, 960, true);
    ASSERT_TRUE(data.openPass(clock, 0, 0));
    clock = feedCapture(data, input, clock, 0, 2400);
    // The second pass is stopped after 2400 frames, before its loop end, so it is incomplete.
    data.stop(clock, 480, false);
    ASSERT_TRUE(data.isFinished());
    ASSERT_TRUE(waitForWriter(data));
    const AudioCaptureProgress progress = capture.progress();
    ASSERT_EQ(progress.passes.size(), 2u);
    EXPECT_EQ(progress.passes[1].offset, 4800);
    EXPECT_EQ(progress.passes[1].length, 2400);

    const std::vector<RecordedAudioPass> passes = capture.collect(true);
    // Three destinations times two passes, grouped by destination with pass 0 before pass 1.
    ASSERT_EQ(passes.size(), 6u);
    const char* tracks[] = { "a", "a", "b", "b", "c", "c" };
    for (std::size_t index = 0; index < passes.size(); ++index)
    {
        EXPECT_EQ(passes[index].trackId, tracks[index]);
        EXPECT_EQ(passes[index].passIndex, index % 2);
        // Both passes of a destination share one media, which holds 4800 + 2400 = 7200 frames,
        // with the second pass starting at offset 4800.
        EXPECT_EQ(passes[index].media, passes[index - index % 2].media);
    }
    EXPECT_NE(passes[0].media, passes[2].media);
    EXPECT_EQ(passes[1].sourceOffset, 4800);
    EXPECT_EQ(passes[1].length, 2400);
    EXPECT_TRUE(passes[0].complete);
    EXPECT_FALSE(passes[1].complete);
    EXPECT_EQ(passes[2].media->frameCount(), 7200u);
}

TEST(PreparedAudioCaptureTest, OverviewHalvesWhenFullAndDoublesItsFramesPerPeak)
{
    RecordingOverview overview;
    overview.channelCount = 2;
    std::uint64_t framesPerPeak = 256;
    std::vector<float> block(2 * 4096, 0.25f);
    block[0] = -1.0f;
    std::uint64_t frame = 0;
    auto feed = [&](std::uint64_t until)
    {
        while (frame < until)
        {
            const std::uint64_t count = std::min<std::uint64_t>(4096, until - frame);
            // Peaks are 256 frames wide at first, so 4096 peaks cover 1,048,576 frames.
            addOverviewPeaks(overview, framesPerPeak, frame, block.data(), count);
            frame += count;
        }
    };
    feed(1'048'576);
    EXPECT_EQ(overview.peaks.size(), 4096u);
    EXPECT_EQ(framesPerPeak, 256u);
    // One more frame finds the overview full, so pairs of peaks merge: 2048 merged 512-frame peaks
    // plus the new one make 2049.
    feed(1'048'577);
    EXPECT_EQ(framesPerPeak, 512u);
    EXPECT_EQ(overview.peaks.size(), 2049u);
    EXPECT_EQ(overview.peaks[1].firstFrame, 512u);
    EXPECT_EQ(overview.peaks[1].frameCount, 512u);
    feed(2'097'152);
    EXPECT_EQ(framesPerPeak, 512u);
    // At 512 frames per peak the overview fills again at 2,097,152 frames, and the next frame
    // doubles the width to 1024.
    feed(2'097'153);
    EXPECT_EQ(framesPerPeak, 1024u);
    EXPECT_LE(overview.peaks.size(), maximumOverviewPeaks);
    // Merging keeps the extremes, so the first peak still has the block's leading -1 as its left
    // minimum and 0.25 as its right maximum.
    EXPECT_EQ(overview.peaks[0].leftMinimum, -1.0f);
    EXPECT_EQ(overview.peaks[0].rightMaximum, 0.25f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(PreparedAudioCaptureProgressTest, AnOpenPassGrowsWithTheAppendedAudioUpToTheWindowEnd)
{
    tests::CaptureMediaScope scope;
    PreparedAudioRecording request = tests::captureRequest({ { "a", "", 0, 1 } }, 48'000);
    request.bounds.punch = true;
    request.bounds.punchIn = 0;
    request.bounds.punchOut = 200;
    PreparedAudioCapture capture = PreparedAudioCapture::start(request);
    auto& data = *capture.data();
    tests::CaptureInput input(2);
    ASSERT_TRUE(data.arm(4, 0, 0, 0));
    tests::feedCapture(data, input, 0, 0, 4800);
    ASSERT_TRUE(tests::waitForWriterToCatchUp(data));

    const auto tickOfSample = [](std::int64_t sample) { return sample / 25; };
    // Maps samples to ticks at 25 samples per tick, so 4800 frames end the open pass at tick 192.
    const AudioCaptureProgress progress = capture.progress(tickOfSample, 9600);
    EXPECT_EQ(progress.captureId, 4u);
    EXPECT_TRUE(progress.started);
    ASSERT_EQ(progress.passes.size(), 1u);
    EXPECT_EQ(progress.passes[0].length, 4800);
    EXPECT_TRUE(progress.passes[0].inProgress);
    EXPECT_EQ(progress.passes[0].endTick, 192);
    tests::feedCapture(data, input, 4800, 4800, 480);
    // 5280 frames would reach tick 211, but the pass stops growing at the punch-out tick 200.
    EXPECT_EQ(capture.progress(tickOfSample, 9600).passes[0].endTick, 200) << "held at punch-out";

    ASSERT_TRUE(tests::waitForWriterToCatchUp(data));
    const AudioCaptureProgress later = capture.progress();
    ASSERT_EQ(later.overviews.size(), 1u);
    EXPECT_EQ(later.overviews[0].channelCount, 2u);
    ASSERT_FALSE(later.overviews[0].peaks.empty());
    EXPECT_EQ(later.overviews[0].peaks[0].leftMinimum, 0.0f);
    EXPECT_EQ(later.overviews[0].peaks[0].rightMinimum, 0.125f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
