// The workflow check in-process, on a virtual display: its wait and menu search with their exact
// texts, the run-folder guard, the contextual and shutdown scenarios on their own, the whole
// driver (which ends with only the Recent MIDI window reported missing), and a recovery folder
// blocked by a regular file, which the recent MIDI Keep must refuse without an edit.

#include "selfcheck/workflow/WorkflowChecks.h"

#include "selfcheck/harness/SelfChecks.h"
#include "workspace/core/Workspace.h"

#include "recording/RecordingWorkspace.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Turns any std::exception into its message, or an empty string when the call returns normally, so
// each check's outcome can be compared as text.
std::string failureOf(const std::function<void()>& run)
{
    try
    {
        run();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

// TMPDIR points at scratch for every test, so anything the checks create under the temporary
// directory stays inside this test's folder.
class WorkflowChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
};

TEST_F(WorkflowChecksTest, TheWaitPumpsOneSliceWhenIdleAndGivesUpOnAHeldJobAtThirtySeconds)
{
    Workspace workspace(true);
    workspace.stopTimer();
    std::uint32_t now = 1'000;
    int looks = 0;
    const auto clock = [&]
    {
        ++looks;
        return now;
    };
    // With no job running, the wait reads the clock at its start, pumps one slice and reads it
    // once more.
    waitForWorkflowIdle(workspace, clock);
    EXPECT_EQ(looks, 2); // the start, then once after the one slice

    workspace.jobRunning.store(true); // a job that never ends
    looks = 0;
    const auto advancing = [&]
    {
        ++looks;
        // Each reading adds 10 s. Readings are 11,000 (the start), 21,000, 31,000 and 41,000, and
        // the wait gives up at the last one, exactly 30 s after its start.
        now += 10'000;
        return now;
    };
    const std::uint32_t start = now + 10'000;
    EXPECT_EQ(failureOf([&] { waitForWorkflowIdle(workspace, advancing); }),
              "Workflow UI operation timed out.");
    // A limit tested as strictly over 30 s would need one more reading and end 40 s after the
    // start.
    EXPECT_EQ(now - start, 30'000u);
    workspace.jobRunning.store(false);
}

TEST_F(WorkflowChecksTest, TheMenuSearchTellsAMissingCommandFromADisabledOneOrOneWithoutAnAction)
{
    juce::PopupMenu sub;
    bool ran = false;
    sub.addItem("Groove templates...", [&] { ran = true; });
    juce::PopupMenu menu;
    menu.addSubMenu("Tools", sub);
    // Calling the returned action proves the search found the item inside the Tools sub-menu.
    findWorkflowMenuAction(menu, "Groove templates...")();
    EXPECT_TRUE(ran) << "sub-menus are searched";

    struct Case
    {
        bool enabled;
        bool action;
        std::string text;
    };
    // The texts report enabled and action as 0 or 1, so the three faulty combinations each give
    // their own sentence.
    for (const Case& c :
         { Case { false, true, "Workflow menu 'Groove templates...' has enabled=0, action=1." },
           Case { true, false, "Workflow menu 'Groove templates...' has enabled=1, action=0." },
           Case { false, false, "Workflow menu 'Groove templates...' has enabled=0, action=0." } })
    {
        juce::PopupMenu item;
        juce::PopupMenu::Item entry("Groove templates...");
        entry.itemID = 7;
        entry.isEnabled = c.enabled;
        if (c.action)
            entry.action = [] {};
        item.addItem(entry);
        EXPECT_EQ(failureOf([&] { (void)findWorkflowMenuAction(item, "Groove templates..."); }), c.text);
    }
    // An empty menu is reported as a missing command, not as a disabled one.
    EXPECT_EQ(failureOf([&] { (void)findWorkflowMenuAction(juce::PopupMenu(), "Groove templates..."); }),
              "Required workflow context command is missing: Groove templates...");
}

TEST_F(WorkflowChecksTest, TheRecordingFolderGuardAcceptsOnlyPlacesInsideTheRunFolderReachedWithoutLinks)
{
    // This path does not exist on disk; the guard accepts a place below the run folder before it
    // is made.
    const fs::path inside = scratch.path() / "Quillvane-recording" / "Project History" / "Unplaced Takes";
    EXPECT_EQ(failureOf([&] { requireInsideRunFolder(inside); }), "");
    fs::create_directories(scratch.path() / "real");
    // The link's target lies inside scratch, yet a path through the link must still be refused.
    fs::create_symlink(scratch.path() / "real", scratch.path() / "link");
    // The paths refused are a folder outside the run folder, the run folder itself, one that
    // leaves it through "..", and one reached through a link.
    for (const fs::path& path : { fs::path("/var/Unplaced Takes"), scratch.path(),
                                  scratch.path() / ".." / "x", scratch.path() / "link" / "Unplaced Takes" })
        EXPECT_EQ(failureOf([&] { requireInsideRunFolder(path); }), workflowFolderOutsideText) << path;
}

TEST_F(WorkflowChecksTest, TheGuardPutsAHeldRecoveryFolderBackWhenTheCheckEndsEarly)
{
    const fs::path original = scratch.path() / "History" / "Unplaced Takes";
    const fs::path held = scratch.path() / "History" / "workflow-held-0";
    fs::create_directories(original);
    std::ofstream(original / "take.mid") << "kept";
    // Moves the recovery folder aside and puts a regular file where it was, as a check that failed
    // part-way would leave them.
    fs::rename(original, held);
    std::ofstream(original) << "Synthetic write failure";
    {
        // Leaving this scope with the guard still armed must remove the blocking file and move the
        // held folder back, take included.
        RecoveryFolderGuard guard;
        guard.arm(original, held);
    }
    EXPECT_TRUE(fs::is_directory(original));
    EXPECT_TRUE(fs::exists(original / "take.mid"));
    EXPECT_FALSE(fs::exists(held));
}

TEST_F(WorkflowChecksTest, ContextualGrooveCommandsActOnlyOnTheirOwnSelection)
{
    EXPECT_EQ(failureOf(runContextualWorkflowChecks), "");
    // The contextual checks must close every modal component they open.
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F(WorkflowChecksTest, AWorkspaceDestroyedWhileItsJobSavesOrRendersFinishesThatJobAndDropsItsCompletion)
{
    EXPECT_EQ(failureOf([] { runShutdownWhileSavingChecks(makeWorkflowFixtureSong()); }), "");
}

TEST_F(WorkflowChecksTest, TheDriverRunsEveryStepAndLeavesNoWindowOrHeldFolderBehind)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_EQ(failureOf(runWorkflowSmokeTest), "");
    // Runs the message loop for 20 ms before counting windows, so work the driver posted has run
    // first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    const fs::path unplaced = recordingDirectory(true) / "Project History" / "Unplaced Takes";
    EXPECT_TRUE(fs::is_directory(unplaced)) << "the held recovery folder is back";
}

TEST_F(WorkflowChecksTest, ARegularFileWhereTheRecoveryFolderBelongsRefusesTheKeepWithoutAnEdit)
{
    const fs::path history = recordingDirectory(true) / "Project History";
    fs::create_directories(history);
    // A regular file blocks the recovery folder, so the driver must fail at the Keep recent MIDI
    // step with that step's own text.
    std::ofstream(history / "Unplaced Takes") << "Synthetic write failure";
    EXPECT_EQ(failureOf(runWorkflowSmokeTest),
              "Keep recent MIDI did not commit exactly one edit on its original track.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
