// Applying a comp from the take editor on a headless Workspace: the render and the "Comp edit"
// archive run on the job thread; the completion commits one "Apply take comp" step only against
// the state the editor loaded, and a cancel or a change meanwhile commits nothing.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include "support/InstalledSongRulesScope.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/VocalTakes.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "platform/Sha256.h"
#include "recording/choices/TakeChoices.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::uuid;

constexpr std::uint64_t frames = tests::vocalTakeFrames;

using tests::vocalTakes;

// Each test gets a fresh Workspace whose song has one "voc" track named Vocal, opened with the
// vocal takes, and a take editor window whose apply callback calls Workspace::applyRecordingComp.
class CompApplyWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp stops here when the display helper reports a fatal failure, so no window or panel
        // is built.
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
        // The song is copied, given the track the takes belong to, and reopened together with the
        // vocal takes.
        Song song = workspace->documentSession.song();
        song.tracks.push_back(testing::plainTrack("voc", 1));
        song.tracks.back().name = "Vocal";
        workspace->documentSession.open(song, std::nullopt, false, vocalTakes(), nullptr);
        // The Workspace takes in the new document first: that closes the windows of the old one.
        workspace->refresh();
        waitForWorkspaceJob(*workspace);

        // Choices are collected only after the refresh and the wait, so the panel's state matches
        // the document just opened.
        const auto choices = workspace->collectTakeChoices();
        auto content = std::make_unique<RecordingTakeEditorPanel>(
            *choices->state, [this](const RecordingComp& comp) { workspace->applyRecordingComp(comp); },
            [] {}, [] {}, trackNamesById(workspace->documentSession.song()), nullptr, nullptr);
        // The raw pointer is taken before ownership passes to the window; it stays valid until
        // TearDown resets the workspace.
        panel = content.get();
        workspace->takeEditorWindow =
            std::make_unique<juce::DocumentWindow>("Take Lanes & Comp", juce::Colours::black, 0);
        workspace->takeEditorWindow->setContentOwned(content.release(), true);
        // This context records the document state the editor loaded; the tests expect a comp to
        // commit only while the session is still current for it.
        workspace->takeEditorContext = workspace->documentSession.captureEditContext({}, true);
    }

    void TearDown() override
    {
        // SetUp can fail before the workspace exists; otherwise any running job is awaited so none
        // is still running when the workspace is destroyed.
        if (workspace != nullptr)
            waitForWorkspaceJob(*workspace);
        workspace.reset();
    }

    // The "Comp edit" packages in the recording workspace's project history.
    std::vector<std::string> compEdits() const
    {
        std::vector<std::string> names;
        // The path sits under the scratch directory because TMPDIR points there; the process id is
        // part of the folder name.
        const fs::path history = fs::path(scratch.path()) /
                                 ("Quillvane-Windows-recording-tests-" + std::to_string(::getpid())) /
                                 "Project History";
        std::error_code error;
        // With the error_code overload, a missing history folder yields an empty list instead of
        // throwing.
        for (const auto& entry : fs::directory_iterator(history, error))
            if (entry.path().filename().string().starts_with("Comp edit "))
                names.push_back(entry.path().filename().string());
        return names;
    }

    const SharedVector<AudioClip>& vocClips() const
    {
        // findTrack is not checked for null; SetUp always adds the "voc" track.
        return workspace->documentSession.song().findTrack("voc")->audioClips;
    }

    tests::InstalledSongRulesScope rules;
    tests::TemporaryDirectory scratch;
    // Members initialize in declaration order, so scratch must come before tmp, which reads its
    // path.
    tests::ScopedEnvironmentVariable tmp { "TMPDIR", scratch.path().string() };
    std::unique_ptr<Workspace> workspace;
    RecordingTakeEditorPanel* panel = nullptr;
};

TEST_F(CompApplyWindowTest, RefusesAStaleEditorAndAGroupThatIsGone)
{
    // Starting from the draft and changing only the group id isolates the missing-group check,
    // which throws StaleEdit synchronously.
    RecordingComp gone = panel->draftComp;
    gone.groupId = uuid(999);
    try
    {
        workspace->applyRecordingComp(gone);
        FAIL() << "a comp of no group was applied";
    }
    catch (const StaleEdit& error)
    {
        EXPECT_STREQ(error.what(), "This recording group no longer exists.");
    }

    // The editor's choices were loaded before this edit.
    const EditContext opened = *workspace->takeEditorContext;
    // The tempo edit moves the session on, and restoring the earlier context makes the editor
    // stale against it.
    workspace->edit([](Song& song) { song.settings.tempo = 100.0; });
    workspace->takeEditorContext = opened;
    // A stale apply is refused up front: the status explains it, processing stays false and no
    // archive is written.
    panel->applyDraft();
    EXPECT_EQ(panel->statusLabel.getText(),
              "The project or its takes changed. Reload project choices before applying the comp.");
    EXPECT_FALSE(panel->processing);
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), 1u) << "only the tempo edit";
    EXPECT_TRUE(compEdits().empty());
}

