// Opening the workflow editors from a headless Workspace on a virtual display: what stops an
// editor from opening (and leaves the open one alone), that only one editor window exists and
// the replaced editor's calls no longer reach the document, and what a commit changes.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/workflow/WorkflowPanel.h"
#include "workspace/workflow/WorkflowWindow.h"

#include "engine/ArrangementEngineTestAccess.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/session/StaleEdit.h"
#include "shell/Appearance.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The host's calls as the open editor holds them.
struct PanelCallbacks : workflow_detail::Panel
{
    // Deriving from `Panel` makes `&PanelCallbacks::callbacks` a legal pointer to the protected
    // base member. Applying it with `.*` to the window's real panel returns a copy of the
    // callbacks that panel holds.
    static WorkflowEditorCallbacks of(juce::DocumentWindow& window)
    {
        // A reference `dynamic_cast` throws `std::bad_cast` if the window's content is not a
        // workflow panel.
        auto& panel = dynamic_cast<workflow_detail::Panel&>(*window.getContentComponent());
        return panel.*(&PanelCallbacks::callbacks);
    }
};

// A live plug-in editor whose changes cannot be saved.
struct UnsavableEditor final : ArrangementEngine::Impl::EditorWindow
{
    // Always reports unsaved changes and always fails to save. The host can neither save this
    // editor's changes nor find it clean.
    bool hasUnsavedChanges() const override { return true; }
    bool saveLiveChanges() override { return false; }
    void discardLiveChanges() override {}
    bool contentExists() const override { return true; }
};

// Counts the top-level `WorkflowWindow`s. One named "Live keyboard" is left out, so only editor
// windows are counted.
int workflowWindowCount()
{
    int count = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (dynamic_cast<WorkflowWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)) != nullptr &&
            juce::TopLevelWindow::getTopLevelWindow(i)->getName() != "Live keyboard")
            ++count;
    return count;
}

class WorkflowHostingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        setAppearanceMode(appearanceDark);
        workspace = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*workspace);
        waitForWorkspaceJob(*workspace);
    }

    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    // An audio track "vox" of two one-second clips "a" and "b" (48 kHz), selected on clip "a".
    void addAudioTrack()
    {
        // Builds the whole track in one edit, so adding it is a single undo step.
        workspace->edit(
            [&](Song& song)
            {
                Track track;
                track.id = "vox";
                track.name = "Vocals";
                track.trackKind = 1;
                for (const char* id : { "a", "b" })
                {
                    AudioClip clip;
                    clip.id = id;
                    clip.name = id;
                    // The first clip starts at tick 0 and the second at tick 7,680.
                    clip.start = track.audioClips.empty() ? 0 : 7'680;
                    // 48,000 mono samples at 48,000 Hz make one second held at 0.25.
                    clip.asset = makeAudioAssetFromPcm(std::string(id) + " take", 48'000, 1,
                                                       std::vector<float>(48'000, 0.25f));
                    clip.frameCount = clip.asset->frameCount();
                    track.audioClips.push_back(std::move(clip));
                }
                song.tracks.push_back(std::move(track));
            });
        // The new track is the last one, so its index is the track count minus one.
        workspace->selectedTrackIndex = static_cast<int>(workspace->documentSession.song().tracks.size()) - 1;
        select("a");
    }

    // Sets both the single and the multiple selection to the one id, then flushes the messages the
    // change posted.
    void select(const std::string& clipId)
    {
        workspace->selectedClipId = clipId;
        workspace->selectedClipIds = { clipId };
        tests::ui::dispatchPendingMessages();
    }

    // Clears the status line first, so the returned text comes only from this attempt. An empty
    // result means the editor opened without a refusal.
    juce::String open(int kind)
    {
        workspace->statusLine.setText({}, juce::dontSendNotification);
        workspace->showWorkflowEditor(kind);
        tests::ui::dispatchPendingMessages();
        return workspace->statusLine.getText();
    }

    juce::String openTitle() const
    {
        // Empty when no editor window is open.
        return workspace->workflowWindow == nullptr ? juce::String() : workspace->workflowWindow->getName();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
};

TEST(WorkflowWindowSize, FollowsTheDisplayWithinItsLimits)
{
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    for (const Case& c :
         { Case { 1280, 720, 800, 660 }, Case { 600, 400, 600, 440 }, Case { 2560, 1440, 800, 680 },
           Case { 700, 520, 660, 460 }, Case { 1024, 640, 800, 580 } })
    {
        // The user area is placed at (100, 50). The expected sizes show an 800 px width ceiling
        // and height ceilings of 660–680, as in 1280 × 720 giving 800 × 660. Small areas get a
        // floor: 600 × 400 gives 600 × 440, taller than the area.
        const auto size = workflowWindowSize({ 100, 50, c.width, c.height });
        EXPECT_EQ(size.getWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.getHeight(), c.expectedHeight) << c.width << " x " << c.height;
    }
}

TEST_F(WorkflowHostingTest, RefusalsNameWhatIsMissingAndOpenNothing)
{
    addAudioTrack();
    // An empty id clears the selection. Kinds 1, 2, 4 and 5 all ask for one selected audio clip.
    select("");
    for (int kind : { 1, 2, 4, 5 })
        EXPECT_EQ(open(kind), "Select one audio clip in the arrangement first.") << kind;
    // An id that matches no clip is refused with the same message as no selection.
    select("no such clip");
    EXPECT_EQ(open(1), "Select one audio clip in the arrangement first.");
    // With no focused pattern, kind 3 asks for a MIDI pattern instead.
    ASSERT_EQ(workspace->pianoRoll->focusedPattern(), nullptr);
    EXPECT_EQ(open(3), "Select a MIDI pattern for groove editing.");
    EXPECT_EQ(workspace->workflowWindow, nullptr);
    // Generation 0 shows that no attempt above created an editor.
    EXPECT_EQ(workspace->workflowEditorGeneration, 0u);
}

TEST_F(WorkflowHostingTest, ALockedClipOrTrackIsRefused)
{
    addAudioTrack();
    // Two passes, one with only the track locked and one with only the clip locked. Each is
    // refused.
    for (const auto& [trackLocked, clipLocked] : { std::pair { true, false }, std::pair { false, true } })
    {
        // Each pass writes both flags, so the previous pass's lock is undone.
        workspace->edit(
            [&](Song& song)
            {
                song.tracks.back().locked = trackLocked;
                song.tracks.back().audioClips.front().locked = clipLocked;
            });
        EXPECT_EQ(open(1), "This audio clip or its track is locked.") << trackLocked;
        EXPECT_EQ(workspace->workflowWindow, nullptr);
    }
}

TEST_F(WorkflowHostingTest, AnUnknownKindOrAnUnsavablePluginEditorKeepsTheOpenEditor)
{
    addAudioTrack();
    // Kind 1 opens because an audio clip on an unlocked track is selected, as `addAudioTrack` left
    // it.
    EXPECT_EQ(open(1), "");
    ASSERT_EQ(openTitle(), "Recording cleanup");
    juce::DocumentWindow* first = workspace->workflowWindow.get();

    EXPECT_EQ(open(9), "Unknown workflow editor.");
    // The refused kind leaves the same window object in place.
    EXPECT_EQ(workspace->workflowWindow.get(), first);

    // Reaches the engine's list of live plug-in editors through the test-access hook. Pushing the
    // unsavable editor makes it block the next open.
    auto& editors = ArrangementEngineTestAccess::impl(workspace->engine).editorWindows;
    editors.push_back(std::make_shared<UnsavableEditor>());
    EXPECT_EQ(open(2), "Apply or close the plug-in editor before opening this editor.");
    EXPECT_EQ(workspace->workflowWindow.get(), first);
    // The fake editor is removed before the test ends, so it is not left in the engine.
    editors.clear();
}

TEST_F(WorkflowHostingTest, OneWindowAtATimeAndTheReplacedEditorReachesNothing)
{
    addAudioTrack();
    // The step count before the first editor opens, compared later to show the replaced editor
    // added nothing.
    const std::size_t steps = workspace->documentSession.undoStepLabels().size();
    ASSERT_EQ(open(1), "");
    // The first editor's callbacks are copied out while it is still the open one.
    const WorkflowEditorCallbacks first = PanelCallbacks::of(*workspace->workflowWindow);
    EXPECT_TRUE(first.isSourceCurrent());

    ASSERT_EQ(open(2), "");
    EXPECT_EQ(openTitle(), "Pitch editing and audio to MIDI");
    EXPECT_EQ(workflowWindowCount(), 1);
    // Generation 2: each successful open moves it by one, and the count shows the first window is
    // gone.
    EXPECT_EQ(workspace->workflowEditorGeneration, 2u);

    // The first editor's calls: stale, no commit, and its close leaves the second open.
    EXPECT_FALSE(first.isSourceCurrent());
    Song changed = workspace->documentSession.song();
    changed.title = "changed";
    EXPECT_FALSE(first.commit(changed, "Clean up"));
    // A stale audition throws `StaleEdit` instead of returning a preview; the cast discards the
    // result.
    EXPECT_THROW((void)first.audition(changed), StaleEdit);
    first.close();
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(openTitle(), "Pitch editing and audio to MIDI");
    // The refused commit left the undo history as it was before either editor opened.
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), steps);

    // The second's own close (and the window's close button, which runs it) closes it.
    workspace->workflowWindow->closeButtonPressed();
    EXPECT_NE(workspace->workflowWindow, nullptr); // deferred
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace->workflowWindow, nullptr);
    EXPECT_EQ(workflowWindowCount(), 0);
}

