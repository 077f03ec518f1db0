/*
 * Checks how a Workspace is built and taken down. A headless one starts on the starter project
 * without opening devices or writing settings. The process appearance word is set up when fresh
 * and left alone when already set. Repeated builds leave no thread or window behind. Destruction
 * waits for a running job thread while still dispatching messages, and still waits after the
 * message loop was told to quit. Threads are counted from /proc/self/task, so the thread checks
 * need a system that provides it.
 */
#include "workspace/core/Workspace.h"

#include "support/Eventually.h"
#include "support/Refusal.h"
#include "workspace/support/FreshProcess.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/timeline/Timeline.h"

#include "shell/Appearance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using WorkspaceLifetimeTest = tests::WorkspaceTest;

// Counts the process's threads as the entries of /proc/self/task, one entry per thread.
std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Threads that end as their owners go may take a moment to leave /proc: waits for the count to
// come down to `expected` and returns the last count. The shared generous timeout is a bound
// against hangs, not a speed check.
std::size_t threadCountSettlingAt(std::size_t expected)
{
    const auto giveUp = std::chrono::steady_clock::now() + tests::generousTimeout;
    auto count = threadCount();
    // Polls every 5 ms and stops once the count is at or below expected. A count that never comes
    // down is returned after the timeout, so the caller's expectation reports it.
    while (count > expected && std::chrono::steady_clock::now() < giveUp)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = threadCount();
    }
    return count;
}

TEST_F(WorkspaceLifetimeTest, AHeadlessWorkspaceStartsOnTheStarterProjectAndTouchesNoDeviceOrSetting)
{
    {
        Workspace workspace(true);

        EXPECT_TRUE(workspace.headless);
        // Headless means no persistence object. persistenceClosed stays false because nothing has
        // been closed yet.
        EXPECT_EQ(workspace.persistence, nullptr);
        EXPECT_FALSE(workspace.persistenceClosed);
        // The headless live engine runs a synthetic MIDI session: it refuses hardware ids and
        // lists no inputs.
        EXPECT_EQ(tests::failure([&] { workspace.liveEngine.setMidiInputDevice("hw:1,0,0"); }),
                  "A synthetic MIDI session cannot open a hardware input.");
        EXPECT_TRUE(workspace.liveEngine.availableMidiInputs().empty());
        EXPECT_FALSE(workspace.engine.isLoaded());
        EXPECT_FALSE(workspace.engine.isDeviceStreaming());

        EXPECT_EQ(workspace.getWidth(), 1600);
        EXPECT_EQ(workspace.getHeight(), 928);
        EXPECT_EQ(workspace.editorMode, 1);
        EXPECT_FALSE(workspace.editorVisible);
        EXPECT_TRUE(workspace.browserVisible);
        EXPECT_TRUE(workspace.isTimerRunning());
        // The 50 ms timer runs even in a headless Workspace.
        EXPECT_EQ(workspace.getTimerInterval(), 50);
        EXPECT_EQ(workspace.statusLine.getText(), "Ready | Draw notes or load a project to start producing.");
        EXPECT_EQ(&workspace.getLookAndFeel(), &workspace.theme);
        // The row of MIDI note 48 at the top of the piano roll.
        EXPECT_EQ(workspace.pianoViewport.getViewPositionY(), 632);

        const Song& song = workspace.documentSession.song();
        EXPECT_EQ(song.title, "Untitled project");
        EXPECT_EQ(song.tracks.size(), 8u);
        // The starter counts as unsaved, yet it has no path and no undo steps. Its starterContext
        // is still the session's current one.
        EXPECT_TRUE(workspace.documentSession.hasUnsavedChanges());
        EXPECT_FALSE(workspace.documentSession.projectPath().has_value());
        EXPECT_EQ(workspace.documentSession.undoStepCount(), 0u);
        ASSERT_TRUE(workspace.starterContext.has_value());
        EXPECT_TRUE(workspace.documentSession.isCurrent(*workspace.starterContext));
        EXPECT_EQ(workspace.selectedTrackIndex, 0);
        EXPECT_TRUE(workspace.selectedClipId.empty());
        EXPECT_FALSE(workspace.knownFileVersion.has_value());
        EXPECT_TRUE(workspace.jobThreadFinished.load());
        EXPECT_FALSE(workspace.jobRunning.load());
        EXPECT_TRUE(desktopOwnsAppearance());
        // Checked inside the scope as well, so a write made while building is told apart from one
        // made while destroying.
        EXPECT_TRUE(configEntries().empty());
    }
    // Neither building nor taking it down wrote a setting, a layout or a catalog.
    EXPECT_TRUE(configEntries().empty()) << configEntries().front();
}