TEST_F(CompApplyWindowTest, AppliesOnceWithOneUndoAndKeepsAnArchive)
{
    const auto before = workspace->documentSession.recordingResources();
    const auto stepsBefore = workspace->documentSession.undoStepLabels().size();
    ASSERT_TRUE(panel->applyButton.isEnabled());
    // applyDraft only starts the job, so processing is true and the preparing message shows until
    // the wait below.
    panel->applyDraft();
    EXPECT_TRUE(panel->processing);
    EXPECT_EQ(panel->statusLabel.getText(), "Preparing comp and preserving its original takes...");
    waitForWorkspaceJob(*workspace);

    EXPECT_FALSE(panel->processing);
    EXPECT_EQ(workspace->statusLine.getText(),
              "Take comp applied. Undo restores the previous music and take choices.");
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), stepsBefore + 1);
    EXPECT_EQ(workspace->documentSession.undoLabel(), "Apply take comp");
    const auto archives = compEdits();
    ASSERT_EQ(archives.size(), 1u);
    // The 36 characters are the hex digits and hyphens of a UUID between "Comp edit " and
    // "-project.plvp".
    EXPECT_TRUE(std::regex_match(archives[0], std::regex("^Comp edit [0-9a-f-]{36}-project\\.plvp$")))
        << archives[0];
    ASSERT_EQ(vocClips().size(), 1u);
    // After the commit the context is recaptured and the panel reloaded, so the new clip is
    // selected and the choices show an active comp.
    EXPECT_EQ(workspace->selectedClipId, vocClips()[0].id) << "the comp's clip is selected";
    ASSERT_TRUE(workspace->takeEditorContext);
    EXPECT_TRUE(workspace->documentSession.isCurrent(*workspace->takeEditorContext));
    EXPECT_TRUE(panel->state.groups[0].activeCompId.has_value()) << "the panel shows the new choices";

    // The same comp again changes nothing.
    workspace->applyRecordingComp(panel->draftComp);
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(workspace->statusLine.getText(), "The comp is already applied.");
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), stepsBefore + 1);
    EXPECT_EQ(compEdits().size(), 1u);

    // One Undo restores the music and the take choices together.
    workspace->applyHistory(false);
    EXPECT_TRUE(vocClips().empty());
    // The whole recording session state is compared with the snapshot taken before the apply, not
    // only the clips.
    EXPECT_TRUE(equalRecordingSessionStates(workspace->documentSession.recordingResources(), before));
    EXPECT_FALSE(panel->state.groups[0].activeCompId.has_value()) << "the editor followed the undo";
}

TEST_F(CompApplyWindowTest, ACancelOrAChangeDuringTheJobCommitsNothing)
{
    // Cancelled after the save finished: the copy stays in the history.
    const auto stepsBefore = workspace->documentSession.undoStepLabels().size();
    workspace->applyRecordingComp(panel->draftComp);
    // Polling until the job thread finishes makes the cancel land after the save, which is why one
    // archive remains.
    while (!workspace->jobThreadFinished.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    workspace->jobCancelRequested.store(true);
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(panel->statusLabel.getText(),
              "Comp cancelled. The prior music, choices and original takes remain "
              "unchanged. The prepared copy remains in Project History.");
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), stepsBefore);
    EXPECT_TRUE(vocClips().empty());
    EXPECT_EQ(compEdits().size(), 1u);

    // An Undo while the job runs: the candidate is kept, nothing is committed.
    workspace->edit([](Song& song) { song.settings.tempo = 100.0; });
    // Recapturing the context after the edit makes the editor current again, so the later change
    // is caused only by the undo.
    workspace->takeEditorContext = workspace->documentSession.captureEditContext({}, true);
    workspace->applyRecordingComp(panel->draftComp);
    // The undo removes the tempo step, so the count returns to stepsBefore: one step added, one
    // undone.
    ASSERT_TRUE(workspace->documentSession.undo());
    waitForWorkspaceJob(*workspace);
    EXPECT_TRUE(panel->projectChanged);
    EXPECT_EQ(panel->statusLabel.getText(),
              "The project changed during preparation. The candidate remains in Project "
              "History; reload before applying again.");
    EXPECT_TRUE(vocClips().empty());
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), stepsBefore);
    // Each of the two preparations saved its copy before the commit was refused, so two archives
    // exist.
    EXPECT_EQ(compEdits().size(), 2u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
