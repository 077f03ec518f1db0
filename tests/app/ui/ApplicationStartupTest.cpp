/*
 * Drives the application's start-up through its session marker, a JSON file in the config folder
 * that says whether the last session ended cleanly and which plug-in was loading, and through the
 * recovery package beside the user's recordings. The fixture points one Application at both files,
 * keeps Shift released and swaps quitting for a counter. Each test writes or omits a marker and
 * package, calls startNormally, and then either finds the main window or reads the modal alert and
 * answers it with a click or a key. It waits on the message loop until a window appears or the
 * quit counter moves. It also runs the self-check switches and the command-line helpers, which
 * never touch the marker.
 */
#include "app/Application.h"
#include "selfcheck/harness/SelfCheckMode.h"

#include "workspace/core/Workspace.h"

#include "platform/FileFaults.h"
#include "plugins/PluginLoading.h"
#include "support/FileFaultScope.h"
#include "support/WorkspaceTestSupport.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The whole file as raw bytes, so marker checks compare exact text, including spacing and key
// order, with SessionGuard::markerText.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return { static_cast<const char*>(block.getData()), block.getSize() };
}

// Index 0 is the most recently shown modal component. The dynamic_cast yields null both when
// nothing is modal and when the top modal is not an AlertWindow.
juce::AlertWindow* openAlert()
{
    return dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
}

// The alert's text as it offers it to screen readers: its title, ". ", then the message.
juce::String messageOf(juce::AlertWindow& alert)
{
    // For a title of "Start Quillvane safely?", the text after "Start Quillvane safely?. " is
    // returned. If that prefix is missing, JUCE returns an empty string, so a startsWith check
    // then fails.
    return alert.getDescription().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
}

// Only direct children that are TextButtons are collected, in child order, so the expected arrays
// also check the order the buttons were added.
juce::StringArray buttonTexts(juce::Component& root)
{
    juce::StringArray texts;
    for (auto* child : root.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            texts.add(button->getButtonText());
    return texts;
}

// Returns the first direct child TextButton whose text matches exactly, or null. Some tests click
// the result without a null check.
juce::TextButton* buttonNamed(juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

class ApplicationStartupTest : public tests::WorkspaceTest
{
protected:
    // If there is no display, the fatal failure ends SetUp before any Application exists. Shift is
    // forced off so that only the marker decides whether a prompt appears. The quit hook counts
    // requests instead of ending the process.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        application = std::make_unique<Application>();
        application->useFiles({ marker, package });
        application->setShiftHeldForTesting(false);
        application->setQuitHookForTesting([this] { ++quits; });
    }
    // An alert left open would be found by openAlert in the next test, so it is deleted first. The
    // outside-plug-in switch is turned back on because the safe starts below turn it off.
    void TearDown() override
    {
        if (auto* alert = openAlert())
            delete alert;
        application->shutdown();
        application.reset();
        setOutsidePluginsEnabled(true);
    }

    void writeMarker(const std::string& content)
    {
        ASSERT_TRUE(marker.getParentDirectory().createDirectory());
        ASSERT_TRUE(marker.replaceWithText(content));
    }
    // A directory holding one file, enough for start-up to find unsaved work to keep.
    void makePackage()
    {
        ASSERT_TRUE(package.createDirectory());
        ASSERT_TRUE(package.getChildFile("manifest.json").replaceWithText("{}"));
    }

    // The marker lives under the test's config folder and the package under its home folder, so no
    // real user files are read or written.
    juce::File marker = juce::File(juce::String((configFolder() / "Quillvane" / "Session.json").string()));
    juce::File package = juce::File(juce::String((home.path() / "Recording" / "Recovery.plvp").string()));
    std::unique_ptr<Application> application;
    int quits = 0;
};

} // namespace QUILLVANE_FILE_LOCAL

using QUILLVANE_FILE_LOCAL::ApplicationStartupTest;

