/*
 * Tests keeping a retrospective MIDI performance in a headless Workspace. The fixture opens the
 * take song, sends TMPDIR to a scratch folder and sets up recording persistence. The performance
 * helper builds a one-bar recovery on "lead". apply runs applyRecentMidi, optionally acts while
 * the job runs, pumps the message loop until the job and its completion finish, then returns the
 * status line. The cases cover Save Separate for another project's performance, refusing a second
 * Keep until the first is undone, an edit during the job, and the free functions' limits and
 * 256-key registry.
 */
#include "workspace/recording/RecentMidiKeep.h"

#include "engine/live/RecentMidiRecovery.h"
#include "workspace/core/Workspace.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

const std::string suffix =
    "\nThe performance remains retained. Reopen Keep what I just played to retry or Save Separate.";

// One bar played on "lead" from bar 2 against `song`, as the live history hands it over.
std::shared_ptr<RetrospectiveMidiRecovery> performance(const Song& song, std::uint64_t documentIdentity,
                                                       std::uint64_t section = 1)
{
    auto recovery = std::make_shared<RetrospectiveMidiRecovery>();
    recovery->sectionId = section;
    // The identity travels as a pointer-sized value. Passing the session's own identity ties the
    // performance to the open document; any other value, such as identity() + 7 below, marks it as
    // another project's.
    recovery->documentIdentity = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(documentIdentity));
    recovery->startTick = testing::takeBar;
    recovery->endTick = 2 * testing::takeBar;
    recovery->song = std::make_shared<const Song>(song);
    RetrospectiveMidiTake take;
    take.take.trackId = "lead";
    take.take.startTick = recovery->startTick;
    take.take.endTick = recovery->endTick;
    take.take.startSample = 96'000;
    take.take.endSample = 192'000;
    take.take.complete = true;
    // The note starts 480 ticks into the bar and is 480 long, so it lies inside
    // startTick..endTick.
    take.take.midi.notes = { testing::takeNote(testing::takeBar + 480, 480, 64) };
    take.route.trackId = "lead";
    recovery->takes.push_back(take);
    return recovery;
}

class RecentMidiKeepTest : public tests::WorkspaceTest
{
protected:
    tests::TemporaryDirectory scratch;
    // Members are built in declaration order. The scratch folder exists before TMPDIR points at
    // it, and the Workspace is built only after TMPDIR is set.
    tests::ScopedEnvironmentVariable temporaryVariable { "TMPDIR", scratch.path().string() };
    Workspace workspace { true };

    RecentMidiKeepTest()
    {
        Song song = testing::takeSong();
        // Stores the bar count computed from the song's content as its arrangement length before
        // opening.
        song.arrangementBars = song.arrangementBarCount();
        workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        workspace.refresh(); // the Workspace takes the new document in, as opening a project does
        workspace.initializeRecordingPersistence();
    }

    std::shared_ptr<RetrospectiveMidiRecovery> ownPerformance(std::uint64_t section = 1)
    {
        return performance(workspace.documentSession.song(), workspace.documentSession.identity(), section);
    }

    // Runs the command and, when it started a job, pumps until the job and its completion ran.
    std::string apply(const std::shared_ptr<RetrospectiveMidiRecovery>& recovery, bool separately,
                      const std::function<void()>& whileRunning = {})
    {
        workspace.applyRecentMidi(recovery, separately);
        // whileRunning is called only while a job is in flight, so an edit it makes lands during
        // the job rather than before or after it.
        if (whileRunning && workspace.jobRunning.load())
            whileRunning();
        // Waits at most 2000 slices of 10 ms, about 20 s, so a job that never ends cannot hang the
        // test.
        for (int slice = 0; slice < 2000 && workspace.jobRunning.load(); ++slice)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        // One more short pump lets the completion posted when the job ends update the status line.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        return workspace.statusLine.getText().toStdString();
    }

    std::vector<fs::path> portableCopies() const
    {
        std::vector<fs::path> found;
        const fs::path folder = workspace.recoveryPath.parent_path() / "Project History" / "Unplaced Takes";
        std::error_code error;
        // The error_code overload means a missing folder gives an empty list instead of throwing.
        for (const auto& entry : fs::directory_iterator(folder, error))
            found.push_back(entry.path());
        return found;
    }
};

TEST_F(RecentMidiKeepTest, SaveSeparateOfAnotherProjectsPerformanceLeavesTheProjectAlone)
{
    const auto recovery =
        performance(workspace.documentSession.song(), workspace.documentSession.identity() + 7);
    const auto revision = workspace.documentSession.revision();

    // The plain Keep refuses a foreign performance and keeps it retained, so Save Separate can
    // still take it.
    EXPECT_EQ(
        apply(recovery, false),
        "This performance belongs to another project. Choose Save Separate to keep its original tracks and "
        "sounds.");
    EXPECT_EQ(workspace.retainedRecentMidi, recovery);

    const std::string status = apply(recovery, true);
    const auto copies = portableCopies();
    ASSERT_EQ(copies.size(), 1u) << status;
    // The name must be a version-4 UUID (third group starts with 4, fourth with 8, 9, a or b)
    // followed by " Recent MIDI.plvp".
    EXPECT_TRUE(
        std::regex_match(copies.front().filename().string(),
                         std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12} "
                                    "Recent MIDI\\.plvp$")));
    EXPECT_EQ(status, "Recent MIDI saved separately: " + copies.front().string());
    // Save Separate writes only a file; the document's revision does not move.
    EXPECT_EQ(workspace.documentSession.revision(), revision) << "no edit, no undo step";
    EXPECT_EQ(workspace.retainedRecentMidi, nullptr);
}

