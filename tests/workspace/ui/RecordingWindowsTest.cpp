// The recording windows and "Keep what I just played" of a headless Workspace on a virtual
// display: what each window gathers when it opens, what its panel's callbacks do to the
// Workspace, that a close only hides (or, for Recent MIDI, goes through a request that an older
// window cannot abuse), and that nothing acts once the Workspace is gone. Snapshots of each window
// in both appearances go to build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/RecentMidiPanel.h"
#include "workspace/recording/RecordingSetupPanel.h"
#include "workspace/recording/RecordingTakeEditorPanel.h"

#include "support/InstalledSongRulesScope.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/VocalTakes.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/session/StaleEdit.h"
#include "engine/live/RecentMidiRecovery.h"
#include "platform/Sha256.h"
#include "shell/Appearance.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::uuid;

constexpr std::uint64_t frames = tests::vocalTakeFrames;

using tests::vocalTakes;

// A recent performance on "voc" of three notes, a controller and two bends.
std::shared_ptr<RetrospectiveMidiRecovery> performance(const Song& song, std::uint64_t identity,
                                                       bool closed = true)
{
    // Builds a retained performance on "voc" with 3 notes, 1 controller and 2 pitch bends of
    // default value. Only the counts matter, as the summary line "3 notes / 1 controllers / 2
    // pitch changes" shows.
    auto recovery = std::make_shared<RetrospectiveMidiRecovery>();
    recovery->sectionId = 7;
    // The number is stored in the pointer-typed identity field. The panel tests set it from owner
    // and compare it with the project that currentProject() reports (5 and 6 differ).
    recovery->documentIdentity = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(identity));
    recovery->recoverableDuration = 3.25;
    // Pass false to get the "This section is still open" wording in the summary.
    recovery->closed = closed;
    recovery->song = std::make_shared<const Song>(song);
    recovery->selection = "Last 3.25 seconds of playback";
    RetrospectiveMidiTake take;
    take.take.trackId = "voc";
    take.take.midi.notes.resize(3);
    take.take.midi.controllers.resize(1);
    take.take.midi.pitchBends.resize(2);
    recovery->takes.push_back(take);
    return recovery;
}

RetrospectiveMidiSegment segment(std::uint64_t id, double seconds, bool playback, bool available, bool notes)
{
    RetrospectiveMidiSegment made;
    made.sectionId = id;
    made.recoverableDuration = seconds;
    made.transportRunning = playback;
    made.available = available;
    made.hasNotes = notes;
    return made;
}

template <typename Type>
Type& contentOf(const std::unique_ptr<juce::DocumentWindow>& window)
{
    // A missing window throws, so the test fails instead of dereferencing null. A content
    // component of the wrong type makes the reference dynamic_cast throw std::bad_cast.
    if (window == nullptr)
        throw std::runtime_error("no window");
    return dynamic_cast<Type&>(*window->getContentComponent());
}

template <typename Type>
Type* namedChild(juce::Component& panel, const juce::String& name)
{
    // Searches direct children only. Returns null when no child has the name or when that child is
    // not of Type.
    for (juce::Component* component : panel.getChildren())
        if (component->getName() == name)
            return dynamic_cast<Type*>(component);
    return nullptr;
}

// The names of the panel's visible single-line fields whose text line does not sit on the
// field's middle line: within two pixels of it (the editor centres below its top indent, half of
// which shows as an offset); text at the top is four pixels off in a 28-pixel field.
std::vector<std::string> fieldsWithTextOffCentre(juce::Component& panel)
{
    std::vector<std::string> offCentre;
    for (juce::Component* component : panel.getChildren())
    {
        auto* field = dynamic_cast<juce::TextEditor*>(component);
        if (field == nullptr || field->isMultiLine() || !field->isVisible())
            continue;
        // The caret's centre stands for the text line. Integer halves are compared: in a 28-pixel
        // field the middle is 14, and text at the top lies 4 pixels off, which is past the 2-pixel
        // allowance.
        const auto caret = field->getCaretRectangle();
        if (std::abs(caret.getCentreY() - field->getHeight() / 2) > 2)
            offCentre.push_back(field->getName().toStdString());
    }
    return offCentre;
}

