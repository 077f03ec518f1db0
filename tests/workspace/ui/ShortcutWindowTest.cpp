// The shortcut keys and the commands that only show things, in a visible window with a real
// keyboard focus: a real F1 from the display opens the shortcut reference, About and the
// documentation notice show their texts, a focused text field takes the editing commands, and
// no shortcut fires while something else has the user's attention. Snapshots go to
// build/ui-shots/.

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"

#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

template <typename Window>
Window* shownWindowNamed(const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<Window*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (window->getName() == title && window->isShowing())
                return window;
    return nullptr;
}

// Runs a program to its end; false when it could not run or failed.
bool run(const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (!child.start(command))
        return false;
    // A bound against a hung tool, not a speed check.
    return child.waitForProcessToFinish(120'000) && child.getExitCode() == 0;
}

// Puts the X input focus on `window`; without a window manager nothing else puts it there.
bool focusOnDisplay(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    const auto handle = reinterpret_cast<juce::pointer_sized_int>(peer->getNativeHandle());
    return run({ "xdotool", "windowfocus", "--sync", juce::String(static_cast<juce::int64>(handle)) });
}

const juce::KeyPress ctrlE { 'E', juce::ModifierKeys::ctrlModifier, 0 };
const juce::KeyPress f1 { juce::KeyPress::F1Key };

class ShortcutWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        workspace->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*workspace);
        waitForWorkspaceJob(*workspace);
        workspace->showStartPage(false);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        {
            auto* top = juce::TopLevelWindow::getTopLevelWindow(i);
            if (dynamic_cast<juce::AlertWindow*>(top) != nullptr ||
                dynamic_cast<juce::DialogWindow*>(top) != nullptr)
                top->exitModalState(0);
        }
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    void focusWorkspace()
    {
        window->getWindow().toFront(true);
        ASSERT_TRUE(focusOnDisplay(window->getWindow()));
        auto* peer = window->getWindow().getPeer();
        ASSERT_TRUE(tests::ui::dispatchUntil([&] { return peer->isFocused(); }));
        // The window takes the display's focus change only with the next key event: a lone Shift
        // delivers it before the Workspace is given the focus.
        ASSERT_TRUE(run({ "xdotool", "key", "shift" }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        workspace->grabKeyboardFocus();
        ASSERT_TRUE(tests::ui::dispatchUntil([&] { return workspace->hasKeyboardFocus(false); }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    }

    // Sends the shortcuts' commands to `fired` instead of the dispatcher, and answers the held-key
    // question from `held`.
    void recordShortcuts()
    {
        workspace->shortcutCommandSink = [this](int id) { fired.push_back(id); };
        workspace->keyHeldQuery = [this](int code) { return held.count(code) > 0; };
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
    std::vector<int> fired;
    std::set<int> held;
};

TEST_F(ShortcutWindowTest, ARealF1OpensTheShortcutReferenceAndTheNextPressAnotherOne)
{
    const auto reference = []
    { return shownWindowNamed<juce::DialogWindow>("Quillvane keyboard shortcuts"); };
    ASSERT_NO_FATAL_FAILURE(focusWorkspace());
    ASSERT_TRUE(run({ "xdotool", "key", "F1" }));
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return reference() != nullptr; }));
    auto* first = reference();
    auto* limits = first->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 600);
    EXPECT_EQ(limits->getMinimumHeight(), 350);
    EXPECT_EQ(limits->getMaximumWidth(), 1'400);
    EXPECT_EQ(limits->getMaximumHeight(), 1'000);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*first), "shortcut-window.png"));

    // The reference took the focus before F1 went up. Back in the Workspace, F1 is no longer
    // counted as held, so the next press opens the reference again.
    first->exitModalState(0);
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return reference() == nullptr; }));
    workspace->grabKeyboardFocus();
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return workspace->pressedKeys.empty(); }));
    ASSERT_NO_FATAL_FAILURE(focusWorkspace());
    ASSERT_TRUE(run({ "xdotool", "key", "F1" }));
    EXPECT_TRUE(tests::ui::dispatchUntil([&] { return reference() != nullptr; }));
}

