// The audio export and bounce commands of a headless Workspace on a short song: the options
// dialog, the chooser and the replace prompt are answered through the Workspace's queued
// synthetic answers, the render runs for real, and the files are read back by FFmpeg.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/files/AudioDeliveryCompletion.h"
#include "workspace/files/AudioDeliveryOptions.h"

#include "delivery/DeliveryTestSupport.h"
#include "support/TestFiles.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "delivery/audio/DeliveryRequest.h"
#include "document/model/Song.h"
#include "workspace/workflow/RenderGuard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Drives the Workspace's audio export and bounce command, exportAudioDelivery, from a fixture that
// opens a one-bar, two-track song, then checks the status line, the files on disk, the undo
// history and the selection. Each test queues prompt answers and file choices before the call, and
// settle drains the steps the command posts. whenTheJobStarts lets a test cancel or edit while the
// render job is running. The two completion functions are also called directly with hand-made
// results. accept (1) confirms a queued prompt and cancel (0) dismisses it.
constexpr int accept = 1;
constexpr int cancel = 0;

// One bar (two seconds): "keys" plays the note, "bass" is empty.
Song shortSong()
{
    // Built fresh on each call, so SetUp and the document-switch test each open an equal but
    // separate song.
    Song song = tests::oneNoteSong(1, { { "keys", "keys" }, { "bass", "bass" } });
    song.title = "Short";
    return song;
}

// Owns one Workspace per test, built in SetUp and destroyed in TearDown only after settle, so
// callbacks still queued run while it exists.
class AudioExportCommandTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // Any job the new Workspace starts is drained before the song is opened, so later waits
        // only see work the test itself started.
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
        workspace->documentSession.open(shortSong(), std::nullopt, false, nullptr, nullptr);
        workspace->refresh();
        // Selection and status start from known values: track 0, no clips, and "Ready", which the
        // cancel and dismiss cases compare against to show nothing was written.
        workspace->selectedTrackIndex = 0;
        workspace->selectedClipId.clear();
        workspace->selectedClipIds.clear();
        workspace->timelineClipSelection.clear();
        workspace->statusLine.setText("Ready", juce::dontSendNotification);
    }

    void TearDown() override
    {
        // Pending answers, renders and completions must finish before the Workspace they point at
        // is destroyed.
        settle();
        workspace.reset();
    }

    // Runs every posted answer, chooser result, render and completion the command started.
    void settle()
    {
        // Waits eight times in a row because each step of a command may post the next one; a
        // single wait could return with later steps still queued.
        for (int i = 0; i < 8; ++i)
            waitForWorkspaceJob(*workspace);
    }

    // Converted to std::string so tests compare it directly with string literals.
    [[nodiscard]] std::string status() const { return workspace->statusLine.getText().toStdString(); }

    void retitle(const std::string& title)
    {
        // Commits a title change as one undo step; the bounce test counts on this, expecting 1
        // undo step after the first retitle and 2 after the second.
        Song edited = workspace->documentSession.song();
        edited.title = title;
        ASSERT_TRUE(workspace->documentSession.commitEdit(
            std::move(edited), workspace->documentSession.captureEditContext({}, false), ""));
    }

    // Runs `step` in the first message after the command's job was handed over, before any
    // message the job itself posts: a checker re-posts itself, so one always waits in the queue
    // ahead of whatever the job thread posts.
    void whenTheJobStarts(std::function<void()> step)
    {
        auto checker = std::make_shared<std::function<void()>>();
        // Inside the lambda the checker holds itself only weakly, so it does not own itself; the
        // checkers vector keeps it alive for the test.
        std::weak_ptr<std::function<void()>> weak = checker;
        *checker = [this, weak, step]
        {
            // jobRunning set means the job has been handed over, so step runs inside this message,
            // ahead of anything the job thread posts back; until then the checker re-posts itself
            // and looks again on the next message.
            if (workspace->jobRunning.load())
            {
                step();
                return;
            }
            if (const auto next = weak.lock())
                juce::MessageManager::callAsync([next] { (*next)(); });
        };
        // Keeps the checker alive beyond its first posted call.
        checkers.push_back(checker);
        juce::MessageManager::callAsync([checker] { (*checker)(); });
    }

    // The options of the dialog the last command opened.
    [[nodiscard]] std::shared_ptr<AudioDeliveryOptions> options() const
    {
        // Weak, so this is null when no dialog currently holds the options; the tests use that to
        // tell whether a command opened its dialog.
        return workspace->shownDeliveryOptions.lock();
    }

    void exportMp3Mix(const fs::path& chosen)
    {
        // The accept answers the options dialog and the file choice answers the chooser, in that
        // order; a test expecting a replace prompt queues that answer after this call.
        workspace->syntheticPromptAnswers.push_back(accept);
        workspace->syntheticFileChoices.push_back(juce::File(chosen.string()));
        workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::quickMp3SongMix, false);
    }

    tests::TemporaryDirectory scratch;
    std::unique_ptr<Workspace> workspace;
    // Strong owners of the whenTheJobStarts checkers for the length of one test.
    std::vector<std::shared_ptr<std::function<void()>>> checkers;
};

