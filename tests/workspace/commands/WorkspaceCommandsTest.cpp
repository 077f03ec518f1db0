// The guard, the gate, the edit runners, the one job slot and undo/redo of a headless Workspace.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/Eventually.h"
#include "workspace/support/FreshProcess.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using WorkspaceCommandsTest = tests::WorkspaceTest;

// Headless Workspace tests drive edit, editOnWorker, runJob, attempt and applyHistory, and read
// the status line, undo counts and job flags to see what each path published. A Gate holds the job
// thread at a known point so the test can set jobCancelRequested or undo from its own thread, then
// release the job and wait for it with waitForWorkspaceJob. The gate flags midiTakeStopPending,
// jobRunning and closing are set directly to check each refusal alone. staleText is the status
// expected when a worker edit's base changed before it committed.
constexpr const char* staleText = "The document changed while this edit was being prepared. Try again.";

// A gate the job thread waits at until the test opens it.
struct Gate
{
    // One promise per gate, so release may be called once; tests make a fresh Gate for each job.
    std::promise<void> opened;
    // The shared future lets the job thread wait while the test keeps the promise to release it.
    std::shared_future<void> open = opened.get_future().share();
    // Lets the test poll with eventually and know the job has arrived at the gate.
    std::atomic<bool> reached { false };

    void wait()
    {
        // Stored before blocking, so once it reads true the job is at or past the gate.
        reached = true;
        open.wait();
    }
    void release() { opened.set_value(); }
};

TEST_F(WorkspaceCommandsTest, ARefusedEditChangesNothingAndShowsItsTextOnStandardErrorWhenHeadless)
{
    Workspace workspace(true);
    // Playback is loaded so the prepared schedule generation can be compared afterwards.
    workspace.attempt([&] { workspace.togglePlayback(); });
    ASSERT_TRUE(workspace.engine.isLoaded());
    const auto revision = workspace.documentSession.revision();
    const auto schedule = workspace.engine.diagnostics().preparedScheduleGeneration;
    const Song before = workspace.documentSession.song();

    testing::internal::CaptureStderr();
    // The lambda changes the title and then throws; the song still equals before, so the changed
    // working song is not committed.
    workspace.edit(
        [](Song& song)
        {
            song.title = "Half done";
            throw std::invalid_argument("x");
        });
    // Headless, the refusal text goes to standard error with a newline as well as to the status
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "x\n");

    EXPECT_EQ(workspace.statusLine.getText(), "x");
    EXPECT_EQ(workspace.documentSession.revision(), revision);
    EXPECT_EQ(workspace.engine.diagnostics().preparedScheduleGeneration, schedule);
    EXPECT_EQ(workspace.documentSession.song(), before);
    // No modal and no top-level window: the headless refusal opens no dialog.
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(0), nullptr);
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

TEST_F(WorkspaceCommandsTest, AnEditCommitsOneUndoStepAndTheGuardLetsOnlyStandardExceptionsThrough)
{
    Workspace workspace(true);
    workspace.edit([](Song& song) { song.title = "Edited"; });
    EXPECT_EQ(workspace.documentSession.song().title, "Edited");
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);

    // Anything else is not the guard's to swallow.
    EXPECT_THROW(workspace.attempt([] { throw 7; }), int);
}

TEST_F(WorkspaceCommandsTest, TheGateRefusesEveryReasonInTurn)
{
    Workspace workspace(true);
    EXPECT_TRUE(workspace.editingAllowed());

    int calls = 0;
    // Counts calls so the test can show each refusal came before the edit ran.
    const auto count = [&](Song&) { ++calls; };
    // Each flag is set alone and cleared again, so every refusal is seen on its own.
    workspace.midiTakeStopPending = true;
    EXPECT_FALSE(workspace.editingAllowed());
    workspace.edit(count);
    workspace.midiTakeStopPending = false;

    workspace.jobRunning = true;
    EXPECT_FALSE(workspace.editingAllowed());
    workspace.edit(count);
    // The worker edit is refused by the same gate while a job runs.
    workspace.editOnWorker("Refused", count);
    workspace.jobRunning = false;

    workspace.closing = true;
    EXPECT_FALSE(workspace.editingAllowed());
    workspace.edit(count);
    workspace.closing = false;

    EXPECT_EQ(calls, 0);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 0u);
}

