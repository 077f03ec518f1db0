/*
 * Tests how the Workspace publishes a finished track recording on a background job: it saves the
 * captured originals, saves the edit, and commits one undo step. It also tests how Stop, cancels,
 * stale edits and replaced recordings change that path. The fixture builds a recording already in
 * the Captured phase with chosen audio and MIDI passes and installs it as the Workspace's, so
 * tests start where the capture poll would leave off. publishTrackRecording moves the recording to
 * Publishing and runs a job whose completion runs on the message loop, which pumpUntil drives.
 * Results are read from the phase, the status line, the undo label, the recording resources and
 * the packages in the project history folder.
 */
#include "workspace/recording/TrackRecordingState.h"

#include "document/session/StaleEdit.h"
#include "platform/Sha256.h"
#include "workspace/core/Workspace.h"
#include "workspace/recording/TrackInputs.h"

#include "document/support/PatternTestSongs.h"
#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using Phase = TrackRecordingPhase;

// One loop pass is the beat from bar 2 (tick 3,840, two seconds at 120 BPM): 960 ticks, 24,000
// frames at 48 kHz; pass p starts at capture frame p x 24,000 and reads its own window of one
// shared mono original.
constexpr std::int64_t loopStart = 3'840;
// Pass p covers ticks 3,840 to 4,800.
constexpr std::int64_t loopTicks = 960;
// For example, pass 2 runs from capture frame 48,000 to 72,000.
constexpr std::int64_t loopFrames = 24'000;
// The start time that both recording group names must carry.
constexpr const char* startedAt = "2026-12-15 05:40:00.123";

// The suffix added when publication is cancelled and the capture is kept for a retry.
const char* const retryHint =
    " Captured originals remain retained. Press Finish take to retry, or use Transport > Save retained "
    "recording recovery.";
// The outcome shown when the song was edited after capture, so Stop saves only a recovery copy.
const char* const staleOutcome =
    "The project changed after capture. The original take must be recovered separately.";

struct PassSet
{
    std::vector<std::uint32_t> audio; // the pass indices the audio track "voc" recorded
    std::vector<std::uint32_t> midi;  // and the MIDI track "lead"
};

// A headless Workspace with the take song and the mono audio track "voc" open, whose recording
// root is this test's scratch folder.
class TrackRecordingPublicationTest : public tests::WorkspaceTest
{
protected:
    // Member order matters: scratch exists before TMPDIR points into it, and TMPDIR is set before
    // the workspace is built, so the workspace's temporary files land in scratch.
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable temporaryVariable { "TMPDIR", scratch.path().string() };
    Workspace workspace { true };
    fs::path root = scratch.path() / "recording-root";

    TrackRecordingPublicationTest()
    {
        Song song = testing::takeSong();
        song.tracks.push_back(test::audioTrack("voc"));
        song.arrangementBars = song.arrangementBarCount();
        workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        // The folder that each recording's workspaceOverride points at; its Project History folder
        // holds the saved packages.
        fs::create_directories(root);
    }

    ~TrackRecordingPublicationTest() override
    {
        // Waits for any job still running so that it does not outlive the workspace and the
        // scratch folder.
        pumpUntil([this] { return !workspace.jobRunning.load(); });
    }

