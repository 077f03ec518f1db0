// The punch and loop recording check on the recording fixture: one punched pass, then two linked
// loop passes that go on to comps and the comp window's close and reopen. Faults are seeded by
// breaking what the check guards on its own Workspace, through the check's seams.

#include "selfcheck/recording/PunchLoopRecordingChecks.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/recordings/RecordingState.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class PunchLoopRecordingChecksTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    void TearDown() override { punchLoopCheckSeams() = {}; }

    // "passed", or the text the check ended with; prints how long it took.
    static std::string runCheck(bool linkedPasses)
    {
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        const auto started = std::chrono::steady_clock::now();
        std::string outcome = "passed";
        {
            RecordingWorkflowRun run; // the fixture alone: the check records on a Workspace of its own
            try
            {
                checkPunchAndLoopRecording(run, linkedPasses);
            }
            catch (const std::exception& failure)
            {
                outcome = failure.what();
            }
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::printf("[ punch/loop %s: %lld ms ]\n", linkedPasses ? "two passes" : "one pass",
                    static_cast<long long>(elapsed.count()));
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore)
            << "a window outlived the check";
        return outcome;
    }
};

TEST_F(PunchLoopRecordingChecksTest, ASinglePunchCapturesExactlyItsRangeAndKeepsPlaying)
{
    EXPECT_EQ(runCheck(false), "passed");
}

// The two-pass run comps both groups, checks the comp window, and then passes the take action
// and legacy take editor checks on what it recorded.
TEST_F(PunchLoopRecordingChecksTest, TwoLinkedPassesCompBothGroupsAndPassTheTakeActions)
{
    EXPECT_EQ(runCheck(true), "passed");
}

// Capture that runs past its punch-out or past the pass limit.
TEST_F(PunchLoopRecordingChecksTest, CaptureThatDoesNotEndByItselfFailsTheCheck)
{
    struct Case
    {
        const char* name;
        bool linkedPasses;
        std::function<void(Workspace&)> seed;
    };
    const Case cases[] = {
        { "one pass, no punch-out", false, [](Workspace& v) { v.recordingSettings.punch = false; } },
        { "two passes, a third allowed", true, [](Workspace& v) { v.recordingSettings.maximumPasses = 3; } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        punchLoopCheckSeams().beforeRecord = c.seed;
        EXPECT_EQ(runCheck(c.linkedPasses),
                  "Punch-out or the loop pass limit failed to finish capture independently of playback.");
    }
}

// A busy take editor window whose close keeps the editor's captured project state.
TEST_F(PunchLoopRecordingChecksTest, ABusyCompWindowThatKeepsItsDraftOnCloseFailsTheCheck)
{
    punchLoopCheckSeams().afterBusyTakeEditorClose = [](Workspace& v)
    {
        // What the closed window would show if it were reopened now.
        if (auto* content = v.takeEditorWindow->getContentComponent())
        {
            const juce::Image shot = content->createComponentSnapshot(content->getLocalBounds());
            EXPECT_TRUE(tests::ui::saveShot(shot, "comp-window-closed-while-busy.png"));
        }
        v.takeEditorContext = v.documentSession.captureEditContext({}, true);
    };
    EXPECT_EQ(runCheck(true), "Comp close/reopen check: Closing a busy comp window failed to cancel and "
                              "discard its private draft.");
}

TEST_F(PunchLoopRecordingChecksTest, TheCompCheckRefusesAUserWorkspace)
{
    Workspace user(false);
    std::string outcome = "passed";
    try
    {
        compCloseReopenCheck(user, RecordingComp {});
    }
    catch (const std::exception& failure)
    {
        outcome = failure.what();
    }
    EXPECT_EQ(outcome, "Comp close/reopen check: The synthetic check cannot run in a user workspace.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