TEST_F(WorkspaceCommandsTest, OneJobAtATimeAndItsCompletionSeesReadyFirst)
{
    Workspace workspace(true);
    Gate gate;
    std::string statusSeenByDone;
    bool firstDone = false;
    bool secondDone = false;
    bool secondWork = false;
    int editCalls = 0;

    // The first job blocks at the gate, so it is still running while the edit and second job below
    // are tried.
    workspace.runJob(
        "First", [&] { gate.wait(); },
        [&]
        {
            firstDone = true;
            statusSeenByDone = workspace.statusLine.getText().toStdString();
        });
    ASSERT_TRUE(workspace.jobRunning.load());
    EXPECT_EQ(workspace.jobTitle, "First");

    // Both are refused while First runs, which is why the job title stays First.
    workspace.edit([&](Song&) { ++editCalls; });
    workspace.runJob(
        "Second", [&] { secondWork = true; }, [&] { secondDone = true; });
    EXPECT_EQ(workspace.jobTitle, "First");

    gate.release();
    waitForWorkspaceJob(workspace);

    EXPECT_TRUE(firstDone);
    // The status was already back to Ready when the completion ran.
    EXPECT_EQ(statusSeenByDone, "Ready");
    EXPECT_EQ(workspace.statusLine.getText(), "Ready");
    // The second job was dropped, not queued: its work has not run even after the first ended.
    EXPECT_FALSE(secondWork);
    EXPECT_FALSE(secondDone);
    EXPECT_EQ(editCalls, 0);
    EXPECT_FALSE(workspace.jobRunning.load());
    EXPECT_TRUE(workspace.editingAllowed());
}

TEST_F(WorkspaceCommandsTest, FailedWorkNeverRunsItsCompletionAndSaysWhy)
{
    struct Case
    {
        const char* name;
        std::function<void()> work;
        bool cancel;
        std::string status;
    };
    // A standard exception with empty text gets the same generic text as a non-standard throw; a
    // cancel request turns the failure into "Operation cancelled."
    const Case cases[] = {
        { "standard exception", [] { throw std::runtime_error("Disk full."); }, false, "Disk full." },
        { "anything else", [] { throw 42; }, false,
          "The operation failed unexpectedly; its prepared result was not published." },
        { "an exception without text", [] { throw std::runtime_error(""); }, false,
          "The operation failed unexpectedly; its prepared result was not published." },
        { "a failure after a cancel request", [] { throw std::runtime_error("Stopped."); }, true,
          "Operation cancelled." },
    };
    // One Workspace serves all cases, so each case also checks jobRunning was cleared, which lets
    // the next runJob start.
    Workspace workspace(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Gate gate;
        bool done = false;
        testing::internal::CaptureStderr();
        workspace.runJob(
            "Failing",
            [&]
            {
                gate.wait();
                c.work();
            },
            [&] { done = true; });
        // Set while the job waits at the gate, so the request is in place before the work throws.
        if (c.cancel)
            workspace.jobCancelRequested = true;
        gate.release();
        waitForWorkspaceJob(workspace);
        const auto written = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(done);
        EXPECT_EQ(workspace.statusLine.getText().toStdString(), c.status);
        // A cancelled failure writes nothing to standard error; the others write their status
        // text.
        EXPECT_EQ(written, c.cancel ? "" : c.status + "\n");
        EXPECT_FALSE(workspace.jobRunning.load());
    }
}

TEST_F(WorkspaceCommandsTest, AWorkerEditCommitsItsResult)
{
    Workspace workspace(true);
    workspace.editOnWorker("Renaming", [](Song& song) { song.title = "From the worker"; });
    // jobRunning is true straight after the call, so the edit runs as a job and the test must wait
    // before reading the song.
    EXPECT_TRUE(workspace.jobRunning.load());
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(workspace.documentSession.song().title, "From the worker");
    EXPECT_EQ(workspace.documentSession.undoStepCount(), 1u);
    EXPECT_EQ(workspace.statusLine.getText(), "Ready");
}

TEST_F(WorkspaceCommandsTest, AWorkerEditCancelledAtOnceOrAfterItsEditLeavesTheProjectUnchanged)
{
    for (const bool cancelAfterTheEdit : { false, true })
    {
        SCOPED_TRACE(cancelAfterTheEdit ? "after the edit" : "at once");
        Workspace workspace(true);
        const Song before = workspace.documentSession.song();
        Gate gate;
        std::atomic<bool> edited { false };
        workspace.editOnWorker("Cancelled",
                               [&](Song& song)
                               {
                                   song.title = "Must not publish";
                                   edited = true;
                                   gate.wait();
                               });
        // After the edit: waits until the job reached the gate, so the title change is done before
        // cancelling; at once: the job may not have reached its edit when the cancel is set.
        if (cancelAfterTheEdit)
        {
            ASSERT_TRUE(tests::eventually([&] { return gate.reached.load(); }));
            workspace.jobCancelRequested = true;
            gate.release();
        }
        else
        {
            workspace.jobCancelRequested = true;
            gate.release();
        }
        waitForWorkspaceJob(workspace);
        // Either way the session song is unchanged and no undo step was added.
        EXPECT_EQ(workspace.documentSession.song(), before);
        EXPECT_EQ(workspace.documentSession.undoStepCount(), 0u);
        EXPECT_EQ(workspace.statusLine.getText(), "Edit cancelled. Project unchanged.");
        // Only the late case must have run the edit.
        EXPECT_TRUE(!cancelAfterTheEdit || edited.load());
    }
}

