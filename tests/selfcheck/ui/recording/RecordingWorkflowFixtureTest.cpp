// The recording workflow check's main Workspace records all three fixture tracks at once from
// the synthetic interface through the real Record command: two audio takes carrying the two
// physical channels' levels and one MIDI take, published as one Undo step.

#include "selfcheck/recording/RecordingWorkflowFixture.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/ui/recording/RecordingWorkflowTestSupport.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class RecordingWorkflowFixtureTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
};

TEST_F(RecordingWorkflowFixtureTest, RecordsTheMidiMonoAndStereoTracksAsOneUndoStep)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    {
        const auto run = startRecordingWorkflowRun(false);
        Workspace& w = *run->workspace;
        ASSERT_EQ(w.documentSession.song(), run->fixture.song);
        EXPECT_TRUE(w.isTrackArmed(recordingFixtureMidiTrack));
        EXPECT_TRUE(w.isTrackArmed(recordingFixtureMonoTrack));
        EXPECT_TRUE(w.isTrackArmed(recordingFixtureStereoTrack));

        const auto recording = recordLinkedTake(*run, 60, "The fixture's recording");

        EXPECT_EQ(recording->audioPasses.size(), 2U);
        ASSERT_EQ(recording->midiTakes.size(), 1U);
        EXPECT_EQ(w.documentSession.undoStepCount(), 1U);
        EXPECT_NE(w.documentSession.recordingResources(), nullptr);
        EXPECT_NE(w.documentSession.song(), run->fixture.song);
    }
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

// A take recorded after returning to the start: the keys played at its first block land at the
// start of the take, not where the previous take left the transport, so it publishes like the
// first.
TEST_F(RecordingWorkflowFixtureTest, ATakeAfterASeekBackToTheStartPlacesItsFirstNoteAtTheStart)
{
    const auto run = startRecordingWorkflowRun(false);
    Workspace& w = *run->workspace;
    for (int take = 0; take < 2; ++take)
    {
        SCOPED_TRACE(take);
        const auto recording = recordLinkedTake(*run, 60 + take, "The take");
        ASSERT_EQ(recording->midiTakes.size(), 1U);
        ASSERT_EQ(recording->midiTakes.front().midi.notes.size(), 1U);
        EXPECT_EQ(recording->midiTakes.front().startTick, 0);
        EXPECT_EQ(recording->midiTakes.front().midi.notes.front().start, 0);
        EXPECT_EQ(w.documentSession.undoStepCount(), static_cast<std::size_t>(take + 1));
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
