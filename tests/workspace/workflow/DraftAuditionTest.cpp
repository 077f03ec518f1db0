// Draft auditions: one at a time, stopped by generation, attached only once the device thread has
// let go of the previous preview, and ended by a stale document, a silent device or the end of
// the draft.

#include "AuditionTestSupport.h"

#include "support/NoAudioDevices.h"
#include "support/Refusal.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class DraftAuditionTest : public tests::AuditionTest
{
protected:
    // A first audition that the device thread has taken, then a second one, which must wait.
    std::uint64_t auditionWhileThePreviousIsHeld(Workspace& workspace)
    {
        // The draft is a copy of the current song, so both auditions play the same document.
        const Song draft = workspace.documentSession.song();
        (void)workspace.auditionDraft(draft);
        // One device callback takes the first preview; the second auditionDraft must then wait for
        // the device to let go of it, leaving its song pending.
        block();
        return workspace.auditionDraft(draft);
    }
};
using tests::failure;

// Shared text of the refusal reported once a held preview passes its deadline.
constexpr const char* releasingText =
    "The previous audition is still releasing its audio graph. Try Preview again.";

TEST_F(DraftAuditionTest, ASecondAuditionStopsTheFirstAndTheFirstsGenerationThenStopsNothing)
{
    Workspace workspace(true);
    const Song draft = workspace.documentSession.song();
    // Headless, so the audition engine is built at once without waiting on a device thread.
    const std::uint64_t first = workspace.auditionDraft(draft);
    ASSERT_NE(workspace.auditionEngine, nullptr);
    EXPECT_TRUE(workspace.auditionEngine->isPlaying());
    // Kept weak so the test can see whether the first engine is destroyed by the second audition.
    std::weak_ptr<ArrangementEngine> firstEngine = workspace.auditionEngine;

    const std::uint64_t second = workspace.auditionDraft(draft);
    EXPECT_EQ(second, first + 2); // the stop of the first counts as well
    EXPECT_TRUE(firstEngine.expired());
    ASSERT_NE(workspace.auditionEngine, nullptr);

    // A stale generation is ignored: the second audition keeps its engine and the generation does
    // not move.
    workspace.stopAudition(first);
    EXPECT_NE(workspace.auditionEngine, nullptr);
    EXPECT_EQ(workspace.auditionGeneration, second);

    // Stopping the current generation drops the engine and advances the counter by one, so the
    // stopped number can never match again.
    workspace.stopAudition(second);
    EXPECT_EQ(workspace.auditionEngine, nullptr);
    EXPECT_EQ(workspace.auditionGeneration, second + 1);

    // Nothing active: the generation stays.
    workspace.stopAudition(0);
    EXPECT_EQ(workspace.auditionGeneration, second + 1);
}

TEST_F(DraftAuditionTest, TheGenerationSkipsZeroWhenItWraps)
{
    Workspace workspace(true);
    // Starting at the maximum, the next generation wraps to zero, which is skipped, so the
    // audition gets 1; stopAudition(0) then still ends that active audition and moves the counter
    // to 2.
    workspace.auditionGeneration = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(workspace.auditionDraft(workspace.documentSession.song()), 1u);
    workspace.stopAudition(0);
    EXPECT_EQ(workspace.auditionGeneration, 2u);
}

TEST_F(DraftAuditionTest, DuringAJobTheAuditionIsRefusedAndNothingChanges)
{
    Workspace workspace(true);
    // Setting the flag directly makes the Workspace behave as if a job were running without
    // starting one; it is cleared again at the end of the test.
    workspace.jobRunning = true;
    EXPECT_EQ(failure([&] { (void)workspace.auditionDraft(workspace.documentSession.song()); }),
              "Finish the current recording or operation before auditioning.");
    EXPECT_EQ(workspace.auditionGeneration, 0u);
    EXPECT_FALSE(workspace.pendingAuditionSong.has_value());
    // The refusal comes before anything else is touched: no generation, no pending song, no engine
    // load.
    EXPECT_FALSE(workspace.engine.isLoaded());
    workspace.jobRunning = false;
}

TEST_F(DraftAuditionTest, ADraftWaitsUntilTheDeviceThreadLetsGoOfThePreviousPreview)
{
    // Non-headless with the fake device, so the hand-off waits on block() calls.
    auto workspace = makeWorkspace();
    const Song draft = workspace->documentSession.song();
    (void)workspace->auditionDraft(draft);
    ASSERT_NE(workspace->auditionEngine, nullptr);
    block(); // the device thread takes the first preview

    const std::uint64_t second = workspace->auditionDraft(draft);
    // While the device still holds the first preview, the new draft is parked in
    // pendingAuditionSong and no engine is built.
    EXPECT_EQ(workspace->auditionEngine, nullptr);
    EXPECT_TRUE(workspace->pendingAuditionSong.has_value());
    workspace->refreshAudition(); // a tick before the device ran: still waiting
    EXPECT_TRUE(workspace->pendingAuditionSong.has_value());

    block(); // ... which lets go of it
    workspace->refreshAudition();
    EXPECT_FALSE(workspace->pendingAuditionSong.has_value());
    ASSERT_NE(workspace->auditionEngine, nullptr);
    // The engine built from the pending draft carries the generation handed out when it was
    // requested.
    EXPECT_EQ(workspace->auditionGeneration, second);
}

