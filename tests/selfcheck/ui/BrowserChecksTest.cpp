#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class BrowserChecksTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
};

// On a virtual display: the check's window is real; afterwards it is gone and so is the
// discovery folder with its 126 files.
TEST_F(BrowserChecksTest, PassesAndLeavesNoWindowOrFolder)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_NO_THROW(runBrowserChecks());
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// A folder of the same name left by another run is never adopted: the next name is taken.
TEST_F(BrowserChecksTest, ATakenFolderNameMovesToTheNextAndIsLeftAlone)
{
    const auto taken = scratch.path() / "quillvane-browser-discovery";
    std::filesystem::create_directory(taken);
    std::ofstream(taken / "keep.txt") << "x";
    EXPECT_NO_THROW(runBrowserChecks());
    EXPECT_TRUE(std::filesystem::exists(taken / "keep.txt"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "quillvane-browser-discovery (2)"));
}

TEST_F(BrowserChecksTest, ATemporaryFolderThatIsAFileStopsItBeforeAnyWindow)
{
    const auto file = scratch.path() / "not-a-folder";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable blocked { "TMPDIR", file.string() };
    try
    {
        runBrowserChecks();
        FAIL() << "the check ran without its fixtures";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Could not create browser discovery fixtures.");
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