// Builds a Workspace with no window of its own, in dark appearance, inside a temporary directory
// used as TMPDIR. Tests open its recording windows directly.
class RecordingWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        setAppearanceMode(appearanceDark);
        setSystemAppearance(true, false);
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
    }

    void TearDown() override
    {
        // A test may already have reset workspace, hence the null check. Otherwise a running job
        // is awaited before the Workspace is destroyed.
        if (workspace != nullptr)
            waitForWorkspaceJob(*workspace);
        tests::ui::dispatchPendingMessages();
        workspace.reset();
        // Tests switch to light appearance, so dark is restored for whatever runs next.
        setAppearanceMode(appearanceDark);
    }

    void openTakes()
    {
        Song song = workspace->documentSession.song();
        song.tracks.push_back(testing::plainTrack("voc", 1));
        song.tracks.back().name = "Vocal";
        // The song with the "Vocal" track is reopened together with vocalTakes(), so the take
        // editor has recording state to show.
        workspace->documentSession.open(song, std::nullopt, false, vocalTakes(), nullptr);
        workspace->refresh();
        waitForWorkspaceJob(*workspace);
    }

    std::string status() const { return workspace->statusLine.getText().toStdString(); }

    // Packs the constrainer's limits into a Rectangle as minimum width, minimum height, maximum
    // width and maximum height. For example, (600, 414, 1000, 700) means 600 by 414 at least and
    // 1000 by 700 at most. It is not a position.
    static juce::Rectangle<int> limitsOf(juce::DocumentWindow& window)
    {
        auto* limits = window.getConstrainer();
        return { limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(),
                 limits->getMaximumHeight() };
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::TemporaryDirectory scratch;
    // TMPDIR points into scratch, so temporary files the Workspace writes stay inside the test's
    // directory.
    tests::ScopedEnvironmentVariable tmp { "TMPDIR", scratch.path().string() };
    std::unique_ptr<Workspace> workspace;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(RecordingWindowsTest, RecordingSetupStoresAppliedSettingsOnlyWhileTheProjectAndLoopAreAsOpened)
{
    // The loop is on when setup opens, so the window records that state. Turning it off later
    // makes Apply refuse.
    workspace->loopEnabled = true;
    workspace->showRecordingSetup();
    auto* first = workspace->recordingSetupWindow.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->getName(), "Recording Setup");
    EXPECT_EQ(limitsOf(*first), juce::Rectangle<int>(600, 414, 1000, 700));
    // Opening setup stamps the current project identity and a 256-pass maximum into
    // recordingSettings.
    EXPECT_EQ(workspace->recordingSettings.projectIdentity, workspace->documentSession.identity());
    EXPECT_EQ(workspace->recordingSettings.maximumPasses, 256u);
    workspace->showRecordingSetup();
    EXPECT_EQ(workspace->recordingSetupWindow.get(), first) << "the visible window is kept";
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*first->getContentComponent()),
                                    "recording-setup-window.png"));
    EXPECT_EQ(fieldsWithTextOffCentre(*first->getContentComponent()), std::vector<std::string> {});

    // The main Loop changed since the window opened: refused, nothing stored, still open.
    auto& panel = contentOf<RecordingSetupPanel>(workspace->recordingSetupWindow);
    const RecordingSettings stored = workspace->recordingSettings;
    // A change to the loop after opening makes apply() refuse. It shows the error, keeps the
    // stored settings unchanged and leaves the window open.
    workspace->loopEnabled = false;
    panel.apply();
    auto* error = namedChild<juce::Label>(panel, "Recording setup error");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getText(),
              "The project or main Loop changed while Recording Setup was open. Reopen setup to "
              "use the current controls.");
    EXPECT_EQ(workspace->recordingSettings, stored);
    EXPECT_TRUE(first->isVisible());

    // Cancel hides it; the next opening builds a new one from the controls as they are now.
    workspace->loopEnabled = true;
    first->closeButtonPressed();
    EXPECT_FALSE(first->isVisible());
    workspace->showRecordingSetup();
    auto* button = namedChild<juce::Button>(*workspace->recordingSetupWindow->getContentComponent(),
                                            "Apply recording setup");
    ASSERT_NE(button, nullptr);
    // Applying by mouse stores loop recording, reports 256 passes in the status line and hides the
    // window.
    mouse.click(*button);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(status(), "Loop recording ready: up to 256 passes. Arm the tracks, then press Record.");
    EXPECT_TRUE(workspace->recordingSettings.loop);
    EXPECT_FALSE(workspace->recordingSetupWindow->isVisible());

    // Light appearance: a new window takes the new colours.
    setAppearanceMode(appearanceLight);
    workspace->showRecordingSetup();
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(
        tests::ui::saveShot(tests::ui::snapshotOf(*workspace->recordingSetupWindow->getContentComponent()),
                            "recording-setup-window-light.png"));
}

