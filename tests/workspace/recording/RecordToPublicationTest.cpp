// Record pressed, the capture played into, and Stop or the loop's last pass ending it, through
// to what the project keeps: a headless Workspace on the render-only engine at 8,000 Hz, fed
// synthetic audio and the computer keys, with nothing stepped by hand between the commands.

#include "workspace/recording/TrackRecordingState.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/recordings/RecordingState.h"
#include "engine/capture/CaptureTestSupport.h"
#include "engine/device/AudioDeviceSettings.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using Phase = TrackRecordingPhase;

// 120 BPM: a bar is two seconds, 16,000 frames at this rate, a little over 33 blocks.
constexpr double sampleRate = 8'000.0;
constexpr int blockFrames = 480;
constexpr int blocksPerBar = 16'000 / blockFrames + 1;

const std::vector<std::string> bothSaves { "Original recorded takes", "Recorded take edit" };

// Eight bars: "keys" (MIDI) and "vox" (audio), the first bar as the song's loop.
Song workflowSong()
{
    Song song = tests::oneNoteSong(8, { { "keys", "Keys" } });
    Track vox;
    vox.id = "vox";
    vox.name = "Vox";
    vox.trackKind = 1;
    song.tracks.push_back(vox);
    song.loopRange = TimelineLoopRange { 0, 3'840 };
    return song;
}

class RecordToPublicationTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ws = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*ws);
        ws->documentSession.open(workflowSong(), std::nullopt, false, nullptr, nullptr);
        ws->engine.loadSong(ws->documentSession.song(), false, sampleRate);
        // The engine's inputs are the armed mono channel already: arming asks no device change.
        ws->engine.setSyntheticInputTopology({ 0 }, 0, 0, "Synthetic input", "synthetic:1");
        AudioInputEndpoint endpoint;
        endpoint.name = "Synthetic input";
        endpoint.id = "synthetic:1";
        endpoint.channelNames = inputChannelNames(2);
        ws->inputEndpoints = { endpoint };
        ws->refresh();
        ws->selectedTrackIndex = 0; // "keys": the computer keys play it
    }

    void TearDown() override
    {
        if (ws->jobRunning.load())
            waitForWorkspaceJob(*ws);
    }

    [[nodiscard]] std::uint64_t identity() const { return ws->documentSession.identity(); }
    [[nodiscard]] std::string status() const { return ws->statusLine.getText().toStdString(); }
    [[nodiscard]] Workspace::TrackRecording& record() const { return *ws->trackRecording; }

    // "keys" from the computer keys and "vox" from the first synthetic input, mono.
    void armBoth()
    {
        // False when Record already armed "keys" as the selected track: nothing to change.
        (void)ws->trackMidiInputs.set(ws->documentSession.song(), identity(), "keys", { true, 0, 0, "", 0 });
        ASSERT_TRUE(ws->trackAudioInputs.set(ws->documentSession.song(), identity(), "vox",
                                             { true, 0, "synthetic:1", 0, -1 }));
    }

    // Record, and the storage preparation through: the capture runs, publishing into this
    // test's recording root.
    void startRecording(bool loop, std::uint32_t passes, int countInBars = 0)
    {
        ws->recordingSettings = { identity(), loop, false, 0, 0, passes };
        ws->loopEnabled = loop;
        ws->countInChooser.setSelectedId(countInBars + 1, juce::dontSendNotification);
        ws->startTrackRecording();
        ASSERT_NE(ws->trackRecording, nullptr) << status();
        EXPECT_EQ(status(), "Preparing all armed recording tracks...");
        waitForWorkspaceJob(*ws);
        ASSERT_NE(ws->trackRecording, nullptr) << status();
        ASSERT_EQ(record().phase, Phase::Capturing) << status();
        record().workspaceOverride = root;
    }

    // One device block, a steady level on the input; the poll follows as the timer's would.
    void tick()
    {
        const float* inputs[] = { level.data() };
        ws->engine.processSyntheticInput(inputs, 1, left.data(), right.data(), blockFrames, 0.0);
        ws->pollTrackRecording();
    }

    // `bars` of capture with a short note early in each bar.
    void playBars(int bars)
    {
        for (int bar = 0; bar < bars; ++bar)
            for (int block = 0; block < blocksPerBar && ws->trackRecording != nullptr; ++block)
            {
                if (block == 3)
                    ws->liveEngine.noteOn(60 + bar, 100);
                if (block == 8)
                    ws->liveEngine.noteOff(60 + bar);
                tick();
            }
    }

    // Ticks until the capture has been collected (or the recording has gone).
    void untilCollected()
    {
        ASSERT_TRUE(tests::eventuallyWhile([&] { tick(); },
                                           [&]
                                           {
                                               return ws->trackRecording == nullptr ||
                                                      (record().phase != Phase::Capturing &&
                                                       record().phase != Phase::Stopping);
                                           }))
            << status();
    }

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

    // The groups the committed recording state holds, by name; every name carries `startedAt`.
    [[nodiscard]] std::vector<const RecordingGroup*> groups(const std::string& startedAt) const
    {
        std::vector<const RecordingGroup*> found;
        const auto recordings = ws->documentSession.recordingResources();
        if (recordings == nullptr || !recordings->state)
            return found;
        for (const RecordingGroup& group : recordings->state->groups)
        {
            EXPECT_TRUE(group.name == "Recording " + startedAt + " | Audio" ||
                        group.name == "Recording " + startedAt + " | MIDI")
                << group.name;
            found.push_back(&group);
        }
        return found;
    }

    tests::CaptureMediaScope media;
    fs::path root = home.path() / "recording-root";
    bool rootCreated = fs::create_directories(root);
    std::unique_ptr<Workspace> ws;
    std::vector<float> level = std::vector<float>(blockFrames, 0.25f);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
};

