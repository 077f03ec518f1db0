// The plug-in integration check in-process, on a virtual display, with built-in sounds in the
// plug-in slots: the package, open, cancelled and completed Save As steps and both looped
// playbacks pass and the check goes on to the Add effect check; the check leaves no folder or window behind,
// and a temporary folder that cannot hold its folder fails it with its own text.

#include "selfcheck/harness/SelfChecks.h"

#include "instruments/BuiltinSoundStates.h"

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

class PluginIntegrationChecksTest : public tests::WorkspaceTest
{
protected:
    std::string runCheck()
    {
        return tests::failure([&] { runIntegratedPluginWorkflowChecks(synthesizer, effect); });
    }

    PluginState synthesizer = makeBuiltinInstrumentState("polysynth", "");
    PluginState effect = makeStockEffectState("eq");
    tests::TemporaryDirectory scratch;
};

TEST_F(PluginIntegrationChecksTest, TheDocumentStepsPassAndLeaveNothingBehind)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    const tests::ScopedEnvironmentVariable temporary("TMPDIR", scratch.path().string());

    // Open, both Save As and the package comparisons, and both looped playbacks pass before the
    // Add effect and uncaptured edit checks run; those two need the outside test plug-ins and
    // have tests of their own, so with built-in sounds only their start is asserted here.
    ::testing::internal::CaptureStdout();
    const std::string failure = runCheck();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Open -> Save As -> Loop -> Play: wraps="), std::string::npos) << out << failure;
    EXPECT_NE(out.find("\nReopen Save As -> Loop -> Play: wraps="), std::string::npos) << out;
    EXPECT_NE(out.find("\nActual Windows Workspace integration passed: "), std::string::npos) << out;

    // The workspace keeps its own recording folder there; the check's folder must be gone.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("quillvane-integrated-")) << entry.path();
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST_F(PluginIntegrationChecksTest, ATemporaryFolderBelowAFileFailsWithItsOwnText)
{
    std::ofstream(scratch / "file") << "x";
    const tests::ScopedEnvironmentVariable temporary("TMPDIR", (scratch / "file").string());

    EXPECT_EQ(runCheck(), "Cannot create the integrated workflow directory.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
