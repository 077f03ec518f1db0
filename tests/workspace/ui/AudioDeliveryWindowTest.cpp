// The audio export and bounce dialogs and the replace prompt as a user meets them: real alert
// windows over a shown Workspace, answered with synthesised clicks. Snapshots of each go to
// build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/files/AudioDeliveryOptions.h"

#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/ShownDialogs.h"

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

namespace fs = std::filesystem;

// Whether the dialog shows this message (an alert window also keeps its title and message in a
// label for screen readers).
bool showsText(juce::Component& dialog, const juce::String& text)
{
    // Only direct children are searched. The match is on the ". " + text suffix because the label
    // holds the title first and then the message.
    for (auto* child : dialog.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child);
            label != nullptr && label->getText().endsWith(". " + text))
            return true;
    return false;
}

// One bar (two seconds): "Keys" plays the note.
Song shortSong()
{
    // Three named tracks give the export dialog rows to toggle, and the test clears them later.
    Song song = tests::oneNoteSong(1, { { "keys", "Keys" }, { "bass", "Bass" }, { "drums", "Drums" } });
    song.title = "Short";
    return song;
}

class AudioDeliveryWindowTest : public ::testing::Test
{
protected:
    // Without a display the test stops here. showDialogsWhenHeadless makes the workspace raise
    // real alert windows, and pending messages are pumped before and after opening the song so the
    // start-up job and the refresh settle.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        workspace->showDialogsWhenHeadless = true;
        window = std::make_unique<tests::ui::ShownWindow>(*workspace);
        waitForWorkspaceJob(*workspace);
        tests::ui::dispatchPendingMessages();
        workspace->documentSession.open(shortSong(), std::nullopt, false, nullptr, nullptr);
        workspace->refresh();
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        // Open alerts are dismissed before waiting, so that no modal prompt holds up a job. The
        // window is reset before the workspace because it was built around that workspace.
        tests::dismissAlerts();
        tests::ui::dispatchPendingMessages();
        for (int i = 0; i < 4; ++i)
            waitForWorkspaceJob(*workspace);
        window.reset();
        workspace.reset();
    }

    // This pumps messages until an alert with the title is shown. On timeout it records a
    // non-fatal failure and returns nullptr, so callers still need ASSERT_NE.
    juce::AlertWindow* waitForDialog(const juce::String& title)
    {
        EXPECT_TRUE(tests::ui::dispatchUntil([&] { return tests::shownAlert(title) != nullptr; })) << title;
        return tests::shownAlert(title);
    }

    // Members are constructed in declaration order and destroyed in reverse, so the GUI
    // initialiser outlives every component declared after it.
    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::TemporaryDirectory scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(AudioDeliveryWindowTest, TheExportDialogRefusesAnEmptyChoiceAndAsksBeforeReplacingTheRenamedFile)
{
    // The prompt below expects the chosen mix.wav to be saved as mix.mp3, so this file is the one
    // it offers to replace.
    const fs::path existing = scratch / "mix.mp3";
    std::ofstream(existing, std::ios::binary) << "older export";

    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, false);
    juce::AlertWindow* dialog = waitForDialog("Export audio");
    ASSERT_NE(dialog, nullptr);
    // The options are held only through a lock. The shared pointer is released before the dialog
    // is accepted, so the test does not keep them alive once the dialog moves on.
    auto options = workspace->shownDeliveryOptions.lock();
    ASSERT_NE(options, nullptr);
    juce::TextButton* accept = tests::alertButton(*dialog, "Choose destination...");
    ASSERT_NE(accept, nullptr);
    EXPECT_TRUE(accept->isEnabled());
    EXPECT_TRUE(workspace->fileChooserOpen);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*dialog), "export-dialog.png"));

    // Choose tracks, then clear every row: nothing to render, and the dialog says why.
    options->sourcesChoice.setSelectedId(2, juce::sendNotificationSync);
    mouse.click(options->clearButton);
    tests::ui::dispatchPendingMessages();
    // With every row cleared, accept is disabled, and the status label and the tooltip are
    // expected to carry the same reason. Ticking one row back enables it and empties the tooltip.
    EXPECT_FALSE(accept->isEnabled());
    EXPECT_FALSE(accept->getTooltip().isEmpty());
    EXPECT_EQ(options->statusLabel.getText(), accept->getTooltip());
    mouse.click(*options->sourceToggles[0]);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(accept->isEnabled());
    EXPECT_TRUE(accept->getTooltip().isEmpty());

    options->formatChoice.setSelectedId(4, juce::sendNotificationSync);
    options.reset();
    // The queued file is used in place of a real chooser when accept is clicked.
    workspace->syntheticFileChoices.push_back(juce::File((scratch / "mix.wav").string()));
    mouse.click(*accept);
    juce::AlertWindow* prompt = waitForDialog("Replace audio export?");
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(showsText(*prompt,
                          "The selected format will save as mix.mp3. This file already exists. Replace it?"));
    EXPECT_TRUE(workspace->fileChooserOpen);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*prompt), "replace-audio-prompt.png"));

    // While the prompt is open another export does nothing.
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, false);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(tests::shownAlert("Export audio"), nullptr);

    juce::TextButton* cancel = tests::alertButton(*prompt, "Cancel");
    ASSERT_NE(cancel, nullptr);
    mouse.click(*cancel);
    tests::ui::dispatchPendingMessages();
    // After Cancel, the chooser flag is cleared, the old file keeps its bytes and no job has
    // started.
    EXPECT_FALSE(workspace->fileChooserOpen);
    EXPECT_EQ(tests::readTestFile(existing), "older export");
    EXPECT_FALSE(workspace->jobRunning.load());
}

TEST_F(AudioDeliveryWindowTest, TheBounceDialogBouncesTheSelectedClipIntoTheProject)
{
    // The bounce appends one track, so the count taken before the bounce gives the new track's
    // index.
    const auto tracksBefore = workspace->documentSession.song().tracks.size();
    workspace->selectedTrackIndex = 0;
    workspace->selectedClipId = "clip-1";
    workspace->selectedClipIds = { "clip-1" };
    workspace->exportAudioDelivery(false, false, 1, AudioExportPreset::none, true);
    juce::AlertWindow* dialog = waitForDialog("Bounce / combine audio");
    ASSERT_NE(dialog, nullptr);
    juce::TextButton* accept = tests::alertButton(*dialog, "Bounce to project");
    ASSERT_NE(accept, nullptr);
    EXPECT_TRUE(accept->isEnabled()) << accept->getTooltip();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*dialog), "bounce-dialog.png"));

    mouse.click(*accept);
    // This pumps messages until the new track appears, then waits for the job so the status line
    // holds its final text.
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&] { return workspace->documentSession.song().tracks.size() == tracksBefore + 1; }));
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(workspace->statusLine.getText(),
              "Bounce added muted. Originals keep playing; unmute the new audio to audition.");
    EXPECT_EQ(workspace->selectedTrackIndex, static_cast<int>(tracksBefore));
    EXPECT_TRUE(workspace->documentSession.song().tracks.back().mute);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