TEST_F(RecordingWindowsTest, TheTakeEditorRefusesAProjectWithoutTakesAndHidesOnCloseCancellingACompJob)
{
    try
    {
        // With no takes in the project, showRecordingTakeEditor throws and no window is created.
        workspace->showRecordingTakeEditor({});
        ADD_FAILURE() << "a take editor opened without takes";
    }
    catch (const std::runtime_error& refusal)
    {
        EXPECT_STREQ(refusal.what(), "Record an armed track to create takes, or open a complete project with "
                                     "matching recording state.");
    }
    EXPECT_EQ(workspace->takeEditorWindow, nullptr);

    openTakes();
    workspace->showRecordingTakeEditor(uuid(10));
    auto* window = workspace->takeEditorWindow.get();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Take Lanes & Comp");
    EXPECT_EQ(limitsOf(*window), juce::Rectangle<int>(680, 500, 1800, 1200));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(workspace->takeEditorContext.has_value());
    auto& panel = contentOf<RecordingTakeEditorPanel>(workspace->takeEditorWindow);
    ASSERT_EQ(panel.state.groups.size(), 1u);
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(panel), "take-editor-window.png"));
    EXPECT_EQ(fieldsWithTextOffCentre(panel), std::vector<std::string> {});

    // The panel's audition reaches the take preview; a stale editor is refused.
    EXPECT_FALSE(panel.isAuditioning(uuid(10), panel.state.groups[0].passes[0].id));
    // The context from opening is saved and put back after an edit. This leaves the panel holding
    // a stale context, and onAudition must refuse it with StaleEdit.
    const EditContext opened = *workspace->takeEditorContext;
    workspace->edit([](Song& song) { song.title = "Changed"; });
    workspace->takeEditorContext = opened;
    try
    {
        panel.onAudition(uuid(10), panel.state.groups[0].passes[0].id);
        ADD_FAILURE() << "a stale editor previewed";
    }
    catch (const StaleEdit& stale)
    {
        EXPECT_STREQ(stale.what(), "The project changed. Reload take choices before previewing.");
    }
    // onReload replaces the stale context with one the session counts as current.
    panel.onReload();
    EXPECT_TRUE(workspace->documentSession.isCurrent(*workspace->takeEditorContext));

    // Closing while a comp is prepared: cancel, empty panel, hidden; the completion reloads it.
    workspace->applyRecordingComp(panel.draftComp);
    ASSERT_TRUE(panel.processing);
    // Closing mid-job requests cancellation, drops the context, empties the panel's groups and
    // hides the window, without destroying it.
    window->closeButtonPressed();
    EXPECT_TRUE(workspace->jobCancelRequested.load());
    EXPECT_FALSE(workspace->takeEditorContext.has_value());
    EXPECT_TRUE(panel.state.groups.empty());
    EXPECT_EQ(panel.statusLabel.getText(),
              "Cancelling comp. Retained take choices will reload when processing finishes.");
    EXPECT_EQ(panel.summaryLabel.getText(), "") << "the emptied choices are not announced as no recordings";
    EXPECT_FALSE(window->isVisible());
    // When the job finishes, processing clears and the hidden panel reloads its single group.
    waitForWorkspaceJob(*workspace);
    EXPECT_FALSE(panel.processing);
    EXPECT_EQ(panel.state.groups.size(), 1u) << "the hidden panel reloaded its choices";

    // Opened again: the same window, shown.
    workspace->showRecordingTakeEditor({});
    EXPECT_EQ(workspace->takeEditorWindow.get(), window);
    EXPECT_TRUE(window->isVisible());

    // Resetting the window makes the next opening build a new one in light colours.
    workspace->takeEditorWindow.reset();
    setAppearanceMode(appearanceLight);
    workspace->showRecordingTakeEditor(uuid(10));
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(
        tests::ui::saveShot(tests::ui::snapshotOf(*workspace->takeEditorWindow->getContentComponent()),
                            "take-editor-window-light.png"));
}

