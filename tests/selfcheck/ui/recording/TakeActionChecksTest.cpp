// The take action checks and the legacy take editor check they end with, in-process on a virtual
// display, on the Workspace the punch and loop check leaves: one linked recording of the three
// fixture tracks over two punched loop passes, with an earlier pass applied as a comp to each of
// its two take groups. They pass and print their pass lines; a preview clamped into the project
// loop or a used take that leaves the decoy selected ends them with its own text.

#include "selfcheck/recording/TakeActionChecks.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "support/Refusal.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/recordings/RecordingSessionState.h"
#include "recording/comps/CompDraft.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// V: the fixture song with the loop over ticks 0 to 96 switched on and a punch from 24 to 72,
// all three tracks recorded through Record over two passes, then the first pass applied as the
// comp of each take group: three Undo steps.
std::unique_ptr<RecordingWorkflowRun> recordTwoPunchedLoopPasses()
{
    auto run = std::make_unique<RecordingWorkflowRun>();
    run->workspace = makeRecordingCheckWorkspace();
    Workspace& v = *run->workspace;
    run->window = std::make_unique<juce::DocumentWindow>("Quillvane take actions", juce::Colours::black, 0);
    run->window->setUsingNativeTitleBar(false);
    run->window->setContentNonOwned(&v, false);
    run->window->centreWithSize(1280, 800);
    run->window->setVisible(true);

    Song song = run->fixture.song;
    song.loopRange = TimelineLoopRange { 0, 96 };
    openRecordingCheckSong(v, song, 0);
    useSyntheticRecordingInterface(v, run->fixture, { 2, 7 }, 5, 7);
    setRecordingMidiInput(v, recordingFixtureMidiTrack, run->fixture.midiInput);
    setRecordingAudioInput(v, recordingFixtureMonoTrack, run->fixture.monoInput);
    setRecordingAudioInput(v, recordingFixtureStereoTrack, run->fixture.stereoInput);
    v.applyTrackInputs(false, true);
    v.recordingSettings.adoptProject(v.documentSession.song(), v.documentSession.identity());
    v.recordingSettings.punch = true;
    v.recordingSettings.punchIn = 24;
    v.recordingSettings.punchOut = 72;
    v.recordingSettings.maximumPasses = 2;
    v.loopEnabled = true;
    v.loopToggle.setToggleState(true, juce::dontSendNotification);
    selectCountIn(v, countInOff);

    run->input = std::make_unique<SyntheticRecordingInput>(v);
    SyntheticRecordingInput& input = *run->input;
    std::fill(input.inputLeft.begin(), input.inputLeft.end(), 0.125f);
    std::fill(input.inputRight.begin(), input.inputRight.end(), -0.25f);
    v.startTrackRecording();
    waitForRecordingCondition(v, recordingCapturing(v),
                              "The take fixture's recording did not reach capture.");
    input.clock = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.001;
    v.liveEngine.noteOn(65, 105);
    feedSyntheticStereoInput(input, 400);
    std::fill(input.inputLeft.begin(), input.inputLeft.end(), 0.5f);
    std::fill(input.inputRight.begin(), input.inputRight.end(), -0.625f);
    v.liveEngine.noteOff(65);
    v.liveEngine.noteOn(67, 95);
    feedSyntheticStereoInput(input, 400);
    waitForRecordingCondition(v, recordingFinishedAndIdle(v),
                              "The take fixture's recording did not publish.");

    const auto recorded = v.documentSession.recordingResources();
    if (recorded == nullptr || !recorded->state || recorded->state->groups.size() != 2)
        throw std::runtime_error("The take fixture did not record two take groups.");
    for (const RecordingGroup& recordedGroup : recorded->state->groups)
    {
        const auto companion = v.documentSession.recordingResources();
        const RecordingState& state = *companion->state;
        const RecordingGroup* group = nullptr;
        for (const RecordingGroup& candidate : state.groups)
            if (candidate.id == recordedGroup.id)
                group = &candidate;
        const RecordingComp* active = nullptr;
        for (const RecordingComp& comp : state.comps)
            if (group != nullptr && group->activeCompId && comp.id == *group->activeCompId)
                active = &comp;
        if (active == nullptr)
            throw std::runtime_error("The take fixture lost a group's active comp.");
        const RecordingComp draft = chooseCompPhrase(state, *active, 0, group->length,
                                                     group->passes.front().id, freshRecordingIdText);
        v.takeEditorContext = v.documentSession.captureEditContext({}, true);
        v.applyRecordingComp(draft);
        waitForRecordingCondition(v, noRecordingJob(v), "The take fixture's comp did not finish.");
    }
    if (v.documentSession.undoStepCount() != 3)
        throw std::runtime_error("The take fixture did not make one recording and two comps.");
    return run;
}

class TakeActionChecksTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    void TearDown() override { setTakeActionCheckHook({}); }
};

TEST_F(TakeActionChecksTest, TheChecksPassOnTheTwoPassPunchRecordingAndPrintTheirLines)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    {
        const auto run = recordTwoPunchedLoopPasses();
        // What the editor shows while an original pass plays, for a person to look at.
        int shots = 0;
        setTakeActionCheckHook(
            [&shots](Workspace& w, TakeActionCheckPoint point)
            {
                if (point == TakeActionCheckPoint::auditionStarted && w.takeEditorWindow != nullptr)
                    tests::ui::saveShot(tests::ui::snapshotOf(*w.takeEditorWindow->getContentComponent()),
                                        "take-actions-stop-preview-" + juce::String(++shots) + ".png");
            });
        ::testing::internal::CaptureStdout();
        const auto started = std::chrono::steady_clock::now();
        const std::string failure = tests::failure([&] { runTakeActionChecks(*run->workspace); });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::cerr << "take action and legacy take editor checks: " << took.count() << " s\n";

        EXPECT_EQ(failure, "accepted");
        EXPECT_EQ(out, "Windows take action checks passed: actual Audition/Stop Preview clicks, prior "
                       "loop/position, original destinations after reordering, private preview, "
                       "cancellation/stale rejection, whole/phrase selection and paired Undo/Redo.\n"
                       "Windows legacy take editor checks passed: private normalization, original "
                       "audio/MIDI destinations, actual Apply, retained sources and paired Undo/Redo.\n");
        EXPECT_FALSE(run->workspace->takeEditorWindow != nullptr &&
                     run->workspace->takeEditorWindow->isVisible());
    }
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

// Each fault breaks, right after the action, exactly what the check reads next.
TEST_F(TakeActionChecksTest, ASeededFaultEndsTheChecksWithItsText)
{
    struct Case
    {
        TakeActionCheckPoint point;
        std::function<void(Workspace&)> fault;
        std::string text;
    };
    const std::vector<Case> cases {
        { TakeActionCheckPoint::auditionStarted,
          [](Workspace& w) // the preview played inside the project loop, where its start is clamped
          {
              const Song& song = w.documentSession.song();
              w.engine.setLoop(true, secondsAtTick(song, song.loopRange->start),
                               secondsAtTick(song, song.loopRange->end));
              w.engine.seek(w.previewStartSeconds);
          },
          "Take preview was clamped into the previous project loop." },
        { TakeActionCheckPoint::wholeTakeUsed,
          [](Workspace& w) // the selection left on the decoy in front
          { w.selectedTrackIndex = 0; },
          "Use Take targeted the decoy or kept Piano focused on an older instrument/clip." },
    };
    for (const Case& seeded : cases)
    {
        const auto run = recordTwoPunchedLoopPasses();
        setTakeActionCheckHook(
            [&seeded](Workspace& w, TakeActionCheckPoint point)
            {
                if (point == seeded.point)
                    seeded.fault(w);
            });
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(tests::failure([&] { runTakeActionChecks(*run->workspace); }), seeded.text);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(run->workspace->takeEditorWindow != nullptr &&
                     run->workspace->takeEditorWindow->isVisible());
        setTakeActionCheckHook({});
    }
}

TEST_F(TakeActionChecksTest, AWorkspaceWithoutTheLoopGroupsIsRefused)
{
    const auto workspace = makeRecordingCheckWorkspace();
    EXPECT_EQ(tests::failure([&] { runTakeActionChecks(*workspace); }),
              "Take action checks need the linked audio and MIDI loop groups.");
    EXPECT_EQ(tests::failure([&] { runLegacyTakeEditorChecks(*workspace); }),
              "Legacy take checks need the completed audio and MIDI loop groups.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