TEST_F(WorkflowHostingTest, ACommitIsOneUndoStepOnlyWhileTheSourceIsCurrent)
{
    addAudioTrack();
    ASSERT_EQ(open(1), "");
    WorkflowEditorCallbacks callbacks = PanelCallbacks::of(*workspace->workflowWindow);
    // The count taken after `addAudioTrack`, so only this test's commits are measured.
    const std::size_t before = workspace->documentSession.undoStepLabels().size();

    // An unchanged draft changes nothing and adds no step.
    EXPECT_FALSE(callbacks.commit(workspace->documentSession.song(), "Clean up"));
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), before);

    Song changed = workspace->documentSession.song();
    changed.tracks.back().audioClips.front().gain = 0.5f;
    // A changed gain is a real change. The commit succeeds and adds exactly one step, named with
    // the commit's label, at the front of the history.
    EXPECT_TRUE(callbacks.commit(changed, "Clean up recording"));
    const auto labels = workspace->documentSession.undoStepLabels();
    ASSERT_EQ(labels.size(), before + 1);
    EXPECT_EQ(labels.front(), "Clean up recording");
    EXPECT_EQ(workspace->documentSession.song().tracks.back().audioClips.front().gain, 0.5f);
    // The committed context is spent: a second commit of the same editor is refused.
    EXPECT_FALSE(callbacks.isSourceCurrent());

    // Another clip selected: the new editor's source is no longer current.
    ASSERT_EQ(open(1), "");
    // Opening again replaces the spent editor. Its new callbacks are current until the selection
    // moves.
    callbacks = PanelCallbacks::of(*workspace->workflowWindow);
    select("b");
    // Currency follows the clip selected when the editor opened. Selecting "b" makes it stale, so
    // the next commit is refused and the history stays at `before + 1`.
    EXPECT_FALSE(callbacks.isSourceCurrent());
    changed = workspace->documentSession.song();
    changed.tracks.back().audioClips.front().gain = 0.25f;
    EXPECT_FALSE(callbacks.commit(changed, "Clean up recording"));
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), before + 1);
    select("a");
    // Reselecting "a" restores the source, while moving the track selection makes it stale again.
    // Both the track and the clip must match.
    EXPECT_TRUE(callbacks.isSourceCurrent());
    workspace->selectedTrackIndex = 0;
    EXPECT_FALSE(callbacks.isSourceCurrent());
}

