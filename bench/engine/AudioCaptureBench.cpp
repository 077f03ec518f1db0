// An audio take of 16 stereo tracks at 96 kHz. AppendBlock: the device thread's copy of one
// 512-frame, 32-channel block into the capture ring (its budget is 5.33 ms; the goal is under
// 1 % of a 10.67 ms block). WriterThroughput: 256-frame blocks appended as fast as the ring
// allows; "realtime" is audio seconds written per wall second (goal: at least 4), "ringFill"
// the fullest the ring got when the same blocks arrive at the device's own pace.
#include "engine/capture/AudioCaptureData.h"
#include "engine/capture/AudioCaptureTestHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using quillvane::CaptureBlockContext;
using quillvane::PreparedAudioCapture;

// Frames per second; also used below to turn seconds into frame counts.
constexpr double captureRate = 96000.0;

quillvane::PreparedAudioRecording sixteenStereoTracks(std::uint64_t seconds)
{
    quillvane::PreparedAudioRecording request;
    request.sampleRate = captureRate;
    // 32 inputs, two for each of 16 stereo tracks.
    for (int input = 0; input < 32; ++input)
        request.enabledInputs.push_back(input);
    for (int track = 0; track < 16; ++track)
        request.destinations.push_back({ "track" + std::to_string(track), "", 2 * track, 2 * track + 1 });
    // 96,000 frames per second: 120 seconds allow 11,520,000 frames.
    request.maximumFrames = static_cast<std::uint64_t>(captureRate) * seconds;
    request.bounds.loop = true; // the transport position is not followed
    request.bounds.loopOut = 960;
    return request;
}

// 32 channels of constant samples, plus an array of channel pointers in the form appendBlock
// takes; buffers is never resized after construction, so the pointers stay valid.
struct Input
{
    explicit Input(int frames)
        : buffers(32, std::vector<float>(static_cast<std::size_t>(frames), 0.25f))
    {
        for (auto& buffer : buffers)
            pointers.push_back(buffer.data());
    }
    std::vector<std::vector<float>> buffers;
    std::vector<const float*> pointers;
};

void AppendBlock(benchmark::State& state)
{
    PreparedAudioCapture capture = PreparedAudioCapture::start(sixteenStereoTracks(120));
    auto& data = *capture.data();
    Input input(512);
    data.arm(1, 0, 0, 0);
    std::uint64_t clock = 0;
    for (auto _ : state)
    {
        CaptureBlockContext context;
        // The device clock advances by the block size, as a device's would.
        context.deviceClock = clock;
        data.appendBlock(input.pointers.data(), 32, 0, 512, context);
        clock += 512;
        // Once more than 32 blocks are waiting, timing pauses until the writer has consumed them
        // all (or the capture fails), so timed appends never meet a full ring and only the copy is
        // measured.
        if (data.blocksAppended.load() - data.blocksConsumed.load() > 32)
        {
            state.PauseTiming();
            while (data.blocksAppended.load() - data.blocksConsumed.load() > 0 && data.failureReason() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            state.ResumeTiming();
        }
        // 20,000 blocks × 512 = 10,240,000 frames, under the 11,520,000 that 120 seconds allow, so
        // this ends the run only if the capture failed.
        if (data.failureReason() != 0 || data.framesLeft(clock, 512) < 512)
        {
            state.SkipWithError("the capture ended");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
// A fixed iteration count keeps the total frames within the capture's maximum.
BENCHMARK(AppendBlock)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void WriterThroughput(benchmark::State& state)
{
    constexpr std::uint64_t seconds = 20;
    // Arg 0 appends as fast as the ring allows; Arg 1 appends at the device's own pace.
    const bool paced = state.range(0) != 0;
    for (auto _ : state)
    {
        PreparedAudioCapture capture = PreparedAudioCapture::start(sixteenStereoTracks(seconds));
        auto& data = *capture.data();
        Input input(256);
        data.arm(1, 0, 0, 0);
        std::uint64_t clock = 0;
        std::uint64_t fullest = 0;
        const auto begin = std::chrono::steady_clock::now();
        const auto blockTime = std::chrono::duration<double>(256.0 / captureRate);
        // The paced run writes 5 seconds (480,000 frames) rather than 20, since it takes real
        // time.
        const std::uint64_t total = static_cast<std::uint64_t>(captureRate) * (paced ? 5 : seconds);
        while (clock + 256 <= total && data.failureReason() == 0)
        {
            // Block n is due at begin + n × 256 / 96,000 seconds, about 2.67 ms apart.
            if (paced)
                std::this_thread::sleep_until(begin +
                                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  blockTime * static_cast<double>(clock / 256)));
            else
                while (data.framesAppended.load() + 256 - data.framesConsumed.load() >
                       quillvane::captureRingFrames)
                    std::this_thread::yield();
            CaptureBlockContext context;
            context.deviceClock = clock;
            data.appendBlock(input.pointers.data(), 32, 0, 256, context);
            clock += 256;
            // The backlog right after each append; its maximum becomes ringFill.
            fullest = std::max(fullest, data.framesAppended.load() - data.framesConsumed.load());
        }
        // Stop, then wait for the writer to finish, so elapsed includes the writer's remaining
        // work on all appended audio.
        data.stop(clock, 0, false);
        while (!data.writerDone.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (data.failureReason() != 0)
            state.SkipWithError("the capture failed");
        // Audio seconds per wall second: 20 seconds of audio done in 4 seconds reads 5.
        state.counters["realtime"] = static_cast<double>(clock) / captureRate / elapsed;
        // The fullest backlog as a fraction of the ring's capacity.
        state.counters["ringFill"] =
            static_cast<double>(fullest) / static_cast<double>(quillvane::captureRingFrames);
    }
}
// One iteration per argument, since each runs a whole capture and measures its own elapsed time.
BENCHMARK(WriterThroughput)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