    // A collected recording in Captured, installed as the Workspace's, as the poll leaves it.
    std::shared_ptr<Workspace::TrackRecording> captured(const PassSet& passes)
    {
        auto recording = std::make_shared<Workspace::TrackRecording>();
        recording->phase = Phase::Captured;
        // The edit context is captured here, so a later edit to the document makes this recording
        // stale.
        recording->editContext = workspace.documentSession.captureEditContext({}, true);
        recording->midiDestinations = { "lead" };
        recording->audioDestinations = { AudioRecordingDestination { "voc", {}, 0, -1 } };
        // All three flags are set as after collection; a false captureFinished blocks publication.
        recording->captureFinished = recording->midiCollected = recording->audioCollected = true;
        recording->workspaceOverride = root;
        recording->startedAt = startedAt;

        // One shared mono original, four passes long: 4 x 24,000 = 96,000 frames of 0.25.
        const std::uint32_t count = 4;
        auto media = std::make_shared<AudioAsset>();
        media->id = "take-voc";
        media->name = "Voc take";
        media->sampleRate = 48'000;
        media->channels = 1;
        media->floatSamples.assign(static_cast<std::size_t>(loopFrames) * count, 0.25f);
        // The checksum is taken over the samples' own bytes, so it matches the media.
        media->checksum = platform::sha256Hex(testing::floatPcmBytes(media->floatSamples));
        for (const std::uint32_t p : passes.audio)
        {
            const std::uint64_t fence = static_cast<std::uint64_t>(p) * loopFrames;
            RecordedAudioPass audio;
            audio.trackId = "voc";
            audio.media = media;
            // Each pass reads its own window of the shared original; pass 1 reads frames 24,000 to
            // 48,000, placed two seconds into the timeline.
            audio.sourceOffset = static_cast<std::int64_t>(fence);
            audio.length = loopFrames;
            audio.startTick = loopStart;
            audio.timelineStart = 2.0;
            audio.captureStart = fence;
            audio.captureEnd = fence + loopFrames;
            audio.passIndex = p;
            audio.endTick = loopStart + loopTicks;
            audio.complete = 1;
            recording->audioPasses.push_back(audio);
        }
        for (const std::uint32_t p : passes.midi)
        {
            const std::uint64_t fence = static_cast<std::uint64_t>(p) * loopFrames;
            CapturedMidiPass midi;
            midi.trackId = "lead";
            midi.passIndex = static_cast<std::int32_t>(p);
            midi.startTick = loopStart;
            midi.endTick = loopStart + loopTicks;
            midi.startSample = fence;
            midi.endSample = fence + loopFrames;
            midi.complete = true;
            // Each pass holds one note of pitch 60 + p, so the passes differ from one another.
            midi.midi.notes = { testing::takeNote(loopStart + 100, 200, 60 + static_cast<std::int32_t>(p)) };
            recording->midiTakes.push_back(midi);
        }
        // Installed as the Workspace's recording, replacing any earlier one.
        workspace.trackRecording = recording;
        return recording;
    }

    static bool pumpUntil(const std::function<bool()>& done)
    {
        // Gives up after at most 4,000 slices of 5 ms, about 20 seconds, and returns the final
        // check.
        for (int slice = 0; slice < 4000 && !done(); ++slice)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        return done();
    }

    void publishAndWait(bool recoveryOnly)
    {
        workspace.publishTrackRecording(recoveryOnly);
        // Publication counts as done once no job is running.
        ASSERT_TRUE(pumpUntil([this] { return !workspace.jobRunning.load(); }));
    }

    // The packages in the root's project history, by the label before their UUID.
    std::vector<std::string> history() const
    {
        std::vector<std::string> labels;
        std::error_code error;
        // Matches a label, then a space, a version-4 UUID and "-project.plvp"; only the label is
        // captured.
        static const std::regex named(
            R"(^(.+) [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-project\.plvp$)");
        // With the error_code overload, a missing folder yields an empty list instead of throwing.
        for (const auto& entry : fs::directory_iterator(root / "Project History", error))
        {
            std::smatch match;
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, match, named))
                labels.push_back(match[1]);
        }
        // Sorted so that comparisons do not depend on directory order.
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
};

// The two packages a full publication writes, in sorted order.
const std::vector<std::string> bothSaves { "Original recorded takes", "Recorded take edit" };

