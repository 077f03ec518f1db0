// The plug-in integration check in-process, on a virtual display, with built-in sounds in the
// plug-in slots: the package, open, cancelled and completed Save As steps pass and hand the
// workspace on to the looped playback check; the check leaves no folder or window behind, and a
// temporary folder that cannot hold its folder fails it with its own text.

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

    // Open, both Save As and the package comparisons passed when the looped playback check is
    // reached; it is the next step still to be built.
    EXPECT_EQ(runCheck(), "The control-stall audio self-check is not built yet.");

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