TEST_F(RecordingWindowsTest, PanelCallbacksDoNothingOnceTheWorkspaceIsGone)
{
    openTakes();
    workspace->showRecordingTakeEditor({});
    auto& panel = contentOf<RecordingTakeEditorPanel>(workspace->takeEditorWindow);
    // The callbacks are copied out while the Workspace exists, so they can be called after it is
    // destroyed.
    const auto audition = panel.onAudition;
    const auto auditioning = panel.isAuditioning;
    const auto reload = panel.onReload;
    const auto close = panel.onClose;
    workspace->showRecentMidi();
    auto& recent = contentOf<RecentMidiPanel>(workspace->recentMidiWindow);
    const auto actions = recent.actions;
    // The cancel click posts a close request that is delivered only by the dispatch after
    // workspace.reset(), so that request also arrives with the Workspace gone.
    mouse.click(recent.cancelButton); // its close request is still on its way

    // The job is awaited before the Workspace is destroyed.
    waitForWorkspaceJob(*workspace);
    workspace.reset();
    tests::ui::dispatchPendingMessages();
    EXPECT_NO_THROW(audition(uuid(10), uuid(20)));
    EXPECT_FALSE(auditioning(uuid(10), uuid(20)));
    EXPECT_NO_THROW(reload());
    EXPECT_NO_THROW(close());
    // With the Workspace gone, currentProject reports 0 and canApply reports false. retain, apply
    // and close do nothing, and recover throws StaleEdit.
    EXPECT_EQ(actions.currentProject(), 0u);
    EXPECT_FALSE(actions.canApply());
    EXPECT_NO_THROW(actions.retain(nullptr));
    EXPECT_NO_THROW(actions.apply(nullptr, true));
    EXPECT_NO_THROW(actions.close());
    try
    {
        (void)actions.recover(1, 5.0);
        ADD_FAILURE() << "recovered without a Workspace";
    }
    catch (const StaleEdit& gone)
    {
        EXPECT_STREQ(gone.what(), "The project window closed.");
    }
}