TEST_F(TrackRecordingPublicationTest, PassesWithoutACommonDestinationSetAreRetainedAsOneUndoStep)
{
    // Audio only in pass 0 and MIDI only in pass 1: no pass holds every armed destination.
    captured({ { 0 }, { 1 } });
    // Kept to check that one undo returns exactly to this song.
    const Song before = workspace.documentSession.song();
    publishAndWait(false);

    EXPECT_EQ(workspace.trackRecording, nullptr);
    EXPECT_EQ(status(),
              "Original passes retained. No incomplete linked group was made audible. No pass contains "
              "all armed audio and MIDI destinations. All captured originals are retained; no "
              "incomplete group was made audible.");
    // A single undo step that keeps the passes without making any of them audible.
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Retain recorded takes");
    EXPECT_EQ(history(), bothSaves);

    const auto recordings = workspace.documentSession.recordingResources();
    ASSERT_NE(recordings, nullptr);
    ASSERT_TRUE(recordings->state);
    // One group for the audio passes and one for the MIDI passes.
    ASSERT_EQ(recordings->state->groups.size(), 2u);
    const std::regex groupName(R"(^Recording \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \| (Audio|MIDI)$)");
    std::set<std::string> starts;
    for (const RecordingGroup& group : recordings->state->groups)
    {
        EXPECT_TRUE(std::regex_match(group.name, groupName)) << group.name;
        EXPECT_EQ(group.name.ends_with(" | Audio"), group.kind == RecordingMediaKind::audio) << group.name;
        starts.insert(group.name.substr(0, group.name.rfind(" | ")));
    }
    // Both groups are named from the same recording start.
    EXPECT_EQ(starts, std::set<std::string> { std::string("Recording ") + startedAt });

    // Undo removes the groups and the recording resources along with the song change.
    ASSERT_TRUE(workspace.documentSession.undo());
    EXPECT_EQ(workspace.documentSession.song(), before);
    EXPECT_EQ(workspace.documentSession.recordingResources(), nullptr);
}

TEST_F(TrackRecordingPublicationTest, ACommonPassBecomesAudibleAndOneUndoTakesItAndTheTakesAway)
{
    // Passes 0 and 1 each hold both destinations, so a common pass exists.
    captured({ { 0, 1 }, { 0, 1 } });
    const Song before = workspace.documentSession.song();
    publishAndWait(false);

    EXPECT_EQ(workspace.trackRecording, nullptr);
    EXPECT_TRUE(status().starts_with("Latest common take added. All originals retained; one Undo."))
        << status();
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Record linked takes");
    EXPECT_EQ(history(), bothSaves);
    // The latest common pass is placed in the song, so the song now differs.
    EXPECT_FALSE(workspace.documentSession.song() == before) << "the common take is heard";

    ASSERT_TRUE(workspace.documentSession.undo());
    EXPECT_EQ(workspace.documentSession.song(), before);
    EXPECT_EQ(workspace.documentSession.recordingResources(), nullptr);
}

TEST_F(TrackRecordingPublicationTest, AnEditBeforeTheCommitKeepsBothSavesAndTheCapture)
{
    const auto recording = captured({ { 0 }, { 0 } });
    // Not waited on: the job runs while the song is edited below.
    workspace.publishTrackRecording(false);
    // The phase changes at once, before the job finishes.
    ASSERT_EQ(recording->phase, Phase::Publishing);
    Song edited = workspace.documentSession.song();
    edited.title = "Changed meanwhile";
    // This commit lands while the job works, so the job's own commit is refused as stale.
    ASSERT_TRUE(workspace.documentSession.commitEdit(
        edited, workspace.documentSession.captureEditContext({}, false), "Rename"));
    ASSERT_TRUE(pumpUntil([this] { return !workspace.jobRunning.load(); }));

    // The recording goes back to Captured for another Finish take, and both packages the job wrote
    // remain.
    EXPECT_EQ(workspace.trackRecording, recording);
    EXPECT_EQ(recording->phase, Phase::Captured);
    EXPECT_EQ(history(), bothSaves);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Rename");
    EXPECT_EQ(workspace.documentSession.recordingResources(), nullptr);
    EXPECT_EQ(status(), "The document changed while this edit was being prepared. Try again.");
}

TEST_F(TrackRecordingPublicationTest, ACancelInTheFirstSaveKeepsTheCaptureAndFinishTakeThenPublishes)
{
    const auto recording = captured({ { 0 }, { 0 } });
    bool retained = false;
    // The hook is given each storage step's name in order.
    workspace.storageStepHook = [&retained, recording](std::string_view step)
    {
        // The first step after the passes were retained belongs to the first save.
        if (retained)
            recording->cancelRequested.store(true);
        retained = retained || step == "after-recorded-take-groups";
    };
    // The cancel arrives after the passes were retained, so nothing is committed and the capture
    // is kept.
    publishAndWait(false);

    EXPECT_EQ(workspace.trackRecording, recording);
    EXPECT_EQ(recording->phase, Phase::Captured);
    EXPECT_EQ(status(), std::string("Recording State operation cancelled.") + retryHint);
    EXPECT_EQ(workspace.documentSession.recordingResources(), nullptr);

    // Without the hook, the same recording publishes on retry.
    workspace.storageStepHook = nullptr;
    publishAndWait(false);
    EXPECT_EQ(workspace.trackRecording, nullptr);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Record linked takes");
}

