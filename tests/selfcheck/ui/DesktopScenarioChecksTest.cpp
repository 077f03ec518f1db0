// The desktop scenario's later step groups in-process, on a virtual display, in the driver's order
// on one workspace: each passes and leaves no dialog or window open.

#include "selfcheck/desktop/DesktopScenario.h"
#include "selfcheck/harness/SelfChecks.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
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

// A picture of the window for a person to look at, in the build's ui-shots folder.
void writeShot(juce::Component& component, const juce::String& name)
{
    const juce::File folder(QUILLVANE_UI_SHOTS_DIR);
    ASSERT_TRUE(tests::ui::makeShotsFolder());
    const juce::File file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(stream.openedOk());
    juce::PNGImageFormat png;
    EXPECT_TRUE(
        png.writeImageToStream(component.createComponentSnapshot(component.getLocalBounds()), stream));
}

class DesktopScenarioChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };

    static void expectPasses(const std::function<void()>& step)
    {
        try
        {
            step();
        }
        catch (const std::runtime_error& error)
        {
            ADD_FAILURE() << error.what();
        }
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
};

TEST_F(DesktopScenarioChecksTest, TransportPianoAndImportChecksPassOnTheScenarioWorkspace)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    {
        Workspace workspace(true);
        waitForWorkspaceJob(workspace);
        expectPasses([&] { runInputAndHomeChecks(workspace); });
        expectPasses([&] { runClipCommandChecks(workspace); });
        expectPasses([&] { runStaleGestureAndLoopChecks(workspace); });
        expectPasses([&] { runTransportEditorLayoutChecks(workspace); });
        // The smallest window of the sweep, with hover help and the tempo graph, then the size the
        // next step expects.
        workspace.hoverHelpVisible = workspace.tempoGraphVisible = true;
        workspace.setSize(944, 535);
        workspace.setEditorPanel(1);
        writeShot(workspace, "selfcheck-transport-944x535");
        workspace.hoverHelpVisible = workspace.tempoGraphVisible = false;
        workspace.setSize(1600, 928);
        workspace.setEditorPanel(1);
        writeShot(workspace, "selfcheck-transport-1600x928");
        expectPasses([&] { runPianoPreviewFreezeChecks(workspace); });
        expectPasses([&] { runImportSaveReviewChecks(workspace); });
        waitForWorkspaceJob(workspace);
    }
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

// The import fixture's folder is made below TMPDIR; a TMPDIR that is a regular file fails the
// check with its own sentence before anything reaches the project.
TEST_F(DesktopScenarioChecksTest, AnImportFolderThatCannotBeMadeFailsWithItsSentence)
{
    const std::filesystem::path blocker = scratch.path() / "not-a-folder";
    std::ofstream(blocker) << "file";
    tests::ScopedEnvironmentVariable below { "TMPDIR", (blocker / "below").string() };
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    const Song before = workspace.documentSession.song();
    try
    {
        runImportSaveReviewChecks(workspace);
        ADD_FAILURE() << "the check passed without its fixture folder";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(std::string(error.what()), "Cannot create import review fixture.");
    }
    EXPECT_TRUE(workspace.documentSession.song() == before);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
