#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quillvane::desktop
{
namespace
{

// Saves the image as build/ui-shots/<name>.png.
void saveShot(const juce::Image& image, const std::string& name)
{
    const auto folder = std::filesystem::path(QUILLVANE_UI_SHOTS_DIR);
    std::filesystem::create_directories(folder);
    const juce::File file(juce::String((folder / (name + ".png")).string()));
    file.deleteFile();
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(stream.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, stream));
}

class WorkspaceWindowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
};

TEST_F(WorkspaceWindowTest, AVisibleWindowHoldsAHeadlessWorkspace)
{
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "run under a display (scripts/run-ui-test)";

    juce::DocumentWindow window("Quillvane", juce::Colours::black, 0);
    auto* workspace = new Workspace(true);
    window.setContentOwned(workspace, true);
    window.setTopLeftPosition(0, 0);
    window.setVisible(true);
    waitForWorkspaceJob(*workspace);

    EXPECT_TRUE(workspace->isShowing());
    EXPECT_EQ(workspace->getWidth(), 1600);
    EXPECT_EQ(workspace->getHeight(), 928);

    const auto shot = workspace->createComponentSnapshot(workspace->getLocalBounds());
    saveShot(shot, "workspace-core");

    // The window background, the top bar and a placeholder panel in their palette colours.
    const auto opaque = [](PaletteRole role) { return opaquePaletteColour(role); };
    EXPECT_EQ(shot.getPixelAt(4, 60), opaque(palette::windowBackground));
    EXPECT_EQ(shot.getPixelAt(800, 20), opaque(palette::panel));
    EXPECT_EQ(shot.getPixelAt(20, 300), opaque(palette::panel)) << "the browser placeholder";
}

} // namespace
} // namespace quillvane::desktop