TEST_F(TrackRecordingPublicationTest, StopAfterTheWorkersLastCheckStillWinsAndCommitsNothing)
{
    const auto recording = captured({ { 0 }, { 0 } });
    workspace.publishTrackRecording(false);
    // The worker finishes without the message loop running, so its completion waits in the
    // queue while Stop is pressed.
    while (!workspace.jobThreadFinished.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stop lands after the worker's last cancel check but before its completion runs.
    workspace.stopTrackRecording();
    EXPECT_TRUE(recording->cancelRequested.load());
    // The queued completion sees the cancel and commits nothing.
    ASSERT_TRUE(pumpUntil([this] { return !workspace.jobRunning.load(); }));

    EXPECT_EQ(workspace.trackRecording, recording);
    EXPECT_EQ(recording->phase, Phase::Captured);
    EXPECT_EQ(status(), std::string("Keeping the recording was cancelled.") + retryHint);
    EXPECT_EQ(history(), bothSaves) << "both packages were published before the cancel";
    EXPECT_EQ(workspace.documentSession.recordingResources(), nullptr);
    // No undo step was added.
    EXPECT_TRUE(workspace.documentSession.undoLabel().empty());
}

TEST_F(TrackRecordingPublicationTest, ACompletionAfterItsRecordingWasReplacedChangesNothing)
{
    const auto first = captured({ { 0 }, { 0 } });
    workspace.publishTrackRecording(false);
    // A second recording replaces the first while the first one's job runs.
    const auto second = captured({ { 0 }, { 0 } });
    workspace.setStatusText("Newer recording");
    ASSERT_TRUE(pumpUntil([this] { return !workspace.jobRunning.load(); }));

    EXPECT_EQ(workspace.trackRecording, second);
    EXPECT_EQ(second->phase, Phase::Captured);
    // The first job's completion finds it no longer belongs to the workspace's recording and
    // leaves the phase alone.
    EXPECT_EQ(first->phase, Phase::Publishing) << "its completion did nothing";
    EXPECT_EQ(workspace.documentSession.recordingResources(), nullptr);
    EXPECT_TRUE(workspace.documentSession.undoLabel().empty());
}

TEST_F(TrackRecordingPublicationTest, AnEditAfterCaptureMakesStopSaveARecoveryCopyOnly)
{
    const auto recording = captured({ { 0 }, { 0 } });
    Song edited = workspace.documentSession.song();
    edited.title = "Edited after capture";
    ASSERT_TRUE(workspace.documentSession.commitEdit(
        edited, workspace.documentSession.captureEditContext({}, false), "Rename"));
    // Because of the edit made after capture, Stop does a recovery-only save.
    workspace.stopTrackRecording();
    EXPECT_EQ(recording->phase, Phase::SavingRecovery);
    EXPECT_EQ(recording->outcomeMessage, staleOutcome);
    ASSERT_TRUE(pumpUntil([this] { return !workspace.jobRunning.load(); }));

    EXPECT_EQ(workspace.trackRecording, nullptr);
    // Only the originals package is written; the edit is not saved.
    EXPECT_EQ(history(), std::vector<std::string> { "Original recorded takes" });
    ASSERT_FALSE(recording->originalsPath.empty());
    EXPECT_EQ(status(), "Recording recovery saved: " + recording->originalsPath.string());
    // The Workspace's tick keeps other tooltips in step with the status; this one stays.
    const std::uint64_t ticks = workspace.tickCount;
    // Waits three ticks so the tick has had its chances to rewrite the tooltip.
    ASSERT_TRUE(pumpUntil([&] { return workspace.tickCount >= ticks + 3; }));
    const std::string tooltip = workspace.statusLine.getTooltip().toStdString();
    // The tooltip keeps the stop reason, then the recovery note and the saved path.
    EXPECT_TRUE(tooltip.starts_with(std::string("Recording stopped: ") + staleOutcome + "\n\n")) << tooltip;
    EXPECT_NE(
        tooltip.find("Captured originals were saved for recovery. The project was not changed, and you can "
                     "continue working.\n\n" +
                     recording->originalsPath.string()),
        std::string::npos);
    EXPECT_EQ(workspace.documentSession.undoLabel(), "Rename") << "the project is not changed";
    EXPECT_EQ(workspace.documentSession.recordingResources(), nullptr);
}

// Engines that refuse the MIDI routes, as when the input went away while the take was saved.
class RefusingInputEngines final : public TrackInputEngines
{
public:
    void setAudioDeviceSettings(const AudioDeviceSettings&) override {}
    void setAudioInputRoutes(const std::vector<AudioInputRoute>&) override {}
    void setMidiInputRoutes(const std::vector<LiveMidiInputRoute>&) override
    {
        throw std::runtime_error("The MIDI input went away.");
    }
    void publishRecentMidiSource() override {}
};

TEST_F(TrackRecordingPublicationTest, ARecoverySaveThatCannotRestoreTheInputsSaysSoAndStillEnds)
{
    RefusingInputEngines engines;
    // The inputs are re-applied only on a loaded engine; the take song's instruments are test
    // stand-ins that it cannot load, so it plays another song.
    workspace.engine.loadSong(tests::oneNoteSong(4, { { "keys", "Keys" } }), false, 48'000.0);
    // Attached after loading, so the refusal hits the inputs being applied again after the
    // recovery save.
    workspace.trackInputEngines = &engines;
    const auto recording = captured({ { 0 }, { 0 } });
    // Recovery only, asked for directly rather than forced by an edit.
    publishAndWait(true);
    workspace.trackInputEngines = nullptr;

    // The recording ends even though the inputs could not be restored.
    EXPECT_EQ(workspace.trackRecording, nullptr);
    EXPECT_EQ(recording->outcomeMessage, "") << "asked for, not forced by a change";
    const std::string tooltip = workspace.statusLine.getTooltip().toStdString();
    EXPECT_TRUE(tooltip.starts_with("Captured originals were saved for recovery.")) << tooltip;
    EXPECT_NE(tooltip.find("before applying them.\n\nThe input still needs attention: "), std::string::npos)
        << tooltip;
    // The refusal's own text closes the tooltip.
    EXPECT_TRUE(tooltip.ends_with("The MIDI input went away.")) << tooltip;
    EXPECT_EQ(history(), std::vector<std::string> { "Original recorded takes" });
}

TEST_F(TrackRecordingPublicationTest, OnlyACollectedRecordingWithNoJobRunningIsPublished)
{
    const auto recording = captured({ { 0 }, { 0 } });
    // A recording already stopping or publishing is not published again, and no job starts.
    for (const Phase phase : { Phase::Stopping, Phase::Publishing })
    {
        recording->phase = phase;
        workspace.publishTrackRecording(false);
        EXPECT_EQ(recording->phase, phase);
        EXPECT_FALSE(workspace.jobRunning.load());
    }
    recording->phase = Phase::Captured;
    // A capture that has not finished is not published either.
    recording->captureFinished = false;
    workspace.publishTrackRecording(false);
    EXPECT_FALSE(workspace.jobRunning.load());
    recording->captureFinished = true;

    // A job that cannot start leaves the capture ready for Finish take again.
    workspace.closing = true;
    // While closing, the job cannot start, and the recording is left in Captured.
    workspace.publishTrackRecording(false);
    workspace.closing = false;
    EXPECT_EQ(recording->phase, Phase::Captured);
    EXPECT_FALSE(workspace.jobRunning.load());

    std::atomic<bool> release { false };
    // An unrelated job holds the job slot until it is released.
    workspace.runJob("Held",
                     [&release]
                     {
                         while (!release.load())
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     },
                     {});
    // Publishing while another job runs is refused and leaves the recording in Captured.
    workspace.publishTrackRecording(false);
    EXPECT_EQ(recording->phase, Phase::Captured);
    release.store(true);
    // Releasing lets the held job end, so the destructor's wait can finish.
    ASSERT_TRUE(pumpUntil([this] { return !workspace.jobRunning.load(); }));
}

// What Stop does in the phases before publication.
TEST_F(TrackRecordingPublicationTest, StopDoesWhatEachPhaseAllows)
{
    // Each row gives the starting phase and count-in, the phase Stop leaves, whether Stop sets
    // cancelRequested, and the expected status.
    struct Case
    {
        Phase phase;
        std::int32_t countInBars;
        Phase after;
        bool cancels;
        const char* status;
    };
    const Case cases[] {
        { Phase::Starting, 0, Phase::Cancelling, true, "Cancelling count-in; waiting for input cleanup..." },
        // Playback has not begun (the engine reports no start), so a two-bar count-in still runs.
        { Phase::Capturing, 2, Phase::Cancelling, true, "Cancelling count-in; waiting for input cleanup..." },
        // Without a count-in a press always stops the capture.
        { Phase::Capturing, 0, Phase::Stopping, false, "Before" },
        { Phase::PreparingStorage, 0, Phase::PreparingStorage, true, "Cancelling recording preparation..." },
        { Phase::Stopping, 0, Phase::Stopping, false, "Before" },
        { Phase::Cancelling, 0, Phase::Cancelling, false, "Before" },
    };
    // A take the engines hold unfinished (nothing renders it), so the poll Stop runs waits and
    // what is seen is Stop's own doing; how a real capture goes on is the recording tests' part.
    workspace.documentSession.open(tests::oneNoteSong(8, { { "lead", "Lead" } }), std::nullopt, false,
                                   nullptr, nullptr);
    workspace.engine.loadSong(workspace.documentSession.song(), false, 48'000.0);
    // Routes lead so the live engine can start recording it.
    workspace.liveEngine.setMidiInputRoutes(workspace.engine, { { "lead", "", 0, true, true } });
    PreparedAudioCapture none;
    // No audio capture is prepared; only MIDI records.
    workspace.liveEngine.startRecording(workspace.documentSession.song(), 0, { "lead" }, std::move(none), {});
    ASSERT_FALSE(workspace.liveEngine.isRecordingFinished());
    for (const Case& c : cases)
    {
        // Labels each case in failure output as phase x 10 + count-in bars.
        SCOPED_TRACE(static_cast<int>(c.phase) * 10 + c.countInBars);
        const auto recording = captured({ { 0 }, { 0 } });
        recording->phase = c.phase;
        recording->countInBars = c.countInBars;
        // Reset for each case, since only the PreparingStorage row should set it.
        workspace.jobCancelRequested.store(false);
        workspace.setStatusText("Before");
        workspace.stopTrackRecording();

        EXPECT_EQ(recording->phase, c.after);
        EXPECT_EQ(recording->cancelRequested.load(), c.cancels);
        // interrupted is set only when Stop ends a capture that is running.
        EXPECT_EQ(recording->interrupted, c.after == Phase::Stopping && c.phase == Phase::Capturing);
        // Only a stop during storage preparation asks the running job to cancel.
        EXPECT_EQ(workspace.jobCancelRequested.load(), c.phase == Phase::PreparingStorage);
        // The poll that follows a cancelled count-in may already have ended the recording.
        const std::string shown = status();
        EXPECT_TRUE(shown == c.status || (c.after == Phase::Cancelling && c.cancels &&
                                          shown == "Recording cancelled before capture."))
            << shown;
        // Dropped so the next case starts with a fresh recording.
        workspace.trackRecording.reset();
    }
}

TEST_F(TrackRecordingPublicationTest, TheLastCapturedSnapshotStaysDrawnUntilTheRecordingEnds)
{
    const auto recording = captured({ { 0 }, { 0 } });
    // Values from an earlier capture that the engine no longer holds.
    recording->captureSnapshot.takeId = 7;
    recording->captureSnapshot.passIndex = 2;
    for (const Phase phase : { Phase::Capturing, Phase::Stopping, Phase::Captured, Phase::Publishing })
    {
        recording->phase = phase;
        // In each of these phases, the stored snapshot is what is returned.
        const LiveCaptureSnapshot shown = workspace.liveCaptureSnapshot();
        EXPECT_EQ(shown.takeId, 7u) << "no capture runs in the engine, so the last one stays";
        EXPECT_EQ(shown.passIndex, 2);
    }
    workspace.trackRecording.reset();
    // With no recording, an empty snapshot with takeId 0 is returned.
    EXPECT_EQ(workspace.liveCaptureSnapshot().takeId, 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