TEST_F(WorkspaceCommandsTest, UndoWhileAWorkerEditIsPreparedMakesThatEditStale)
{
    Workspace workspace(true);
    // One committed edit gives undo something to take back while the worker is held.
    workspace.edit([](Song& song) { song.title = "First edit"; });
    Gate gate;
    workspace.editOnWorker("Held",
                           [&](Song& song)
                           {
                               gate.wait();
                               song.title = "Prepared on the worker";
                           });
    // Waits until the worker is inside its edit and held, then undoes from the test thread.
    ASSERT_TRUE(tests::eventually([&] { return gate.reached.load(); }));

    // The undo button is not gated: it acts at once, and the job meets the stale check.
    workspace.applyHistory(false);
    // Undo restores the starter title.
    EXPECT_EQ(workspace.documentSession.song().title, "Untitled project");
    testing::internal::CaptureStderr();
    gate.release();
    waitForWorkspaceJob(workspace);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(staleText) + "\n");

    EXPECT_EQ(workspace.statusLine.getText(), staleText);
    EXPECT_EQ(workspace.documentSession.song().title, "Untitled project");
    // The redo step made by the undo is kept, so the rejected job left history alone.
    EXPECT_EQ(workspace.documentSession.redoStepCount(), 1u);
}

TEST_F(WorkspaceCommandsTest, UndoAndRedoOfTheCustomLoopSwitchLoopingWithIt)
{
    Workspace workspace(true);
    workspace.applyHistory(false); // nothing to undo: nothing happens
    // The status keeps the starter text, so the empty undo wrote nothing to it.
    EXPECT_EQ(workspace.statusLine.getText(), "Ready | Draw notes or load a project to start producing.");

    // The starter has a loop range; a project without one shows the change.
    workspace.edit([](Song& song) { song.loopRange.reset(); });
    // The switch fields are set by hand after each edit, so the undo and redo checks start from a
    // known switch state.
    workspace.loopEnabled = false;
    workspace.edit([](Song& song) { song.loopRange = TimelineLoopRange { 0, 7'680 }; });
    workspace.loopEnabled = true;
    workspace.loopToggle.setToggleState(true, juce::dontSendNotification);

    // Undoing the step that added the range removes it and turns both the switch and the toggle
    // off.
    workspace.applyHistory(false);
    EXPECT_FALSE(workspace.documentSession.song().loopRange.has_value());
    EXPECT_FALSE(workspace.loopEnabled);
    EXPECT_FALSE(workspace.loopToggle.getToggleState());

    // Redo brings the range back and turns both on again.
    workspace.applyHistory(true);
    EXPECT_TRUE(workspace.loopEnabled);
    EXPECT_TRUE(workspace.loopToggle.getToggleState());

    // A step that keeps the loop's presence leaves the switch as the user set it.
    workspace.loopEnabled = false;
    workspace.loopToggle.setToggleState(false, juce::dontSendNotification);
    // The range is present before and after this step, so undoing it leaves the switch off as set.
    workspace.edit([](Song& song) { song.title = "Kept loop"; });
    workspace.applyHistory(false);
    EXPECT_FALSE(workspace.loopEnabled);
}

TEST_F(WorkspaceCommandsTest, DestroyingTheWorkspaceWhileAJobWaitsOnTheMessageThreadNeverRunsItsCompletion)
{
    // Held by unique_ptr so the test can destroy it while the job is still waiting.
    auto workspace = std::make_unique<Workspace>(true);
    std::atomic<bool> postedRan { false };
    bool done = false;
    workspace->runJob(
        "Waiting on the message thread",
        [&]
        {
            std::promise<void> answered;
            auto answer = answered.get_future();
            // The work blocks until the message thread runs this callback.
            juce::MessageManager::callAsync(
                [&]
                {
                    postedRan = true;
                    answered.set_value();
                });
            answer.wait();
        },
        [&] { done = true; });

    // Destroyed with the job still blocked; postedRan being true afterwards shows the posted
    // callback ran before reset returned.
    workspace.reset();
    EXPECT_TRUE(postedRan.load());
    EXPECT_FALSE(done);
    // The completion the job posted arrives after the Workspace is gone and does nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(done);
}

TEST_F(WorkspaceCommandsTest, AfterTheMessageLoopWasToldToQuitAJobThatHeedsCancelLetsDestructionFinish)
{
    // Returns at once when tests::ranInFreshProcess() is true; the rest stops the shared message
    // loop.
    if (tests::ranInFreshProcess())
        return;
    auto workspace = std::make_unique<Workspace>(true);
    // Lets the polling loop read the flag through the object itself rather than through the
    // unique_ptr that reset clears.
    auto* raw = workspace.get();
    std::atomic<bool> sawCancel { false };
    bool done = false;
    workspace->runJob(
        "Polling",
        [&]
        {
            // The work ends only once cancel is requested, so destruction has to request it before
            // it can finish.
            while (!raw->jobCancelRequested.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancel = true;
        },
        [&] { done = true; });

    // The loop is told to quit and then run briefly, so it is already in its quit state when the
    // Workspace is destroyed.
    juce::MessageManager::getInstance()->stopDispatchLoop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    workspace.reset();
    // The job saw the cancel, and its completion never ran.
    EXPECT_TRUE(sawCancel.load());
    EXPECT_FALSE(done);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
