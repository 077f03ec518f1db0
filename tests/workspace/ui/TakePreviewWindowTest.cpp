// Hearing and using one recorded take on a headless Workspace whose engine renders without a
// device: a preview swaps only the playback schedule and hands back the playhead, a use is one
// undo step after its "Take edit" copy is saved, and a change of the document or of the playing
// graph while either is prepared commits and plays nothing.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "support/InstalledSongRulesScope.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/VocalTakes.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingStateError.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using testing::uuid;

// Group length in source frames; the preview test shows that it lasts exactly one second.
constexpr std::uint64_t frames = 48'000;
const std::string groupId = uuid(10);
const std::string fullPass = uuid(20);  // one second on both tracks
const std::string leadOnly = uuid(21);  // nothing on "voc2"
const std::string shortPass = uuid(22); // half a second on both tracks

// An audio take group over "voc" and "voc2", one second from tick 1,920, with three passes of
// constant PCM and a comp of the full pass that is not audible yet.
std::shared_ptr<RecordingSessionState> linkedTakes()
{
    // Document identity and base digest for the session's recording state.
    RecordingState state;
    state.documentId = uuid(1);
    state.generationId = uuid(2);
    state.baseSha256 = testing::digest('b');
    RecordingGroup group;
    group.id = groupId;
    group.name = "Vocal";
    group.destinationTrackIds = { "voc", "voc2" };
    group.startTick = 1920;
    group.length = frames;
    // Shared resources collect the PCM of every take added below and enter the session together
    // with the state.
    auto resources = std::make_shared<RecordingSessionResources>();
    std::uint64_t next = 100;
    // The three passes in order; the loop names them Take 1 to Take 3.
    const std::vector<std::string> passes { fullPass, leadOnly, shortPass };
    for (std::size_t p = 0; p < passes.size(); ++p)
    {
        group.passes.push_back({ passes[p], "Take " + std::to_string(p + 1), uuid(next++) });
        for (const std::string track : { "voc", "voc2" })
        {
            // leadOnly records nothing on voc2, which leaves it without a playable range on every
            // linked track.
            if (passes[p] == leadOnly && track == "voc2")
                continue;
            // shortPass records 24,000 frames, half the group. The levels 0.2, 0.4 and 0.6 keep
            // each pass's audio distinct.
            const std::uint64_t length = passes[p] == shortPass ? frames / 2 : frames;
            tests::addConstantAudioTake(state, *resources, group, passes[p], track,
                                        "pcm-" + std::to_string(next), length,
                                        0.2f * static_cast<float>(p + 1), next);
        }
    }
    // The session starts with one comp that plays fullPass over all 48,000 frames.
    return tests::sessionWithOneComp(std::move(state), std::move(group), std::move(resources), fullPass,
                                     frames);
}