TEST_F(ShortcutWindowTest, AboutAndTheMissingDocumentationNoticeShowTheirTexts)
{
    workspace->jobRunning = true; // neither waits for the editing gate
    workspace->performMainMenuCommand(command::about);
    ASSERT_TRUE(
        tests::ui::dispatchUntil([] { return shownWindowNamed<juce::AlertWindow>("Quillvane") != nullptr; }));
    auto* about = shownWindowNamed<juce::AlertWindow>("Quillvane");
    EXPECT_EQ(about->getDescription(),
              "Quillvane. Quillvane 0.20.0\nBuild 72\nDigital audio workstation\n\nWindows x64 desktop");
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*about), "about-box.png"));
    about->exitModalState(0);
    tests::ui::dispatchPendingMessages();

    tests::TemporaryDirectory nowhere;
    workspace->documentationProgramFolder = juce::File(nowhere.path().string());
    workspace->documentationWorkingFolder = juce::File(nowhere.path().string());
    workspace->performMainMenuCommand(command::userGuide);
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [] { return shownWindowNamed<juce::AlertWindow>("Quillvane documentation") != nullptr; }));
    auto* notice = shownWindowNamed<juce::AlertWindow>("Quillvane documentation");
    EXPECT_EQ(
        notice->getDescription(),
        "Quillvane documentation. Open docs/Windows_User_Guide.html in the extracted Windows download.\n\n"
        "Keep the complete portable folder together so the guide and supporting files remain available.");
    EXPECT_EQ(notice->getNumButtons(), 1);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*notice), "documentation-box.png"));
    workspace->jobRunning = false;
}

TEST_F(ShortcutWindowTest, AGuardedCommandsFailureShowsTheErrorBox)
{
    workspace->performMainMenuCommand(command::scanPlugins);
    if (workspace->pluginCatalog.status().scanning)
        GTEST_SKIP() << "a plug-in scanner is installed beside the tests";
    const juce::String text =
        "The isolated audio plug-in scanner is missing. Reinstall this Quillvane build.";
    ASSERT_TRUE(
        tests::ui::dispatchUntil([] { return shownWindowNamed<juce::AlertWindow>("Quillvane") != nullptr; }));
    EXPECT_EQ(shownWindowNamed<juce::AlertWindow>("Quillvane")->getDescription(), "Quillvane. " + text);
    EXPECT_EQ(workspace->statusLine.getText(), text);
}

TEST_F(ShortcutWindowTest, AFocusedTextFieldTakesTheEditingCommands)
{
    juce::TextEditor field;
    field.setBounds(10, 10, 200, 24);
    workspace->addAndMakeVisible(field);
    Song edited = workspace->documentSession.song();
    edited.title = "Edited";
    workspace->edit([&](Song& song) { song = edited; });
    const auto steps = workspace->documentSession.undoStepCount();
    ASSERT_EQ(steps, 1u);

    field.grabKeyboardFocus();
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return field.hasKeyboardFocus(false); }));
    tests::ui::typeText(field, "abc", 0);
    ASSERT_EQ(field.getText(), "abc");

    // A writable field undoes its own typing; the document keeps its step.
    workspace->performMainMenuCommand(command::undo);
    EXPECT_NE(field.getText(), "abc");
    EXPECT_EQ(workspace->documentSession.song().title, "Edited");
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps);

    // Select all, then Delete, empties it.
    field.setText("typed", false);
    workspace->performMainMenuCommand(command::selectAll);
    workspace->performMainMenuCommand(command::deleteSelection);
    EXPECT_EQ(field.getText(), "");

    // Duplicate is no text command: the field is left as it was.
    field.setText("kept", false);
    workspace->performMainMenuCommand(command::duplicate);
    EXPECT_EQ(field.getText(), "kept");

    // A read-only field passes Undo on to the document.
    field.setReadOnly(true);
    ASSERT_TRUE(field.hasKeyboardFocus(false));
    workspace->performMainMenuCommand(command::undo);
    EXPECT_NE(workspace->documentSession.song().title, "Edited");
    EXPECT_EQ(field.getText(), "kept");
    workspace->removeChildComponent(&field);
}