// With no marker file, start-up opens the window at once with no prompt and writes the marker as
// unclean. A crash from here on is then seen at the next start.
TEST_F(ApplicationStartupTest, ACleanStartOpensTheMainWindowAndMarksTheSessionUnclean)
{
    application->startNormally("");
    auto* window = application->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::openAlert(), nullptr);
    EXPECT_TRUE(outsidePluginsEnabled());
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker), SessionGuard::markerText(true, ""));

    // The starter project is unsaved work from the first frame.
    EXPECT_EQ(window->getName(), juce::String::fromUTF8("Quillvane \xe2\x80\x94 Untitled project *"));
    // The virtual display is 1920 x 1080 without a task bar.
    EXPECT_EQ(window->getWidth(), 1440);
    EXPECT_EQ(window->getHeight(), 900);
    // The constrainer bounds every resize: no smaller than 960 x 600 and no larger than 7680 x
    // 4320.
    auto* constrainer = window->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 960);
    EXPECT_EQ(constrainer->getMinimumHeight(), 600);
    EXPECT_EQ(constrainer->getMaximumWidth(), 7680);
    EXPECT_EQ(constrainer->getMaximumHeight(), 4320);

    // The menu bar must carry the Workspace's eight menu names, and the first menu must hold
    // items.
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window->getMenuBarComponent());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getHeight(), 25);
    auto* model = bar->getModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getMenuBarNames(), Workspace::mainMenuNames());
    EXPECT_EQ(model->getMenuBarNames().size(), 8);
    EXPECT_GT(model->getMenuForIndex(0, {}).getNumItems(), 0);

    // A plug-in load names itself in the marker until it ends, from its own thread.
    std::string duringLoad;
    // PluginLoadScope rewrites the marker with the plug-in's name while it lives. Reading inside
    // the thread sees "Synth X". After the scope ends and the thread is joined, the marker is back
    // to an empty plug-in name.
    std::thread loader(
        [&]
        {
            const PluginLoadScope loading("Synth X");
            duringLoad = QUILLVANE_FILE_LOCAL::bytesOf(marker);
        });
    loader.join();
    EXPECT_EQ(duringLoad, SessionGuard::markerText(true, "Synth X"));
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker), SessionGuard::markerText(true, ""));

    // Pending messages are run so the window has laid out before the snapshot.
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(window->createComponentSnapshot(window->getLocalBounds()),
                                    "main-window-start.png"));

    // An accepted quit leaves the marker clean: 55 bytes, nothing loading.
    application->systemRequestedQuit();
    // Quitting goes through the message loop, so the test waits for the hook instead of checking
    // at once.
    ASSERT_TRUE(tests::ui::dispatchUntil([this] { return quits == 1; }));
    // The hook only counts quits, so shutdown is called here to write the clean marker and drop
    // the window.
    application->shutdown();
    EXPECT_EQ(application->getWindow(), nullptr);
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker), SessionGuard::markerText(false, ""));
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker).size(), 55u);
}

// The marker is written as raw JSON naming a plug-in, as a crash would leave it, and a package
// exists. Start-up holds back the window and asks first.
TEST_F(ApplicationStartupTest, AfterACrashThePromptOffersToRecoverTheKeptWork)
{
    writeMarker("{\"uncleanSession\": true, \"loadingPlugin\": \"Synth X\"}");
    makePackage();
    application->startNormally("");
    EXPECT_EQ(application->getWindow(), nullptr);
    auto* prompt = QUILLVANE_FILE_LOCAL::openAlert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getName(), "Start Quillvane safely?");
    // The package has been moved aside, not copied. Exactly one sibling directory matching
    // "Recovery before restart *.plvp" now holds it, and the message ends with that path.
    EXPECT_FALSE(package.exists());
    const auto kept = package.getParentDirectory().findChildFiles(juce::File::findDirectories, false,
                                                                  "Recovery before restart *.plvp");
    ASSERT_EQ(kept.size(), 1);
    const juce::String text = QUILLVANE_FILE_LOCAL::messageOf(*prompt);
    EXPECT_TRUE(
        text.startsWith("Quillvane may not have closed normally last time. Nothing reopens automatically."));
    EXPECT_TRUE(text.contains("The last session stopped while loading Synth X. This shows which load was "
                              "interrupted, not a proven cause."));
    EXPECT_TRUE(text.endsWith("kept at:\n" + kept[0].getFullPathName()));
    // Three buttons appear because there is kept work to recover. Without a package, the next test
    // gets only two.
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::buttonTexts(*prompt),
              juce::StringArray({ "Start normally", "Start without outside plug-ins",
                                  "Recover without outside plug-ins" }));
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(prompt->createComponentSnapshot(prompt->getLocalBounds()),
                                    "safe-start-prompt.png"));
    // The marker is left as the crash left it while the user decides.
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker),
              "{\"uncleanSession\": true, \"loadingPlugin\": \"Synth X\"}");

    tests::ui::SyntheticMouse mouse;
    auto* recover = QUILLVANE_FILE_LOCAL::buttonNamed(*prompt, "Recover without outside plug-ins");
    ASSERT_NE(recover, nullptr);
    // The click is answered through the message loop, so the window is awaited rather than
    // expected at once.
    mouse.click(*recover);
    ASSERT_TRUE(tests::ui::dispatchUntil([this] { return application->getWindow() != nullptr; }));
    EXPECT_FALSE(outsidePluginsEnabled());
    // The kept package (an empty stand-in here) is what the Workspace was asked to open.
    auto& workspace = application->getWindow()->getWorkspace();
    // The kept package is opened after the window shows, so its error is polled for in the status
    // line.
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&] { return workspace.statusLine.getText() == "The project manifest is missing."; }));
    // Once the user has chosen, the marker is rewritten in its own format, still unclean, and the
    // crashed plug-in's name is gone.
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker), SessionGuard::markerText(true, ""));
}