TEST_F(AudioExportCommandTest, AnMp3MixChosenAsWavIsSavedUnderItsMp3NameAndReadsBackAsStereo48k)
{
    // The chooser returns a .wav name, but the MP3 preset saves under .mp3 and creates no .wav;
    // ffprobe then shows a stereo 48 kHz MP3.
    exportMp3Mix(scratch / "mix.wav");
    settle();
    const fs::path saved = scratch / "mix.mp3";
    EXPECT_EQ(status(), "Saved MP3: " + saved.string());
    EXPECT_EQ(tests::folderEntries(scratch.path()), std::vector<std::string> { "mix.mp3" });
    EXPECT_EQ(
        tests::commandOutput("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,channels,"
                             "sample_rate -of default=noprint_wrappers=1 '" +
                             saved.string() + "'"),
        "codec_name=mp3\nsample_rate=48000\nchannels=2\n");
    // Zero undo steps shows the export made no edit to the document.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 0u) << "an export leaves the project alone";
    EXPECT_FALSE(workspace->fileChooserOpen);
}

TEST_F(AudioExportCommandTest, AnExistingFileUnderTheFormatsNameIsReplacedOnlyWhenConfirmed)
{
    const fs::path existing = scratch / "mix.mp3";
    // A 0.2-second mono 44.1 kHz file at the MP3 path; its bytes and channel count later show
    // whether it was replaced.
    ASSERT_EQ(tests::commandOutput("ffmpeg -v error -f lavfi -i anullsrc=r=44100:cl=mono -t 0.2 '" +
                                   existing.string() + "' && echo made"),
              "made\n");
    const std::string before = tests::readTestFile(existing);

    exportMp3Mix(scratch / "mix.wav");
    // Answers the replace prompt that follows the dialog's accept; cancel leaves the existing
    // bytes and the folder as they were.
    workspace->syntheticPromptAnswers.push_back(cancel);
    settle();
    EXPECT_EQ(status(), "Ready") << "Cancel ends the command without a message";
    EXPECT_EQ(tests::readTestFile(existing), before);
    EXPECT_EQ(tests::folderEntries(scratch.path()), std::vector<std::string> { "mix.mp3" });
    EXPECT_FALSE(workspace->fileChooserOpen);

    exportMp3Mix(scratch / "mix.wav");
    workspace->syntheticPromptAnswers.push_back(accept);
    settle();
    EXPECT_EQ(status(), "Saved MP3: " + existing.string());
    EXPECT_NE(tests::readTestFile(existing), before);
    // After accept the bytes differ and ffprobe reports two channels, so the file is the new
    // stereo render and not the mono original.
    EXPECT_EQ(tests::commandOutput("ffprobe -v error -show_entries stream=channels -of csv=p=0 '" +
                                   existing.string() + "'"),
              "2\n");
}