TEST_F(DraftAuditionTest, AStoppedPendingDraftBuildsNoEngine)
{
    auto workspace = makeWorkspace();
    const std::uint64_t pending = auditionWhileThePreviousIsHeld(*workspace);
    ASSERT_TRUE(workspace->pendingAuditionSong.has_value());

    // Stopping a pending audition by its generation discards the parked song, so the later
    // refresh, even after the device lets go, builds nothing.
    workspace->stopAudition(pending);
    EXPECT_FALSE(workspace->pendingAuditionSong.has_value());
    block();
    workspace->refreshAudition();
    EXPECT_EQ(workspace->auditionEngine, nullptr);
    EXPECT_EQ(workspace->auditionGeneration, pending + 1);
}

TEST_F(DraftAuditionTest, APreviewHeldPastTheDeadlineIsReportedOnceAndTheDraftGoes)
{
    auto workspace = makeWorkspace();
    const std::uint64_t pending = auditionWhileThePreviousIsHeld(*workspace);

    // The test clock starts at 1000 ms and the draft was parked then; at 6000 ms the 5000 ms
    // deadline is reached but not passed.
    now += 5'000.0;
    workspace->refreshAudition(); // exactly at the deadline: still waiting
    EXPECT_TRUE(workspace->pendingAuditionSong.has_value());
    now += 1.0;
    // At 6001 ms the refresh throws the releasing text, drops the parked draft and advances the
    // generation like a stop.
    EXPECT_EQ(failure([&] { workspace->refreshAudition(); }), releasingText);
    EXPECT_FALSE(workspace->pendingAuditionSong.has_value());
    EXPECT_EQ(workspace->auditionGeneration, pending + 1);
    // The report is not repeated: with nothing pending, the next refresh throws nothing.
    EXPECT_EQ(failure([&] { workspace->refreshAudition(); }), "accepted");
}

TEST_F(DraftAuditionTest, ACommitOrASilentDeviceEndsTheAuditionQuietly)
{
    auto workspace = makeWorkspace();
    (void)workspace->auditionDraft(workspace->documentSession.song());
    // Preset so the check below can show the refresh did not write the releasing text.
    workspace->statusLine.setText("before", juce::dontSendNotification);
    // The committed edit makes the auditioned draft stale, and the next refresh ends the audition
    // without a message.
    workspace->edit([](Song& song) { song.title = "Edited meanwhile"; });
    workspace->refreshAudition();
    EXPECT_EQ(workspace->auditionEngine, nullptr);
    EXPECT_EQ(workspace->statusLine.getText().contains("releasing"), false);

    (void)workspace->auditionDraft(workspace->documentSession.song());
    ASSERT_NE(workspace->auditionEngine, nullptr);
    // Unloading the main engine stands for a device that stopped; the audition ends on the next
    // refresh.
    workspace->engine.unload(); // the device goes
    workspace->refreshAudition();
    EXPECT_EQ(workspace->auditionEngine, nullptr);
}

TEST_F(DraftAuditionTest, TheAuditionEndsWhenTheDraftHasPlayedToItsEnd)
{
    auto workspace = makeWorkspace();
    Song draft; // one empty bar: two seconds
    draft.settings.tempo = 120.0;
    draft.arrangementBars = 1;
    const std::uint64_t generation = workspace->auditionDraft(draft);
    ASSERT_NE(workspace->auditionEngine, nullptr);
    // Each step renders one 64-frame block and refreshes, until the audition engine is dropped
    // after the draft has played through.
    ASSERT_TRUE(tests::eventuallyWhile(
        [&]
        {
            block();
            workspace->refreshAudition();
        },
        [&] { return workspace->auditionEngine == nullptr; }));
    // Ending at the draft's end advances the generation just as an explicit stop does.
    EXPECT_EQ(workspace->auditionGeneration, generation + 1);
}

TEST_F(DraftAuditionTest, WithoutAnOutputTheAuditionIsRefusedWithTheOutputsText)
{
    Workspace workspace(false);
    // With no usable output type, the refusal happens before any generation is handed out or draft
    // parked.
    workspace.engine.installSyntheticDeviceType(std::make_unique<tests::NoDeviceType>());
    EXPECT_EQ(failure([&] { (void)workspace.auditionDraft(workspace.documentSession.song()); }),
              "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.");
    EXPECT_FALSE(workspace.pendingAuditionSong.has_value());
    EXPECT_EQ(workspace.auditionGeneration, 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
