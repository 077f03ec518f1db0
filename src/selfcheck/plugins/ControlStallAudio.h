#pragma once

// The control-stall audio check's parts: what it shares with its audio job, the job that renders
// the workspace's engine block by block on a realtime-priority thread paced against absolute
// deadlines, and the thread that runs the job. The check itself is declared in
// PluginWorkflowChecks.h.

#include "platform/RealtimeCallbackScope.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string>

namespace quillvane::desktop
{

class Workspace;

inline constexpr int controlBlockFrames = 512;
inline constexpr std::size_t controlTrackCount = 6;

// What the check and its audio job share. The check owns it; the job receives a reference and
// is the only one to write the results until it sets `done`.
struct ControlStallMeasurement
{
    Workspace* workspace = nullptr;
    std::size_t trackCount = 0; // of the song the engine plays
    std::int32_t blockCount = 0;
    std::atomic<bool> stop { false };
    double sampleRate = 0.0;
    double maxLateness = 0.0;   // seconds
    double maxProcessing = 0.0; // seconds
    std::int32_t wraps = 0;
    std::int32_t warmupSamples = 0;
    std::uint64_t silentSamples = 0;
    std::array<float, controlTrackCount> trackMinPeaks {};
    std::exception_ptr failure;
    std::atomic<bool> done { false };

    // How the job takes its priority. With `allowNormalPriority` a refusal does not end the run:
    // the job renders at the thread's ordinary priority and leaves the error in `refusedErrno`.
    bool allowNormalPriority = false;
    int refusedErrno = 0;
    platform::RealtimeCallbackScope::SetScheduler setScheduler = pthread_setschedparam;
    // Called after each block is rendered, before it is judged (tests corrupt a block with it).
    std::function<void(std::int32_t block, float* left, float* right)> afterRender;

    ControlStallMeasurement() { trackMinPeaks.fill(std::numeric_limits<float>::max()); }
};

// How a run of the check takes its realtime priority and what it does to each rendered block;
// the defaults are those of the mode.
struct ControlStallOptions
{
    bool allowNormalPriority = false;
    platform::RealtimeCallbackScope::SetScheduler setScheduler = pthread_setschedparam;
    std::function<void(std::int32_t block, float* left, float* right)> afterRender;
};

// The check with these options. The mode's own entry (PluginWorkflowChecks.h) allows normal
// priority only when QUILLVANE_SELF_CHECK_NORMAL_PRIORITY is "1"; a run at normal priority prints
// "Control audio thread: realtime priority refused (errno N); rendering at normal priority."
// before its measurement line.
void runControlStallAudioChecks(Workspace& workspace, const std::string& title,
                                const ControlStallOptions& options);

// 6.3 s of 512-frame blocks: ceil(rate × 6.3 / 512).
[[nodiscard]] std::int32_t controlStallBlockCount(double sampleRate);
// The samples not judged at the start: the engine's latency in whole samples, rounded up, plus
// one block.
[[nodiscard]] std::int32_t controlStallWarmupSamples(double latencySeconds, double sampleRate);

// Where the job is between blocks: its two buffers and the last play position it read.
struct ControlBlockState
{
    std::array<float, controlBlockFrames> left {};
    std::array<float, controlBlockFrames> right {};
    double previousPosition = 0.0;
};

// One block of the job after its deadline: render, time it, count a wrap, judge its samples and
// follow the six track peaks. Throws "Looped playback emitted nonfinite audio." for a NaN or an
// infinite sample. Neither allocates nor locks.
void renderMeasuredControlBlock(ControlStallMeasurement& measurement, ControlBlockState& state,
                                std::int32_t block, std::int64_t deadlineNanoseconds);

// The audio job: realtime priority and the callback timer for the calling thread, then blocks
// until blockCount or `stop`; any exception lands in `failure`; `done` is set last of all.
void controlAudioRenderJob(ControlStallMeasurement& measurement);

} // namespace quillvane::desktop

namespace quillvane::tests
{

// A thread that runs one job. Destroying it waits for the thread to end, without asking it to
// stop: the job ends by itself.
class ControlAudioThread : public juce::Thread
{
public:
    ControlAudioThread(const juce::String& name, std::function<void()> job);
    ~ControlAudioThread() override;

    void run() override;

private:
    std::function<void()> job;
};

} // namespace quillvane::tests