TEST_F(WorkflowHostingTest, AHalfMadeStepsEditKeepsTheEditorsClosed)
{
    addAudioTrack();
    // While the channel rack has an unfinished velocity edit, every editor open is refused with
    // the same message.
    workspace->channelRack->velocityEdited = true;
    EXPECT_EQ(open(1), "Finish or cancel the current Steps or Sound edit first.");
    EXPECT_EQ(workspace->workflowWindow, nullptr);
    workspace->channelRack->velocityEdited = false;
    EXPECT_EQ(open(1), "");
    EXPECT_EQ(openTitle(), "Recording cleanup");
}

TEST_F(WorkflowHostingTest, AMidiGrooveHoldsToThePatternAndTheNotesItWasOpenedOn)
{
    // A keys track playing a four-note riff, selected on its placement.
    workspace->edit(
        [](Song& song)
        {
            MidiPattern riff;
            riff.id = "riff";
            // The riff is one pattern of 3,840 ticks.
            riff.length = 3'840;
            for (int i = 0; i < 4; ++i)
            {
                Note note;
                note.id = "riff-" + std::to_string(i);
                // Odd notes are pushed 30 ticks late: i = 1 starts at 960 + 30 = 990 and i = 3 at
                // 2,880 + 30 = 2,910. Pitches run 60–63, each 480 ticks long.
                note.start = i * 960 + (i % 2) * 30;
                note.pitch = 60 + i;
                note.length = 480;
                riff.notes.push_back(note);
            }
            song.patterns.push_back(riff);
            Track track;
            track.id = "keys";
            track.name = "Keys";
            MidiClip clip;
            clip.id = "riff-1";
            clip.patternId = "riff";
            clip.length = 3'840;
            track.midiClips.push_back(clip);
            song.tracks.push_back(std::move(track));
            // Expanded inside the same edit, so the placement's notes exist when the piano roll
            // focuses the pattern.
            expandPatternPlacements(song);
        });
    workspace->selectedTrackIndex = static_cast<int>(workspace->documentSession.song().tracks.size()) - 1;
    select("riff-1");
    ASSERT_NE(workspace->pianoRoll->focusedPattern(), nullptr);

    ASSERT_EQ(open(3), "");
    EXPECT_EQ(openTitle(), "MIDI groove templates");
    const WorkflowEditorCallbacks callbacks = PanelCallbacks::of(*workspace->workflowWindow);
    EXPECT_TRUE(callbacks.isSourceCurrent());
    // The notes it captured were the whole pattern; selecting some of them makes it stale.
    workspace->pianoRoll->selectAll();
    EXPECT_FALSE(callbacks.isSourceCurrent());
}

TEST_F(WorkflowHostingTest, CallsAfterTheWorkspaceClosedAreHarmless)
{
    addAudioTrack();
    ASSERT_EQ(open(1), "");
    const WorkflowEditorCallbacks callbacks = PanelCallbacks::of(*workspace->workflowWindow);
    auto* opened = workspace->workflowWindow.get();
    // The window was sized from the user area around the Workspace's screen bounds.
    EXPECT_EQ(opened->getWidth(),
              workflowWindowSize(userAreaAround(workspace->getScreenBounds())).getWidth());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*opened), "workflow-hosted-cleanup.png"));

    // The window and Workspace are destroyed while copies of the callbacks survive. Each call
    // after that either refuses or does nothing, and only `audition` throws `StaleEdit`.
    window.reset();
    workspace.reset();
    EXPECT_FALSE(callbacks.isSourceCurrent());
    EXPECT_FALSE(callbacks.commit(Song {}, "Clean up"));
    EXPECT_THROW((void)callbacks.audition(Song {}), StaleEdit);
    callbacks.stopAudition(3);
    callbacks.close();
    tests::ui::dispatchPendingMessages();
    // The editor window went away with the Workspace, and `close` opened nothing new.
    EXPECT_EQ(workflowWindowCount(), 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