// An unclean marker with no package prompts without a recover button. Choosing the safe start
// turns outside plug-ins off and explains this in the status line.
TEST_F(ApplicationStartupTest, StartingWithoutOutsidePlugInsSaysSoInTheStatusLine)
{
    writeMarker(SessionGuard::markerText(true, ""));
    application->startNormally("");
    auto* prompt = QUILLVANE_FILE_LOCAL::openAlert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::buttonTexts(*prompt),
              juce::StringArray({ "Start normally", "Start without outside plug-ins" }));
    tests::ui::SyntheticMouse mouse;
    mouse.click(*QUILLVANE_FILE_LOCAL::buttonNamed(*prompt, "Start without outside plug-ins"));
    ASSERT_TRUE(tests::ui::dispatchUntil([this] { return application->getWindow() != nullptr; }));
    EXPECT_FALSE(outsidePluginsEnabled());
    EXPECT_EQ(
        application->getWindow()->getWorkspace().statusLine.getText(),
        "Safe recovery: outside plug-ins are turned off for this session. Their saved settings are kept; "
        "restart Quillvane normally to use them.");
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker), SessionGuard::markerText(true, ""));
}

// A clean marker normally starts without asking, but held Shift forces the prompt. The package is
// left where it is because the last session ended cleanly.
TEST_F(ApplicationStartupTest, ShiftAfterACleanSessionAsksAndReturnStartsNormally)
{
    writeMarker(SessionGuard::markerText(false, ""));
    makePackage();
    application->setShiftHeldForTesting(true);
    application->startNormally("");
    auto* prompt = QUILLVANE_FILE_LOCAL::openAlert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(
        QUILLVANE_FILE_LOCAL::messageOf(*prompt).startsWith("You held Shift while starting Quillvane.\n\n"));
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::buttonTexts(*prompt),
              juce::StringArray({ "Start normally", "Start without outside plug-ins" }));
    EXPECT_TRUE(package.isDirectory());

    // Return presses the default button, which starts normally with outside plug-ins on and no
    // safe-recovery notice.
    tests::ui::typeText(*prompt, "", juce::KeyPress::returnKey);
    ASSERT_TRUE(tests::ui::dispatchUntil([this] { return application->getWindow() != nullptr; }));
    EXPECT_TRUE(outsidePluginsEnabled());
    EXPECT_FALSE(application->getWindow()->getWorkspace().statusLine.getText().startsWith("Safe recovery"));
}

TEST_F(ApplicationStartupTest, QuittingAtThePromptLeavesACleanMarker)
{
    writeMarker(SessionGuard::markerText(true, ""));
    application->startNormally("");
    ASSERT_NE(QUILLVANE_FILE_LOCAL::openAlert(), nullptr);
    // Here the quit hook runs without dispatching messages, since quits is already 1 on the next
    // line. Shutdown still records a clean marker.
    application->systemRequestedQuit();
    EXPECT_EQ(quits, 1);
    application->shutdown();
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker), SessionGuard::markerText(false, ""));
}

// If the package cannot be moved aside, start-up stops with a single Quit button and no session
// guard.
TEST_F(ApplicationStartupTest, WorkThatCannotBeKeptStopsTheStartAndLeavesTheMarker)
{
    const tests::FileFaultScope faults;
    const std::string crashed = SessionGuard::markerText(true, "");
    writeMarker(crashed);
    makePackage();
    // Arms a rename fault that fails with EACCES, so moving the package aside fails.
    platform::detail::armFileFault(platform::FileFault::rename, 1, EACCES);
    application->startNormally("");
    auto* box = QUILLVANE_FILE_LOCAL::openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Unsaved work could not be kept");
    EXPECT_TRUE(QUILLVANE_FILE_LOCAL::messageOf(*box).startsWith(
        "Quillvane could not keep the unsaved work from the last session at "));
    EXPECT_FALSE(application->hasSessionGuard());
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::buttonTexts(*box), juce::StringArray({ "Quit" }));

    tests::ui::SyntheticMouse mouse;
    mouse.click(*QUILLVANE_FILE_LOCAL::buttonNamed(*box, "Quit"));
    ASSERT_TRUE(tests::ui::dispatchUntil([this] { return quits == 1; }));
    application->shutdown();
    EXPECT_EQ(application->getWindow(), nullptr);
    // The marker keeps the crashed text and the package stays in place, so the next start still
    // sees the crash and the work.
    EXPECT_EQ(QUILLVANE_FILE_LOCAL::bytesOf(marker), crashed);
    EXPECT_TRUE(package.isDirectory());
}

