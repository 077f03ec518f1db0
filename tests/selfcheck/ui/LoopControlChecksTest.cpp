// The loop control check in-process, on a virtual display: it passes, writes its three review
// images only when asked (and leaves the dark appearance), fails with its own texts when the
// empty-bars image cannot be written, and closes its window.

#include "selfcheck/harness/SelfChecks.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "shell/Appearance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Each test gets a fresh scratch folder, so it can show whether the check wrote anything there
// under the review-output setting that test chose.
class LoopControlChecksTest : public tests::WorkspaceTest
{
protected:
    // The check's failure text, or "passed".
    static std::string runCheck()
    {
        // Only std::runtime_error becomes text; any other exception escapes and fails the test by
        // itself. The sentinel "passed" cannot match any failure text the tests compare against.
        try
        {
            runLoopControlChecks();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "passed";
    }

    tests::TemporaryDirectory scratch;
};

bool isPng(const std::filesystem::path& file)
{
    // A missing file, or one shorter than four bytes, leaves the stream failed, so the result is
    // false. Otherwise the first four bytes must be the start of the PNG signature.
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    return in && std::string(magic, 4) == "\x89PNG";
}

TEST_F(LoopControlChecksTest, PassesWritesItsReviewImagesAndEndsDark)
{
    // Counting desktop components before and after shows whether the check closed every window it
    // opened.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    const std::filesystem::path shots = std::filesystem::path(QUILLVANE_UI_SHOTS_DIR) / "loop-control";
    // Removing images left by an earlier run keeps stale files from satisfying the expectations
    // below.
    std::filesystem::remove_all(shots);
    (void)setAppearanceMode(1);
    {
        // Starting from mode 1 means the later expectation of mode 0 shows the check set the
        // appearance itself. The inner scope ends the variable before the files are inspected.
        const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", shots.string());
        EXPECT_EQ(runCheck(), "passed");
    }
    for (const char* name : { "timeline-empty-bars.png", "windows-loop-dark.png", "windows-loop-light.png" })
        EXPECT_TRUE(isPng(shots / name)) << name;
    EXPECT_EQ(appearanceMode(), 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F(LoopControlChecksTest, WithoutAReviewFolderItWritesNothing)
{
    const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", "");
    EXPECT_EQ(runCheck(), "passed");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(LoopControlChecksTest, AnEmptyBarsImageThatCannotBeWrittenFailsTheCheck)
{
    // A regular file where a folder should be makes creating any folder below it fail, so the
    // check stops with its directory text.
    std::ofstream(scratch / "file") << "x";
    {
        const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT",
                                                      (scratch / "file" / "below").string());
        EXPECT_EQ(runCheck(), "Could not create the ruler review directory.");
    }
    // A named pipe at the first image's name lets the folder exist while the image write fails.
    // The missing dark window image then shows the check stops at that failure.
    ASSERT_EQ(::mkfifo((scratch / "timeline-empty-bars.png").c_str(), 0600), 0);
    const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", scratch.path().string());
    EXPECT_EQ(runCheck(), "Could not create the empty-space ruler image.");
    EXPECT_FALSE(std::filesystem::exists(scratch / "windows-loop-dark.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