TEST_F(AudioExportCommandTest, CancellingTheRenderLeavesThePreviousFileInPlace)
{
    const fs::path existing = scratch / "mix.wav";
    // sox writes a short stereo WAV at the chosen path, which the cancelled export must leave byte
    // for byte as it was.
    ASSERT_EQ(
        tests::commandOutput("sox -n -r 44100 -c 2 '" + existing.string() + "' trim 0 0.1 && echo made"),
        "made\n");
    const std::string before = tests::readTestFile(existing);
    workspace->syntheticPromptAnswers.push_back(accept);
    workspace->syntheticFileChoices.push_back(juce::File(existing.string()));
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, false);
    // Cancel is requested in the first message after the job starts, so the render begins but
    // never completes; the listing then shows no staged file beside the original.
    whenTheJobStarts([this] { workspace->jobCancelRequested.store(true); });
    settle();
    EXPECT_EQ(status(), renderCancelledText);
    EXPECT_EQ(tests::readTestFile(existing), before);
    EXPECT_EQ(tests::folderEntries(scratch.path()), std::vector<std::string> { "mix.wav" })
        << "nothing staged is left behind";
}

TEST_F(AudioExportCommandTest, StemsLandInANewBounceFolderInsideTheChosenFolder)
{
    workspace->syntheticPromptAnswers.push_back(accept);
    workspace->syntheticFileChoices.push_back(juce::File(scratch.path().string()));
    // The second argument set to true, with the chooser returning the folder itself, puts the
    // output in one new subfolder named with 32 hex digits.
    workspace->exportAudioDelivery(false, true, 0, AudioExportPreset::none, false);
    settle();
    const auto entries = tests::folderEntries(scratch.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::regex_match(entries[0], std::regex("Quillvane Bounce [0-9a-f]{32}"))) << entries[0];
    EXPECT_EQ(status(), "Saved WAV: " + (scratch / entries[0]).string());
    // The new folder holds the rendered files, so it is not empty.
    EXPECT_FALSE(fs::is_empty(scratch / entries[0]));
}

TEST_F(AudioExportCommandTest, ACommandWhileTheDialogChooserOrPromptIsOpenDoesNothing)
{
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, false);
    auto first = options();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(workspace->fileChooserOpen);
    // The first call opened a dialog with no answers queued; this second call, with different
    // arguments, must not replace it, as the unchanged options pointer shows.
    workspace->exportAudioDelivery(true, false, 0, AudioExportPreset::none, true);
    EXPECT_EQ(options(), first) << "no second dialog";
    // Drops the test's strong reference so only the dialog keeps the options alive.
    first.reset();

    // A chooser of another command holds the same flag.
    settle();
    EXPECT_FALSE(workspace->fileChooserOpen);
    // Setting the flag by hand stands for another command's open chooser; the export then opens no
    // dialog at all.
    workspace->fileChooserOpen = true;
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, false);
    EXPECT_EQ(options(), nullptr);
    // Cleared so the fixture ends with no chooser marked open.
    workspace->fileChooserOpen = false;
}

TEST_F(AudioExportCommandTest, AnotherDocumentOpenedWhileTheDialogWasOpenEndsTheCommandSilently)
{
    workspace->syntheticPromptAnswers.push_back(accept);
    workspace->syntheticFileChoices.push_back(juce::File((scratch / "mix.wav").string()));
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, false);
    // Opening another document after the dialog appeared makes the queued accept apply to a
    // document that is no longer open; the command stops before the chooser, so the queued file
    // choice stays unused.
    workspace->documentSession.open(shortSong(), std::nullopt, false, nullptr, nullptr);
    settle();
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(workspace->syntheticFileChoices.size(), 1u) << "no chooser was shown";
    EXPECT_TRUE(tests::folderEntries(scratch.path()).empty());
    EXPECT_FALSE(workspace->fileChooserOpen);
}

