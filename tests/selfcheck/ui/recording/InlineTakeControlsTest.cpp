// The inline take control check in-process on a real three-pass loop recording made through the
// Record command on the synthetic interface: it passes, leaves the recorded Workspace and the
// desktop as they were and writes its review images; a phrase that survives a zoom change ends
// it with its own text; a caller without retained take lanes is refused before anything is built.

#include "selfcheck/recording/InlineTakeControls.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "support/Refusal.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/recordings/RecordingSessionState.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr std::int64_t loopEndTick = 15'360; // four 4/4 bars, 8 s at 120 BPM
constexpr int passFrames = 64'000;           // one pass at 8,000 Hz

// The recorded Workspace the recording workflow check hands over after its three-pass loop:
// the fixture cut to its mono track, looping over four bars with three passes, the mono input
// armed on the synthetic interface and recorded through Record with 0.125, 0.25 and 0.375 on the
// input in passes 1 to 3, published.
struct ThreePassRecording
{
    ThreePassRecording() = default;
    ThreePassRecording(const ThreePassRecording&) = delete;
    ThreePassRecording& operator=(const ThreePassRecording&) = delete;
    ~ThreePassRecording()
    {
        input.reset();
        if (workspace != nullptr)
            workspace->engine.unload();
    }

    RecordingWorkflowFixture fixture = makeRecordingWorkflowFixture();
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<SyntheticRecordingInput> input;
};

std::unique_ptr<ThreePassRecording> makeThreePassRecordingWorkspace()
{
    auto run = std::make_unique<ThreePassRecording>();
    Song song = run->fixture.song;
    const auto mono = std::find_if(song.tracks.begin(), song.tracks.end(),
                                   [](const Track& track) { return track.id == recordingFixtureMonoTrack; });
    song.tracks = { *mono };
    song.loopRange = TimelineLoopRange { 0, loopEndTick };

    run->workspace = makeRecordingCheckWorkspace();
    Workspace& v = *run->workspace;
    openRecordingCheckSong(v, song, 0);
    useSyntheticRecordingInterface(v, run->fixture, { 2 }, 5, 7);
    setRecordingAudioInput(v, recordingFixtureMonoTrack, run->fixture.monoInput);
    v.applyTrackInputs(false, true);
    selectCountIn(v, countInOff);
    v.loopToggle.setToggleState(true, juce::dontSendNotification);
    v.loopToggle.onClick();
    v.recordingSettings = { v.documentSession.identity(), true, false, 0, 0, 3 };

    v.startTrackRecording();
    waitForRecordingCondition(v, recordingCapturing(v), "Three-pass audio recording did not prepare.");
    run->input = std::make_unique<SyntheticRecordingInput>(
        v, juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.001);
    for (int pass = 1; pass <= 3; ++pass)
    {
        std::fill(run->input->inputLeft.begin(), run->input->inputLeft.end(),
                  0.125f * static_cast<float>(pass));
        for (int rendered = 0; rendered < passFrames; rendered += 4'096)
        {
            feedSyntheticInput(*run->input, std::min(4'096, passFrames - rendered), true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        }
    }
    std::fill(run->input->inputLeft.begin(), run->input->inputLeft.end(), 0.0f);
    feedSyntheticInput(*run->input, 64, true);
    waitForRecordingCondition(v, recordingFinishedAndIdle(v),
                              "Three loop passes did not finish and publish automatically.");
    return run;
}

class InlineTakeControlsTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }
    void TearDown() override { inlineTakeCheckWorkspaceHook() = nullptr; }

    tests::TemporaryDirectory scratch;
};

TEST_F(InlineTakeControlsTest, PassesOnAThreePassRecordingAndLeavesTheCallerAndTheDesktopAsTheyWere)
{
    const auto recorded = makeThreePassRecordingWorkspace();
    Workspace& v = *recorded->workspace;
    const auto resources = v.documentSession.recordingResources();
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->state.has_value());
    ASSERT_EQ(resources->state->groups.size(), 1U);
    ASSERT_EQ(resources->state->groups.front().passes.size(), 3U);
    const Song song = v.documentSession.song();
    const std::size_t undoSteps = v.documentSession.undoStepCount();
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    const std::filesystem::path review = scratch.path() / "review";
    const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", review.string());

    std::vector<std::string> checkedTracks;
    inlineTakeCheckWorkspaceHook() = [&checkedTracks](Workspace& w)
    {
        for (const Track& track : w.documentSession.song().tracks)
            checkedTracks.push_back(track.name);
    };

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tests::failure([&] { runInlineRecordingControlChecks(v); }), "accepted");
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "Inline take controls check: " << elapsed.count() << " ms\n";

    // The recorded mono track, and a decoy for the reorder.
    EXPECT_EQ(checkedTracks, (std::vector<std::string> { "Recorded mono", "Decoy instrument" }));
    EXPECT_EQ(v.documentSession.song(), song);
    EXPECT_EQ(v.documentSession.recordingResources(), resources);
    EXPECT_EQ(v.documentSession.undoStepCount(), undoSteps);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    for (const char* name : { "windows-inline-takes-dark.png", "windows-inline-takes-light.png" })
    {
        const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File((review / name).string()));
        ASSERT_TRUE(image.isValid()) << name;
        (void)tests::ui::saveShot(image, name);
    }
}