TEST_F(ShortcutWindowTest, AHeldKeyFiresOncePerPressAndTheZoomKeysRepeat)
{
    ASSERT_NO_FATAL_FAILURE(focusWorkspace());
    recordShortcuts();

    held.insert(ctrlE.getKeyCode());
    for (int repeat = 0; repeat < 3; ++repeat)
        EXPECT_TRUE(workspace->handleShortcutKey(ctrlE, false));
    EXPECT_EQ(fired, (std::vector<int> { command::exportSong }));
    EXPECT_FALSE(workspace->keyStateChanged(true)); // still held: still one
    EXPECT_TRUE(workspace->handleShortcutKey(ctrlE, false));
    EXPECT_EQ(fired.size(), 1u);
    held.clear();
    EXPECT_FALSE(workspace->keyStateChanged(false));
    EXPECT_TRUE(workspace->pressedKeys.empty());
    held.insert(ctrlE.getKeyCode());
    EXPECT_TRUE(workspace->handleShortcutKey(ctrlE, false));
    EXPECT_EQ(fired, (std::vector<int> { command::exportSong, command::exportSong }));

    // The zoom keys fire on every repeat and are not recorded as held.
    fired.clear();
    const juce::KeyPress plus('+'), equals('='), keypadPlus(juce::KeyPress::numberPadAdd);
    for (const auto& key : { plus, plus, equals, keypadPlus, keypadPlus })
    {
        held.insert(key.getKeyCode());
        EXPECT_TRUE(workspace->handleShortcutKey(key, true));
    }
    EXPECT_EQ(fired, std::vector<int>(5, 3053));

    // A press whose key the keyboard does not report as down (a synthetic one) fires each time
    // and is not recorded.
    fired.clear();
    held.clear();
    workspace->keyStateChanged(false);
    for (int press = 0; press < 2; ++press)
        EXPECT_TRUE(workspace->handleShortcutKey(f1, false));
    EXPECT_EQ(fired, (std::vector<int> { command::keyboardShortcuts, command::keyboardShortcuts }));
    EXPECT_TRUE(workspace->pressedKeys.empty());

    // Not shortcuts here.
    const juce::KeyPress ctrlL('L', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress altE('E', juce::ModifierKeys::altModifier, 0);
    EXPECT_FALSE(workspace->handleShortcutKey(ctrlL, false));
    EXPECT_FALSE(workspace->handleShortcutKey(altE, true));
    EXPECT_FALSE(workspace->handleShortcutKey(juce::KeyPress(juce::KeyPress::homeKey), false));
    EXPECT_TRUE(workspace->handleShortcutKey(
        juce::KeyPress('L', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0), true));
    EXPECT_EQ(fired.back(), command::editLoopRange);
}

TEST_F(ShortcutWindowTest, NoShortcutFiresWhileSomethingElseHasTheUsersAttention)
{
    recordShortcuts();
    ASSERT_NO_FATAL_FAILURE(focusWorkspace());
    ASSERT_TRUE(workspace->handleShortcutKey(f1, false)); // the control: from the Workspace it fires
    fired.clear();

    const auto expectNothing = [&](const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_FALSE(workspace->handleShortcutKey(f1, true));
        EXPECT_FALSE(workspace->handleShortcutKey(ctrlE, true));
        EXPECT_TRUE(fired.empty());
    };

    // A text field inside the Workspace, and a component inside a text field.
    juce::TextEditor field;
    juce::Component inField;
    inField.setWantsKeyboardFocus(true);
    field.setBounds(10, 10, 200, 40);
    inField.setBounds(0, 0, 20, 20);
    field.addAndMakeVisible(inField);
    workspace->addAndMakeVisible(field);
    field.grabKeyboardFocus();
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return field.hasKeyboardFocus(false); }));
    expectNothing("a focused text field");
    inField.grabKeyboardFocus();
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return inField.hasKeyboardFocus(false); }));
    expectNothing("inside a text field");
    workspace->removeChildComponent(&field);

    // A label being edited in a floating dock panel.
    workspace->floatPanel(2, true);
    tests::ui::dispatchPendingMessages();
    juce::Label name;
    name.setEditable(true);
    name.setBounds(10, 40, 120, 24);
    workspace->dockPanels[2]->addAndMakeVisible(name);
    name.showEditor();
    ASSERT_TRUE(name.isBeingEdited());
    expectNothing("an editing label in a floating panel");
    name.hideEditor(true);
    workspace->dockPanels[2]->removeChildComponent(&name);
    workspace->floatPanel(2, false);
    tests::ui::dispatchPendingMessages();

    // A slider held under the mouse, with the focus on the Workspace.
    juce::Slider slider;
    slider.setBounds(10, 80, 200, 24);
    workspace->addAndMakeVisible(slider);
    ASSERT_NO_FATAL_FAILURE(focusWorkspace());
    mouse.press(slider);
    ASSERT_TRUE(slider.isMouseButtonDown());
    expectNothing("a held slider");
    mouse.release(slider);
    workspace->removeChildComponent(&slider);

    // The live keyboard.
    workspace->setKeyboardVisible(true);
    tests::ui::dispatchPendingMessages();
    workspace->keyboardComponent.grabKeyboardFocus();
    ASSERT_TRUE(
        tests::ui::dispatchUntil([&] { return workspace->keyboardComponent.hasKeyboardFocus(false); }));
    expectNothing("the live keyboard");
    workspace->setKeyboardVisible(false);

    // A modal component, an open chooser, a running job.
    ASSERT_NO_FATAL_FAILURE(focusWorkspace());
    {
        juce::Component modal;
        modal.enterModalState(false);
        expectNothing("a modal component");
        modal.exitModalState(0);
        tests::ui::dispatchPendingMessages();
    }
    ASSERT_NO_FATAL_FAILURE(focusWorkspace());
    workspace->fileChooserOpen = true;
    expectNothing("an open chooser");
    workspace->fileChooserOpen = false;
    workspace->jobRunning = true;
    expectNothing("a running job");
    workspace->jobRunning = false;

    EXPECT_TRUE(workspace->handleShortcutKey(f1, false)); // and afterwards it fires again
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