TEST_F(AudioExportCommandTest, ASelectionExportNeedsClipsOrALoopRange)
{
    // With no clips selected and no loop range, a third argument of 1 is refused before any dialog
    // opens.
    workspace->exportAudioDelivery(false, false, 1, AudioExportPreset::none, false);
    EXPECT_EQ(status(), "Select arrangement clips or set a loop range before exporting a selection.");
    EXPECT_EQ(options(), nullptr);
    EXPECT_FALSE(workspace->fileChooserOpen);

    workspace->selectedClipId = "clip-1";
    workspace->selectedClipIds = { "clip-1" };
    // With one clip selected, the same call opens the dialog with its source set to the selected
    // clips.
    workspace->exportAudioDelivery(false, false, 1, AudioExportPreset::none, false);
    ASSERT_NE(options(), nullptr);
    EXPECT_EQ(options()->sourcesChoice.getText(), "Selected clips");
}

TEST_F(AudioExportCommandTest, ThePatternLoopPresetNeedsAFocusedPattern)
{
    workspace->selectedTrackIndex = 1; // "bass" places no pattern
    // The pattern-loop preset needs a pattern on the selected track; with none there the command
    // is refused before the dialog.
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::quickMp3PatternLoop, false);
    EXPECT_EQ(status(), "Select a MIDI pattern before exporting its loop.");
    EXPECT_EQ(options(), nullptr);
    EXPECT_FALSE(workspace->fileChooserOpen);
}

TEST_F(AudioExportCommandTest, ABounceAddsMutedAudioAsOneUndoStepAndSelectsIt)
{
    const Song before = workspace->documentSession.song();
    // A prior selection that the bounce must replace with its own new clip.
    workspace->selectedClipIds = { "clip-1" };
    workspace->syntheticPromptAnswers.push_back(accept);
    // A last argument of true makes the command a bounce; its dialog defaults the destination to
    // adding audio to the project.
    workspace->exportAudioDelivery(false, false, 2, AudioExportPreset::none, true);
    ASSERT_NE(options(), nullptr);
    EXPECT_EQ(options()->destinationChoice.getText(), "Add audio to project");
    settle();

    EXPECT_EQ(status(), "Bounce added muted. Originals keep playing; unmute the new audio to audition.");
    const Song& after = workspace->documentSession.song();
    // The bounce is appended after the two original tracks, so it is at index 2; it is muted and
    // not soloed, while the originals stay audible.
    ASSERT_EQ(after.tracks.size(), before.tracks.size() + 1);
    const Track& bounced = after.tracks.back();
    EXPECT_TRUE(bounced.mute);
    EXPECT_FALSE(bounced.solo);
    EXPECT_FALSE(after.tracks[0].mute) << "originals keep playing";
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 1u);
    EXPECT_EQ(workspace->selectedTrackIndex, 2);
    ASSERT_FALSE(bounced.audioClips.empty());
    EXPECT_EQ(workspace->selectedClipId, bounced.audioClips.front().id);
    EXPECT_EQ(workspace->selectedClipIds, std::vector<std::string> { workspace->selectedClipId })
        << "the new clip alone (as the refresh after the job derives it); the earlier selection is gone";
    EXPECT_EQ(workspace->timelineClipSelection,
              (std::vector<Workspace::TimelineClipRef> { { bounced.id, workspace->selectedClipId } }));

    // A single step back restores the song exactly, showing the bounce was one undo step.
    workspace->applyHistory(false);
    EXPECT_EQ(workspace->documentSession.song(), before);
}

TEST_F(AudioExportCommandTest, MutingOriginalsGoesThroughTheMixerAndOneUndoRestoresThem)
{
    const Song before = workspace->documentSession.song();
    workspace->syntheticPromptAnswers.push_back(accept);
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, true);
    ASSERT_NE(options(), nullptr);
    // Selecting id 3 chooses muting the originals, as the status check confirms; the synchronous
    // notification lets the dialog see the change before settle answers it.
    options()->afterBounceChoice.setSelectedId(3, juce::sendNotificationSync);
    settle();

    EXPECT_EQ(status(), "Bounce added. Original tracks retained and muted as requested; Undo restores them.");
    const Song& after = workspace->documentSession.song();
    // Three tracks: the two originals, now muted, and the audible bounce at index 2.
    ASSERT_EQ(after.tracks.size(), 3u);
    EXPECT_TRUE(after.tracks[0].mute);
    EXPECT_TRUE(after.tracks[1].mute);
    EXPECT_GT(after.tracks[0].revision, before.tracks[0].revision) << "muted through the mixer's rules";
    EXPECT_FALSE(after.tracks[2].mute) << "the new audio plays";
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 1u);

    workspace->applyHistory(false);
    EXPECT_EQ(workspace->documentSession.song(), before);
}

