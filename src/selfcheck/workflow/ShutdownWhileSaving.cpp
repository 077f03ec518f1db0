// A workspace destroyed while its background job still runs: the destructor asks the job to
// cancel and keeps the message thread answering until the worker has finished, so a worker that
// asks the message thread something gets its answer while the workspace and its persistence
// service still exist, an allowed save lands on disk, an offline render that needs the message
// thread does not deadlock, and the job's completion never reaches the destroyed workspace. Run
// twice on fresh workspaces: a save, then a render.

#include "selfcheck/workflow/WorkflowChecks.h"

#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"

#include "engine/ArrangementEngine.h"
#include "engine/AudioRenderSink.h"
#include "persistence/PersistenceService.h"
#include "persistence/ProjectFileVersion.h"
#include "platform/RandomUuid.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingWorkspace.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;
using Clock = std::chrono::steady_clock;

constexpr const char* shutdownFailure =
    "Workspace destruction dropped a dependency, deadlocked rendering or published a closed-owner result.";

struct ShutdownState
{
    std::atomic<bool> started { false };
    std::atomic<bool> answered { false };
    std::atomic<bool> mayProceed { false };
    std::atomic<bool> ok { false };
    int completions = 0; // message thread only
};

struct WorkerCaptures
{
    std::shared_ptr<ShutdownState> state;
    Workspace* workspace = nullptr;
    PersistenceService* persistence = nullptr;
    juce::Component::SafePointer<Workspace> weak;
    EditContext context;
    std::filesystem::path target;
    bool render = false;
};

// Sleeps 1 ms at a time until `done`; false when `limit` passed first.
bool sleepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto start = Clock::now();
    while (!done())
    {
        if (Clock::now() - start >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void shutdownRegressionWorker(const WorkerCaptures& captures)
{
    ShutdownState& state = *captures.state;
    state.started.exchange(true);
    // The destructor sets the cancel request; one that never does leaves the check's watchdog
    // to end the run, and this worker gives up after 30 s so the process can still exit.
    if (!sleepUntil([&] { return captures.workspace->jobCancelRequested.load(); }, std::chrono::seconds(30)))
        return;

    if (captures.render)
    {
        const auto rendered =
            ArrangementEngine::renderOfflineRangeDefault(*captures.context.snapshot, 8'000.0, 0, 512);
        if (rendered.left.size() == 512 && rendered.right.size() == 512)
            state.ok.exchange(true);
        return;
    }

    auto shared = captures.state;
    auto weak = captures.weak;
    auto* persistence = captures.persistence;
    juce::MessageManager::callAsync(
        [shared, weak, persistence]
        {
            const bool allowed =
                weak != nullptr && weak->persistence.get() == persistence && !weak->persistenceClosed;
            shared->mayProceed.exchange(allowed);
            shared->answered.exchange(true);
        });
    (void)sleepUntil([&] { return state.answered.load(); }, std::chrono::seconds(3));
    if (!state.mayProceed.load())
        return;
    try
    {
        const auto expected = inspectProjectFileVersion(captures.target);
        const auto result = captures.persistence->save(captures.context.snapshot, captures.context,
                                                       captures.target, expected);
        if (result.status == PersistenceService::Status::completed)
            state.ok.exchange(true);
    }
    catch (const std::exception&)
    {
        // A refused or failed save leaves `ok` clear; the verdict reports it.
    }
}

// Ends the process with the shutdown failure when the destructor has not returned in 30 s.
class DestructorWatchdog
{
public:
    DestructorWatchdog()
        : thread([this] { watch(); })
    {
    }
    ~DestructorWatchdog()
    {
        {
            const std::lock_guard lock(mutex);
            returned = true;
        }
        wake.notify_all();
        thread.join();
    }
    DestructorWatchdog(const DestructorWatchdog&) = delete;
    DestructorWatchdog& operator=(const DestructorWatchdog&) = delete;

private:
    void watch()
    {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, std::chrono::seconds(30), [this] { return returned; }))
            return;
        std::fputs(shutdownFailure, stderr);
        std::fputs("\n", stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool returned = false;
    std::thread thread;
};

void destroyWhileBusy(const Song& fixture, bool render)
{
    auto workspace = std::make_unique<Workspace>(true);
    workspace->stopTimer();
    workspace->liveEngine.beginSyntheticSession();
    workspace->documentSession.open(fixture, std::nullopt, false, nullptr, nullptr);
    workspace->initializeRecordingPersistence();
    expect(workspace->persistence != nullptr, "Shutdown regression lacks persistence service.");
    const EditContext context = workspace->documentSession.captureEditContext({}, true);

    const std::string name = "Shutdown " + platform::randomUuidText() + ".plvp";
    const std::filesystem::path target =
        ensureRecordingWorkspace(true) / std::filesystem::path(std::u8string(name.begin(), name.end()));
    auto state = std::make_shared<ShutdownState>();
    WorkerCaptures captures { state,
                              workspace.get(),
                              workspace->persistence.get(),
                              juce::Component::SafePointer<Workspace>(workspace.get()),
                              context,
                              target,
                              render };
    workspace->runJob(
        "Shutdown regression", [captures] { shutdownRegressionWorker(captures); },
        [state] { ++state->completions; });

    const auto start = Clock::now();
    while (!state->started.load() && Clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    expect(state->started.load(), "Shutdown regression worker did not start.");

    {
        const DestructorWatchdog watchdog;
        workspace.reset();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    expect(state->ok.load() && state->completions == 0, shutdownFailure);
    if (render)
        return;
    bool saved = false;
    if (state->mayProceed.load())
        saved = readProject(target) == *context.snapshot;
    expect(saved, "Shutdown released its persistence service before the captured project finished saving.");
}

} // namespace

void runShutdownWhileSavingChecks(const Song& fixture)
{
    destroyWhileBusy(fixture, false);
    destroyWhileBusy(fixture, true);
}

} // namespace quillvane::desktop