class TakePreviewWindowTest : public ::testing::Test
{
protected:
    // Opens a song whose tracks "voc" and "voc2" are the group's destinations, together with the
    // linked takes. It then waits for the refresh job so each test starts idle.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceJob(*workspace);
        Song song = workspace->documentSession.song();
        song.tracks.push_back(testing::plainTrack("voc", 1));
        song.tracks.push_back(testing::plainTrack("voc2", 1));
        workspace->documentSession.open(song, std::nullopt, false, linkedTakes(), nullptr);
        workspace->refresh();
        waitForWorkspaceJob(*workspace);
    }

    // Waits out any queued job before the workspace is destroyed.
    void TearDown() override
    {
        if (workspace != nullptr)
            waitForWorkspaceJob(*workspace);
        workspace.reset();
    }

    // Lists the saved "Take edit" files in Project History. The folder sits inside a per-process
    // folder, named with the pid, under the scratch TMPDIR. With the error_code overload, a
    // missing folder yields an empty list instead of throwing.
    std::vector<std::string> takeEdits() const
    {
        std::vector<std::string> names;
        const fs::path history = fs::path(scratch.path()) /
                                 ("Quillvane-Windows-recording-tests-" + std::to_string(::getpid())) /
                                 "Project History";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(history, error))
            if (entry.path().filename().string().starts_with("Take edit "))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // First comp of the current recording state; at throws if there is none.
    const RecordingComp& comp() const
    {
        return workspace->documentSession.recordingResources()->state->comps.at(0);
    }

    std::string status() const { return workspace->statusLine.getText().toStdString(); }

    // A committed change the engine does not hear of, as an edit from elsewhere would be.
    void commitQuietly()
    {
        // Only the title changes; the takes and the comp are left as they were.
        DocumentSession& session = workspace->documentSession;
        Song copy = session.song();
        copy.title = "Changed";
        ASSERT_TRUE(session.commitEdit(std::move(copy), session.captureEditContext({}, false), {}));
    }

    // Polls every 2 ms until the job thread reports it has finished, without running the job's
    // completion, so a test can change something in between.
    void waitForTheWorker() const
    {
        while (!workspace->jobThreadFinished.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Declaration order matters: scratch exists before tmp points TMPDIR at it, and both exist
    // before SetUp creates the workspace.
    tests::InstalledSongRulesScope rules;
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmp { "TMPDIR", scratch.path().string() };
    std::unique_ptr<Workspace> workspace;
};

TEST_F(TakePreviewWindowTest, UsingAWholeShortTakeSilencesTheRestAsOneUndoStepAndSavesATakeEdit)
{
    // Undo steps before the take, so the one step it adds can be counted.
    const auto steps = workspace->documentSession.undoStepLabels().size();
    // The pending context exists from the call until the job's completion has run.
    workspace->useRecordingTake(groupId, shortPass, 0, 0, true);
    EXPECT_TRUE(workspace->pendingTakeContext.has_value());
    waitForWorkspaceJob(*workspace);

    EXPECT_FALSE(workspace->pendingTakeContext.has_value());
    EXPECT_EQ(status(), "Take applied to its original track. Alternatives retained; one Undo.");
    // Exactly one undo step, labelled for a whole-take use.
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), steps + 1);
    EXPECT_EQ(workspace->documentSession.undoLabel(), "Use recording take");
    // shortPass covers 0 to 24,000, and the rest up to 48,000 becomes explicit silence.
    ASSERT_EQ(comp().segments.size(), 2u);
    EXPECT_EQ(comp().segments[0].start, 0u);
    EXPECT_EQ(comp().segments[0].end, frames / 2);
    EXPECT_EQ(comp().segments[0].passId, shortPass);
    EXPECT_EQ(comp().segments[1].end, frames);
    EXPECT_FALSE(comp().segments[1].passId.has_value()) << "explicit silence after the take";
    EXPECT_TRUE(comp().transitions.empty()) << "no crossfade beside silence";
    const auto saved = takeEdits();
    ASSERT_EQ(saved.size(), 1u);
    // The saved name carries a 36-character UUID with dashes.
    EXPECT_TRUE(std::regex_match(saved[0], std::regex("^Take edit [0-9a-f-]{36}-project\\.plvp$")))
        << saved[0];
    // The take leaves audio clips on "voc" in the committed song.
    EXPECT_FALSE(workspace->documentSession.song().findTrack("voc")->audioClips.empty());

    // The same take again changes nothing and saves nothing.
    workspace->useRecordingTake(groupId, shortPass, 0, 0, true);
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(status(), "This take is already active.");
    EXPECT_EQ(workspace->documentSession.undoStepLabels().size(), steps + 1);
    EXPECT_EQ(takeEdits().size(), 1u);

    // A phrase of the full take: its own label, a crossfade where it meets the short take.
    workspace->useRecordingTake(groupId, fullPass, 12'000, frames, false);
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(workspace->documentSession.undoLabel(), "Choose recording phrase");
    ASSERT_EQ(comp().transitions.size(), 1u);
    EXPECT_EQ(comp().transitions[0].boundary, 12'000u);
    EXPECT_EQ(comp().transitions[0].lengthFrames, 240u);

    // One Undo each.
    workspace->applyHistory(false);
    EXPECT_EQ(comp().segments.size(), 2u);
    workspace->applyHistory(false);
    EXPECT_EQ(comp().segments.size(), 1u);
    EXPECT_EQ(comp().segments[0].passId, fullPass);
}

TEST_F(TakePreviewWindowTest, UseRefusesAPassMissingOnALinkedTrackAndAnyTakeWhileAJobRuns)
{
    // leadOnly lacks voc2, so it is refused before any commit: same revision and no saved file.
    const auto revision = workspace->documentSession.revision();
    workspace->useRecordingTake(groupId, leadOnly, 0, 0, true);
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(status(), "This take has no playable range on every linked track.");
    EXPECT_EQ(workspace->documentSession.revision(), revision);
    EXPECT_TRUE(takeEdits().empty());

    // With a job marked as running, the call throws at once instead of queuing and leaves no
    // pending context.
    workspace->jobRunning = true;
    try
    {
        workspace->useRecordingTake(groupId, fullPass, 0, 0, true);
        ADD_FAILURE() << "a take was chosen while a job ran";
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(), "Finish the current edit or recording before choosing a take.");
    }
    workspace->jobRunning = false;
    EXPECT_FALSE(workspace->pendingTakeContext.has_value());

    // A document change while the take is prepared cancels it: nothing is committed.
    workspace->useRecordingTake(groupId, fullPass, 0, 0, true);
    commitQuietly();
    workspace->pollTakeWork();
    EXPECT_TRUE(workspace->jobCancelRequested.load());
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(status(), "Take operation cancelled. The previous music and original takes are unchanged.");
    EXPECT_FALSE(comp().materialized.size() > 0);
}

