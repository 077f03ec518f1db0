// The control-stall audio check: the workspace's song played as a loop through its own Loop,
// Play and Stop buttons while a realtime-priority thread renders it block by block against
// absolute deadlines, as a device callback would, without opening a device. Looping must keep
// every track sounding, wrap repeatedly, never go silent and never rebuild processors or lose
// streamed media.

#include "selfcheck/plugins/ControlStallAudio.h"

#include "selfcheck/plugins/PluginCheckFixture.h"
#include "selfcheck/plugins/PluginWorkflowChecks.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/control/EngineControlTypes.h"
#include "project/media/AudioMediaBudgets.h"
#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/support/Expect.h"
#include "workspace/core/Workspace.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace quillvane::desktop
{
namespace
{

using platform::RealtimeCallbackScope;
using quillvane_test::expect;

constexpr double renderedSeconds = 6.3;
constexpr double nanosecondsPerSecond = 1e9;
// A play position that falls by more than 0.1 s between two consecutive blocks counts as one loop
// wrap; smaller backward steps are not counted.
constexpr double wrapSeconds = 0.1;
// A stereo sample is silent when |left| + |right| is below this, so one channel alone at or above
// it keeps the sample audible.
constexpr float silenceLevel = 1e-7f;
constexpr float audibleTrackPeak = 1e-6f;
constexpr std::int32_t minimumWraps = 3;
// A lower bound on the plug-in instances the prepared graph must already hold before the loop
// starts, compared with pluginInstanceCount.
constexpr std::uint64_t fixtureProcessors = 8;

// The result is positive when `to` is later than `from`: waking 2,000,000 ns after a deadline
// gives 0.002 s. An early wake gives a negative value, which never raises a maximum that starts at
// 0.
double stallSecondsBetween(std::int64_t from, std::int64_t to)
{
    return static_cast<double>(to - from) / nanosecondsPerSecond;
}

std::string measurementLine(const std::string& title, const ControlStallMeasurement& measurement,
                            const std::string& engineError)
{
    std::ostringstream line;
    line << title << ": wraps=" << measurement.wraps << ", silent_samples=" << measurement.silentSamples
         << ", max_lateness=" << measurement.maxLateness << ", max_processing=" << measurement.maxProcessing
         << ", track_min_peaks=";
    for (const float peak : measurement.trackMinPeaks)
        line << peak << ' ';
    line << ", engine_error=" << engineError;
    return line.str();
}

// Only the exact value "1" allows normal priority; an unset variable or any other text, such as
// "true", keeps realtime priority required.
bool normalPriorityAllowed()
{
    const char* value = std::getenv("QUILLVANE_SELF_CHECK_NORMAL_PRIORITY");
    return value != nullptr && std::string_view(value) == "1";
}

// The song's tracks come first in the engine's node order (buses, returns, kit-mix channels and
// the master follow), so track t's own node is node t; a track the song does not have reads 0.
std::pair<float, float> trackPeaks(const ArrangementEngine& engine, std::size_t trackCount, std::size_t track)
{
    return track < trackCount ? engine.nodePeaks(track) : std::pair<float, float> { 0.0f, 0.0f };
}

// What the check compares before and after the loop: song loads, plug-in processors made and
// realtime reads of streamed audio that found their block missing.
struct LoopCounters
{
    std::uint64_t loads = 0;
    std::uint64_t processors = 0;
    std::uint64_t mediaMisses = 0;

    // The defaulted comparison checks all three counters, so a single extra load, new processor or
    // media miss makes the before/after check fail.
    bool operator==(const LoopCounters&) const = default;
};

LoopCounters loopCounters(const ArrangementEngine& engine)
{
    // The load and processor counts come from one diagnostics snapshot; media misses are read from
    // audioMediaMemoryUsage(), not from the engine.
    const EngineDiagnostics diagnostics = engine.diagnostics();
    return { diagnostics.loadCount, diagnostics.pluginInstanceCount, audioMediaMemoryUsage().misses };
}

void press(juce::Button& button)
{
    // Calls the handler directly instead of simulating a click, so any toggle state the button
    // shows is only what the handler itself sets; an empty onClick throws std::bad_function_call.
    button.onClick();
}

} // namespace

std::int32_t controlStallBlockCount(double sampleRate)
{
    // At 48000 Hz: 48000 × 6.3 / 512 = 590.625, rounded up to 591 blocks, or 302,592 frames (about
    // 6.304 s).
    return static_cast<std::int32_t>(std::ceil(sampleRate * renderedSeconds / controlBlockFrames));
}

std::int32_t controlStallWarmupSamples(double latencySeconds, double sampleRate)
{
    // 10 ms of latency at 48000 Hz gives 480 + 512 = 992 samples that are not judged.
    return static_cast<std::int32_t>(std::ceil(latencySeconds * sampleRate)) + controlBlockFrames;
}

void renderMeasuredControlBlock(ControlStallMeasurement& measurement, ControlBlockState& state,
                                std::int32_t block, std::int64_t deadlineNanoseconds)
{
    ArrangementEngine& engine = measurement.workspace->engine;
    const std::int64_t wake = RealtimeCallbackScope::monotonicNanoseconds();
    measurement.maxLateness =
        std::max(measurement.maxLateness, stallSecondsBetween(deadlineNanoseconds, wake));

    engine.processTestAudioBlock(state.left.data(), state.right.data(), controlBlockFrames);
    measurement.maxProcessing = std::max(
        measurement.maxProcessing, stallSecondsBetween(wake, RealtimeCallbackScope::monotonicNanoseconds()));

    // The position is read after rendering. If the previous block read 3.98 s and this one reads
    // 0.02 s, the drop of 3.96 s counts as a wrap; normal forward play makes the difference
    // negative.
    const double position = engine.positionSeconds();
    if (state.previousPosition - position > wrapSeconds)
        ++measurement.wraps;
    state.previousPosition = position;

    // The hook runs before judging, so a block it changes is judged exactly as if the engine had
    // produced it.
    if (measurement.afterRender)
        measurement.afterRender(block, state.left.data(), state.right.data());

    const std::int64_t firstSample = static_cast<std::int64_t>(block) * controlBlockFrames;
    for (int i = 0; i < controlBlockFrames; ++i)
    {
        const float left = state.left[static_cast<std::size_t>(i)];
        const float right = state.right[static_cast<std::size_t>(i)];
        // The finiteness test applies during warm-up too; the throw leaves the job's loop and is
        // stored in `failure`.
        if (!std::isfinite(left) || !std::isfinite(right))
            throw std::runtime_error("Looped playback emitted nonfinite audio.");
        // Silence counting starts at the exact sample: with 992 warm-up samples, block 1 skips
        // samples 512–991 and judges 992–1023.
        if (firstSample + i >= measurement.warmupSamples && std::abs(left) + std::abs(right) < silenceLevel)
            ++measurement.silentSamples;
    }

    // Track peaks use a coarser rule than silence: a block is skipped whole if it starts inside
    // warm-up. With 992 samples, block 1 (starting at 512) is skipped and block 2 (starting at
    // 1024) is the first followed.
    if (firstSample < measurement.warmupSamples)
        return;
    for (std::size_t track = 0; track < controlTrackCount; ++track)
    {
        const auto [left, right] = trackPeaks(engine, measurement.trackCount, track);
        // The louder channel is the track's peak for this block, and the running minimum keeps the
        // quietest block seen. One block with a track at or below 1e-6 fails the per-track check.
        const float peak = right > left ? right : left;
        measurement.trackMinPeaks[track] = std::min(measurement.trackMinPeaks[track], peak);
    }
}

void controlAudioRenderJob(ControlStallMeasurement& measurement)
{
    try
    {
        // The scope covers the whole render loop. Because it is made inside the try, an exception
        // from it lands in `failure` like any other. refusedErrno is copied out so the message
        // thread can report it after `done`.
        const RealtimeCallbackScope scope(measurement.allowNormalPriority, measurement.setScheduler);
        measurement.refusedErrno = scope.refusedErrno();
        ControlBlockState state;
        // Deadlines are absolute offsets from this one start time, so a late block does not push
        // later deadlines back. At 48000 Hz, block 10 is due at start + 106,666,666 ns (5120 /
        // 48000 s, truncated).
        const std::int64_t start = RealtimeCallbackScope::monotonicNanoseconds();
        state.previousPosition = measurement.workspace->engine.positionSeconds();
        // `stop` is checked only between blocks, so a stop request takes effect after the current
        // block finishes.
        for (std::int32_t block = 0; block < measurement.blockCount && !measurement.stop.load(); ++block)
        {
            const auto offset = static_cast<std::int64_t>(static_cast<double>(block) * controlBlockFrames /
                                                          measurement.sampleRate * nanosecondsPerSecond);
            const std::int64_t deadline = start + offset;
            scope.waitUntil(deadline);
            renderMeasuredControlBlock(measurement, state, block, deadline);
        }
    }
    catch (...)
    {
        measurement.failure = std::current_exception();
    }
    // `done` is set on both the normal and the failing path, and only after `failure` is written,
    // so the waiting thread sees the failure once it sees `done`.
    measurement.done.store(true);
}

void runControlStallAudioChecks(Workspace& workspace, const std::string& title)
{
    ControlStallOptions options;
    // Only the priority rule comes from the environment; setScheduler and afterRender keep the
    // option defaults.
    options.allowNormalPriority = normalPriorityAllowed();
    runControlStallAudioChecks(workspace, title, options);
}

void runControlStallAudioChecks(Workspace& workspace, const std::string& title,
                                const ControlStallOptions& options)
{
    ArrangementEngine& engine = workspace.engine;

    // Pressing only when the loop is off keeps a loop that is already enabled unchanged.
    if (!workspace.loopEnabled)
        press(workspace.loopToggle);
    expect(workspace.loopEnabled && workspace.loopToggle.getToggleState(),
           "The actual Loop control did not enable the range.");

    press(workspace.playButton);
    expect(engine.isLoaded() && engine.isPlaying() && engine.failureMessage().empty(),
           "The actual Play control failed to prepare and start the hosted graph.");
    expect(engine.streamingNotices().empty(),
           "A fixture plug-in was unavailable or failed during graph preparation.");

    // The counters are taken after Play has prepared the graph, so preparation is not counted;
    // anything reloaded, recreated or missed during the loop changes them.
    const LoopCounters before = loopCounters(engine);
    expect(before.processors >= fixtureProcessors,
           "The integration graph omitted an instrument or one of its four effects.");

    ControlStallMeasurement measurement;
    measurement.workspace = &workspace;
    // trackPeaks reads 0 for a track index past this count, so a song with fewer than six tracks
    // fails the per-track peak check.
    measurement.trackCount = workspace.documentSession.song().tracks.size();
    measurement.sampleRate = engine.sampleRate();
    measurement.blockCount = controlStallBlockCount(measurement.sampleRate);
    measurement.warmupSamples =
        controlStallWarmupSamples(engine.outputLatencySeconds(), measurement.sampleRate);
    measurement.allowNormalPriority = options.allowNormalPriority;
    measurement.setScheduler = options.setScheduler;
    measurement.afterRender = options.afterRender;

    // The job holds `measurement` by reference; it stays valid because every path out of this
    // function waits for the thread to exit first.
    auto thread = std::make_unique<tests::ControlAudioThread>("Quillvane control-stall audio", [&measurement]
                                                              { controlAudioRenderJob(measurement); });
    expect(thread->startThread(), "Could not start the qualified integrated audio callback thread.");

    try
    {
        // The message thread keeps dispatching while the job renders, so work posted to it during
        // playback still runs; it returns once `done` is set.
        pumpMessagesUntil([&measurement] { return measurement.done.load(); },
                          "Integrated loop playback did not complete.");
    }
    catch (...)
    {
        // On a timeout or other error, the job is asked to stop and joined, and playback is
        // stopped before the error is rethrown.
        measurement.stop.store(true);
        (void)thread->waitForThreadToExit(-1);
        press(workspace.stopButton);
        throw;
    }

    (void)thread->waitForThreadToExit(-1);
    if (measurement.failure)
    {
        press(workspace.stopButton);
        // A render-side failure is rethrown only after the thread has ended and Stop has been
        // pressed.
        std::rethrow_exception(measurement.failure);
    }

    const LoopCounters after = loopCounters(engine);
    if (measurement.refusedErrno != 0)
        printSelfCheckLine("Control audio thread: realtime priority refused (errno " +
                           std::to_string(measurement.refusedErrno) + "); rendering at normal priority.");
    // The error is captured once for the printed line; the check below reads it again.
    const std::string engineError = engine.failureMessage();
    printSelfCheckLine(measurementLine(title, measurement, engineError));

    expect(measurement.wraps >= minimumWraps && measurement.silentSamples == 0 && engine.isPlaying() &&
               engine.failureMessage().empty(),
           "Six-track looped playback stopped, went silent or failed to wrap repeatedly.");
    expect(std::all_of(measurement.trackMinPeaks.begin(), measurement.trackMinPeaks.end(),
                       [](float peak) { return peak > audibleTrackPeak; }),
           "An individual instrument/effect/audio track became silent during a loop.");
    expect(before == after, "Loop playback recreated processors or lost streamed media.");

    // Stop is pressed only after every check has passed; the thread has already ended, so the
    // reset does not wait.
    press(workspace.stopButton);
    expect(!engine.isPlaying(), "The actual Stop control failed to stop playback.");
    thread.reset();
}

} // namespace quillvane::desktop

namespace quillvane::tests
{

ControlAudioThread::ControlAudioThread(const juce::String& name, std::function<void()> work)
    : juce::Thread(name)
    , job(std::move(work))
{
}

// -1 waits with no timeout, so destruction blocks until the job returns.
ControlAudioThread::~ControlAudioThread()
{
    (void)waitForThreadToExit(-1);
}

void ControlAudioThread::run()
{
    job();
}

} // namespace quillvane::tests
