// Steps and the Audio panel in a shown Workspace on a virtual display: hits clicked in through the
// synthesised mouse, and snapshots in build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"

#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Each test opens its own panel after SetUp, which only builds, shows and loads the Workspace and
// hides the start page.
class StepsAudioWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        owned = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*owned, &owned->theme);
        waitForWorkspaceJob(*owned);
        owned->showStartPage(false);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        tests::ui::dispatchPendingMessages();
        window.reset();
        owned.reset();
    }

    void shot(juce::Component& panel, const juce::String& name)
    {
        EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(panel), name));
    }

    std::unique_ptr<Workspace> owned;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(StepsAudioWindowTest, ClickedHitsShowInTheGridAndTheVelocityLane)
{
    owned->selectedTrackIndex = 0;
    owned->refresh();
    owned->setEditorPanel(5);
    tests::ui::dispatchPendingMessages();
    auto& rack = *owned->channelRack;
    // A rack shorter than 360 pixels is enlarged to 420 pixels high and at least 900 wide, so the
    // rows and all sixteen steps fit on screen.
    if (rack.getHeight() < 360)
        rack.setSize(std::max(rack.getWidth(), 900), 420);
    // The rack is rebuilt after resizing so its rows and step geometry match the new size before
    // any cell is clicked.
    rack.rebuild();
    ASSERT_FALSE(rack.rows.empty());
    // Each click and each drag adds one undo step, so the count taken here checks eight hits as
    // plus 8 and the velocity drag as plus 9.
    const auto steps = owned->documentSession.undoStepCount();

    // A four-on-the-floor kick and an off-beat row below it, clicked in cell by cell.
    const int kickRow = 0;
    for (const int step : { 0, 4, 8, 12 })
        mouse.click(rack, rack.stepBounds(kickRow - rack.firstVisibleRow, step).getCentre());
    for (const int step : { 2, 6, 10, 14 })
        mouse.click(rack, rack.stepBounds(kickRow + 2 - rack.firstVisibleRow, step).getCentre());
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(owned->documentSession.undoStepCount(), steps + 8);
    ASSERT_NE(owned->pianoRoll->focusedPattern(), nullptr);
    // All eight clicked hits land as notes in the pattern the piano roll has focused.
    EXPECT_EQ(owned->pianoRoll->focusedPattern()->notes.size(), 8u);

    // A drag up on the second kick raises its velocity.
    const auto cell = rack.stepBounds(kickRow - rack.firstVisibleRow, 4).getCentre();
    // An 8-pixel drag upward from the centre of step 4 is a velocity edit, not a new hit, so it
    // adds exactly one undo step.
    mouse.press(rack, cell);
    mouse.dragTo(rack, cell.translated(0.0f, -8.0f));
    mouse.release(rack, cell.translated(0.0f, -8.0f));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(owned->documentSession.undoStepCount(), steps + 9);
    shot(rack, "steps-grid.png");

    // The rack is rebuilt after narrowing to 700 by 300 so the narrow shot shows the reflowed
    // layout.
    rack.setSize(700, 300);
    rack.rebuild();
    shot(rack, "steps-narrow.png");
}

TEST_F(StepsAudioWindowTest, TheAudioPanelShowsTheSelectedClip)
{
    owned->edit(
        [](Song& song)
        {
            // Only the first track whose trackKind is 1 gets the clip, since the break stops the
            // loop after one.
            for (auto& track : song.tracks)
                if (track.trackKind == 1)
                {
                    AudioClip clip;
                    clip.id = "take-1";
                    clip.name = "Vocal take";
                    clip.start = 3'840;
                    // 96,000 mono samples at 48,000 Hz make two seconds of sine whose amplitude
                    // drifts slowly between 0.2 and 0.9, giving the waveform a visible shape.
                    std::vector<float> samples(96'000);
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        samples[i] = static_cast<float>(
                            std::sin(static_cast<double>(i) * 0.05) *
                            (0.2 + 0.7 * std::abs(std::sin(static_cast<double>(i) * 0.0001))));
                    clip.asset = makeAudioAssetFromPcm("Vocal take.wav", 48'000, 1, std::move(samples));
                    // The frame count is taken from the asset built above, so the clip spans
                    // exactly its samples.
                    clip.frameCount = clip.asset->frameCount();
                    clip.fadeInSeconds = 0.1;
                    track.audioClips.push_back(std::move(clip));
                    break;
                }
        });
    const Song& song = owned->documentSession.song();
    // The selection goes to the track that holds a clip; if several did, the last one would win,
    // but here only one gets a clip.
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (!song.tracks[i].audioClips.empty())
            owned->selectedTrackIndex = static_cast<int>(i);
    owned->selectedClipId = "take-1";
    owned->refresh();
    owned->setEditorPanel(4);
    tests::ui::dispatchPendingMessages();
    auto& panel = *owned->audioEditor;
    // sync makes the panel read the new track and clip selection before selectedClip is checked.
    panel.sync();
    ASSERT_NE(panel.selectedClip(), nullptr);
    // The same panel is shot wide and then tall and narrow, to show both layouts.
    panel.setSize(760, 700);
    shot(panel, "audio-editor.png");
    panel.setSize(400, 900);
    shot(panel, "audio-editor-narrow.png");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
