// The three-pass loop recording and the linear MIDI recording of the recording workflow check,
// run in-process on the driver's fixture, and the clip reader the comp comparison uses.

#include "selfcheck/recording/ThreePassLoopChecks.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/AudioClip.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class ThreePassLoopChecksTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay()); }

    // What `check` threw on the fixture's run ("" when it returned); the wall time goes to the log.
    static std::string runCheck(void (*check)(RecordingWorkflowRun&), const char* name)
    {
        const auto run = startRecordingWorkflowRun(false);
        const auto started = std::chrono::steady_clock::now();
        std::string thrown;
        try
        {
            check(*run);
        }
        catch (const std::exception& error)
        {
            thrown = error.what();
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::cout << name << ": " << elapsed.count() << " ms\n";
        return thrown;
    }
};

TEST_F(ThreePassLoopChecksTest, ThreePublishedPassesPassTheInlineTakeControlsAndCompThePass)
{
    // The three published passes, the inline take controls on them, the comp of the first pass
    // and the reopened archive all hold.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_EQ(runCheck(checkThreePassLoopRecording, "three-pass loop check"), "");
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST_F(ThreePassLoopChecksTest, HeldMidiNoteEndsAndPublishesAtTheSongEnd)
{
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    EXPECT_EQ(runCheck(checkLinearMidiAtSongEnd, "linear MIDI check"), "");
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windowsBefore);
}

TEST(ReadClipMidpointSamples, ReadsTheFirstChannelAtEachClipsMiddleSourceFrame)
{
    auto ramp = std::make_shared<AudioAsset>();
    ramp->sampleRate = 8'000;
    ramp->channels = 1;
    for (int frame = 0; frame < 8'000; ++frame)
        ramp->floatSamples.push_back(static_cast<float>(frame) / 8'000.0f);
    auto stereo = std::make_shared<AudioAsset>(*ramp);
    stereo->channels = 2; // 4,000 frames, left then right

    const auto clip = [](std::shared_ptr<AudioAsset> asset, std::uint64_t start, std::uint64_t frames)
    {
        AudioClip made;
        made.asset = std::move(asset);
        made.sourceStartFrame = start;
        made.frameCount = frames;
        return made;
    };
    EXPECT_EQ(readClipMidpointSamples(clip(ramp, 0, 4'000), clip(ramp, 1'000, 4'001)),
              std::make_pair(2'000.0f / 8'000.0f, 3'000.0f / 8'000.0f));
    // The left channel of frame 2,000, not the sample at index 2,000.
    EXPECT_EQ(readClipMidpointSamples(clip(stereo, 0, 4'000), clip(ramp, 0, 2)).first, 4'000.0f / 8'000.0f);

    EXPECT_THROW((void)readClipMidpointSamples(clip(nullptr, 0, 2), clip(ramp, 0, 2)), std::invalid_argument);
    EXPECT_THROW((void)readClipMidpointSamples(clip(ramp, 0, 2), clip(ramp, 7'000, 4'000)),
                 std::out_of_range);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
