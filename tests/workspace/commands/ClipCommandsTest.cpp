/*
 * Tests the workspace's clip commands (copy, cut, paste, duplicate, join, delete) on a song with
 * one MIDI and one audio track added in SetUp. Tests wait for each command's workspace job, then
 * check the song, the selection, the status line, the clipboard and the undo step count. A hook
 * into the job's work lets a test hold a cut midway and cancel it. An editor window with an unkept
 * change, planted through the engine's test access, shows that clip edits are refused.
 */
#include "workspace/core/Workspace.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/support/StuckPluginChange.h"
#include "workspace/support/VocalTrack.h"
#include "workspace/support/WorkspaceTestSupport.h"
#include "workspace/timeline/ClipClipboard.h"

#include "document/model/Song.h"
#include "engine/ArrangementEngineTestAccess.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using Ref = Workspace::TimelineClipRef;

// Holds a clip edit's work on the job thread until the test lets it go.
struct WorkLatch
{
    // Set by the hook once the job is inside its work, so the test knows when a cancel request
    // will be seen.
    std::promise<void> reached;
    std::promise<void> opened;
    // Shared so the hook can wait on the same state the test later sets. Member order makes opened
    // exist before open is taken from it.
    std::shared_future<void> open = opened.get_future().share();
};

// The starter song plus a MIDI track "lead" placing one of its patterns at bars 1 and 2 (ticks
// 0 to 7,680) and an audio track "vocals" with clips "a1" at bar 1 and "a2" at bar 2.
class ClipCommandsTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        workspace.edit(
            [](Song& song)
            {
                Track leadTrack;
                leadTrack.id = "lead";
                leadTrack.name = "Lead";
                // 3,840 ticks is one bar here, so m1 and m2 fill bars 1 and 2 back to back.
                for (const auto& [id, start] : { std::pair { "m1", 0 }, std::pair { "m2", 3'840 } })
                {
                    MidiClip clip;
                    clip.id = id;
                    clip.patternId = song.patterns.at(0).id;
                    clip.start = start;
                    clip.length = 3'840;
                    leadTrack.midiClips.push_back(clip);
                }
                song.tracks.push_back(std::move(leadTrack));

                song.tracks.push_back(tests::vocalTrack(3'840, 8'000, 4'000));
            });
        const auto& tracks = song().tracks;
        ASSERT_EQ(tracks.back().id, "vocals");
        // The tracks are found by position after the two pushes, with lead just before vocals. The
        // ASSERT stops SetUp if the last track is not vocals.
        vocals = static_cast<int>(tracks.size()) - 1;
        lead = vocals - 1;
    }

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::vector<AudioClip> vocalClips() const { return song().tracks[vocals].audioClips; }
    [[nodiscard]] std::vector<MidiClip> leadClips() const { return song().tracks[lead].midiClips; }
    [[nodiscard]] juce::String status() const { return workspace.statusLine.getText(); }

    void select(int track, const std::vector<std::string>& ids)
    {
        workspace.selectTimelineClip(track, ids.at(0), false);
        for (std::size_t i = 1; i < ids.size(); ++i)
            workspace.selectTimelineClip(track, ids[i], true);
    }

    void playheadAt(std::int64_t tick)
    {
        workspace.ensureAudioOutput();
        // The engine's position is set in seconds, so the tick is converted through the song's
        // timing.
        workspace.engine.seek(secondsAtTick(song(), tick));
    }

    Workspace workspace { true };
    int lead = 0;
    int vocals = 0;
};

TEST_F(ClipCommandsTest, CopyFillsTheClipboardOnlyFromOneTrack)
{
    EXPECT_FALSE(workspace.hasClipboardClips());
    workspace.edit(
        [&](Song& s)
        {
            // A third clip, copied from a1 and placed at bar 3, so the copy covers more than two
            // clips.
            AudioClip third = s.tracks[static_cast<std::size_t>(vocals)].audioClips[0];
            third.id = "a3";
            third.start = 7'680;
            s.tracks[static_cast<std::size_t>(vocals)].audioClips.push_back(third);
        });
    select(vocals, { "a1", "a2", "a3" });
    workspace.copySelectedClips(false);
    EXPECT_EQ(status(), "3 clip(s) copied. Select a matching track and paste at the playhead.");
    ASSERT_TRUE(workspace.hasClipboardClips());
    // Kept for comparison: the refused copy below must leave this same clipboard in place.
    const auto copied = workspace.clipClipboard;
    EXPECT_EQ(copied->audio.size(), 3u);

    // Across two tracks: refused with the reason, the clipboard stays.
    workspace.selectTimelineClip(lead, "m1", true);
    ASSERT_TRUE(workspace.clipSelectionSpansTracks());
    workspace.copySelectedClips(false);
    EXPECT_EQ(status(),
              "This edit works on clips within one track. Use Bounce / combine selected clips for a "
              "selection across tracks.");
    EXPECT_EQ(workspace.clipClipboard, copied);
}

TEST_F(ClipCommandsTest, PasteLandsOnTheGridNearestThePlayheadWithNewIdsEachTime)
{
    select(vocals, { "a1" });
    workspace.copySelectedClips(false);
    workspace.snapTicks = 240;
    const std::size_t steps = workspace.documentSession.undoStepCount();

    std::vector<std::string> pasted;
    // On a 240-tick grid, playhead 1,000 snaps to 960 (40 away, against 200 to 1,200). Playhead
    // 1,100 snaps to 1,200 (100 away, against 140 to 960).
    for (const auto& [playhead, expected] : { std::pair { 1'000, 960 }, std::pair { 1'100, 1'200 } })
    {
        playheadAt(playhead);
        workspace.pasteClipsAtPlayhead();
        waitForWorkspaceJob(workspace);
        const auto clips = vocalClips();
        ASSERT_EQ(workspace.selectedClipIds.size(), 1u);
        EXPECT_EQ(workspace.selectedClipId, workspace.selectedClipIds[0]);
        EXPECT_EQ(workspace.selectedTrackIndex, vocals);
        // The pasted clip is appended last on the track and becomes the only selection.
        EXPECT_EQ(clips.back().id, workspace.selectedClipId);
        EXPECT_EQ(clips.back().start, expected);
        pasted.push_back(clips.back().id);
    }
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_NE(pasted[0], pasted[1]);
    EXPECT_EQ(pasted[0].rfind("paste-", 0), 0u);
    // The id is "paste-", then 32 characters, then "-clip-0" for the first clip of the paste.
    EXPECT_EQ(pasted[0].size(), std::string("paste-").size() + 32 + std::string("-clip-0").size());
    // Each paste is its own undo step.
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 2);

    // During pattern playback the song position remembered at its start counts.
    workspace.patternPlayback = true;
    // With pattern playback on, the playhead at 1,000 is ignored. The saved position at tick
    // 7,680, already on the grid, is used instead.
    workspace.savedSongPosition = secondsAtTick(song(), 7'680);
    playheadAt(1'000);
    workspace.pasteClipsAtPlayhead();
    waitForWorkspaceJob(workspace);
    workspace.patternPlayback = false;
    EXPECT_EQ(vocalClips().back().start, 7'680);
}

TEST_F(ClipCommandsTest, DuplicatePlacesCopiesAfterTheLatestClipAndSelectsThem)
{
    select(vocals, { "a1" });
    workspace.copySelectedClips(false);
    const auto clipboard = workspace.clipClipboard;

    // They are selected in reverse order, yet the copies keep m1 before m2. They start after the
    // latest clip's end, at 7,680 and 11,520, keeping their 3,840 spacing.
    select(lead, { "m2", "m1" });
    workspace.duplicateSelectedClips();
    waitForWorkspaceJob(workspace);
    const auto clips = leadClips();
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[2].start, 7'680);
    EXPECT_EQ(clips[3].start, 11'520);
    EXPECT_EQ(clips[2].patternId, clips[0].patternId);
    EXPECT_NE(clips[2].id, clips[0].id);
    EXPECT_EQ(workspace.selectedClipIds, (std::vector<std::string> { clips[2].id, clips[3].id }));
    EXPECT_EQ(workspace.selectedClipId, clips[2].id);
    // Duplicating leaves the clipboard untouched.
    EXPECT_EQ(workspace.clipClipboard, clipboard);
}

TEST_F(ClipCommandsTest, ACutCommitsOnceButACancelledOneChangesNothing)
{
    select(lead, { "m1" });
    workspace.copySelectedClips(false);
    const auto previous = workspace.clipClipboard;
    const Song before = song();
    const std::size_t steps = workspace.documentSession.undoStepCount();

    auto latch = std::make_shared<WorkLatch>();
    // Runs on the job thread: it signals that the work has started, then blocks until the test
    // opens the latch.
    workspace.clipEditWorkHook = [latch]
    {
        latch->reached.set_value();
        latch->open.wait();
    };
    select(vocals, { "a1", "a2" });
    workspace.copySelectedClips(true);
    latch->reached.get_future().wait();
    // The cancel is requested while the work is held, so the job meets it when the hook returns.
    workspace.jobCancelRequested = true;
    latch->opened.set_value();
    waitForWorkspaceJob(workspace);
    // Cleared so that the uncancelled cut below runs without pausing.
    workspace.clipEditWorkHook = nullptr;

    EXPECT_EQ(status(), "Operation cancelled.");
    EXPECT_EQ(song(), before);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
    EXPECT_EQ(workspace.clipClipboard, previous);
    // A cancelled cut keeps the selection as it was.
    EXPECT_EQ(workspace.selectedClipIds, (std::vector<std::string> { "a1", "a2" }));

    // Uncancelled: the clips go, as one undo step, into the clipboard; nothing stays selected.
    workspace.copySelectedClips(true);
    waitForWorkspaceJob(workspace);
    EXPECT_TRUE(vocalClips().empty());
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    ASSERT_NE(workspace.clipClipboard, previous);
    EXPECT_EQ(workspace.clipClipboard->audio.size(), 2u);
    EXPECT_TRUE(workspace.selectedClipIds.empty());
    EXPECT_TRUE(workspace.selectedClipId.empty());
    // applyHistory(false) undoes; one step brings both clips back.
    workspace.applyHistory(false);
    EXPECT_EQ(song(), before);
}

TEST_F(ClipCommandsTest, DeleteAndJoinAreOneUndoStepEach)
{
    const std::size_t steps = workspace.documentSession.undoStepCount();
    select(lead, { "m1" });
    workspace.joinSelectedClips();
    // One clip is too few to join, so the command is refused at once without starting a job.
    EXPECT_EQ(status(), "Shift-click at least two clips on one track, then choose Join selected clips.");
    EXPECT_FALSE(workspace.jobRunning.load());

    select(lead, { "m1", "m2" });
    workspace.joinSelectedClips();
    waitForWorkspaceJob(workspace);
    auto clips = leadClips();
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].start, 0);
    // Joining m1 (0 to 3,840) and m2 (3,840 to 7,680) gives one clip starting at 0 with length
    // 7,680.
    EXPECT_EQ(clips[0].length, 7'680);
    EXPECT_EQ(workspace.selectedClipIds, (std::vector<std::string> { clips[0].id }));
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);

    // Deletes the joined clip, which stayed selected after the join.
    workspace.deleteSelectedClips();
    waitForWorkspaceJob(workspace);
    EXPECT_TRUE(leadClips().empty());
    EXPECT_TRUE(workspace.selectedClipIds.empty());
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 2);
}

TEST_F(ClipCommandsTest, AClipEditWaitsForAPluginWindowsChangesToBeKept)
{
    select(vocals, { "a1" });
    const Song before = song();
    auto stuck = std::make_shared<tests::StuckPluginChange>();
    // An editor window with an unkept change is planted in the engine. The delete must refuse
    // before any job starts and leave the song as it was.
    ArrangementEngineTestAccess::impl(workspace.engine).editorWindows = { stuck };
    workspace.deleteSelectedClips();
    EXPECT_FALSE(workspace.jobRunning.load());
    EXPECT_EQ(status(), "Apply or close the plug-in editor before editing clips.");
    EXPECT_EQ(song(), before);
    ArrangementEngineTestAccess::impl(workspace.engine).editorWindows.clear();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