TEST_F(TakePreviewWindowTest, APreviewLoopsTheTakeWithoutTouchingTheDocumentAndGivesThePlayheadBack)
{
    // The engine starts loaded at 0.5 seconds. Load count, revision, undo steps and song are kept
    // to show that the preview changes none of them.
    workspace->ensureAudioOutput();
    ASSERT_TRUE(workspace->engine.isLoaded());
    workspace->engine.seek(0.5);
    const auto loads = workspace->engine.diagnostics().loadCount;
    const auto revision = workspace->documentSession.revision();
    const auto steps = workspace->documentSession.undoStepLabels();
    const Song before = workspace->documentSession.song();

    workspace->toggleTakePreview(groupId, fullPass);
    waitForWorkspaceJob(*workspace);
    ASSERT_TRUE(workspace->isPreviewingTake(groupId, fullPass)) << status();
    EXPECT_FALSE(workspace->isPreviewingTake(groupId, shortPass));
    EXPECT_EQ(status(),
              "Previewing the take through its original track. Stop Preview returns to the prior playhead.");
    EXPECT_TRUE(workspace->engine.isPlaying());
    // The preview spans the group, from the time of tick 1,920 to one second later.
    EXPECT_DOUBLE_EQ(workspace->previewStartSeconds, secondsAtTick(before, 1920));
    EXPECT_DOUBLE_EQ(workspace->previewEndSeconds, workspace->previewStartSeconds + 1.0);
    EXPECT_TRUE(workspace->applyTakePreviewTransport());
    EXPECT_EQ(workspace->documentSession.revision(), revision);
    EXPECT_EQ(workspace->documentSession.undoStepLabels(), steps);
    EXPECT_EQ(workspace->documentSession.song(), before);
    EXPECT_EQ(workspace->engine.diagnostics().loadCount, loads) << "only the schedule was swapped";
    EXPECT_TRUE(takeEdits().empty()) << "a preview saves nothing";

    // Toggling the same pass stops the preview at once and restores the 0.5-second playhead
    // without a reload.
    workspace->toggleTakePreview(groupId, fullPass);
    EXPECT_FALSE(workspace->isTakePreviewActive());
    EXPECT_FALSE(workspace->applyTakePreviewTransport());
    EXPECT_NEAR(workspace->engine.positionSeconds(), 0.5, 1e-6);
    EXPECT_EQ(workspace->engine.diagnostics().loadCount, loads);
    EXPECT_NE(workspace->recentMidiSource, nullptr) << "the history has the committed song again";

    // A change to the document while previewing ends the preview at the next tick.
    workspace->toggleTakePreview(groupId, shortPass);
    waitForWorkspaceJob(*workspace);
    ASSERT_TRUE(workspace->isPreviewingTake(groupId, shortPass));
    commitQuietly();
    workspace->pollTakeWork();
    EXPECT_FALSE(workspace->isTakePreviewActive());
    EXPECT_NEAR(workspace->engine.positionSeconds(), 0.5, 1e-6);
}

TEST_F(TakePreviewWindowTest, AnotherPlayingGraphAtCompletionRefusesThePreview)
{
    // waitForTheWorker lets the preparation finish without running its completion. updateSong then
    // changes the playing schedule, so the completion finds a different graph and drops the
    // preview.
    workspace->ensureAudioOutput();
    workspace->toggleTakePreview(groupId, fullPass);
    waitForTheWorker();
    // Another schedule reaches the engine before the preview's completion runs.
    ASSERT_TRUE(workspace->engine.updateSong(workspace->documentSession.song()));
    waitForWorkspaceJob(*workspace);
    EXPECT_FALSE(workspace->isTakePreviewActive());
    EXPECT_FALSE(workspace->pendingTakeContext.has_value());
    EXPECT_EQ(status(), "Playback changed while the take preview was preparing. Try again.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
