// The take editor and recovery retry checks in-process, on the main Workspace after a published
// linked recording: they pass; a comp applied against a project that moved on ends them with
// their own text; run without a recording to work on, they say what is missing.

#include "selfcheck/recording/RecoveryRetryChecks.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"
#include "selfcheck/ui/recording/RecordingWorkflowTestSupport.h"

#include "support/Refusal.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class RecoveryRetryChecksTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    void TearDown() override { beforeStaleCompApplyForTests() = nullptr; }

    // W after a linked MIDI, mono and stereo take with a held note, published as one step: the
    // state the checks start from.
    static std::unique_ptr<RecordingWorkflowRun> publishedRun()
    {
        auto run = startRecordingWorkflowRun(false);
        Workspace& w = *run->workspace;
        const auto recording = recordLinkedTake(*run, 60, "The linked recording");
        run->published = recording;
        run->publishedCompanion = w.documentSession.recordingResources();
        return run;
    }
};

TEST_F(RecoveryRetryChecksTest, TheTakeEditorCheckPassesAfterAPublishedLinkedRecording)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    {
        const auto run = publishedRun();
        Workspace& w = *run->workspace;
        ASSERT_EQ(run->published->midiTakes.size(), 1U);
        ASSERT_EQ(run->published->audioPasses.size(), 2U);
        const std::size_t stepsBefore = w.documentSession.undoStepCount();

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(tests::failure([&] { checkCleanCompRefreshAndStaleDraft(*run); }), "accepted");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::cout << "Take editor refresh check took " << took.count() << " s\n";

        // Solo and mute; the refused comp and the reload changed nothing.
        EXPECT_EQ(w.documentSession.undoStepCount(), stepsBefore + 2);
        ASSERT_NE(w.takeEditorWindow, nullptr);
        EXPECT_FALSE(w.takeEditorWindow->isVisible());
        EXPECT_TRUE(w.editingAllowed());
    }
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST_F(RecoveryRetryChecksTest, TheRecoveryRetryAndEmptyFailedTakeChecksPass)
{
    // A failed recovery save that is retried, and a take that failed before anything was
    // played; each is followed by a take recorded from the start that must publish.
    const auto run = publishedRun();
    Workspace& w = *run->workspace;
    const std::size_t stepsBefore = w.documentSession.undoStepCount();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tests::failure([&] { checkFailedRecoverySaveAndRetry(*run); }), "accepted");
    EXPECT_EQ(tests::failure([&] { checkEmptyFailedTake(*run); }), "accepted");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::cout << "Recovery retry and empty failed take checks took " << took.count() << " s\n";
    // The recovery changed nothing; the take after it is one step.
    EXPECT_EQ(w.documentSession.undoStepCount(), stepsBefore + 1);
    EXPECT_EQ(w.trackRecording, nullptr);
    EXPECT_TRUE(w.editingAllowed());
}

TEST_F(RecoveryRetryChecksTest, ACompAcceptedAgainstAMovedProjectEndsTheCheck)
{
    const auto run = publishedRun();
    Workspace& w = *run->workspace;
    // The editor rebinds its draft to whatever the project now is.
    beforeStaleCompApplyForTests() = [](Workspace& workspace)
    { workspace.takeEditorContext = workspace.documentSession.captureEditContext({}, true); };

    EXPECT_EQ(tests::failure([&] { checkCleanCompRefreshAndStaleDraft(*run); }),
              "A real project change was accepted by comp publication.");
    waitForRecordingCondition(w, noRecordingJob(w), "The accepted comp did not finish.");
    ASSERT_NE(w.takeEditorWindow, nullptr);
    EXPECT_FALSE(w.takeEditorWindow->isVisible());
}

TEST_F(RecoveryRetryChecksTest, WithoutARecordingTheChecksNameWhatIsMissing)
{
    const auto run = startRecordingWorkflowRun(false);
    EXPECT_EQ(
        tests::failure([&] { checkCleanCompRefreshAndStaleDraft(*run); }),
        "Record an armed track to create takes, or open a complete project with matching recording state.");
    EXPECT_EQ(tests::failure([&] { checkFailedRecoverySaveAndRetry(*run); }),
              "The recovery retry check has no published linked recording to recover.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
