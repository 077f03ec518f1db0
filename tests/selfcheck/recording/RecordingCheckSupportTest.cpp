/*
 * Tests the recording self-check helpers against a workspace: synthetic input that renders in
 * capped blocks and moves its clock, waits whose failure text reports the status line, the track
 * recording and the engine flags, depth-first lookup of named controls, the loop-range gate,
 * middle-sample reads of takes, fresh version-4 ids and the progress line printer. Waits get a
 * clock that jumps a second per reading, so failing cases end at once. failureOf turns a thrown
 * std::exception into its text so that messages can be compared whole.
 */
#include "selfcheck/recording/RecordingCheckSupport.h"

#include "document/model/AudioAsset.h"
#include "recording/capture/RecordedAudioPass.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A clock that moves one second each time it is read: a wait gives up after 20 readings
// without sleeping through them.
RecordingWaitClock fastClock()
{
    // Held by shared_ptr so every copy of the returned callable advances the same time point; it
    // starts at the clock's epoch, which only matters relative to later readings.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now]
    {
        *now += std::chrono::seconds(1);
        return *now;
    };
}

// Runs the step and returns the text of any std::exception it throws, or an empty string when it
// returns normally; other thrown types pass through.
std::string failureOf(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

class RecordingCheckSupportTest : public tests::WorkspaceTest
{
protected:
    Workspace workspace { true };

    // The render-only engine at the synthetic rate with two synthetic input channels.
    void loadSyntheticEngine()
    {
        workspace.engine.loadSong(workspace.documentSession.song(), false, syntheticInputRate);
        workspace.engine.setSyntheticInputTopology({ 0, 1 }, 0, 0, "Synthetic input", "synthetic:1");
    }
};

TEST_F(RecordingCheckSupportTest, SyntheticInputRendersInBlocksAndMovesTheClockByTheirFrames)
{
    loadSyntheticEngine();
    SyntheticRecordingInput input(workspace, 1.0);
    std::vector<int> blocks;
    input.blockRendered = [&blocks](int frames) { blocks.push_back(frames); };

    // The expected clocks imply 8,000 frames per second: 600 frames are cut into blocks of at most
    // 256 (256 + 256 + 88) and move the clock 600 / 8,000 = 0.075 s, from 1.0 to 1.075.
    feedSyntheticStereoInput(input, 600);
    EXPECT_EQ(blocks, (std::vector<int> { 256, 256, 88 }));
    EXPECT_NEAR(input.clock, 1.075, 1e-12);

    blocks.clear();
    // 300 more frames give 256 + 44 and add 300 / 8,000 = 0.0375 s.
    feedSyntheticInput(input, 300, false);
    EXPECT_EQ(blocks, (std::vector<int> { 256, 44 }));
    EXPECT_NEAR(input.clock, 1.1125, 1e-12);

    blocks.clear();
    // Each advance renders one 64-frame block, so two add 128 / 8,000 = 0.016 s.
    advanceSyntheticInput(input);
    advanceSyntheticInput(input);
    EXPECT_EQ(blocks, (std::vector<int> { 64, 64 }));
    EXPECT_NEAR(input.clock, 1.1285, 1e-12);
}

TEST_F(RecordingCheckSupportTest, AFailedWaitTellsTheStatusAndWhatTheRecordingAndEnginesReport)
{
    workspace.setStatusText("Recording 1 MIDI + 0 audio tracks");
    // A wait failure built from the workspace must end with the audio description and the three
    // engine flags, each printed as 0 or 1.
    const std::regex engineTail(R"(; audio=[^;]*; callback=[01]; writer=[01]; midiFinished=[01]$)");

    const std::string bare = failureOf(
        [&]
        {
            waitForRecording(
                workspace, [] { return false; }, "Capture never began.", fastClock());
        });
    EXPECT_TRUE(bare.starts_with("Capture never began. Status: Recording 1 MIDI + 0 audio tracks; audio="))
        << bare;
    // With no track recording set, the phase, failure and worker fields are left out entirely.
    EXPECT_EQ(bare.find("; phase="), std::string::npos) << bare;
    EXPECT_TRUE(std::regex_search(bare, engineTail)) << bare;

    auto recording = std::make_shared<Workspace::TrackRecording>();
    // Captured appears in the failure text as its number, phase=5.
    recording->phase = TrackRecordingPhase::Captured;
    recording->outcomeMessage = "Input lost.";
    recording->jobError = "Disk full.";
    workspace.trackRecording = recording;
    const std::string withRecording = failureOf(
        [&]
        {
            waitForRecording(
                workspace, [] { return false; }, "Still captured.", fastClock());
        });
    EXPECT_NE(withRecording.find(" Status: Recording 1 MIDI + 0 audio tracks; phase=5; failure=Input lost.; "
                                 "worker=Disk full.; audio="),
              std::string::npos)
        << withRecording;
    EXPECT_TRUE(std::regex_search(withRecording, engineTail)) << withRecording;

    // The plainer wait says only what it waited for and the status line.
    EXPECT_EQ(failureOf(
                  [&]
                  {
                      waitForRecordingCondition(
                          workspace, [] { return false; }, "No job.", fastClock());
                  }),
              "No job. Status: Recording 1 MIDI + 0 audio tracks");
    // An empty condition is rejected with invalid_argument rather than waited on.
    EXPECT_THROW(waitForRecordingCondition(workspace, {}, "Empty."), std::invalid_argument);
    workspace.trackRecording.reset();
}

TEST_F(RecordingCheckSupportTest, AConditionThatAlreadyHoldsReturnsWithoutRunningTheMessageLoop)
{
    bool delivered = false;
    // Posts a call that only the message loop can deliver; it stays undelivered as long as no wait
    // dispatches messages.
    ASSERT_TRUE(juce::MessageManager::callAsync([&delivered] { delivered = true; }));
    waitForRecording(
        workspace, [] { return true; }, "Never fails.");
    waitForRecordingCondition(
        workspace, [] { return true; }, "Never fails.");
    // Both waits saw their condition hold on the first check and returned before dispatching
    // anything.
    EXPECT_FALSE(delivered);

    // A condition that holds later is met while the loop runs.
    waitForRecordingCondition(
        workspace, [&delivered] { return delivered; }, "The posted call ran.");
    EXPECT_TRUE(delivered);
}

TEST_F(RecordingCheckSupportTest, FindersTakeTheFirstNamedControlDepthFirstWhateverItsType)
{
    juce::Component root;
    juce::Component group;
    juce::Label nestedLabel("Take name");
    juce::TextButton laterButton("Take name");
    juce::TextButton finish("Finish take");
    juce::ComboBox passes("Passes");
    juce::TextEditor name("Name");
    // The label sits inside a group that is root's first child, so a depth-first search reaches it
    // before laterButton.
    group.addAndMakeVisible(nestedLabel);
    root.addAndMakeVisible(group);
    root.addAndMakeVisible(laterButton);
    root.addAndMakeVisible(finish);
    root.addAndMakeVisible(passes);
    root.addAndMakeVisible(name);

    EXPECT_EQ(&findRecordingButton(root, "Finish take"), &finish);
    EXPECT_EQ(&findRecordingComboBox(root, "Passes"), &passes);
    EXPECT_EQ(&findRecordingTextEditor(root, "Name"), &name);
    // The label inside the first child comes before the button with the same name.
    EXPECT_EQ(failureOf([&] { (void)findRecordingButton(root, "Take name"); }),
              "Recording workflow is missing its accessible control: Take name");
    // A control of the wrong type under the right name counts as missing, with the same sentence.
    EXPECT_EQ(failureOf([&] { (void)findRecordingComboBox(root, "Finish take"); }),
              "Recording workflow is missing its accessible control: Finish take");
    EXPECT_EQ(failureOf([&] { (void)findRecordingTextEditor(root, "Loop"); }),
              "Recording workflow is missing its accessible control: Loop");
}

TEST_F(RecordingCheckSupportTest, TheGateHoldsWhileARecordingRunsAndFailsWithoutOne)
{
    // With no track recording active, the gate check's loop range edit goes through, and the check
    // reports that as its failure.
    EXPECT_EQ(failureOf([&] { checkRecordingGate(workspace); }),
              "A loop range edit was accepted while recording was gated.");

    const Song before = workspace.documentSession.song();
    auto recording = std::make_shared<Workspace::TrackRecording>();
    recording->phase = TrackRecordingPhase::Capturing;
    workspace.trackRecording = recording;
    // While capturing, the edit is refused and the song still compares equal to the copy taken
    // before.
    EXPECT_NO_THROW(checkRecordingGate(workspace));
    EXPECT_EQ(workspace.documentSession.song(), before);
    workspace.trackRecording.reset();
}

TEST(RecordingCheckHelpers, MiddleSamplesReadTheMiddleFrameOfEachTakesWindow)
{
    auto ramp = std::make_shared<AudioAsset>();
    // Each mono sample equals its frame index divided by 8,000, so a value read back names the
    // index it came from.
    ramp->sampleRate = 8'000;
    ramp->channels = 1;
    for (int frame = 0; frame < 8'000; ++frame)
        ramp->floatSamples.push_back(static_cast<float>(frame) / 8'000.0f);
    auto stereo = std::make_shared<AudioAsset>(*ramp);
    stereo->channels = 2; // 4,000 frames, left then right

    struct Case
    {
        std::shared_ptr<AudioAsset> media;
        std::int64_t offset;
        std::int64_t length;
        float expected;
    };
    const Case cases[] {
        { ramp, 0, 4'000, 2'000.0f / 8'000.0f },
        { ramp, 1'000, 4'001, 3'000.0f / 8'000.0f }, // integer halving
        { stereo, 0, 4'000, 4'000.0f / 8'000.0f },   // the first channel of frame 2,000
    };
    std::vector<RecordedAudioPass> takes;
    std::vector<float> expected;
    for (const Case& c : cases)
    {
        RecordedAudioPass take;
        take.media = c.media;
        take.sourceOffset = c.offset;
        take.length = c.length;
        takes.push_back(take);
        expected.push_back(c.expected);
    }
    // The expected values put the middle frame at sourceOffset + length / 2 with integer division:
    // 0 + 2,000, then 1,000 + 2,000 (4,001 / 2 = 2,000), and in stereo frame 2,000, whose left
    // sample is at index 4,000.
    EXPECT_EQ(middleSamples(takes), expected);
    // The pair form reads the same middle sample of each of the two takes.
    EXPECT_EQ(middleSamplePair(takes[0], takes[1]), std::make_pair(expected[0], expected[1]));

    RecordedAudioPass outside = takes[0];
    // Offset 7,000 puts the middle frame at 9,000, past the 8,000 frames of the mono ramp, so the
    // read throws out_of_range.
    outside.sourceOffset = 7'000;
    EXPECT_THROW((void)middleSamples({ outside }), std::out_of_range);
}

TEST(RecordingCheckHelpers, FreshIdsAreVersionFourAndProgressLinesAreWhole)
{
    // Version 4 means the third group starts with 4 and the fourth starts with 8, 9, a or b, all
    // in lower-case hex.
    const std::regex v4(R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)");
    const std::string first = freshRecordingIdText();
    EXPECT_TRUE(std::regex_match(first, v4)) << first;
    // A second call must give a different id.
    EXPECT_NE(freshRecordingIdText(), first);

    ::testing::internal::CaptureStdout();
    printRecordingWorkflowLine("published 2 groups");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Recording workflow: published 2 groups\n");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
