// The program's self-check modes and what each runs, in order. Every check is a function of the
// self-check library, so a mode passes only when all of its checks hold.

#include "app/Application.h"

#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/harness/SelfChecks.h"

namespace quillvane::desktop
{
namespace
{

bool hasToken(const juce::StringArray& tokens, const char* name)
{
    for (const auto& token : tokens)
        if (token.unquoted() == name)
            return true;
    return false;
}

} // namespace

SelfChecks builtInSelfChecks()
{
    SelfChecks table;
    table.entries["--plugin-integration-test"] = [](const juce::StringArray& tokens)
    { runPluginIntegrationChecks(tokens); };
    table.entries["--workflow-smoke-test"] = [](const juce::StringArray&) { runWorkflowSmokeTest(); };
    // "--sound-test" runs the Sound panel's checks, "--steps-test" the four Steps checks.
    table.entries["--sound-test"] = [](const juce::StringArray& tokens)
    { runFocusedEditorChecks(selfCheckSwitchOf(tokens) == "--sound-test"); };
    table.entries["--recording-smoke-test"] = [](const juce::StringArray& tokens)
    {
        runRecordingPanelChecks();
        if (hasToken(tokens, "--recording-panels-test"))
            return;
        runQuickRecorderChecksEntry();
        runRecordingWorkflowSmokeTest();
    };
    table.entries["--smoke-test"] = [](const juce::StringArray&)
    {
        runQuickRecorderChecksEntry();
        runLaunchRecoveryChecks();
        runDesktopSmokeTest();
        // The menus as the program builds them, on a main window that is never shown (so its
        // Workspace is headless and touches none of the user's files).
        Application::Window window(false);
        runDesktopMenuChecks(window);
    };
    return table;
}

} // namespace quillvane::desktop
