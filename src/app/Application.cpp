/*
 * Drives the desktop program from launch to exit. initialise tries a self-check, then the
 * single-instance channel, and only then starts normally. startNormally reads the previous
 * session's marker and either finishes startup at once or asks through a modal prompt whose answer
 * reaches finishStartup. finishStartup marks the session open, records each plug-in load in the
 * marker, builds the window and opens a recovered or named project. Later launches arrive through
 * the listener and reach anotherInstanceStarted on the message thread; shutdown undoes the start
 * in order and ends by marking the session closed.
 */
#include "app/Application.h"

#include "app/QuitSignals.h"
#include "workspace/core/LiveWorkers.h"
#include "workspace/core/Workspace.h"

#include "platform/SingleInstance.h"
#include "plugins/PluginLoading.h"
#include "recording/RecordingWorkspace.h"
#include "shell/DesktopTheme.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// How long a second launch waits for the running instance to take its command line, and how long
// shutdown waits for the Workspace's detached workers before JUCE is torn down.
constexpr std::chrono::seconds handOffBound { 5 };
constexpr std::chrono::seconds liveWorkerBound { 5 };

// Strips one matching pair of outer quotes, double or single: "a b.mid" becomes a b.mid, while 'x"
// keeps both of its quotes.
juce::String unquoted(juce::String token)
{
    // The length check stops a token that is a lone quote character from counting as both its own
    // opening and closing quote.
    if (token.length() >= 2 && ((token.startsWithChar('"') && token.endsWithChar('"')) ||
                                (token.startsWithChar('\'') && token.endsWithChar('\''))))
        token = token.substring(1, token.length() - 1);
    return token;
}

} // namespace

Application::Application(SelfChecks checks)
    : selfChecks(std::move(checks))
{
}

Application::~Application()
{
    sessionGuard.reset();
    window.reset();
}

const juce::String Application::getApplicationName()
{
    return "Quillvane";
}

const juce::String Application::getApplicationVersion()
{
    return "0.20.0";
}

bool Application::moreThanOneInstanceAllowed()
{
    return true;
}

juce::StringArray Application::commandLineTokens(const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens(commandLine, " \n\r\t", "\"");
    // Dropping empty tokens makes a blank or whitespace-only command line give an empty array,
    // which callers take as nothing to open.
    tokens.removeEmptyStrings();
    return tokens;
}

juce::String Application::resolveHandedOffCommandLine(const juce::String& workingFolder,
                                                      const juce::String& commandLine)
{
    // The line comes back unchanged when it is empty, the working folder is not absolute, or the
    // first token is already absolute or is a switch starting with "-".
    juce::StringArray tokens = commandLineTokens(commandLine);
    if (tokens.isEmpty() || !juce::File::isAbsolutePath(workingFolder))
        return commandLine;
    const juce::String first = unquoted(tokens[0]);
    if (juce::File::isAbsolutePath(first) || first.startsWith("-"))
        return commandLine;
    // Example: folder /tmp/work and line a.mid b give "/tmp/work/a.mid" b; the quotes keep a path
    // with spaces as one token when openCommandLineFile splits it again.
    tokens.set(0, juce::File(workingFolder).getChildFile(first).getFullPathName().quoted());
    return tokens.joinIntoString(" ");
}

Application::Files Application::defaultFiles()
{
    // The recording root is converted from a filesystem path through UTF-8 so non-ASCII folder
    // names survive.
    const juce::File recording(juce::String::fromUTF8(recordingDirectory(false).string().c_str()));
    return { juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                 .getChildFile("Quillvane/Session.json"),
             recording.getChildFile("Recovery.plvp") };
}

void Application::initialise(const juce::String& commandLine)
{
    // A self-check runs before the single-instance channel and the session marker are touched, so
    // it neither claims the channel nor marks a session open.
    if (runSelfCheck(commandLine))
    {
        quitProcess();
        return;
    }
    if (!becomeTheOnlyInstance(commandLine))
    {
        quitProcess();
        return;
    }
    quitSignals = std::make_unique<QuitSignals>(
        []
        {
            // The application is looked up when the signal arrives, and a null instance is
            // ignored.
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });
    startNormally(commandLine);
}

