// Record in a headless Workspace on a render-only engine with synthetic inputs: the start's
// refusals and implicit arming, the storage preparation before capture, and the poll that ends a
// capture (empty, failed audio, latency change, cancelled count-in, a punch that ends by itself).
// Stop is the Workspace's own; where a capture reaches publication, the published outcome is
// checked: the status, the Undo step and the packages in the root's "Project History".

#include "workspace/recording/TrackRecordingState.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/session/StaleEdit.h"
#include "engine/capture/CaptureTestSupport.h"
#include "engine/device/AudioDeviceSettings.h"
#include "support/Eventually.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;
using Phase = TrackRecordingPhase;

namespace fs = std::filesystem;

constexpr const char* savingSuffix = " Saving the retained originals for recovery...";

// Eight bars at 120 BPM (two seconds a bar): "keys" (MIDI, with one note) and "vox" (audio).
Song recordingSong(std::optional<TimelineLoopRange> loop = std::nullopt)
{
    Song song = tests::oneNoteSong(8, { { "keys", "Keys" } });
    Track vox;
    vox.id = "vox";
    vox.name = "Vox";
    vox.trackKind = 1;
    song.tracks.push_back(vox);
    song.loopRange = loop;
    return song;
}

class TrackRecordingTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ws = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*ws);
        open(recordingSong());
    }

    void TearDown() override
    {
        if (ws->jobRunning.load())
            waitForWorkspaceJob(*ws);
    }

    void open(Song song)
    {
        ws->documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        ws->engine.loadSong(ws->documentSession.song(), false, 48'000.0);
        ws->engine.setSyntheticInputTopology({ 0, 1 }, 0, 0, "Synthetic input", "synthetic:1");
        AudioInputEndpoint endpoint;
        endpoint.name = "Synthetic input";
        endpoint.id = "synthetic:1";
        endpoint.channelNames = inputChannelNames(2);
        ws->inputEndpoints = { endpoint };
        ws->refresh();
        select("keys");
    }

    void select(const std::string& id)
    {
        const auto& tracks = ws->documentSession.song().tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].id == id)
                ws->selectedTrackIndex = static_cast<int>(i);
    }

    [[nodiscard]] std::uint64_t identity() const { return ws->documentSession.identity(); }
    [[nodiscard]] std::string status() const { return ws->statusLine.getText().toStdString(); }
    [[nodiscard]] Workspace::TrackRecording& record() const { return *ws->trackRecording; }

    void armVox()
    {
        ASSERT_TRUE(ws->trackAudioInputs.set(ws->documentSession.song(), identity(), "vox",
                                             { true, 0, "synthetic:1", 0, 1 }));
    }

    // One device block of 480 frames; `nan` poisons input channel 0.
    void render(bool nan = false)
    {
        std::vector<float> first(480, 0.25f);
        std::vector<float> second(480, -0.25f);
        if (nan)
            first[7] = std::numeric_limits<float>::quiet_NaN();
        const float* inputs[] = { first.data(), second.data() };
        ws->engine.processSyntheticInput(inputs, 2, left.data(), right.data(), 480, 0.0);
    }

    // Record pressed, and the storage job through: the capture runs.
    void startCapture()
    {
        ws->startTrackRecording();
        ASSERT_NE(ws->trackRecording, nullptr);
        waitForWorkspaceJob(*ws);
        ASSERT_NE(ws->trackRecording, nullptr) << status();
        ASSERT_EQ(record().phase, Phase::Capturing) << status();
        // Publication keeps its packages in this test's own recording root.
        record().workspaceOverride = root;
    }

    // A quarter note on the computer keys, which play the selected track.
    void playNote()
    {
        ws->liveEngine.noteOn(60, 100);
        for (int i = 0; i < 20; ++i)
            render();
        ws->liveEngine.noteOff(60);
        for (int i = 0; i < 5; ++i)
            render();
    }

    // Renders and polls until the capture is collected or the recording has gone.
    void pollUntilSettled()
    {
        const bool settled = tests::eventuallyWhile(
            [&]
            {
                render();
                ws->pollTrackRecording();
            },
            [&]
            {
                return ws->trackRecording == nullptr ||
                       (record().phase != Phase::Capturing && record().phase != Phase::Stopping);
            });
        ASSERT_TRUE(settled) << "the capture never finished";
    }

    // A capture handed to publication: the job runs and its completion ends the recording.
    void expectPublished(bool recoveryOnly)
    {
        ASSERT_NE(ws->trackRecording, nullptr) << status();
        EXPECT_EQ(record().phase, recoveryOnly ? Phase::SavingRecovery : Phase::Publishing);
        EXPECT_TRUE(record().captureFinished);
        waitForWorkspaceJob(*ws);
        EXPECT_EQ(ws->trackRecording, nullptr) << status();
        EXPECT_TRUE(ws->editingAllowed());
    }

    // A recovery-only publication: the originals saved once, the project untouched.
    void expectSavedForRecovery(const std::string& outcome)
    {
        EXPECT_TRUE(status().starts_with("Recording recovery saved: ")) << status();
        EXPECT_TRUE(
            ws->statusLine.getTooltip().toStdString().starts_with("Recording stopped: " + outcome + "\n\n"))
            << ws->statusLine.getTooltip();
        EXPECT_EQ(history(), std::vector<std::string> { "Original recorded takes" });
        EXPECT_TRUE(ws->documentSession.undoLabel().empty());
        EXPECT_EQ(ws->documentSession.recordingResources(), nullptr);
    }

    // The packages in the recording root's project history, by the label before their UUID.
    [[nodiscard]] std::vector<std::string> history() const
    {
        static const std::regex named(
            R"(^(.+) [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-project\.plvp$)");
        std::vector<std::string> labels;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root / "Project History", error))
        {
            std::smatch match;
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, match, named))
                labels.push_back(match[1]);
        }
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    tests::CaptureMediaScope media;
    fs::path root = home.path() / "recording-root";
    bool rootCreated = fs::create_directories(root);
    std::unique_ptr<Workspace> ws;
    std::vector<float> left = std::vector<float>(480);
    std::vector<float> right = std::vector<float>(480);
};