TEST_F(AudioExportCommandTest, ABounceCommitsNothingWhenTheProjectChangedCancelledOrMovedOn)
{
    // Changed while the dialog was open.
    workspace->syntheticPromptAnswers.push_back(accept);
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, true);
    // The edit lands after the dialog opened but before its queued accept runs, so the bounce
    // refuses; the retitle itself is the one undo step.
    retitle("Edited meanwhile");
    settle();
    EXPECT_EQ(status(),
              "The project changed while choosing bounce options. Reopen Bounce from the current project.");
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 1u);

    // Edited while the job rendered.
    workspace->syntheticPromptAnswers.push_back(accept);
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, true);
    // Here the edit lands after the job started, so the render runs but its commit meets a changed
    // document; 2 undo steps are the two retitles, and 2 tracks show no bounce was added.
    whenTheJobStarts([this] { retitle("Edited during the render"); });
    settle();
    EXPECT_EQ(status(), "The document changed while this edit was being prepared. Try again.");
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 2u);
    EXPECT_EQ(workspace->documentSession.song().tracks.size(), 2u);

    // Cancelled while the job rendered.
    workspace->syntheticPromptAnswers.push_back(accept);
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, true);
    // Cancel during the render reports the cancelled text and changes neither the undo count nor
    // the tracks.
    whenTheJobStarts([this] { workspace->jobCancelRequested.store(true); });
    settle();
    EXPECT_EQ(status(), renderCancelledText);
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 2u);
    EXPECT_EQ(workspace->documentSession.song().tracks.size(), 2u);

    // Dismissed: nothing at all.
    workspace->statusLine.setText("Ready", juce::dontSendNotification);
    workspace->syntheticPromptAnswers.push_back(cancel);
    workspace->exportAudioDelivery(false, false, 0, AudioExportPreset::none, true);
    settle();
    EXPECT_EQ(status(), "Ready");
    EXPECT_FALSE(workspace->fileChooserOpen);
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 2u);
}

TEST_F(AudioExportCommandTest, TheCompletionsStopAtACancelledResultAndRefuseAMissingDelivery)
{
    // Captured now, so only the result's status and the job's cancel flag decide each outcome
    // below.
    const EditContext context = workspace->documentSession.captureEditContext({}, true);
    DeliveryResult result;
    result.status = DeliveryStatus::cancelled;
    // A cancelled result ends each completion with its own status message and no exception.
    completeProjectBounce(*workspace, result, context, true);
    EXPECT_EQ(status(), "Bounce cancelled. Project unchanged.");
    completeAudioExport(*workspace, result);
    EXPECT_EQ(status(), "Audio export cancelled. Previous files were left unchanged.");

    // A completed status with nothing prepared makes each completion throw its own message.
    result.status = DeliveryStatus::completed; // but nothing prepared
    EXPECT_EQ(tests::messageOf<std::runtime_error>(
                  [&] { completeProjectBounce(*workspace, result, context, false); }),
              "Bounce did not produce completed audio.");
    EXPECT_EQ(tests::messageOf<std::runtime_error>([&] { completeAudioExport(*workspace, result); }),
              "Audio export did not produce a completed delivery.");

    result.status = DeliveryStatus::completed;
    // With the job's cancel flag set, even a completed result is reported as cancelled and commits
    // nothing; the flag is then cleared.
    workspace->jobCancelRequested.store(true);
    completeProjectBounce(*workspace, result, context, false);
    EXPECT_EQ(status(), "Bounce cancelled. Project unchanged.");
    workspace->jobCancelRequested.store(false);
    EXPECT_EQ(workspace->documentSession.undoStepCount(), 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