// The review images are pictures for people: a folder that cannot be made writes none and fails
// nothing; an empty variable writes none.
TEST_F(InlineTakeControlsTest, ReviewImagesThatCannotBeWrittenFailNothing)
{
    const auto recorded = makeThreePassRecordingWorkspace();
    const std::filesystem::path blocker = scratch.path() / "file";
    std::ofstream(blocker) << "x";
    for (const std::string& folder : { (blocker / "review").string(), std::string() })
    {
        SCOPED_TRACE(folder);
        const tests::ScopedEnvironmentVariable output("QUILLVANE_REVIEW_OUTPUT", folder);
        EXPECT_EQ(tests::failure([&] { runInlineRecordingControlChecks(*recorded->workspace); }), "accepted");
    }
}

// A linked recording of several tracks (MIDI and audio lanes) is checked as it is, without a decoy.
TEST_F(InlineTakeControlsTest, PassesOnALinkedRecordingOfSeveralTracksWithoutAddingADecoy)
{
    const auto run = startRecordingWorkflowRun(false);
    Workspace& v = *run->workspace;
    selectCountIn(v, countInOff);
    v.startTrackRecording();
    waitForRecording(v, recordingCapturing(v), "The linked recording did not start.");
    run->input->clock = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 0.001;
    v.liveEngine.noteOn(60, 100);
    feedSyntheticStereoInput(*run->input, 2'048);
    v.liveEngine.noteOff(60);
    feedSyntheticStereoInput(*run->input, 2'048);
    v.stopTrackRecording();
    feedSyntheticStereoInput(*run->input, 64);
    waitForRecording(v, recordingFinishedAndIdle(v), "The linked recording did not publish.");

    std::size_t tracksChecked = 0;
    inlineTakeCheckWorkspaceHook() = [&tracksChecked](Workspace& w)
    { tracksChecked = w.documentSession.song().tracks.size(); };
    EXPECT_EQ(tests::failure([&] { runInlineRecordingControlChecks(v); }), "accepted");
    EXPECT_EQ(tracksChecked, v.documentSession.song().tracks.size());
    EXPECT_EQ(tracksChecked, 3U);
}

// A phrase that a zoom change reinterprets at the new scale, instead of dropping it, is the fault
// the zoom phase is there for.
TEST_F(InlineTakeControlsTest, APhraseSurvivingAZoomChangeFailsTheCheck)
{
    const auto recorded = makeThreePassRecordingWorkspace();
    inlineTakeCheckWorkspaceHook() = [](Workspace& w)
    {
        auto zoomed = w.zoomSlider.onValueChange;
        w.zoomSlider.onValueChange = [&w, zoomed]
        {
            Workspace::Timeline& timeline = *w.timeline;
            const auto phrase = timeline.phraseContext;
            zoomed();
            if (!phrase.has_value())
                return;
            timeline.phraseContext = phrase;
            timeline.phrasePixelsPerTick = timeline.pixelsPerTick;
            timeline.syncTakeControls();
        };
    };
    EXPECT_EQ(tests::failure([&] { runInlineRecordingControlChecks(*recorded->workspace); }),
              "Zoom reinterpreted a previously selected phrase instead of cancelling its stale pixel range.");
}

TEST_F(InlineTakeControlsTest, ACallerWithoutRetainedTakeLanesIsRefusedBeforeAnythingIsBuilt)
{
    const auto empty = makeRecordingCheckWorkspace();
    int built = 0;
    inlineTakeCheckWorkspaceHook() = [&built](Workspace&) { ++built; };
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_EQ(tests::failure([&] { runInlineRecordingControlChecks(*empty); }),
              "Inline take check needs retained recording lanes.");
    EXPECT_EQ(built, 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
