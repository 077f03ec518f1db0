// The replace, plug-in and quit prompts as a user meets them: real alert windows over a shown
// Workspace, answered with synthesised clicks on their buttons. Snapshots of each prompt go to
// build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "engine/ArrangementEngineTestAccess.h"
#include "support/InstalledSongRulesScope.h"
#include "workspace/support/StuckPluginChange.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/ShownDialogs.h"
#include "workspace/support/ShownWorkspace.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class ProjectPromptsWindowTest : public tests::ShownWorkspaceTest
{
protected:
    void SetUp() override
    {
        tests::ShownWorkspaceTest::SetUp();
        if (HasFatalFailure())
            return;
        workspace->setEditorPanel(1);
        tests::ui::dispatchPendingMessages();
    }

    void retitle(const std::string& title)
    {
        Song edited = workspace->documentSession.song();
        edited.title = title;
        ASSERT_TRUE(workspace->documentSession.commitEdit(
            std::move(edited), workspace->documentSession.captureEditContext({}, false), ""));
    }

    // Photographs the prompt, then clicks its button.
    void answer(const juce::String& title, const juce::String& buttonText, const juce::String& shot)
    {
        ASSERT_TRUE(tests::ui::dispatchUntil([&] { return tests::shownAlert(title) != nullptr; })) << title;
        juce::AlertWindow* prompt = tests::shownAlert(title);
        EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*prompt), shot));
        juce::TextButton* button = tests::alertButton(*prompt, buttonText);
        ASSERT_NE(button, nullptr) << buttonText;
        mouse.click(*button);
        tests::ui::dispatchPendingMessages();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(ProjectPromptsWindowTest, DiscardingInTheSavePromptReplacesTheProject)
{
    retitle("Edited");
    workspace->newProject();
    answer("Save this project?", "Discard", "save-prompt.png");
    EXPECT_EQ(workspace->documentSession.song().title, "Untitled project");
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 0u);
}

TEST_F(ProjectPromptsWindowTest, UsingConfirmedSettingsClosesTheStuckChangeAndGoesOnToTheSavePrompt)
{
    retitle("Edited");
    auto stuck = std::make_shared<tests::StuckPluginChange>();
    ArrangementEngineTestAccess::impl(workspace->engine).editorWindows = { stuck };
    workspace->newProject();
    answer("Plug-in change not saved", "Use confirmed settings", "plugin-prompt.png");
    EXPECT_FALSE(stuck->unsaved);
    EXPECT_EQ(workspace->statusLine.getText(),
              "Unsaved plug-in changes were left out; each plug-in uses its last saved settings.");
    answer("Save this project?", "Cancel", "save-prompt-after-plugin.png");
    EXPECT_EQ(workspace->documentSession.song().title, "Edited");
    ArrangementEngineTestAccess::impl(workspace->engine).editorWindows.clear();
}

TEST_F(ProjectPromptsWindowTest, QuittingDuringASaveOffersToCancelIt)
{
    // A save in progress, as the self-checks simulate one. The tick would put the pretended job's
    // progress over the status text checked here, so it is held while the prompt runs.
    workspace->stopTimer();
    workspace->jobRunning.store(true);
    workspace->jobTitle = "Saving project";
    bool closed = false;
    workspace->requestQuit([&] { closed = true; });
    answer("Quillvane is still working", "Cancel saving project", "quit-prompt.png");
    EXPECT_TRUE(workspace->jobCancelRequested.load());
    EXPECT_EQ(workspace->statusLine.getText(), "Cancelling. Close Quillvane again when it stops.");
    EXPECT_FALSE(closed);
    workspace->jobRunning.store(false);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
