// The arrangement of a Workspace in a window: clips with their notes, waveforms and fades, the
// loop, markers and the playhead; and a fade dragged out with the mouse, previewed while the
// button is held and committed once at release.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A stereo 48 kHz drum-like loop of 4 seconds: decaying bursts every half second.
std::shared_ptr<const AudioAsset> drumLoop()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "drum-loop";
    asset->name = "Drum loop";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    // 192'000 samples at 48'000 per second make the four seconds of the clip, and the same count
    // is given as the clip's frameCount below.
    asset->samples.resize(192'000);
    for (std::size_t n = 0; n < asset->samples.size(); ++n)
    {
        // t restarts every 24'000 samples, which is half a second. Each burst falls as exp(-7t),
        // from full level at t = 0 to about 0.0009 of it just before the next burst.
        const double t = static_cast<double>(n % 24'000) / 24'000.0;
        // The product of the envelope and the sine stays within ±26'000, which is inside the int16
        // range of ±32'767, so the cast cannot overflow.
        asset->samples[n] = static_cast<std::int16_t>(std::exp(-7.0 * t) *
                                                      std::sin(0.09 * static_cast<double>(n)) * 26'000.0);
    }
    return asset;
}

// Shows a Workspace in a window with one audio clip, a marker, a loop and a selected clip, so that
// a shot and the mouse both act on a fully laid-out arrangement.
class TimelineWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*workspace, &workspace->theme);
        waitForWorkspaceJob(*workspace);
        workspace->showStartPage(false);
        tests::ui::dispatchPendingMessages();

        const Song& song = workspace->documentSession.song();
        // Keeps the first track whose trackKind is 1. The audioTrack < 0 test stops later matches
        // from replacing it, and the assertion below fails the setup if there is none.
        for (std::size_t i = 0; i < song.tracks.size(); ++i)
            if (song.tracks[i].trackKind == 1 && audioTrack < 0)
                audioTrack = static_cast<int>(i);
        ASSERT_GE(audioTrack, 0);
        const auto asset = drumLoop();
        workspace->edit(
            [&](Song& edited)
            {
                AudioClip clip;
                clip.id = "drums";
                clip.name = "Drum loop";
                // The clip starts at tick 3'840. The test places the fade handle at 1'920 ticks
                // per second of audio: 3 s into this 4 s clip is 3'840 + 5'760.
                clip.start = 3'840;
                clip.asset = asset;
                clip.frameCount = 192'000;
                // A 0.4 s fade-in and a 1 s fade-out give the first shot both fades. The fade-out
                // value is the one the drag later changes.
                clip.fadeInSeconds = 0.4;
                clip.fadeInCurve = 1;
                clip.fadeOutSeconds = 1.0;
                edited.tracks[static_cast<std::size_t>(audioTrack)].audioClips.push_back(clip);
                Marker verse;
                verse.id = "verse";
                verse.name = "Verse";
                verse.tick = 7'680;
                edited.markers = { verse };
            });
        // Loops ticks 3'840 to 11'520 with no second argument. The call reports success as a bool,
        // so a refused loop stops the setup here.
        ASSERT_TRUE(workspace->setTimelineLoop(TimelineLoopRange { 3'840, 11'520 }, std::nullopt));
        workspace->engine.seek(3.2);
        // Selects the clip before the first shot, so the clip is drawn in its selected state.
        workspace->selectTimelineClip(audioTrack, "drums", false);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        // Runs queued messages while the window and workspace still exist. Only then are they
        // destroyed, window first, then the workspace it shows.
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
    }

    void shoot(const juce::String& name)
    {
        tests::ui::dispatchPendingMessages();
        // The shot covers the union of the loop ruler, the timeline viewport and the track list,
        // which is the arrangement without the rest of the window.
        const auto area = workspace->loopRuler->getBounds()
                              .getUnion(workspace->timelineViewport.getBounds())
                              .getUnion(workspace->trackList.getBounds());
        EXPECT_TRUE(tests::ui::saveShot(workspace->createComponentSnapshot(area), name));
    }

    // Turns a tick into an x in the timeline's own coordinates through pixelsPerTick. The y is the
    // top of the audio track's row plus yInRow.
    [[nodiscard]] juce::Point<float> at(double tick, float yInRow) const
    {
        const auto& timeline = *workspace->timeline;
        return { static_cast<float>(tick * timeline.pixelsPerTick),
                 static_cast<float>(timeline.trackRowY(audioTrack)) + yInRow };
    }

    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
    int audioTrack = -1;
};

TEST_F(TimelineWindowTest, TheArrangementDrawsItsClipsAndAFadeDragPreviewsUntilTheRelease)
{
    auto& timeline = *workspace->timeline;
    ASSERT_TRUE(timeline.isShowing());
    shoot("timeline-clips.png");

    // The fade-out handle sits at the top of the clip, a second before its end.
    const auto steps = workspace->documentSession.undoStepCount();
    // Nine pixels below the row's top lies in the band where the fade handles are hit.
    const float handleY = 9.0f;
    mouse.moveTo(timeline, at(3'840 + 3 * 1'920, handleY));
    // Hovering alone already reports the fade-out as it stands, 1 s, before any press.
    EXPECT_TRUE(timeline.getTooltip().startsWith("Fade out: 1000.000 ms"));
    mouse.press(timeline, at(3'840 + 3 * 1'920, handleY));
    // Drags the handle left in two steps, to 2 s and then to 1 s into the clip. While the button
    // is held this only previews.
    mouse.dragTo(timeline, at(3'840 + 2 * 1'920, handleY));
    mouse.dragTo(timeline, at(3'840 + 1'920, handleY));
    // No undo step exists while the button is held, so the preview has not reached the document.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps);
    // The handle now sits 1 s into the 4 s clip, so the fade-out is 4 − 1 = 3 s.
    EXPECT_TRUE(workspace->statusLine.getText().startsWith("Fade out: 3000.000 ms"));
    shoot("timeline-fade-drag.png");
    mouse.release(timeline, at(3'840 + 1'920, handleY));
    // The release commits the whole drag as exactly one undo step, and the document then holds the
    // 3 s fade.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    EXPECT_NEAR(workspace->documentSession.song()
                    .tracks[static_cast<std::size_t>(audioTrack)]
                    .audioClips.front()
                    .fadeOutSeconds,
                3.0, 1e-6);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
