// Freeze and unfreeze through a headless Workspace: the render runs on the job thread, the
// project changes once at the completion, and a cancel leaves project, history and media as
// they were.

#include "workspace/commands/FreezeRender.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/Eventually.h"
#include "support/ScopedTemporaryFolder.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "project/media/MediaFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Tests for freezing and unfreezing an instrument track through a headless `Workspace`.
// `twoBarWorkspace` opens a trimmed starter song with one note on "Keys" and selects that track.
// `freezeSelectedTrack` then starts a render job, and `finishJob` dispatches messages until
// `jobRunning` is false and no render is pending, after which the song, undo count, selection,
// status line and media folder are checked. Unfreeze is checked right after its call, without
// `finishJob`. `mediaFileCount` counts entries in the private media directory. The `media` folder
// member lives for the length of each test.
class WorkspaceFreezeTest : public tests::WorkspaceTest
{
protected:
    // Dispatches messages until the job has ended and its completion has run.
    static void finishJob(Workspace& workspace)
    {
        // Elapsed time is measured from here; the job counts as hung once it passes
        // `generousTimeout`, and the last lambda then throws.
        const auto start = std::chrono::steady_clock::now();
        dispatchMessagesUntil(
            [&] { return !workspace.jobRunning.load() && !workspace.renderPending(); }, 5,
            static_cast<std::uint32_t>(std::chrono::milliseconds(tests::generousTimeout).count()),
            [start]
            {
                // Milliseconds since `start`, narrowed to the unsigned 32-bit type that the
                // timeout is also given in.
                return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - start)
                                                      .count());
            },
            [] { throw std::runtime_error("The Workspace's job did not finish."); });
    }

    static std::size_t mediaFileCount()
    {
        // The `error_code` overloads mean a missing or unreadable directory stops the loop and
        // counts as zero instead of throwing.
        std::error_code error;
        std::size_t files = 0;
        for (auto it = std::filesystem::directory_iterator(privateMediaDirectory(), error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++files;
        return files;
    }

    static int indexOf(const Song& song, const std::string& name)
    {
        const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                        [&](const Track& track) { return track.name == name; });
        // The first track with that name wins; -1 when none has it.
        return found == song.tracks.end() ? -1 : static_cast<int>(found - song.tracks.begin());
    }

    // The starter project cut to two bars at 120 BPM, with one note on "Keys", which is selected.
    std::unique_ptr<Workspace> twoBarWorkspace(bool lockKeys = false)
    {
        auto workspace = std::make_unique<Workspace>(true);
        Song song = workspace->documentSession.song();
        song.arrangementBars = 2;
        // 7,680 ticks is two bars of 3,840 ticks, the bar length the piano-tools test relies on.
        song.explicitEndTick = 7'680;
        for (Track& track : song.tracks)
        {
            // The clips are copied into a vector, trimmed, and assigned back as a whole.
            std::vector<MidiClip> clips(track.midiClips.begin(), track.midiClips.end());
            for (MidiClip& clip : clips)
                clip.length = std::min<std::int64_t>(clip.length, 7'680);
            track.midiClips = clips;
            std::vector<Phrase> phrases(track.phrases.begin(), track.phrases.end());
            // Phrases starting at or after the end are dropped, and the rest are cut to end by
            // 7,680; a phrase starting at 3,840 keeps at most 3,840 ticks.
            std::erase_if(phrases, [](const Phrase& phrase) { return phrase.start >= 7'680; });
            for (Phrase& phrase : phrases)
                phrase.length = std::min<std::int64_t>(phrase.length, 7'680 - phrase.start);
            track.phrases = phrases;
        }
        song.loopRange.reset();
        // Sections from bar 2 on are removed, and the rest are clamped; a 4-bar section starting
        // at bar 1 keeps 1 bar.
        std::erase_if(song.sections, [](const Section& section) { return section.startBar >= 2; });
        for (Section& section : song.sections)
            section.bars = std::min(section.bars, 2 - section.startBar);
        const int keys = indexOf(song, "Keys");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_GE(keys, 0);
        Track& track = song.tracks[static_cast<std::size_t>(keys)];
        Note note;
        note.start = 0;
        note.length = 1'920;
        note.pitch = 60;
        // One quarter-length note at middle C from tick 0, replacing whatever "Keys" held.
        track.notes = { note };
        // When set, the freeze is refused; `ALockedInstrumentIsRefusedWithoutAJob` uses this.
        track.locked = lockKeys;
        workspace->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        // Freeze and unfreeze act on the selected track, so "Keys" is selected.
        workspace->selectedTrackIndex = keys;
        workspace->refresh(); // the Workspace takes the opened project in as its own
        return workspace;
    }

    static std::string status(const Workspace& workspace)
    {
        return workspace.statusLine.getText().toStdString();
    }

    tests::ScopedTemporaryFolder media;
};

TEST_F(WorkspaceFreezeTest, TheRenderLengthIsTheArrangementAt48kHzPlusTenSecondsOfTail)
{
    auto workspace = twoBarWorkspace();
    // Only frames up to this end are compared here; the rendered asset below is expected to hold
    // this many plus `freezeTailFrames`.
    EXPECT_EQ(freezeEndFrame(workspace->documentSession.song()), 192'000U);
}

TEST_F(WorkspaceFreezeTest, AFreezeCommitsTheRenderedTrackOnceAndSelectsIt)
{
    auto workspace = twoBarWorkspace();
    // Captured before the freeze so the test can check the freeze adds exactly one undo step.
    const std::size_t steps = workspace->documentSession.undoStepCount();
    const std::size_t tracks = workspace->documentSession.song().tracks.size();

    workspace->freezeSelectedTrack();
    EXPECT_TRUE(workspace->jobRunning.load());
    // The running job is what blocks editing; this is checked before the completion has run.
    EXPECT_FALSE(workspace->editingAllowed());
    finishJob(*workspace);

    const Song& song = workspace->documentSession.song();
    ASSERT_EQ(song.tracks.size(), tracks + 1);
    ASSERT_EQ(song.frozenTracks.size(), 1U);
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    EXPECT_DOUBLE_EQ(workspace->jobProgress.load(), 1.0);
    EXPECT_EQ(status(*workspace),
              "Instrument frozen. Mixer and effects stay editable; Unfreeze restores MIDI.");

    const FrozenTrackLink& link = song.frozenTracks.front();
    // `rfind` with position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(link.audioTrackId.rfind("frozen-audio-", 0), 0U) << link.audioTrackId;
    ASSERT_GE(workspace->selectedTrackIndex, 0);
    const Track& audio = song.tracks[static_cast<std::size_t>(workspace->selectedTrackIndex)];
    EXPECT_EQ(audio.id, link.audioTrackId);
    ASSERT_FALSE(audio.audioClips.empty());
    // After the commit, selection moves to the new audio track and its first clip.
    EXPECT_EQ(workspace->selectedClipId, audio.audioClips.front().id);
    const auto& asset = audio.audioClips.front().asset;
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->sampleRate, 48'000U);
    EXPECT_EQ(asset->frameCount(), 192'000U + freezeTailFrames);

    const Track& source = song.tracks[static_cast<std::size_t>(indexOf(song, "Keys"))];
    // The source stays in the song, muted and locked, next to its rendered audio.
    EXPECT_TRUE(source.mute);
    EXPECT_TRUE(source.locked);
}

TEST_F(WorkspaceFreezeTest, ALockedInstrumentIsRefusedWithoutAJob)
{
    auto workspace = twoBarWorkspace(true);
    const auto revision = workspace->documentSession.revision();
    // Whatever the refusal writes to stderr is captured and dropped, keeping the test output
    // quiet.
    testing::internal::CaptureStderr();
    workspace->freezeSelectedTrack();
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(*workspace), "Unlock this instrument before freezing it.");
    EXPECT_FALSE(workspace->jobRunning.load());
    // An unchanged revision shows that the refusal made no edit.
    EXPECT_EQ(workspace->documentSession.revision(), revision);
}

TEST_F(WorkspaceFreezeTest, ACancelledFreezeLeavesProjectHistoryAndMediaUnchanged)
{
    auto workspace = twoBarWorkspace();
    const Song before = workspace->documentSession.song();
    const std::size_t steps = workspace->documentSession.undoStepCount();
    // The media folder must start empty, so any leftover render file would show in the count
    // below.
    ASSERT_EQ(mediaFileCount(), 0U);

    testing::internal::CaptureStderr();
    workspace->freezeSelectedTrack();
    ASSERT_TRUE(workspace->jobRunning.load());
    // Set while the job is still running, so the render sees the request before it completes.
    workspace->jobCancelRequested = true;
    finishJob(*workspace);
    const std::string errors = testing::internal::GetCapturedStderr();

    // A cancel is reported only on the status line; nothing may reach stderr.
    EXPECT_EQ(errors, ""); // no error box
    EXPECT_EQ(status(*workspace), "Render cancelled. Existing files and the active project are unchanged.");
    EXPECT_TRUE(workspace->documentSession.song() == before);
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps);
    // Polled with `eventually`, which retries, rather than checked once.
    EXPECT_TRUE(tests::eventually([] { return mediaFileCount() == 0; }));
}

TEST_F(WorkspaceFreezeTest, UnfreezeFromEitherTrackOfThePairRestoresTheSourceWithTheFrozenMix)
{
    // Unfreeze must work whichever track of the frozen pair is selected.
    for (const bool fromAudioTrack : { false, true })
    {
        SCOPED_TRACE(fromAudioTrack ? "audio track selected" : "source selected");
        auto workspace = twoBarWorkspace();
        workspace->freezeSelectedTrack();
        finishJob(*workspace);
        ASSERT_EQ(workspace->documentSession.song().frozenTracks.size(), 1U);
        const FrozenTrackLink link = workspace->documentSession.song().frozenTracks.front();

        // A mixer edit made on the frozen audio stays after unfreezing.
        Song edited = workspace->documentSession.song();
        // A gain of 0.3 on the rendered track, committed as its own edit before `steps` is read,
        // so the unfreeze step is counted alone.
        for (Track& track : edited.tracks)
            if (track.id == link.audioTrackId)
                track.gain = 0.3f;
        ASSERT_TRUE(workspace->documentSession.commitEdit(
            std::move(edited), workspace->documentSession.captureEditContext({}, false), ""));
        const std::size_t steps = workspace->documentSession.undoStepCount();

        const Song& frozen = workspace->documentSession.song();
        // Selects the audio track or the source, by id, for this pass.
        for (std::size_t i = 0; i < frozen.tracks.size(); ++i)
            if (frozen.tracks[i].id == (fromAudioTrack ? link.audioTrackId : link.sourceTrackId))
                workspace->selectedTrackIndex = static_cast<int>(i);
        workspace->unfreezeSelectedTrack();

        const Song& song = workspace->documentSession.song();
        EXPECT_EQ(status(*workspace),
                  "Original MIDI restored with the mixer and effects edits made while frozen.");
        EXPECT_TRUE(song.frozenTracks.empty());
        // The unfreeze takes effect without `finishJob`, as one more undo step.
        EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
        ASSERT_GE(workspace->selectedTrackIndex, 0);
        const Track& source = song.tracks[static_cast<std::size_t>(workspace->selectedTrackIndex)];
        EXPECT_EQ(source.id, link.sourceTrackId);
        // The mixer edit made on the frozen audio is carried back to the restored source.
        EXPECT_FLOAT_EQ(source.gain, 0.3f);
        ASSERT_FALSE(source.midiClips.empty());
        EXPECT_EQ(workspace->selectedClipId, source.midiClips.front().id);
    }
}

TEST_F(WorkspaceFreezeTest, UnfreezeOutsideAFrozenPairIsRefused)
{
    auto workspace = twoBarWorkspace();
    const auto revision = workspace->documentSession.revision();
    testing::internal::CaptureStderr();
    // The selected "Keys" track has not been frozen, so it belongs to no pair.
    workspace->unfreezeSelectedTrack();
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(status(*workspace), "Select a frozen instrument or its rendered audio track.");
    EXPECT_EQ(workspace->documentSession.revision(), revision);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
