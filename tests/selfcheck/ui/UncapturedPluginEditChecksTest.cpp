// The uncaptured plug-in edit check in-process, on a virtual display, with the two test VST3
// plug-ins the build makes (a built-in effect confirms its captures at once, so only an outside
// plug-in can be left uncaptured): it passes, prints its pass line and leaves no folder or window
// behind; a temporary folder that cannot hold its folder fails it with its own text.

#include "selfcheck/plugins/PluginFixtures.h"
#include "selfcheck/plugins/PluginWorkflowChecks.h"

#include "support/Refusal.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class UncapturedPluginEditChecksTest : public tests::WorkspaceTest
{
protected:
    std::string runCheck()
    {
        return tests::failure([&] { runUncapturedPluginEditChecks(synthesizer, effect); });
    }

    // The loader admits the two scanned modules to the engine while it lives.
    PluginFixtureLoader loader { { "--plugin-integration-test", QUILLVANE_TEST_INSTRUMENT,
                                   QUILLVANE_TEST_EFFECT } };
    PluginState synthesizer = loader.load(1, true);
    PluginState effect = loader.load(2, false);
    tests::TemporaryDirectory scratch;
};

TEST_F(UncapturedPluginEditChecksTest, TheCheckPassesWithTheTestPluginsAndLeavesNothingBehind)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    const tests::ScopedEnvironmentVariable temporary("TMPDIR", scratch.path().string());

    ::testing::internal::CaptureStdout();
    const std::string failure = runCheck();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(failure, "accepted");
    EXPECT_EQ(out,
              "Uncaptured plug-in edits passed: close hides and keeps the change, reopen shows it, edit "
              "prompt, Save Try again/Cancel/Use confirmed settings, Quit after confirmed settings, saved "
              "preset restored, schema-13 file unchanged.\n");
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("quillvane-uncaptured-edit-"))
            << entry.path();
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST_F(UncapturedPluginEditChecksTest, ATemporaryFolderBelowAFileFailsWithItsOwnText)
{
    std::ofstream(scratch / "file") << "x";
    const tests::ScopedEnvironmentVariable temporary("TMPDIR", (scratch / "file").string());

    EXPECT_EQ(runCheck(), "Cannot create the uncaptured edit test directory.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
