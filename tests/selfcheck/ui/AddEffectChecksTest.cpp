// The Add effect check in-process, on a virtual display, with the two test VST3 plug-ins the
// build makes (the live editor whose Gain edit must be captured before an insert is an outside
// plug-in's): it passes, prints its pass line and leaves no folder or window behind; a temporary
// folder that cannot hold its folder fails it with its own text.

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

class AddEffectChecksTest : public tests::WorkspaceTest
{
protected:
    std::string runCheck()
    {
        return tests::failure([&] { runAddEffectWorkflowChecks(synthesizer, effect); });
    }

    // The loader admits the two scanned modules to the engine while it lives.
    PluginFixtureLoader loader { { "--plugin-integration-test", QUILLVANE_TEST_INSTRUMENT,
                                   QUILLVANE_TEST_EFFECT } };
    PluginState synthesizer = loader.load(1, true);
    PluginState effect = loader.load(2, false);
    tests::TemporaryDirectory scratch;
};

TEST_F(AddEffectChecksTest, TheCheckPassesWithTheTestPluginsAndLeavesNothingBehind)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    const tests::ScopedEnvironmentVariable temporary("TMPDIR", scratch.path().string());

    ::testing::internal::CaptureStdout();
    const std::string failure = runCheck();
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(failure, "accepted");
    EXPECT_EQ(out,
              "Actual Add effect buttons passed: Piano and Mixer MIDI/audio/bus/return/Master targets, real "
              "picker cancellation, current native edit capture, native inserted editor, schema-13 "
              "Save/reopen, eight-slot limits, locked tracks, stale owner/session and "
              "unavailable-candidate filtering.\n");
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("quillvane-add-effect-")) << entry.path();
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST_F(AddEffectChecksTest, ATemporaryFolderBelowAFileFailsWithItsOwnText)
{
    std::ofstream(scratch / "file") << "x";
    const tests::ScopedEnvironmentVariable temporary("TMPDIR", (scratch / "file").string());

    EXPECT_EQ(runCheck(), "Cannot create Add effect test directory.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