TEST_F(WorkspaceLifetimeTest, AWorkspaceInAVisibleWindowUsesTheMidiHardware)
{
    // Not headless, the live engine looks up real inputs, so an unknown id is refused as
    // disconnected rather than as hardware in a synthetic session.
    Workspace workspace(false);
    EXPECT_FALSE(workspace.headless);
    EXPECT_EQ(tests::failure([&] { workspace.liveEngine.setMidiInputDevice("no such input"); }),
              "The selected MIDI input is disconnected or unavailable.");
}

TEST_F(WorkspaceLifetimeTest, AFreshAppearanceWordBecomesDarkAndOwnedByTheDesktop)
{
    if (tests::ranInFreshProcess())
        return;
    // Preconditions: the word is still the start word and the desktop does not own it. Building
    // the Workspace then makes it dark, generation 1 and initialised, with the system dark bit
    // copied from JUCE's desktop.
    ASSERT_EQ(processAppearance().word(), AppearanceState::startWord);
    ASSERT_FALSE(desktopOwnsAppearance());

    const Workspace workspace(true);
    const auto word = processAppearance().word();
    EXPECT_EQ(AppearanceState::modeOf(word), appearanceDark);
    EXPECT_EQ(AppearanceState::generationOf(word), 1u);
    EXPECT_NE(word & AppearanceState::initialisedBit, 0u);
    EXPECT_FALSE(isIncreasedContrast());
    EXPECT_EQ((word & AppearanceState::systemDarkBit) != 0, juce::Desktop::getInstance().isDarkModeActive());
    EXPECT_TRUE(desktopOwnsAppearance());
}

TEST_F(WorkspaceLifetimeTest, AnAppearanceSetUpBeforeKeepsEveryBit)
{
    // The system bits as the system reports them, which the Workspace samples when it is built.
    setAppearanceMode(appearanceLight);
    setSystemAppearance(juce::Desktop::getInstance().isDarkModeActive(), false);
    const auto before = processAppearance().word();

    {
        const Workspace workspace(true);
        // An appearance already set up is left bit for bit, through both construction and
        // destruction; only the ownership passes to the desktop.
        EXPECT_EQ(processAppearance().word(), before);
        EXPECT_TRUE(desktopOwnsAppearance());
    }
    EXPECT_EQ(processAppearance().word(), before);
    // Puts the system bits and the mode back to dark, so tests that follow start from the same
    // state.
    setSystemAppearance(false, false);
    setAppearanceMode(appearanceDark);
}

TEST_F(WorkspaceLifetimeTest, TwentyWorkspacesLeaveNoThreadOrWindowBehind)
{
    // The first one starts what JUCE keeps for the whole process (its timer thread).
    std::make_unique<Workspace>(true).reset();
    const auto threads = threadCount();
    const auto windows = juce::Desktop::getInstance().getNumComponents();

    // Twenty headless Workspaces are built and destroyed one after another, none put on the
    // desktop. Thread and component counts must come back to the baseline taken after the first.
    for (int i = 0; i < 20; ++i)
    {
        Workspace workspace(true);
        EXPECT_FALSE(workspace.isOnDesktop());
    }

    EXPECT_EQ(threadCountSettlingAt(threads), threads);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windows);
    EXPECT_EQ(juce::TopLevelWindow::getNumTopLevelWindows(), 0);
}