// Each case builds its own Application from a table whose four entries only record that they ran.
// The case then checks output, exit code, the single quit, and that no window or session guard was
// made.
TEST_F(ApplicationStartupTest, SelfCheckSwitchesRunTheirCheckAndNeverTouchTheMarker)
{
    struct Case
    {
        const char* commandLine;
        const char* ran; // the entry that must run, or null
        int result;
        const char* out;
        const char* err;
    };
    // "--recording-panels-test" runs the "--recording-smoke-test" entry and "--steps-test" runs
    // "--sound-test", so several switches share one entry. A lone plug-in path, a switch that does
    // not come first, and an unknown switch are refused before any entry runs.
    const Case cases[] = {
        { "--plugin-integration-test onlyone", nullptr, 1, "",
          "The plug-in integration check requires explicit synth and effect fixture paths.\n" },
        { "--plugin-integration-test a.vst3 b.vst3", "--plugin-integration-test", 0,
          "Quillvane in-process plug-in workflow checks passed.\n", "" },
        { "x --plugin-integration-test a b", nullptr, 1, "",
          "\"--plugin-integration-test\" must come first, followed by the synth and effect plug-in "
          "paths.\n" },
        { "--recording-panels-test", "--recording-smoke-test", 0,
          "Quillvane recording workflow smoke test passed.\n", "" },
        { "--workflow-smoke-test", "--workflow-smoke-test", 0, "Quillvane workflow upgrade checks passed.\n",
          "" },
        { "--steps-test", "--sound-test", 0, "Quillvane focused editor checks passed.\n", "" },
        { "--smoke-tst", nullptr, 1, "",
          "Unknown switch \"--smoke-tst\". Quillvane opens the project file it is given, or runs one "
          "self-check: --plugin-integration-test <synth> <effect>, --workflow-smoke-test, --sound-test, "
          "--steps-test, --recording-smoke-test, --recording-panels-test or --smoke-test.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        juce::StringArray ran;
        SelfChecks checks;
        for (const char* name : { "--plugin-integration-test", "--recording-smoke-test",
                                  "--workflow-smoke-test", "--sound-test" })
            checks.entries[name] = [&ran, name](const juce::StringArray&) { ran.add(name); };
        Application checking(std::move(checks));
        int quitCount = 0;
        checking.setQuitHookForTesting([&] { ++quitCount; });
        // Only initialise is captured, so out and err hold exactly what parsing and the chosen
        // check printed.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        checking.initialise(c.commandLine);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(checking.getApplicationReturnValue(), c.result);
        EXPECT_EQ(quitCount, 1);
        // When nothing should run, the list must stay empty. Otherwise it holds exactly one name,
        // so a switch never runs two entries.
        EXPECT_EQ(ran, c.ran == nullptr ? juce::StringArray() : juce::StringArray(c.ran));
        EXPECT_EQ(checking.getWindow(), nullptr);
        EXPECT_FALSE(checking.hasSessionGuard());
        checking.shutdown();
    }
    // The self-check starts never write a marker, and the fixture's own Application is never
    // started.
    EXPECT_FALSE(marker.exists());
}

// Every switch must map back to itself and to a table entry that holds a callable. A switch whose
// entry is missing or empty fails here.
TEST(ApplicationCommandLine, EverySelfCheckSwitchHasAnEntryInTheProgramsTable)
{
    const SelfChecks table = builtInSelfChecks();
    for (const char* name :
         { "--plugin-integration-test", "--workflow-smoke-test", "--sound-test", "--steps-test",
           "--recording-smoke-test", "--recording-panels-test", "--smoke-test" })
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(selfCheckSwitchOf(juce::StringArray(name)), name);
        const auto entry = table.entries.find(selfCheckEntryOf(name));
        ASSERT_NE(entry, table.entries.end());
        EXPECT_TRUE(static_cast<bool>(entry->second));
    }
}

// A relative path from a second launch is joined to that launch's folder and quoted again. An
// absolute path or an empty line passes through unchanged. Tokens split on spaces, tabs and line
// ends, and a quoted token keeps its quotes.
TEST(ApplicationCommandLine, ASecondLaunchsRelativeFileIsResolvedWhereItWasStarted)
{
    EXPECT_EQ(Application::resolveHandedOffCommandLine("/home/u/music", "\"my song.plv\" --x"),
              "\"/home/u/music/my song.plv\" --x");
    EXPECT_EQ(Application::resolveHandedOffCommandLine("/home/u", "/abs/a.plv"), "/abs/a.plv");
    EXPECT_EQ(Application::resolveHandedOffCommandLine("/home/u", ""), "");
    EXPECT_EQ(Application::commandLineTokens("  \"a b.plv\"\tc\r\nd "),
              juce::StringArray({ "\"a b.plv\"", "c", "d" }));
}

} // namespace quillvane::desktop