TEST_F(RecentMidiKeepTest, AKeptPerformanceIsKeptOnceUntilItsKeepIsUndone)
{
    const auto recovery = ownPerformance();
    const std::string kept = apply(recovery, false);
    ASSERT_TRUE(
        kept.starts_with("Recent MIDI added on its original tracks. Undo removes this edit. Recovery copy: "))
        << kept;
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Keep recent MIDI");
    ASSERT_EQ(workspace.selectedClipIds.size(), 1u);
    EXPECT_EQ(workspace.selectedClipIds.front(), workspace.selectedClipId);
    EXPECT_EQ(workspace.keptRecentMidi.size(), 1u);

    const auto again = ownPerformance();
    const auto revision = workspace.documentSession.revision();
    // The same section from the same document is recognised as already kept, so the command
    // refuses it and leaves the revision unchanged.
    EXPECT_EQ(
        apply(again, false),
        "This recent performance is already in the project. Undo its Keep edit before inserting it again.");
    EXPECT_EQ(workspace.documentSession.revision(), revision);

    // Undoing the Keep frees the performance, so the next Keep succeeds and writes a second
    // portable copy.
    workspace.applyHistory(false);
    EXPECT_TRUE(apply(ownPerformance(), false).starts_with("Recent MIDI added on its original tracks."));
    EXPECT_EQ(portableCopies().size(), 2u);
}

TEST_F(RecentMidiKeepTest, AnEditDuringTheJobKeepsThePerformanceRetainedAndItsCopy)
{
    const auto recovery = ownPerformance();
    const auto revision = workspace.documentSession.revision();
    const std::string status =
        apply(recovery, false,
              [&]
              {
                  Song song = workspace.documentSession.song();
                  song.title = "Changed meanwhile";
                  workspace.documentSession.commitEdit(
                      song, workspace.documentSession.captureEditContext({}, false), "Rename");
              });
    EXPECT_EQ(status,
              "The project changed before recent MIDI could be kept. The performance remains retained; "
              "reopen it to retry or Save Separate.");
    // Only the rename raised the revision; the Keep job saw the change and committed nothing.
    EXPECT_EQ(workspace.documentSession.revision(), revision + 1) << "only the rename";
    EXPECT_EQ(workspace.retainedRecentMidi, recovery);
    // The portable copy written by the job stays even though nothing was inserted.
    EXPECT_EQ(portableCopies().size(), 1u);
    EXPECT_TRUE(workspace.keptRecentMidi.empty());
}

TEST(RecentMidiKeepRules, PerformancesPastTheLimitsAreRefusedAndTheRegistryForgetsTheOldest)
{
    Song song = testing::takeSong();
    auto recovery = performance(song, 1);
    // The limit is 7200 × 1920 = 13,824,000 ticks. Ending 2 ticks past it is refused, while ending
    // exactly on it is accepted and stretches explicitEndTick to it.
    recovery->endTick = 7200 * 1920 + 2; // two hours at 120 BPM and one tick
    EXPECT_EQ(tests::refusal([&] { (void)prepareRecentMidiSong(*recovery); }),
              "Recent MIDI exceeds the two-hour arrangement limit.");
    recovery->endTick = 7200 * 1920;
    EXPECT_EQ(prepareRecentMidiSong(*recovery).explicitEndTick, 7200 * 1920)
        << "stretched to the performance";
    // An end equal to the start is refused with the tick-ceiling message.
    recovery->endTick = recovery->startTick;
    EXPECT_EQ(tests::refusal([&] { (void)prepareRecentMidiSong(*recovery); }),
              "Recent MIDI exceeds the musical tick ceiling.");
    auto moved = performance(song, 1);
    // The take still targets "lead" but its route now names "keys", so recentMidiTakes refuses the
    // mismatch.
    moved->takes.front().route.trackId = "keys";
    EXPECT_EQ(tests::refusal([&] { (void)recentMidiTakes(*moved); }),
              "The recent performance no longer matches its original destination or clock.");

    std::set<RecentMidiKey> kept;
    std::map<RecentMidiKey, std::vector<std::string>> clips;
    // 257 distinct keys go into a registry capped at 256. std::set keeps keys ordered, so the
    // smallest, {9, 1, 0, 0}, is evicted from both containers.
    for (std::uint64_t n = 1; n <= 257; ++n)
        rememberKeptRecentMidi(kept, clips, { 9, n, 0, 0 }, { "clip-" + std::to_string(n) });
    EXPECT_EQ(kept.size(), 256u);
    EXPECT_EQ(clips.size(), 256u);
    EXPECT_FALSE(kept.contains({ 9, 1, 0, 0 })) << "the smallest key goes first";
    EXPECT_TRUE(kept.contains({ 9, 257, 0, 0 }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
