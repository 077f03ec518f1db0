// The Files audition check, phases 17-19, on a memory-only output whose audio side runs only when
// the check drives it: a render that waits for an audition graph to be released never runs or
// publishes for a project replaced meanwhile, nor once cancelled, and neither stops a newer
// audition; a render already running when its project is replaced does not publish.

#include "selfcheck/files/FilesAudition.h"

#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"

#include "engine/ArrangementEngine.h"
#include "engine/device/AudioDeviceSettings.h"
#include "engine/device/FakeAudioDevice.h"

#include <atomic>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// How many milliseconds phase 19's held work waits for its release before it throws.
constexpr std::uint32_t releaseLimit = 5'000;

using Flag = std::shared_ptr<std::atomic<bool>>;

// Flags are shared pointers so the job's callbacks keep them alive. They are atomic because phase
// 19's work polls one while the message thread sets it.
Flag makeFlag()
{
    return std::make_shared<std::atomic<bool>>(false);
}

} // namespace

void FilesAudition::driveSyntheticOutput()
{
    // Needs phase 17's fake device with a callback attached; otherwise it throws logic_error.
    if (device == nullptr || device->callback == nullptr)
        throw std::logic_error("The synthetic output is not running.");
    float* outputs[] = { left.data(), right.data() };
    juce::AudioIODeviceCallbackContext context;
    const std::uint64_t hostTime = 100'000'000'000ULL;
    context.hostTimeNs = &hostTime;
    // Pulls one 256-frame stereo block straight through the device callback, with no inputs and a
    // fixed host time, into the probe buffers.
    device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, 256, context);
}

// Each call starts a playing engine on the editor draft at the main engine's current rate and
// attaches it as the output preview. It then drives one block, and ownerPreviews keeps the engine
// alive until the destructor.
std::shared_ptr<ArrangementEngine> FilesAudition::startEditorOwnerPreview()
{
    auto engine = std::make_shared<ArrangementEngine>();
    engine->reloadSongKeepingDevice(editorDraft, false, workspace.engine.sampleRate());
    engine->play();
    workspace.engine.attachOutputPreview(engine);
    driveSyntheticOutput();
    ownerPreviews.push_back(engine);
    return engine;
}

// ---- Phase 17: the synthetic output

void FilesAudition::syntheticOutput()
{
    ArrangementEngine& engine = workspace.engine;
    device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    // The fake type is installed before the settings, so these settings apply to the fake device
    // at `rate` with 256-frame buffers.
    engine.installSyntheticDeviceType(std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    AudioDeviceSettings settings;
    settings.sampleRate = rate;
    settings.bufferSize = 256;
    engine.setAudioDeviceSettings(settings);
    engine.loadSong(workspace.documentSession.song(), true, rate);
    (void)startEditorOwnerPreview(); // A
}

// ---- Phase 18: renders that wait for a graph release and lose their project

void FilesAudition::staleRenders()
{
    ArrangementEngine& engine = workspace.engine;
    const auto snapshotSong = [this]
    { return std::make_shared<const Song>(workspace.documentSession.song()); };
    const auto waitWhileBusy = [this](const char* timeoutText)
    { waitUntil([this] { return !workspace.jobRunning.load(); }, timeoutText); };

    const Flag staleWork = makeFlag();
    const Flag stalePublish = makeFlag();
    // While preview A holds the output, this job stays pending and running with its work not yet
    // run.
    workspace.beginRenderJob(
        "Stale export staging", snapshotSong(), [staleWork] { staleWork->store(true); },
        [stalePublish] { stalePublish->store(true); });
    expect(workspace.renderPending() && workspace.jobRunning.load() && !staleWork->load(),
           "Stale export fixture did not retain its callback-owned staging request.");

    // The project is replaced and the engine reloaded under it, then preview B starts, so the job
    // still waiting belongs to the old project.
    Song replacement = workspace.documentSession.song();
    replacement.title = "Replacement export session";
    workspace.documentSession.open(replacement, std::nullopt, false, nullptr, nullptr);
    engine.unload();
    engine.loadSong(replacement, true, rate);
    const std::shared_ptr<ArrangementEngine> b = startEditorOwnerPreview();
    // The job is polled before and after one audio block. It must then retire with neither
    // callback run, while B keeps playing.
    workspace.pollRenderJob();
    driveSyntheticOutput();
    workspace.pollRenderJob();
    waitWhileBusy("Stale export staging did not retire.");
    expect(!workspace.renderPending() && !staleWork->load() && !stalePublish->load() && b->isPlaying(),
           "A replacement session allowed stale export work/publication or lost its newer audition.");

    const Flag cancelledWork = makeFlag();
    const Flag cancelledPublish = makeFlag();
    workspace.beginRenderJob(
        "Cancelled export staging", snapshotSong(), [cancelledWork] { cancelledWork->store(true); },
        [cancelledPublish] { cancelledPublish->store(true); });
    expect(workspace.renderPending() && workspace.jobRunning.load(),
           "Cancellation fixture did not retain a pending retirement.");
    (void)workspace.jobCancelRequested.exchange(true);
    workspace.pollRenderJob();
    expect(!workspace.renderPending() && !workspace.jobRunning.load() && !cancelledWork->load() &&
               !cancelledPublish->load(),
           "Cancelled export staging executed or published work.");

    // Preview C starts after the cancellation; one more poll and one more block must leave it
    // playing.
    const std::shared_ptr<ArrangementEngine> c = startEditorOwnerPreview();
    workspace.pollRenderJob();
    driveSyntheticOutput();
    expect(c->isPlaying(), "A late cancelled export probe stopped a newer audition.");
}

// ---- Phase 19: a running render whose project is replaced

void FilesAudition::replacedRender()
{
    // The engine is unloaded first, and the phase waits for `started` instead of assuming when the
    // work runs.
    workspace.engine.unload();
    const Flag started = makeFlag();
    const Flag release = makeFlag();
    const Flag publish = makeFlag();
    workspace.beginRenderJob(
        "Replacement during export", std::make_shared<const Song>(workspace.documentSession.song()),
        [started, release]
        {
            started->store(true);
            // Holds the job inside its work, sleeping 1 ms at a time, until the message thread
            // sets release. Past releaseLimit it throws instead.
            const std::uint32_t begin = juce::Time::getMillisecondCounter();
            while (!release->load())
            {
                if (juce::Time::getMillisecondCounter() - begin > releaseLimit)
                    throw std::runtime_error("The export completion fixture was not released.");
                juce::Thread::sleep(1);
            }
        },
        [publish] { publish->store(true); });
    waitUntil([&] { return started->load(); }, "Export completion fixture did not start preparation.");
    Song replacement = workspace.documentSession.song();
    replacement.title = "Replacement during prepared export";
    // The project is replaced while the work is still held; only then does release let the old job
    // finish, and its publish callback must not run.
    workspace.documentSession.open(replacement, std::nullopt, false, nullptr, nullptr);
    release->store(true);
    waitUntil([this] { return !workspace.jobRunning.load(); },
              "Old export completion did not retire after replacement.");
    expect(!publish->load(), "An old render completion published into a replacement session.");
}

} // namespace quillvane::desktop
