// The Files audition check in-process, on a virtual display (its timing reviews are real modal
// windows): it passes and leaves no window, prompt or fixture folder and the appearance as it
// was; with the review variable set it writes its pictures; without a place for its files it
// stops before auditioning anything.

#include "selfcheck/harness/SelfChecks.h"

#include "shell/Appearance.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class FilesAuditionChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };

    static std::string run()
    {
        try
        {
            runFilesAuditionChecks();
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return {};
    }
};

TEST_F(FilesAuditionChecksTest, PassesWritesItsPicturesAndLeavesNothingBehind)
{
    const auto images = scratch.path() / "review";
    const tests::ScopedEnvironmentVariable review { "QUILLVANE_REVIEW_OUTPUT", images.string() };
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    const int mode = appearanceMode();
    EXPECT_EQ(run(), "");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ(appearanceMode(), mode);
    for (const char* name : { "windows-loop-timing-dark.png", "windows-loop-timing-light.png",
                              "windows-files-timing-narrow-dark.png", "windows-files-timing-narrow-light.png",
                              "windows-files-empty-dark.png", "windows-files-empty-light.png" })
    {
        EXPECT_TRUE(std::filesystem::is_regular_file(images / name)) << name;
        // Kept under build/ui-shots for a person to look at.
        const std::filesystem::path shots(QUILLVANE_UI_SHOTS_DIR);
        std::filesystem::create_directories(shots / "selfcheck-files-audition");
        std::error_code ignored;
        std::filesystem::copy_file(images / name, shots / "selfcheck-files-audition" / name,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    std::filesystem::remove_all(images);
    // The process's private media folder stays for the process; nothing else may.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_TRUE(entry.path().filename().string().starts_with("quillvane-media-")) << entry.path();
}

TEST_F(FilesAuditionChecksTest, ATemporaryFolderThatIsAFileStopsItBeforeAnyFile)
{
    const auto file = scratch.path() / "not-a-folder";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable blocked { "TMPDIR", file.string() };
    const tests::ScopedEnvironmentVariable review { "QUILLVANE_REVIEW_OUTPUT", "" };
    EXPECT_EQ(run(), "Cannot create temporary Browser audition fixtures.");
    EXPECT_EQ(std::filesystem::file_size(file), 1U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