TEST_F(WorkspaceLifetimeTest, DestructionKeepsDispatchingUntilAJobWaitingOnTheMessageThreadHasFinished)
{
    auto workspace = std::make_unique<Workspace>(true);
    std::atomic<bool> postedCallRan { false };
    std::atomic<bool> sawCancel { false };
    auto* raw = workspace.get();
    // Set unfinished by hand so the destructor has a job to wait for. The thread sets it true as
    // its very last step.
    raw->jobThreadFinished = false;
    raw->jobThread = std::jthread(
        [raw, &postedCallRan, &sawCancel]
        {
            std::promise<void> answered;
            auto answer = answered.get_future();
            // The job blocks on the message thread. The destructor only gets past its wait if it
            // keeps dispatching, which lets this call run.
            juce::MessageManager::callAsync(
                [&answered, &postedCallRan]
                {
                    postedCallRan = true;
                    answered.set_value();
                });
            answer.wait();
            // Read once the posted call has run, while the destructor is waiting. By then the
            // destructor must have requested cancellation and set closing.
            sawCancel = raw->jobCancelRequested.load() && raw->closing;
            raw->jobThreadFinished = true;
        });

    workspace.reset();
    EXPECT_TRUE(postedCallRan.load());
    EXPECT_TRUE(sawCancel.load());
}

TEST_F(WorkspaceLifetimeTest, AfterTheMessageLoopWasToldToQuitDestructionStillWaitsForTheJob)
{
    if (tests::ranInFreshProcess())
        return;
    auto workspace = std::make_unique<Workspace>(true);
    auto* raw = workspace.get();
    std::atomic<bool> finishedByCancel { false };
    raw->jobThreadFinished = false;
    raw->jobThread = std::jthread(
        [raw, &finishedByCancel]
        {
            // The job ends only after it sees the cancel request and 20 ms more. A destructor that
            // left without waiting would find finishedByCancel still false.
            while (!raw->jobCancelRequested.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finishedByCancel = true;
            raw->jobThreadFinished = true;
        });

    // Posts the quit, so the loop stops dispatching before the Workspace is destroyed.
    juce::MessageManager::getInstance()->stopDispatchLoop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5); // the quit message arrives
    workspace.reset();
    EXPECT_TRUE(finishedByCancel.load());
}

TEST_F(WorkspaceLifetimeTest, TheEditorsPanelsAndRecordingAnswerAsABuildWithoutThem)
{
    Workspace workspace(true);

    EXPECT_FALSE(workspace.browser->isPreviewing());
    EXPECT_FALSE(workspace.mixer->isInteracting());
    EXPECT_FALSE(workspace.audioEditor->hasPendingChanges());
    EXPECT_FALSE(workspace.isTakePreviewActive());
    EXPECT_FALSE(workspace.applyTakePreviewTransport());
    EXPECT_EQ(workspace.trackRecording, nullptr);
    // A click on a row that is not there does nothing.
    const auto click =
        juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                         0.0f, &workspace.trackList, &workspace.trackList, juce::Time::getCurrentTime(), {},
                         juce::Time::getCurrentTime(), 1, false);
    workspace.listBoxItemClicked(0, click);
    EXPECT_EQ(workspace.selectedTrackIndex, 0);

    // With no track selected or armed, Record has nothing to record and starts nothing.
    workspace.selectedTrackIndex = -1;
    EXPECT_EQ(tests::failure([&] { workspace.startTrackRecording(); }),
              "Select or arm a track before recording.");
    EXPECT_EQ(workspace.trackRecording, nullptr);
    // Arming an unknown track id is refused with its own message. Stopping when no recording runs
    // does nothing.
    EXPECT_EQ(tests::failure([&] { workspace.toggleTrackArm("no-such-track"); }),
              "This track no longer exists.");
    EXPECT_NO_THROW(workspace.stopTrackRecording());

    // Gives stopAudition a pending song to drop; it also bumps auditionGeneration by exactly one.
    workspace.pendingAuditionSong = workspace.documentSession.song();
    const auto generation = workspace.auditionGeneration;
    workspace.stopAudition(0);
    EXPECT_FALSE(workspace.pendingAuditionSong.has_value());
    EXPECT_EQ(workspace.auditionGeneration, generation + 1);

    // Closing marks persistence closed even though the headless build has no persistence object.
    workspace.closeRecordingPersistence();
    EXPECT_TRUE(workspace.persistenceClosed);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
