#pragma once

// The desktop program's application object: the choice between a built-in self-check and a
// normal start, the normal start itself (session marker, safe-start prompt, main window, the
// project named on the command line), one instance per user, the quit request and shutdown.
// The session marker reads unclean from the end of a normal start until the end of shutdown, so
// a crash or a kill in between is noticed by the next start.

#include "selfcheck/harness/SelfCheckMode.h"
#include "shell/SessionGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace quillvane::platform
{
class SingleInstanceListener;
}

namespace quillvane::desktop
{

class Workspace;
class DesktopMenuModel;
class QuitSignals;

// The self-checks the entry point makes available, by switch (see SelfCheckTable).
using SelfChecks = SelfCheckTable;

// The program's table: every mode with the checks it runs in order.
[[nodiscard]] SelfChecks builtInSelfChecks();

class Application final : public juce::JUCEApplication
{
public:
    // The main window: the Workspace under the menu bar of its eight menus.
    class Window final : public juce::DocumentWindow
    {
    public:
        explicit Window(bool visible);
        ~Window() override;
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;

        void closeButtonPressed() override;
        bool keyPressed(const juce::KeyPress& key) override;

        [[nodiscard]] Workspace& getWorkspace() const noexcept { return *workspace; }

    private:
        Workspace* workspace = nullptr;
        std::unique_ptr<DesktopMenuModel> menuModel;
    };

    // Where the session marker and the recovery package live; tests point them elsewhere.
    struct Files
    {
        juce::File marker;
        juce::File recoveryPackage;
    };

    explicit Application(SelfChecks checks = {});
    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    // True: JUCE's own lock is machine-wide and its hand-over is empty on Linux, so the program
    // keeps one instance per user itself (a private socket; see initialise).
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    void startNormally(const juce::String& commandLine);
    void finishStartup(const juce::String& commandLine, const LaunchRecovery::Previous& previous, bool safe,
                       bool recover);
    void openCommandLineFile(const juce::String& commandLine);

    // The files a normal start uses: Session.json in the settings folder, Recovery.plvp in the
    // recording root.
    [[nodiscard]] static Files defaultFiles();
    // The command line split as JUCE splits it with quotes kept: blank, tab and line ends
    // separate, a double-quoted stretch stays one token.
    [[nodiscard]] static juce::StringArray commandLineTokens(const juce::String& commandLine);
    // A second launch's command line as this process reads it: a relative first token made
    // absolute against the launching process's working folder.
    [[nodiscard]] static juce::String resolveHandedOffCommandLine(const juce::String& workingFolder,
                                                                  const juce::String& commandLine);

    // Test seams: the files used by the next normal start, and whether Shift counts as held.
    void useFiles(Files files) { filesOverride = std::make_unique<Files>(std::move(files)); }
    void setShiftHeldForTesting(bool held) { shiftOverride = held ? 1 : 0; }
    // Test seam: what ends the process (JUCE's quit by default), so a test's own loop runs on.
    void setQuitHookForTesting(std::function<void()> hook) { quitHook = std::move(hook); }

    [[nodiscard]] Window* getWindow() const noexcept { return window.get(); }
    [[nodiscard]] bool hasSessionGuard() const noexcept { return sessionGuard != nullptr; }

private:
    // Runs the self-check the command line names; false when it names none.
    bool runSelfCheck(const juce::String& commandLine);
    // True when this process may go on starting; otherwise the command line went to the running
    // instance (or it did not answer) and the return value is set.
    bool becomeTheOnlyInstance(const juce::String& commandLine);
    void quitProcess();
    void showSafeStartPrompt(const juce::String& commandLine, const LaunchRecovery::Previous& previous);

    std::unique_ptr<Window> window;
    std::unique_ptr<SessionGuard> sessionGuard;
    SelfChecks selfChecks;
    std::unique_ptr<platform::SingleInstanceListener> instanceListener;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<Files> filesOverride;
    int shiftOverride = -1;
    std::function<void()> quitHook;
    // The safe-start prompt's look until the Workspace brings its own.
    std::unique_ptr<juce::LookAndFeel> promptLook;
};

} // namespace quillvane::desktop
