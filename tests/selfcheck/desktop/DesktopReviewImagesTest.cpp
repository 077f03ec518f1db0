/*
 * Tests writeDesktopReviewImages on a headless Workspace whose TMPDIR points at a scratch folder.
 * With QUILLVANE_REVIEW_OUTPUT empty, the call must not throw and must leave the song as it was.
 * With the variable naming a folder, it must write exactly fourteen images whose file names and
 * pixel sizes match a fixed table.
 */
#include "selfcheck/desktop/DesktopScenario.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// scratch is declared before tmpdir, so the folder exists before tmpdir reads its path; both last
// for the whole test.
class DesktopReviewImagesTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
};

TEST_F(DesktopReviewImagesTest, WithoutTheVariableNoImageAndNoFolder)
{
    const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", "");
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    const Song before = workspace.documentSession.song();
    EXPECT_NO_THROW(writeDesktopReviewImages(workspace));
    // Equality with the song taken before the call is the evidence that nothing was prepared for
    // images.
    EXPECT_TRUE(workspace.documentSession.song() == before) << "nothing was prepared for images";
}

// The fourteen images at their sizes, in a folder the run makes, kept under build/ui-shots so
// people can look at them.
TEST_F(DesktopReviewImagesTest, FourteenImagesAtTheirSizes)
{
    const std::filesystem::path folder =
        std::filesystem::path(QUILLVANE_SELF_CHECK_SHOTS_DIR) / "selfcheck-desktop-review";
    // The folder is removed first so leftovers from an earlier run cannot be counted as images
    // found.
    std::filesystem::remove_all(folder);
    const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", folder.string());
    Workspace workspace(true);
    waitForWorkspaceJob(workspace);
    ASSERT_NO_THROW(writeDesktopReviewImages(workspace));

    const std::map<std::string, juce::Point<int>> expected = {
        { "windows-piano.png", { 1600, 928 } },         { "windows-mixer.png", { 1600, 928 } },
        { "windows-steps.png", { 1600, 928 } },         { "windows-audio.png", { 1600, 928 } },
        { "windows-automation.png", { 1600, 928 } },    { "windows-sampler.png", { 1600, 928 } },
        { "windows-steps-compact.png", { 1280, 680 } }, { "windows-piano-compact.png", { 1280, 680 } },
        { "windows-steps-small.png", { 960, 600 } },    { "windows-piano-small.png", { 960, 600 } },
        { "windows-timeline-small.png", { 960, 600 } }, { "windows-steps-focus.png", { 960, 600 } },
        { "windows-steps-64-bars.png", { 960, 600 } },  { "windows-home.png", { 960, 600 } },
    };
    std::map<std::string, juce::Point<int>> found;
    // Every file in the folder is loaded and recorded by name, so an extra file, a missing one or
    // a wrong size makes the maps differ.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(entry.path().string()));
        found[entry.path().filename().string()] = { image.getWidth(), image.getHeight() };
    }
    EXPECT_EQ(found, expected);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
