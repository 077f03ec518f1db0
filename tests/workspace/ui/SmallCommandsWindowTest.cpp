// The prompts of the small commands as a user meets them: real alert windows over a shown
// Workspace, answered with synthesised Return and Escape key presses. Snapshots go to
// build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/ShownDialogs.h"
#include "workspace/support/ShownWorkspace.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The fixture takes its shown Workspace from the base class, which supplies the workspace member,
// and adds a JUCE GUI initialiser and installed song rules that live for the whole test.
class SmallCommandsWindowTest : public tests::ShownWorkspaceTest
{
protected:
    // Waits for the prompt and photographs it.
    juce::AlertWindow* shown(const juce::String& title, const juce::String& shot)
    {
        // The check is an expectation, not an assertion, so a prompt that never appears lets the
        // helper go on and return null; the title is streamed into the failure message, and each
        // caller asserts on the returned pointer before using it.
        EXPECT_TRUE(tests::ui::dispatchUntil([&] { return tests::shownAlert(title) != nullptr; })) << title;
        juce::AlertWindow* prompt = tests::shownAlert(title);
        if (prompt != nullptr)
        {
            // The snapshot is taken only when the alert was found, so a missing prompt never leads
            // to a null dereference.
            EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*prompt), shot));
        }
        return prompt;
    }

    static void press(juce::AlertWindow& prompt, int key)
    {
        // Focus is grabbed first so the synthesised key press reaches the alert and not whichever
        // component held focus before.
        prompt.grabKeyboardFocus();
        tests::ui::typeText(prompt, {}, key);
        // Pending messages are dispatched so the alert's response has run before the caller checks
        // its effects.
        tests::ui::dispatchPendingMessages();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
};

TEST_F(SmallCommandsWindowTest, EscapeAtTheProjectPromptOpensNoChooser)
{
    int choosers = 0;
    // Every file chooser the workspace would open bumps the counter, so dismissing with Escape
    // must leave it at zero.
    workspace->fileChooserShown = [&](const juce::String&, const juce::String&, int) { ++choosers; };
    workspace->openProjectDialog();
    juce::AlertWindow* prompt = shown("Open Quillvane project", "open-project-prompt.png");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->getNumButtons(), 3);
    press(*prompt, juce::KeyPress::escapeKey);
    EXPECT_EQ(tests::shownAlert("Open Quillvane project"), nullptr);
    EXPECT_EQ(choosers, 0);
}

TEST_F(SmallCommandsWindowTest, ReturnAtTheRenamePromptStoresTheTrimmedName)
{
    workspace->selectedTrackIndex = 1;
    // With track 1 selected, the rename prompt targets tracks[1] and its editor starts out holding
    // that track's current name.
    workspace->showRenameTrackPrompt();
    juce::AlertWindow* prompt = shown("Rename track", "rename-track-prompt.png");
    ASSERT_NE(prompt, nullptr);
    juce::TextEditor* name = prompt->getTextEditor("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getText().toStdString(), workspace->documentSession.song().tracks[1].name);
    // Spaces on both sides are typed in so the stored result shows that the name was trimmed.
    name->setText("  Bass  ");
    press(*prompt, juce::KeyPress::returnKey);
    EXPECT_EQ(workspace->documentSession.song().tracks[1].name, "Bass");
}

TEST_F(SmallCommandsWindowTest, ReplacingAfterAnEditInTheMeantimePublishesNothing)
{
    const tests::TemporaryDirectory folder;
    const std::filesystem::path companion = folder.path() / "song.json";
    // A song.json already in the folder makes the export ask before replacing, and its "previous"
    // bytes later show whether anything was written.
    std::ofstream(companion, std::ios::binary) << "previous";
    workspace->exportMidiFile(juce::File((folder.path() / "song.mid").string()));
    juce::AlertWindow* prompt = shown("Replace MIDI export files?", "replace-midi-prompt.png");
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(workspace->fileChooserOpen);

    // An edit committed while the prompt is open changes the project under it, and it must succeed
    // or the test would prove nothing.
    Song edited = workspace->documentSession.song();
    edited.title = "Edited meanwhile";
    ASSERT_TRUE(workspace->documentSession.commitEdit(
        std::move(edited), workspace->documentSession.captureEditContext({}, false), ""));
    // Return confirms the replacement, which the workspace must now refuse: the chooser state
    // closes and the status line explains why.
    press(*prompt, juce::KeyPress::returnKey);

    EXPECT_FALSE(workspace->fileChooserOpen);
    EXPECT_EQ(workspace->statusLine.getText(),
              "The project changed while reviewing MIDI replacement. Export again from the current project.");
    // The companion file still holds its old bytes and no .mid file exists, so nothing was
    // published.
    std::ifstream in(companion, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "song.mid"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