TEST_F(RecordingWindowsTest, RecentMidiOffersTheRetainedPerformanceAndAnOldCloseRequestLeavesTheNewWindow)
{
    // Nothing played: nothing to keep.
    workspace->showRecentMidi();
    auto* first = workspace->recentMidiWindow.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "Keep what I just played");
    EXPECT_EQ(limitsOf(*first), juce::Rectangle<int>(500, 380, 1100, 800));
    auto& empty = contentOf<RecentMidiPanel>(workspace->recentMidiWindow);
    EXPECT_EQ(empty.sectionBox.getNumItems(), 0);
    EXPECT_EQ(empty.summaryLabel.getText(),
              "Play a MIDI instrument to create a recent performance. MIDI input must "
              "be monitoring the loaded arrangement.");
    EXPECT_FALSE(empty.keepButton.isEnabled());
    EXPECT_FALSE(empty.separateButton.isEnabled());
    workspace->showRecentMidi();
    EXPECT_EQ(workspace->recentMidiWindow.get(), first) << "an open window is only raised";

    // Cancel posts a close request for this window; a newer window built before it arrives stays.
    mouse.click(empty.cancelButton);
    workspace->recentMidiWindow.reset();
    // A retained performance owned by the current project, with its section still open, makes Keep
    // available and adds the "still open" sentence.
    workspace->retainedRecentMidi =
        performance(workspace->documentSession.song(), workspace->documentSession.identity(), false);
    workspace->showRecentMidi();
    tests::ui::dispatchPendingMessages();
    ASSERT_NE(workspace->recentMidiWindow, nullptr);
    auto& retained = contentOf<RecentMidiPanel>(workspace->recentMidiWindow);
    EXPECT_EQ(retained.sectionBox.getItemText(0), "Retained performance - retry or save separately");
    EXPECT_EQ(retained.sectionBox.getSelectedId(), 1);
    EXPECT_FALSE(retained.durationBox.isEnabled());
    EXPECT_TRUE(retained.keepButton.isEnabled());
    EXPECT_EQ(
        retained.summaryLabel.getText(),
        "3 notes / 1 controllers / 2 pitch changes\n3.25 seconds. Original tracks: voc\nLast 3.25 seconds of "
        "playback\nThis section is still open. Held notes end at this captured selection boundary.");
    // The window, not the panel alone: its background is the window colour.
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*workspace->recentMidiWindow), "recent-midi.png"));

    // Its own close request closes it.
    mouse.click(retained.cancelButton);
    // The panel's own request is also posted rather than acted on in the click handler, so the
    // window closes only after dispatch.
    EXPECT_NE(workspace->recentMidiWindow, nullptr) << "never inside its own handler";
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(workspace->recentMidiWindow, nullptr);

    setAppearanceMode(appearanceLight);
    // applyAppearance runs before the window is built, so the new window takes the light colours.
    workspace->applyAppearance();
    workspace->showRecentMidi();
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(
        tests::ui::saveShot(tests::ui::snapshotOf(*workspace->recentMidiWindow), "recent-midi-light.png"));
}

// The panel on its own, with stand-in actions: what it lists, recovers, says and enables.
class RecentMidiPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }

    // The actions record each recover call. Section 99 throws invalid_argument. Any other section
    // returns a performance owned by owner, with that section id. currentProject reports project,
    // and apply records the recovery with its separate flag.
    RecentMidiPanel::Actions actions()
    {
        RecentMidiPanel::Actions made;
        made.recover = [this](std::uint64_t section, double seconds) -> RecentMidiPanel::Recovery
        {
            recovered.emplace_back(section, seconds);
            if (section == 99)
                throw std::invalid_argument("The selected MIDI section is no longer available.");
            auto recovery = performance(song, owner);
            recovery->sectionId = section;
            return recovery;
        };
        made.retain = [this](RecentMidiPanel::Recovery recovery) { retainedNow = std::move(recovery); };
        made.currentProject = [this] { return project; };
        made.canApply = [] { return true; };
        made.apply = [this](RecentMidiPanel::Recovery recovery, bool separately)
        { applied.emplace_back(std::move(recovery), separately); };
        made.close = [] {};
        return made;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Song song = []
    {
        Song made;
        made.tracks.push_back(testing::plainTrack("voc", 1));
        made.tracks.back().name = "Vocal";
        return made;
    }();
    // owner and project are equal by default, so a recovery belongs to the current project. A test
    // that changes project makes the recovery another project's.
    std::uint64_t owner = 5;
    std::uint64_t project = 5;
    std::vector<std::pair<std::uint64_t, double>> recovered;
    RecentMidiPanel::Recovery retainedNow;
    std::vector<std::pair<RecentMidiPanel::Recovery, bool>> applied;
};