// Every refusal leaves no recording; an implicitly armed track stays armed after a later refusal.
TEST_F(TrackRecordingTest, StartRefusalsLeaveNoRecording)
{
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::string refusal;
        bool keysArmed;
    };
    const std::vector<Case> cases {
        { "nothing selected or armed", [&] { ws->selectedTrackIndex = -1; },
          "Select or arm a track before recording.", false },
        { "an audio track without interface", [&] { select("vox"); },
          "Choose an interface and mono or stereo input on the audio track before recording.", false },
        { "a plan refused after the implicit arm",
          [&] { ws->recordingSettings = { identity(), false, false, 0, 3'840, 0 }; },
          "Choose between 1 and 256 recording passes.", true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        open(recordingSong());
        c.setUp();
        EXPECT_EQ(failure([&] { ws->startTrackRecording(); }), c.refusal);
        EXPECT_EQ(ws->trackRecording, nullptr);
        EXPECT_EQ(ws->isTrackArmed("keys"), c.keysArmed);
    }
}

// The selected MIDI track is armed and recorded; the status follows the preparation.
TEST_F(TrackRecordingTest, ASelectedMidiTrackIsArmedPreparedAndRecorded)
{
    ws->recordingSettings = { identity(), false, false, 0, 3'840, 3 };
    ws->loopEnabled = true;
    ws->startTrackRecording();
    ASSERT_NE(ws->trackRecording, nullptr);
    EXPECT_EQ(status(), "Preparing all armed recording tracks...");
    EXPECT_EQ(record().phase, Phase::PreparingStorage);
    EXPECT_TRUE(ws->isTrackArmed("keys"));
    EXPECT_EQ(record().midiDestinations, std::vector<std::string> { "keys" });
    EXPECT_TRUE(record().audioDestinations.empty());
    EXPECT_TRUE(record().plan.loop);
    EXPECT_EQ(record().plan.passes, 3u);
    EXPECT_EQ(record().countInBars, 0);
    EXPECT_NE(record().editContext.snapshot, nullptr);
    EXPECT_TRUE(std::regex_match(record().startedAt, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")))
        << record().startedAt;
    EXPECT_FALSE(ws->editingAllowed());

    waitForWorkspaceJob(*ws);
    ASSERT_NE(ws->trackRecording, nullptr);
    EXPECT_EQ(record().phase, Phase::Capturing);
    EXPECT_EQ(status(), "Recording 1 MIDI + 0 audio tracks | loop, up to 3 passes - Stop to finish");
    EXPECT_TRUE(ws->engine.isPlaying());
    EXPECT_TRUE(ws->liveEngine.isMidiTakeActive());

    // Without loop, a MIDI-only take is a single take that only the arrangement end bounds.
    ws->stopTrackRecording();
    pollUntilSettled();
    ws->loopEnabled = false;
    startCapture();
    EXPECT_TRUE(record().plan.unbounded);
    EXPECT_EQ(status(), "Recording 1 MIDI + 0 audio tracks | single take - Stop to finish");
}

// A document opened while the engines still hold a capture: the start is abandoned as stale.
TEST_F(TrackRecordingTest, ADocumentOpenedBeforeTheEnginesAreFreeMakesTheStartStale)
{
    // A lone take holds the engines; the recording waits in Starting.
    ws->liveEngine.setMidiInputRoutes(ws->engine, { { "keys", "", 0, true, true } });
    PreparedAudioCapture none;
    ws->liveEngine.startRecording(ws->documentSession.song(), 0, { "keys" }, std::move(none), {});
    ws->engine.play();
    render();
    auto held = std::make_shared<Workspace::TrackRecording>();
    held->editContext = ws->documentSession.captureEditContext({ "keys" }, true);
    held->midiDestinations = { "keys" };
    held->inputRevision = ws->trackAudioInputs.revision();
    ws->trackRecording = held;
    ws->pollTrackRecording();
    EXPECT_EQ(held->phase, Phase::Starting);

    open(recordingSong());
    ws->liveEngine.cancelMidiTake();
    ASSERT_TRUE(
        tests::eventuallyWhile([&] { render(); }, [&] { return ws->liveEngine.isRecordingFinished(); }));
    try
    {
        ws->pollTrackRecording();
        ADD_FAILURE() << "no StaleEdit";
    }
    catch (const StaleEdit& stale)
    {
        EXPECT_STREQ(stale.what(), "The project or input settings changed before recording began.");
    }
    EXPECT_EQ(ws->trackRecording, nullptr);
}

// Takes without events are dropped; with nothing left the recording ends and says so.
TEST_F(TrackRecordingTest, AnEmptyCaptureEndsWithoutPublication)
{
    startCapture();
    for (int i = 0; i < 10; ++i)
        render();
    ws->stopTrackRecording();
    pollUntilSettled();
    EXPECT_EQ(ws->trackRecording, nullptr);
    EXPECT_EQ(status(), "The take contained no recordable events or audio frames.");
    EXPECT_FALSE(ws->engine.isPlaying());
    EXPECT_TRUE(ws->editingAllowed());
}

// Failed audio is not collected; the MIDI played with it is kept and saved for recovery only.
TEST_F(TrackRecordingTest, NanAudioKeepsTheMidiForRecoveryOnly)
{
    armVox();
    ASSERT_TRUE(
        ws->trackMidiInputs.set(ws->documentSession.song(), identity(), "keys", { true, 0, 0, "", 0 }));
    startCapture();
    EXPECT_EQ(status(), "Recording 1 MIDI + 1 audio tracks | single take - Stop to finish");
    ASSERT_EQ(record().audioDestinations.size(), 1u);
    EXPECT_EQ(record().audioDestinations[0].trackId, "vox");
    EXPECT_EQ(record().audioDestinations[0].secondInput, 1);
    playNote();
    render(true);
    pollUntilSettled();
    const auto recording = ws->trackRecording;
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(status(), recording->outcomeMessage + savingSuffix);

    expectPublished(true);
    const std::string ending =
        " Incomplete audio is unavailable for recovery and was not added to the project.";
    const std::string outcome = recording->outcomeMessage;
    // The failure's text first, then the MIDI capture's notices that mention it.
    const std::size_t at = outcome.find(ending);
    ASSERT_NE(at, std::string::npos) << outcome;
    EXPECT_GT(at, 0u) << "the audio failure's own text leads";
    for (const std::string& notice : recording->captureNotices)
    {
        if (notice.find("MIDI capture") != std::string::npos)
        {
            EXPECT_NE(outcome.find(notice, at), std::string::npos) << notice;
        }
    }
    EXPECT_TRUE(recording->audioPasses.empty());
    EXPECT_FALSE(recording->audioCollected);
    ASSERT_EQ(recording->midiTakes.size(), 1u);
    EXPECT_EQ(recording->midiTakes[0].trackId, "keys");
    EXPECT_EQ(recording->midiTakes[0].midi.notes.size(), 1u);
    expectSavedForRecovery(outcome);
}

// A plug-in that changes latency mid-take stops the capture; the MIDI goes to recovery only.
TEST_F(TrackRecordingTest, ALatencyChangeStopsTheCaptureForRecovery)
{
    startCapture();
    playNote();
    record().latencyIdentity += 1; // the engine now reports another latency than at the start
    ws->pollTrackRecording();
    ASSERT_NE(ws->trackRecording, nullptr);
    EXPECT_EQ(record().phase, Phase::Stopping);
    EXPECT_TRUE(record().interrupted);
    EXPECT_FALSE(ws->engine.isPlaying());
    pollUntilSettled();
    const auto recording = ws->trackRecording;
    ASSERT_NE(recording, nullptr);
    // The take ends with the transport the workflow stopped under it, and says so after the cause.
    const std::string outcome =
        "A plug-in changed latency during recording. The original MIDI events require "
        "explicit recovery; the mixed take was not added. MIDI capture ended after its audio clock, "
        "destination, or bounded queue changed. The captured prefix is retained for recovery.";
    EXPECT_EQ(status(), outcome + savingSuffix);

    expectPublished(true);
    EXPECT_EQ(recording->outcomeMessage, outcome);
    EXPECT_EQ(recording->midiTakes.size(), 1u);
    expectSavedForRecovery(outcome);
}

// Cancelled before capture: during the storage preparation, and during a two-bar count-in.
TEST_F(TrackRecordingTest, ACancelBeforeCaptureEndsTheRecording)
{
    ws->startTrackRecording();
    ASSERT_NE(ws->trackRecording, nullptr);
    ws->stopTrackRecording();
    EXPECT_EQ(status(), "Cancelling recording preparation...");
    waitForWorkspaceJob(*ws);
    EXPECT_EQ(ws->trackRecording, nullptr);
    EXPECT_EQ(status(), "Recording cancelled before capture.");
    EXPECT_FALSE(ws->liveEngine.isMidiTakeActive());

    // Another document opened while the storage is prepared: the capture never begins.
    ws->startTrackRecording();
    ASSERT_NE(ws->trackRecording, nullptr);
    ws->documentSession.open(recordingSong(), std::nullopt, false, nullptr, nullptr);
    waitForWorkspaceJob(*ws);
    EXPECT_EQ(ws->trackRecording, nullptr);
    EXPECT_EQ(status(), "Recording cancelled before capture.");
    EXPECT_FALSE(ws->liveEngine.isMidiTakeActive());
    ws->refresh();
    select("keys");

    ws->countInChooser.setSelectedId(3, juce::dontSendNotification); // "Count-in: 2 bars"
    startCapture();
    EXPECT_EQ(record().countInBars, 2);
    render();
    EXPECT_TRUE(ws->engine.isCountingIn());
    ws->stopTrackRecording();
    if (ws->trackRecording != nullptr)
    {
        EXPECT_EQ(record().phase, Phase::Cancelling);
        EXPECT_EQ(status(), "Cancelling count-in; waiting for input cleanup...");
    }
    EXPECT_FALSE(ws->engine.isPlaying());
    ASSERT_TRUE(tests::eventuallyWhile(
        [&]
        {
            render();
            ws->pollTrackRecording();
        },
        [&] { return ws->trackRecording == nullptr; }));
    EXPECT_EQ(status(), "Recording cancelled before capture.");
    EXPECT_TRUE(history().empty()) << "nothing was retained";
    EXPECT_EQ(ws->documentSession.recordingResources(), nullptr);
}

// Stop after a finished count-in stops the capture even when the audio graph was lost first
// (the engine then no longer knows when playback began): what was captured is kept.
TEST_F(TrackRecordingTest, StopAfterTheCountInAndALostGraphIsNoCancellation)
{
    ws->countInChooser.setSelectedId(2, juce::dontSendNotification); // "Count-in: 1 bar"
    startCapture();
    ASSERT_TRUE(
        tests::eventuallyWhile([&] { render(); }, [&] { return ws->engine.playbackStartTime() > 0.0; }));
    playNote();
    const auto recording = ws->trackRecording;
    ws->engine.unload();
    ASSERT_EQ(ws->engine.playbackStartTime(), 0.0);

    ws->stopTrackRecording();
    EXPECT_FALSE(recording->cancelRequested.load());
    EXPECT_NE(recording->phase, Phase::Cancelling);
    EXPECT_TRUE(recording->interrupted);
    ASSERT_TRUE(tests::eventuallyWhile([&] { ws->pollTrackRecording(); },
                                       [&]
                                       {
                                           return ws->trackRecording == nullptr ||
                                                  (record().phase != Phase::Capturing &&
                                                   record().phase != Phase::Stopping);
                                       }));
    waitForWorkspaceJob(*ws);
    EXPECT_NE(status(), "Recording cancelled before capture.");
    ASSERT_EQ(recording->midiTakes.size(), 1u) << status();
    EXPECT_EQ(recording->midiTakes[0].midi.notes.size(), 1u);
}

// An audio-only take whose input failed ends with its reason in the status and its tooltip.
TEST_F(TrackRecordingTest, AFailedAudioOnlyTakeExplainsItselfInTheTooltip)
{
    armVox();
    select("vox");
    startCapture();
    ASSERT_TRUE(record().midiDestinations.empty());
    for (int i = 0; i < 5; ++i)
        render();
    render(true);
    pollUntilSettled();
    EXPECT_EQ(ws->trackRecording, nullptr);
    EXPECT_NE(status().find("invalid samples"), std::string::npos) << status();
    EXPECT_EQ(ws->statusLine.getTooltip().toStdString(), status());
    EXPECT_TRUE(history().empty()) << "failed audio alone is not retained";
}

// A punch without loop that reaches its punch-out leaves the song playing; with loop it stops.
TEST_F(TrackRecordingTest, APunchWithoutLoopLeavesTheTransportPlaying)
{
    for (const bool loop : { false, true })
    {
        SCOPED_TRACE(loop ? "with loop" : "without loop");
        open(recordingSong(TimelineLoopRange { 0, 7'680 }));
        ws->recordingSettings = { identity(), false, true, 3'840, 5'760, 1 };
        ws->loopEnabled = loop;
        startCapture();
        EXPECT_TRUE(record().plan.punch);
        EXPECT_EQ(record().plan.loop, loop);
        ws->liveEngine.noteOn(64, 90); // held through the punch: the capture closes it at punch-out
        pollUntilSettled();
        ws->liveEngine.noteOff(64);
        EXPECT_EQ(ws->engine.isPlaying(), !loop);
        ASSERT_NE(ws->trackRecording, nullptr) << status();
        EXPECT_FALSE(record().interrupted);
        expectPublished(false);
        EXPECT_TRUE(status().starts_with("Latest common take added. All originals retained; one Undo."))
            << status();
        EXPECT_EQ(ws->documentSession.undoLabel(), "Record linked takes");
        ws->engine.stop();
    }
}

TEST_F(TrackRecordingTest, SavingRecoveryOutsideCapturedWaitsForTheRecording)
{
    startCapture();
    ws->saveRetainedRecordingRecovery();
    EXPECT_EQ(status(), "Wait for recording to finish, then save retained recording recovery.");
    ASSERT_NE(ws->trackRecording, nullptr);
}

// The recording settings belong to one project: another document starts from the defaults.
TEST_F(TrackRecordingTest, AnotherDocumentResetsTheRecordingSettings)
{
    ws->recordingSettings = { identity(), true, true, 960, 1'920, 7 };
    ws->documentSession.open(recordingSong(), std::nullopt, false, nullptr, nullptr);
    ws->resetTrackInputs();
    EXPECT_EQ(ws->recordingSettings, RecordingSettings {});
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
