// The mixed-input recording checks in-process on the recording workflow check's main Workspace:
// the count-in check and the graph loss and publication check pass one after the other and
// leave the published recording for the checks that follow; a transport paused by Play while
// the recording stops, or a cancelled publication that loses its stereo take, ends the second
// check with its own text.

#include "selfcheck/recording/MixedInputRecordingChecks.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "support/Refusal.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/recordings/RecordingSessionState.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class MixedInputRecordingChecksTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    void TearDown() override { mixedInputCheckSeams() = {}; }

    // Both checks in their order on a fresh main Workspace; the first failure's text, or
    // "accepted".
    std::string runBothChecks(RecordingWorkflowRun& run)
    {
        const std::string first = tests::failure([&] { checkMixedInputsAndCountIn(run); });
        if (first != "accepted")
            return "count-in check: " + first;
        return tests::failure([&] { checkCountInGraphLossAndPublication(run); });
    }
};

TEST_F(MixedInputRecordingChecksTest, BothChecksPassInOrderAndLeaveThePublishedRecording)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    {
        const auto run = startRecordingWorkflowRun(false);
        Workspace& w = *run->workspace;

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(tests::failure([&] { checkMixedInputsAndCountIn(*run); }), "accepted");
        const auto countedIn = std::chrono::steady_clock::now();
        EXPECT_EQ(tests::failure([&] { checkCountInGraphLossAndPublication(*run); }), "accepted");
        const auto finished = std::chrono::steady_clock::now();
        using Ms = std::chrono::milliseconds;
        std::printf("Mixed inputs and count-in: %lld ms; graph loss and publication: %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<Ms>(countedIn - started).count()),
                    static_cast<long long>(std::chrono::duration_cast<Ms>(finished - countedIn).count()));

        // The published recording and its companion are the document's, for the next checks.
        ASSERT_NE(run->published, nullptr);
        ASSERT_NE(run->publishedCompanion, nullptr);
        EXPECT_EQ(w.trackRecording, nullptr);
        EXPECT_EQ(w.documentSession.recordingResources(), run->publishedCompanion);
        EXPECT_EQ(w.documentSession.undoStepCount(), 1U);
        EXPECT_EQ(run->published->audioPasses.size(), 2U);
        EXPECT_EQ(run->published->midiTakes.size(), 1U);
        EXPECT_TRUE(w.editingAllowed());
    }
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST_F(MixedInputRecordingChecksTest, EachSeededFaultEndsTheCheckWithItsOwnText)
{
    struct Case
    {
        const char* fault;
        std::function<void(MixedInputCheckSeams&)> seed;
        std::string expected;
    };
    const Case cases[] = {
        { "Play pauses the transport while the recording stops",
          [](MixedInputCheckSeams& seams)
          { seams.afterPlayWhileStopping = [](Workspace& w) { w.engine.stop(); }; },
          "Play paused transport before the recording End fence and postroll retired." },
        { "a cancelled publication drops the stereo take",
          [](MixedInputCheckSeams& seams)
          {
              seams.afterCancelledPublication = [](Workspace& w)
              {
                  if (w.trackRecording != nullptr && !w.trackRecording->audioPasses.empty())
                      w.trackRecording->audioPasses.pop_back();
              };
          },
          "Cancelled publication altered music or discarded one linked destination: source=1; companion=0; "
          "audio=1; MIDI=1" },
    };
    for (const Case& fault : cases)
    {
        SCOPED_TRACE(fault.fault);
        mixedInputCheckSeams() = {};
        fault.seed(mixedInputCheckSeams());
        const auto run = startRecordingWorkflowRun(false);
        EXPECT_EQ(runBothChecks(*run), fault.expected);
        EXPECT_EQ(run->published, nullptr);
        mixedInputCheckSeams() = {};
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