bool Application::runSelfCheck(const juce::String& commandLine)
{
    const int status = runSelfCheckMode(commandLineTokens(commandLine), std::cout, std::cerr, selfChecks);
    // A negative status means the command line names no self-check; any other status becomes the
    // process's return value.
    if (status < 0)
        return false;
    setApplicationReturnValue(status);
    return true;
}

bool Application::becomeTheOnlyInstance(const juce::String& commandLine)
{
    // Declared outside the try so the hand-off below can reach the same folder.
    std::filesystem::path folder;
    try
    {
        folder = platform::singleInstanceFolder();
        instanceListener = platform::SingleInstanceListener::tryListen(
            folder,
            [](platform::HandOff handOff)
            {
                // The relative path is resolved against the launching process's folder, since this
                // process's working folder may differ; callAsync then moves the open onto the
                // message thread.
                const juce::String resolved =
                    resolveHandedOffCommandLine(juce::String::fromUTF8(handOff.workingFolder.c_str()),
                                                juce::String::fromUTF8(handOff.commandLine.c_str()));
                juce::MessageManager::callAsync(
                    [resolved]
                    {
                        if (auto* application = juce::JUCEApplicationBase::getInstance())
                            application->anotherInstanceStarted(resolved);
                    });
            });
    }
    catch (const std::exception& error)
    {
        // Without a channel this instance still runs; only a later launch cannot reach it.
        std::cerr << "Quillvane could not open its single-instance channel: " << error.what() << std::endl;
        return true;
    }
    // A null listener with no exception means the channel is taken, so this launch hands its
    // command line over instead of starting.
    if (instanceListener != nullptr)
        return true;

    const platform::HandOff message {
        juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString(), commandLine.toStdString()
    };
    // The wait is bounded by handOffBound; success ends this launch with status 0, silence ends it
    // with 1.
    if (platform::handOffToRunningInstance(folder, message, handOffBound))
    {
        setApplicationReturnValue(0);
        return false;
    }
    std::cerr << "Quillvane is already running but did not answer." << std::endl;
    setApplicationReturnValue(1);
    return false;
}

void Application::startNormally(const juce::String& commandLine)
{
    const Files files = filesOverride != nullptr ? *filesOverride : defaultFiles();
    sessionGuard = std::make_unique<SessionGuard>(files.marker, files.recoveryPackage);

    LaunchRecovery::Previous previous;
    try
    {
        // A marker that cannot be read drops the guard, so neither finishStartup nor shutdown
        // writes to it, and only a Quit alert is shown, with no window built.
        previous = sessionGuard->readMarker();
    }
    catch (const std::exception& error)
    {
        sessionGuard.reset();
        juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::WarningIcon)
                                         .withTitle("Unsaved work could not be kept")
                                         .withMessage(juce::String::fromUTF8(error.what()))
                                         .withButton("Quit"),
                                     [this](int) { quitProcess(); });
        return;
    }

    // shiftOverride is -1 unless a test set it, in which case the real keyboard is not read.
    const bool shiftHeld = shiftOverride >= 0
                               ? shiftOverride == 1
                               : juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
    if (!previous.uncleanSession && !shiftHeld)
        finishStartup(commandLine, previous, false, false);
    else
        showSafeStartPrompt(commandLine, previous);
}