// The status Record shows once the capture runs, for the plans a musician can choose.
TEST_F(RecordToPublicationTest, TheStartStatusNamesTheDestinationsAndThePlan)
{
    struct Case
    {
        bool audio;
        bool loop;
        std::uint32_t passes;
        std::string text;
    };
    const std::vector<Case> cases {
        { false, true, 5, "Recording 1 MIDI + 0 audio tracks | loop, up to 5 passes - Stop to finish" },
        { false, false, 5, "Recording 1 MIDI + 0 audio tracks | single take - Stop to finish" },
        { true, true, 3, "Recording 1 MIDI + 1 audio tracks | loop, up to 3 passes - Stop to finish" },
        { true, false, 3, "Recording 1 MIDI + 1 audio tracks | single take - Stop to finish" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        if (c.audio && !ws->isTrackArmed("vox"))
            armBoth();
        startRecording(c.loop, c.passes);
        EXPECT_EQ(status(), c.text);
        EXPECT_EQ(record().plan.unbounded, !c.audio && !c.loop);
        // Stopped before anything was played: nothing to keep.
        ws->stopTrackRecording();
        untilCollected();
        if (ws->trackRecording != nullptr)
            waitForWorkspaceJob(*ws);
        ASSERT_EQ(ws->trackRecording, nullptr) << status();
    }
}

// Three loop passes of MIDI and mono audio, each with a note: the loop ends the capture by
// itself, every pass is retained, the latest common pass is heard, and it is all one Undo step
// saved twice to the project history.
TEST_F(RecordToPublicationTest, AThreePassLoopIsKeptAsOneUndoStepWithBothHistorySaves)
{
    armBoth();
    const Song before = ws->documentSession.song();
    startRecording(true, 3);
    const std::string startedAt = record().startedAt;
    playBars(3);
    untilCollected();

    ASSERT_NE(ws->trackRecording, nullptr) << status();
    EXPECT_FALSE(record().interrupted);
    EXPECT_EQ(record().outcomeMessage, "");
    EXPECT_EQ(record().phase, Phase::Publishing);
    EXPECT_FALSE(ws->engine.isPlaying());
    waitForWorkspaceJob(*ws);

    EXPECT_EQ(ws->trackRecording, nullptr) << status();
    EXPECT_TRUE(status().starts_with("Latest common take added. All originals retained; one Undo."))
        << status();
    EXPECT_EQ(ws->documentSession.undoLabel(), "Record linked takes");
    EXPECT_EQ(history(), bothSaves);
    const auto kept = groups(startedAt);
    ASSERT_EQ(kept.size(), 2u);
    std::set<RecordingMediaKind> kinds;
    for (const RecordingGroup* group : kept)
    {
        kinds.insert(group->kind);
        EXPECT_EQ(group->passes.size(), 3u) << group->name;
        EXPECT_TRUE(group->activeCompId.has_value()) << group->name << " is heard";
    }
    EXPECT_EQ(kinds, (std::set<RecordingMediaKind> { RecordingMediaKind::audio, RecordingMediaKind::midi }));
    EXPECT_TRUE(ws->editingAllowed());

    ASSERT_TRUE(ws->documentSession.undo());
    EXPECT_EQ(ws->documentSession.song(), before);
    EXPECT_EQ(ws->documentSession.recordingResources(), nullptr);
}

// Stop during a two-bar count-in cancels before anything is captured; nothing is kept.
TEST_F(RecordToPublicationTest, StopDuringTheCountInCancelsBeforeCapture)
{
    armBoth();
    startRecording(true, 3, 2);
    tick();
    ASSERT_TRUE(ws->engine.isCountingIn());
    ws->stopTrackRecording();
    if (ws->trackRecording != nullptr)
    {
        EXPECT_EQ(status(), "Cancelling count-in; waiting for input cleanup...");
    }
    ASSERT_TRUE(tests::eventuallyWhile([&] { tick(); }, [&] { return ws->trackRecording == nullptr; }));
    EXPECT_EQ(status(), "Recording cancelled before capture.");
    EXPECT_FALSE(ws->engine.isPlaying());
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(ws->documentSession.undoLabel().empty());
    EXPECT_EQ(ws->documentSession.recordingResources(), nullptr);
    EXPECT_TRUE(ws->editingAllowed());
}

// Stop in the middle of a single take: the capture ends there and what was played is kept.
TEST_F(RecordToPublicationTest, StopDuringCaptureKeepsWhatWasPlayed)
{
    armBoth();
    startRecording(false, 1);
    const std::string startedAt = record().startedAt;
    playBars(1);
    ws->stopTrackRecording();
    ASSERT_NE(ws->trackRecording, nullptr);
    EXPECT_TRUE(record().interrupted);
    untilCollected();
    ASSERT_NE(ws->trackRecording, nullptr) << status();
    EXPECT_EQ(record().phase, Phase::Publishing);
    waitForWorkspaceJob(*ws);

    EXPECT_EQ(ws->trackRecording, nullptr) << status();
    EXPECT_EQ(history(), bothSaves);
    const auto kept = groups(startedAt);
    ASSERT_EQ(kept.size(), 2u);
    for (const RecordingGroup* group : kept)
        EXPECT_EQ(group->passes.size(), 1u) << group->name;
    // The pass Stop cut short is incomplete, but it holds both destinations: their common part is
    // heard, and the status says so.
    EXPECT_EQ(ws->documentSession.undoLabel(), "Record linked takes");
    EXPECT_TRUE(status().starts_with("Latest common take added. All originals retained; one Undo."))
        << status();
    EXPECT_NE(status().find("No complete pass contains every armed destination."), std::string::npos)
        << status();
}

// A MIDI-only single take ends by itself at the song end: the note still held there is closed
// at the end and the take is kept without a Stop press.
TEST_F(RecordToPublicationTest, AMidiOnlySingleTakeEndsAtTheSongEndWithItsHeldNoteClosed)
{
    const std::int64_t end = arrangementEndTick(ws->documentSession.song());
    startRecording(false, 1);
    ASSERT_TRUE(record().audioDestinations.empty());
    ws->liveEngine.noteOn(64, 100);
    untilCollected();

    ASSERT_NE(ws->trackRecording, nullptr) << status();
    EXPECT_FALSE(record().interrupted);
    EXPECT_EQ(record().outcomeMessage, "");
    ASSERT_EQ(record().midiTakes.size(), 1u);
    const CapturedMidiPass& take = record().midiTakes.front();
    EXPECT_EQ(take.endTick, end);
    ASSERT_EQ(take.midi.notes.size(), 1u);
    EXPECT_EQ(take.midi.notes.front().pitch, 64);
    EXPECT_EQ(take.midi.notes.front().start + take.midi.notes.front().length, end);
    waitForWorkspaceJob(*ws);

    EXPECT_EQ(ws->trackRecording, nullptr) << status();
    EXPECT_EQ(ws->documentSession.undoStepCount(), 1u);
    EXPECT_TRUE(ws->editingAllowed());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