TEST_F(RecentMidiPanelTest, LaysOutItsControlsAndListsSectionsChoosingTheFirstWithNotes)
{
    // Section 11 is a count-in that is unavailable, 12 has no notes, and 13 is available with
    // notes. Item ids are 1-based, so selecting section 13 gives id 3.
    std::vector<RetrospectiveMidiSegment> sections { segment(11, 1.5, false, false, true),
                                                     segment(12, 2.0, true, true, false),
                                                     segment(13, 3.25, true, true, true) };
    sections[0].countIn = true;
    RecentMidiPanel panel(sections, nullptr, actions());
    EXPECT_EQ(panel.getName(), "Keep what I just played");
    EXPECT_EQ(panel.getWidth(), 580);
    EXPECT_EQ(panel.getHeight(), 400);
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> layout {
        { &panel.sectionBox, { 14, 90, 552, 30 } },    { &panel.durationBox, { 114, 130, 160, 28 } },
        { &panel.keepButton, { 194, 354, 140, 32 } },  { &panel.separateButton, { 342, 354, 130, 32 } },
        { &panel.cancelButton, { 480, 354, 86, 32 } }, { &panel.summaryLabel, { 14, 170, 552, 172 } },
    };
    for (const auto& [component, bounds] : layout)
        EXPECT_EQ(component->getBounds(), bounds) << component->getComponentID();

    EXPECT_EQ(panel.sectionBox.getItemText(0), "Count-in / 1.50 seconds / notes / unavailable");
    EXPECT_EQ(panel.sectionBox.getItemText(1), "Playback / 2.00 seconds / no notes");
    EXPECT_EQ(panel.sectionBox.getItemText(2), "Playback / 3.25 seconds / notes");
    EXPECT_EQ(panel.sectionBox.getSelectedId(), 3) << "the first available section with notes";
    ASSERT_EQ(recovered.size(), 1u);
    // Building the panel recovers the chosen section once, with 120 seconds as the starting
    // duration.
    EXPECT_EQ(recovered[0], std::make_pair(std::uint64_t { 13 }, 120.0));
    EXPECT_EQ(retainedNow, panel.selected) << "what is shown is retained at once";
    EXPECT_TRUE(panel.keepButton.isEnabled());
    EXPECT_TRUE(panel.separateButton.isEnabled());

    // 5 seconds is the first duration; a refused recovery becomes the summary.
    panel.durationBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(recovered.back(), std::make_pair(std::uint64_t { 13 }, 5.0));
    // Renumbering the selected section to 99 makes recover throw. The exception's message becomes
    // the summary, and both buttons are disabled.
    panel.segments[2].sectionId = 99;
    panel.updateSelection();
    EXPECT_EQ(panel.summaryLabel.getText(), "The selected MIDI section is no longer available.");
    EXPECT_FALSE(panel.keepButton.isEnabled());
    EXPECT_FALSE(panel.separateButton.isEnabled());
}

TEST_F(RecentMidiPanelTest, AnotherProjectsPerformanceCanOnlyBeSavedSeparately)
{
    // With project 6 against owner 5, Keep is disabled and only Save Separate stays enabled.
    project = 6;
    RecentMidiPanel panel({ segment(13, 3.25, true, true, true) }, nullptr, actions());
    // The panel is shown in a window so the synthetic clicks reach it.
    tests::ui::ShownWindow window(panel);
    ASSERT_TRUE(tests::ui::dispatchUntil([&window] { return window.isShowing(); }));
    EXPECT_TRUE(panel.summaryLabel.getText().endsWith(
        "\nThis performance belongs to another project. Choose Save Separate."));
    EXPECT_FALSE(panel.keepButton.isEnabled());
    ASSERT_TRUE(panel.separateButton.isEnabled());
    tests::ui::SyntheticMouse mouse;
    mouse.click(panel.keepButton);
    mouse.click(panel.separateButton);
    tests::ui::dispatchPendingMessages();
    // The click on the disabled Keep adds nothing. Only the Save Separate click applies, with the
    // separate flag set.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].first, panel.selected);
    EXPECT_TRUE(applied[0].second);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
