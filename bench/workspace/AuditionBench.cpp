// What draft auditions, the render hand-off and file previews cost.
// DraftAuditionFirstBlock: auditionDraft with a free preview mailbox and the first device block
// after it, on the message thread (goal: at most 20 ms); the counter soundedInFirstBlock is 1
// when the draft had started playing in that block. BeginRenderJob: beginRenderJob with nothing
// attached, its first poll and the start of the job (goal: at most 1 ms). TicksDuringLongRender:
// the message thread ticking every 20 ms while a ten-minute sixteen-track render runs on the job
// thread; the counter maxTickGapMs is the longest gap between two ticks (goal: at most 100 ms).
// DecodeThreeMinuteWav: preparing an Original preview of a three-minute stereo WAV that sox wrote,
// on the calling thread as on the preview worker (goal: at most 1 s). IdleBrowserPoll: one tick of
// the Browser's preview step with nothing requested or playing, as the Browser's timer runs it
// (goal: at most 0.2 ms).
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/browser/FilePreviewWork.h"

#include "support/NumberedTrackSong.h"
#include "support/RealSongRules.h"
#include "support/ScratchFolder.h"

#include "engine/ArrangementEngine.h"
#include "engine/AudioRenderSink.h"
#include "engine/device/FakeAudioDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{

using quillvane::desktop::Workspace;

struct DeviceWorkspace
{
    DeviceWorkspace()
    {
        workspace->engine.installSyntheticDeviceType(
            std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
        workspace->ensureAudioOutput();
    }

    void block()
    {
        float* outputs[] = { left.data(), right.data() };
        device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2,
                                                           static_cast<int>(left.size()), {});
    }

    void finishJob()
    {
        quillvane::desktop::dispatchMessagesUntil([this] { return !workspace->jobRunning.load(); }, 1,
                                                  600'000, [] { return juce::Time::getMillisecondCounter(); },
                                                  []
                                                  { throw std::runtime_error("The job did not finish."); });
    }

    std::shared_ptr<quillvane_test::FakeAudioDeviceState> device =
        std::make_shared<quillvane_test::FakeAudioDeviceState>();
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(false);
    std::array<float, 512> left {};
    std::array<float, 512> right {};
};

void DraftAuditionFirstBlock(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    DeviceWorkspace fixture;
    const quillvane::Song draft = fixture.workspace->documentSession.song();
    double sounded = 1.0;
    for (auto _ : state)
    {
        (void)fixture.workspace->auditionDraft(draft);
        fixture.block();
        state.PauseTiming();
        const auto& preview = fixture.workspace->auditionEngine;
        if (preview == nullptr || preview->positionSeconds() <= 0.0)
            sounded = 0.0;
        fixture.workspace->stopAudition(0);
        fixture.block(); // the device thread lets go of it
        fixture.workspace->refreshAudition();
        state.ResumeTiming();
    }
    state.counters["soundedInFirstBlock"] = sounded;
}

void BeginRenderJob(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    DeviceWorkspace fixture;
    auto source = std::make_shared<const quillvane::Song>(fixture.workspace->documentSession.song());
    for (auto _ : state)
    {
        fixture.workspace->beginRenderJob(
            "Rendering stereo mix", source, [] {}, [] {});
        state.PauseTiming();
        if (fixture.workspace->renderPending())
            state.SkipWithError("the render did not start");
        fixture.finishJob();
        state.ResumeTiming();
    }
}

class NullSink final : public quillvane::AudioRenderSink
{
public:
    void begin(double, std::uint64_t) override {}
    void write(const float*, const float*, std::uint64_t) override {}
    void finish() override {}
};

void TicksDuringLongRender(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    DeviceWorkspace fixture;
    Workspace& w = *fixture.workspace;
    double longestGap = 0.0;
    for (auto _ : state)
    {
        auto song = std::make_shared<const quillvane::Song>(quillvane::bench::numberedTrackSong(16, 0, 300));
        NullSink sink;
        w.beginRenderJob(
            "Rendering stereo mix", song,
            [&w, &sink, song]
            {
                quillvane::AudioRenderControl control;
                control.cancel = [&w] { return w.jobCancelRequested.load(); };
                control.progress = [&w](double fraction) { w.jobProgress.store(fraction); };
                quillvane::ArrangementEngine::renderOfflineTo(*song, sink, 44'100.0, control);
            },
            [] {});
        auto last = std::chrono::steady_clock::now();
        const auto until = last + std::chrono::seconds(3);
        while (w.jobRunning.load() && std::chrono::steady_clock::now() < until)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            w.attempt([&w] { w.pollRenderJob(); });
            const auto now = std::chrono::steady_clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        w.jobCancelRequested = true;
        fixture.finishJob();
    }
    state.counters["maxTickGapMs"] = longestGap;
}

void DecodeThreeMinuteWav(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    const quillvane::bench::ScratchFolder folder;
    const auto path = folder.path() / "three-minutes.wav";
    const std::string command =
        "sox -r 44100 -c 2 -n -b 16 '" + path.string() + "' synth 180 sine 440 vol 0.5 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
    {
        state.SkipWithError("sox could not write the file");
        return;
    }
    for (auto _ : state)
    {
        quillvane::desktop::PreviewWork work;
        work.request.file = juce::File(path.string());
        quillvane::desktop::prepareFilePreview(work);
        if (!work.error.empty())
            state.SkipWithError(work.error.c_str());
        benchmark::DoNotOptimize(work.song);
    }
}

void IdleBrowserPoll(benchmark::State& state)
{
    quillvane::bench::installRealSongRules();
    const juce::ScopedJuceInitialiser_GUI gui;
    DeviceWorkspace fixture;
    Workspace& w = *fixture.workspace;
    for (auto _ : state)
        w.attempt([&w] { w.browser->previews.poll(); });
    if (w.browser->isPreviewing())
        state.SkipWithError("a preview appeared");
}

BENCHMARK(DraftAuditionFirstBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BeginRenderJob)->Unit(benchmark::kMicrosecond);
BENCHMARK(TicksDuringLongRender)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(DecodeThreeMinuteWav)->Unit(benchmark::kMillisecond);
BENCHMARK(IdleBrowserPoll)->Unit(benchmark::kMicrosecond);

} // namespace