void Application::showSafeStartPrompt(const juce::String& commandLine,
                                      const LaunchRecovery::Previous& previous)
{
    // Built once and held by the Application so it outlives the prompt that uses it.
    if (promptLook == nullptr)
        promptLook = std::make_unique<DesktopTheme>();
    // The raw new is handed over by enterModalState's final true, which deletes the prompt when it
    // is dismissed.
    auto* prompt = new juce::AlertWindow("Start Quillvane safely?", safeStartMessage(previous),
                                         juce::MessageBoxIconType::QuestionIcon);
    prompt->setLookAndFeel(promptLook.get());
    // Result codes map to finishStartup: 0 (Return or Escape) is a normal start, 1 sets safe, 2
    // sets safe and recover and is offered only when a recovery package was kept.
    prompt->addButton("Start normally", 0, juce::KeyPress(juce::KeyPress::returnKey),
                      juce::KeyPress(juce::KeyPress::escapeKey));
    prompt->addButton("Start without outside plug-ins", 1);
    if (previous.keptRecoveryPath.isNotEmpty())
        prompt->addButton("Recover without outside plug-ins", 2);
    prompt->setName("Start Quillvane safely?");
    // commandLine and previous are captured by value because the callback runs after this call has
    // returned.
    prompt->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [this, commandLine, previous](int result)
                                { finishStartup(commandLine, previous, result != 0, result == 2); }),
                            true);
}

void Application::finishStartup(const juce::String& commandLine, const LaunchRecovery::Previous& previous,
                                bool safe, bool recover)
{
    // Set before the window exists, so building the Workspace already sees outside plug-ins turned
    // on or off.
    setOutsidePluginsEnabled(!safe);
    if (sessionGuard != nullptr)
    {
        sessionGuard->writeMarker(true, "");
        SessionGuard* guard = sessionGuard.get();
        // Each plug-in load rewrites the marker with that plug-in's name; the raw guard pointer
        // stays valid because shutdown clears this observer before the guard goes away.
        setPluginLoadObserver([guard](const std::string& name)
                              { guard->writeMarker(true, juce::String::fromUTF8(name.c_str())); });
    }

    window = std::make_unique<Window>(true);
    if (safe)
        window->getWorkspace().showStatus(
            "Safe recovery: outside plug-ins are turned off for this session. Their "
            "saved settings are kept; restart Quillvane normally to use them.");
    if (recover)
        window->getWorkspace().openRecoveredProject(juce::File(previous.keptRecoveryPath));
    else
        openCommandLineFile(commandLine);
}

void Application::openCommandLineFile(const juce::String& commandLine)
{
    const juce::StringArray tokens = commandLineTokens(commandLine);
    // The window is null while the safe-start prompt is up or after shutdown, so a command line
    // arriving then is dropped.
    if (tokens.isEmpty() || window == nullptr)
        return;
    // Only the first token is opened; a relative name is taken from this process's working folder,
    // while an absolute one is used as it stands.
    window->getWorkspace().openProject(
        juce::File::getCurrentWorkingDirectory().getChildFile(unquoted(tokens[0])));
}

void Application::anotherInstanceStarted(const juce::String& commandLine)
{
    if (window == nullptr)
        return;
    window->toFront(true);
    openCommandLineFile(commandLine);
}

void Application::systemRequestedQuit()
{
    // With no window, for example during the safe-start prompt, quitting needs no one's consent;
    // otherwise the Workspace decides and calls back when it agrees.
    if (window == nullptr)
    {
        quitProcess();
        return;
    }
    window->getWorkspace().requestQuit([this] { quitProcess(); });
}

void Application::quitProcess()
{
    // Tests set quitHook so their own message loop keeps running instead of JUCE quitting.
    if (quitHook)
        quitHook();
    else
        quit();
}

void Application::shutdown()
{
    // Moving the window out first leaves the member empty while the Window is torn down, so
    // getWindow and anotherInstanceStarted see no window during teardown.
    auto closing = std::move(window);
    closing.reset();
    setPluginLoadObserver({});
    // Workers the Workspace detached may still be finishing; JUCE must outlive them, and the
    // session only counts as closed once they are done.
    (void)waitForNoLiveWorkers(liveWorkerBound);
    if (sessionGuard != nullptr)
        sessionGuard->writeMarker(false, "");
    quitSignals.reset();
    instanceListener.reset();
}

} // namespace quillvane::desktop
