/*
 * Drives the arrangement timeline of a headless Workspace with synthesised mouse and key events.
 * Each test checks what a gesture leaves in the song, the undo history, the selection, the status
 * line and the tooltip. The fixture picks a MIDI track and an audio track, adds an audio clip,
 * fixes the scale and records the undo count. The press, drag and release helpers then reuse the
 * pressed buttons across a gesture. Moves, copies, resizes and fades commit at the release, while
 * the worker tools run background jobs that the tests wait for. Several cases change the view or
 * the document mid-gesture to check that the release then edits nothing.
 */
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "audio/clips/AudioClipTime.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A mono 48 kHz asset of `frames` frames of a quiet tone.
std::shared_ptr<const AudioAsset> tone(std::size_t frames)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "tone";
    asset->name = "Tone";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->samples.resize(frames);
    for (std::size_t n = 0; n < frames; ++n)
        asset->samples[n] = static_cast<std::int16_t>(std::sin(0.05 * static_cast<double>(n)) * 9'000.0);
    return asset;
}

// The timeline of a headless Workspace over the starter song (120 BPM) at a tenth of a pixel per
// tick (a bar is 384 px), driven with the events JUCE would deliver to it. The first audio track
// holds one 2-second clip at bar 2 that starts a second into a 4-second recording.
class TimelineGestureTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        const Song& current = song();
        // The first track of kind 1 becomes the audio track, and the first track of another kind
        // that holds MIDI clips becomes the MIDI track.
        for (std::size_t i = 0; i < current.tracks.size(); ++i)
        {
            if (current.tracks[i].trackKind == 1 && audioTrack < 0)
                audioTrack = static_cast<int>(i);
            if (current.tracks[i].trackKind != 1 && !current.tracks[i].midiClips.empty() && midiTrack < 0)
                midiTrack = static_cast<int>(i);
        }
        ASSERT_GE(audioTrack, 0);
        ASSERT_GE(midiTrack, 0);
        // Requires a track between the two: the cross-track test drops a MIDI clip onto midiTrack
        // + 1, which must not be the audio track.
        ASSERT_LT(midiTrack + 1, audioTrack);
        workspace.edit(
            [&](Song& edited)
            {
                AudioClip clip;
                clip.id = "audio-clip";
                clip.name = "Take";
                // 3,840 ticks is 384 px at 0.1 px per tick. 48,000 and 96,000 frames are 1 s and 2
                // s at 48 kHz. At 120 BPM, 2 s is 3,840 ticks, so the clip spans 384–768 px.
                clip.start = 3'840;
                clip.asset = tone(192'000);
                clip.sourceStartFrame = 48'000;
                clip.frameCount = 96'000;
                edited.tracks[static_cast<std::size_t>(audioTrack)].audioClips.push_back(clip);
            });
        ASSERT_EQ(audioClip().start, 3'840);
        timeline.setBounds(0, 0, 3'000, 600);
        timeline.pixelsPerTick = scale;
        timeline.rebuildRows(false);
        // The undo count is taken after the fixture's edit, so newSteps counts only a test's own
        // edits.
        steps = workspace.documentSession.undoStepCount();
    }

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::string status() const { return workspace.statusLine.getText().toStdString(); }
    [[nodiscard]] std::size_t newSteps() const { return workspace.documentSession.undoStepCount() - steps; }
    [[nodiscard]] const Track& track(int index) const
    {
        return song().tracks[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] const AudioClip& audioClip() const { return track(audioTrack).audioClips.front(); }
    [[nodiscard]] const MidiClip& midiClip() const { return track(midiTrack).midiClips.back(); }
    // The top of a track's row in timeline pixels; the tests add 30 px to land inside the row.
    [[nodiscard]] float rowY(int trackIndex) const
    {
        return static_cast<float>(timeline.trackRowY(trackIndex));
    }

    // Same shape as the events JUCE delivers: the main source, and the timeline as component and
    // originator. The down position and time equal the event's own, it carries one click, and it
    // is not flagged as dragged.
    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 mods,
                 1.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &timeline,
                 &timeline,
                 now,
                 at,
                 now,
                 1,
                 false };
    }

    void press(juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        // Remembered so that drag and release carry the same buttons and keys as the press, such
        // as Ctrl for a copy or the right button.
        pressMods = mods;
        timeline.mouseDown(event(at, mods));
    }
    void drag(juce::Point<float> at) { timeline.mouseDrag(event(at, pressMods)); }
    void release(juce::Point<float> at) { timeline.mouseUp(event(at, pressMods)); }
    // A whole gesture: press, a few drag events on the way, release.
    void gesture(juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
    {
        press(from, mods);
        // Four drags at quarter steps, the last one exactly at the release point, so the preview
        // reaches the target before the release.
        for (int i = 1; i <= 4; ++i)
            drag(from + (to - from) * (static_cast<float>(i) / 4.0f));
        release(to);
    }
    // A move with no buttons or keys, as when hovering.
    void hover(juce::Point<float> at) { timeline.mouseMove(event(at, {})); }
    [[nodiscard]] std::string hoverHelp() const { return timeline.getTooltip().toStdString(); }

    static inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    static inline const juce::ModifierKeys leftCtrl { juce::ModifierKeys::leftButtonModifier |
                                                      juce::ModifierKeys::ctrlModifier };
    static inline const juce::ModifierKeys leftShift { juce::ModifierKeys::leftButtonModifier |
                                                       juce::ModifierKeys::shiftModifier };
    static inline const juce::ModifierKeys leftAlt { juce::ModifierKeys::leftButtonModifier |
                                                     juce::ModifierKeys::altModifier };
    static constexpr float scale = 0.1f;

    // Declared before timeline, which binds to this workspace's timeline and so needs the
    // workspace built first.
    Workspace workspace { true };
    Workspace::Timeline& timeline = *workspace.timeline;
    int audioTrack = -1;
    int midiTrack = -1;
    std::size_t steps = 0;
    juce::ModifierKeys pressMods;
};

TEST_F(TimelineGestureTest, AMoveOnlyPreviewsWhileDraggingAndCommitsOnceAtTheRelease)
{
    const std::string id = midiClip().id;
    // 30 px into the MIDI track's row, on its last clip, which starts at tick 0.
    const float y = rowY(midiTrack) + 30.0f;
    press({ 100.0f, y });
    for (float x = 110.0f; x <= 300.0f; x += 10.0f)
        drag({ x, y });
    // After twenty drags there is still no undo step and the stored start is unchanged, while
    // gestureCurrent reports a live gesture.
    EXPECT_EQ(newSteps(), 0u);
    EXPECT_EQ(midiClip().start, 0);
    EXPECT_TRUE(timeline.gestureCurrent());
    release({ 300.0f, y });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(midiClip().id, id);
    EXPECT_EQ(midiClip().start, 1'920) << "200 px is 2,000 ticks, snapped to the 240-tick grid";
    EXPECT_EQ(workspace.selectedClipId, id);
    // After the commit the gesture context is cleared, and the clip is selected under its
    // unchanged id.
    EXPECT_FALSE(timeline.gestureContext.has_value());

    // The audio clip moves along its own track whatever the vertical distance.
    gesture({ 400.0f, rowY(audioTrack) + 30.0f }, { 496.0f, rowY(midiTrack) + 30.0f });
    EXPECT_EQ(newSteps(), 2u);
    EXPECT_EQ(audioClip().start, 4'800);
}

TEST_F(TimelineGestureTest, AMidiClipDroppedOnAnotherTrackRowMovesThereOrLeavesACopyWithCtrl)
{
    const int target = midiTrack + 1;
    const auto sourceClips = track(midiTrack).midiClips.size();
    const auto targetClips = track(target).midiClips.size();
    const std::string id = midiClip().id;
    // Straight down into the next row, with no horizontal move.
    gesture({ 100.0f, rowY(midiTrack) + 30.0f }, { 100.0f, rowY(target) + 30.0f });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(track(midiTrack).midiClips.size(), sourceClips - 1);
    ASSERT_EQ(track(target).midiClips.size(), targetClips + 1);
    EXPECT_EQ(track(target).midiClips.back().id, id);
    EXPECT_EQ(workspace.selectedTrackIndex, target);
    EXPECT_EQ(workspace.selectedClipId, id);

    // Back again with Ctrl: the source stays on the target track, and a clip with another id lands
    // on the MIDI track and becomes selected.
    gesture({ 100.0f, rowY(target) + 30.0f }, { 100.0f, rowY(midiTrack) + 30.0f }, leftCtrl);
    EXPECT_EQ(newSteps(), 2u);
    EXPECT_EQ(track(target).midiClips.size(), targetClips + 1) << "the copy's source stays";
    EXPECT_EQ(track(midiTrack).midiClips.size(), sourceClips);
    EXPECT_NE(workspace.selectedClipId, id);
    EXPECT_EQ(workspace.selectedTrackIndex, midiTrack);
}

TEST_F(TimelineGestureTest, ReleasesThatMustNotEditLeaveTheSongAlone)
{
    const float y = rowY(midiTrack) + 30.0f;
    const Song before = song();
    struct Case
    {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "under 4 px",
          [&] {
              // Each axis moves 3.5 px. The straight-line distance is about 4.95 px, and the
              // gesture still counts as too small to edit.
              gesture({ 100.0f, y }, { 103.5f, y + 3.5f });
          } },
        { "a Ctrl-drag back to its own start",
          [&] {
              // 5 px is 50 ticks, which snaps back to 0, so the copy would land exactly on its
              // source.
              gesture({ 100.0f, y }, { 105.0f, y }, leftCtrl);
          } },
        { "below the last row",
          [&] {
              // y 590 is still inside the 600 px timeline but below every track row.
              gesture({ 100.0f, y }, { 100.0f, 590.0f });
          } },
        { "onto the ruler band",
          [&] {
              // y 10 lies in the ruler band at the top.
              gesture({ 100.0f, y }, { 200.0f, 10.0f });
          } },
        { "the zoom changed",
          [&]
          {
              press({ 100.0f, y });
              drag({ 200.0f, y });
              // The slider is set without notification and restored after the release, so the
              // later cases start at the same zoom.
              workspace.zoomSlider.setValue(2.0, juce::dontSendNotification);
              release({ 300.0f, y });
              workspace.zoomSlider.setValue(1.0, juce::dontSendNotification);
          } },
        { "the track height changed",
          [&]
          {
              press({ 100.0f, y });
              drag({ 200.0f, y });
              workspace.trackHeight = 60;
              release({ 300.0f, y });
              // Restored after the release, so the later cases use the same row layout.
              workspace.trackHeight = 48;
          } },
        { "the scale changed",
          [&]
          {
              press({ 100.0f, y });
              timeline.pixelsPerTick = 0.2f;
              release({ 300.0f, y });
              timeline.pixelsPerTick = scale;
          } },
        { "the tool changed",
          [&]
          {
              press({ 100.0f, y });
              workspace.timelineTool = 6;
              release({ 300.0f, y });
              workspace.timelineTool = 1;
          } },
        { "the song changed",
          [&]
          {
              press({ 100.0f, y });
              workspace.edit([](Song& edited) { edited.title = "Changed"; });
              // This edit adds its own undo step, so the baseline moves along with it.
              ++steps;
              release({ 300.0f, y });
          } },
        { "Esc",
          [&]
          {
              press({ 100.0f, y });
              drag({ 300.0f, y });
              (void)timeline.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
              EXPECT_FALSE(timeline.gestureContext.has_value());
              release({ 300.0f, y });
          } },
        { "the right button",
          [&] {
              gesture({ 100.0f, y }, { 300.0f, y },
                      juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
          } },
    };
    // Every case must leave no new undo step, the MIDI clips equal to the fixture's and no live
    // gesture.
    for (const auto& c : cases)
    {
        c.run();
        EXPECT_EQ(newSteps(), 0u) << c.what;
        EXPECT_EQ(track(midiTrack).midiClips, before.tracks[static_cast<std::size_t>(midiTrack)].midiClips)
            << c.what;
        EXPECT_FALSE(timeline.gestureContext.has_value()) << c.what;
    }
}

TEST_F(TimelineGestureTest, ResizingStopsAtTheArrangementEndAndAtTheClip)
{
    // Tool 2 is the one that shows the resize status checked below; at 0.01 px per tick every x is
    // a tenth of what it is at the fixture's scale.
    workspace.selectTimelineTool(2);
    const float y = rowY(midiTrack) + 30.0f;
    const std::int64_t arrangementEnd = arrangementEndTick(song());
    const std::int64_t end = midiClip().start + midiClip().length;

    // Its end edge, grabbed within 6 px and dragged far past the song.
    timeline.pixelsPerTick = 0.01f;
    const float endX = static_cast<float>(end) * 0.01f;
    // 2 px short of the end edge grabs that edge; the far drag is then held at the arrangement
    // end.
    press({ endX - 2.0f, y });
    drag({ endX + 500.0f, y });
    EXPECT_EQ(status(), "Resize clip: drag the edge; Esc cancels. Audio extension is limited to its source.");
    drag({ endX + 2'000.0f, y });
    release({ endX + 2'000.0f, y });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(midiClip().start + midiClip().length, arrangementEnd);

    // With Trim a press in the clip's first half drags its start, never past its end − 1.
    timeline.pixelsPerTick = scale;
    // 300 px is tick 3,000, in the first half of a clip that now runs from 0 to the arrangement
    // end. Dragged far right, its start stops one tick before the end, which leaves a length of 1.
    gesture({ 300.0f, y }, { static_cast<float>(arrangementEnd) * scale + 900.0f, y });
    EXPECT_EQ(newSteps(), 2u);
    EXPECT_EQ(midiClip().start, arrangementEnd - 1);
    EXPECT_EQ(midiClip().start + midiClip().length, arrangementEnd);
}

TEST_F(TimelineGestureTest, AudioOnlyToolsRefuseMidiClipsAndScissorsWithShiftOnlySelect)
{
    workspace.selectTrack(audioTrack);
    workspace.selectTimelineTool(3);
    ASSERT_EQ(workspace.timelineTool, 3);
    // Tool 3 works only on audio clips. A press on a MIDI clip leaves no gesture clip and puts the
    // reason in the status line.
    press({ 100.0f, rowY(midiTrack) + 30.0f });
    EXPECT_EQ(status(), "This tool requires an audio clip. Choose Select or Move for MIDI.");
    EXPECT_TRUE(timeline.gestureClipId.empty());

    workspace.selectTimelineTool(4);
    const auto clips = track(midiTrack).midiClips.size();
    // Whether the MIDI clip is in the workspace's multi-clip selection, matched by track id and
    // clip id.
    const auto selected = [&]
    {
        const Workspace::TimelineClipRef ref { track(midiTrack).id, midiClip().id };
        const auto refs = workspace.selectedTimelineClips();
        return std::find(refs.begin(), refs.end(), ref) != refs.end();
    };
    const bool before = selected();
    // Press and release at one point with Shift: the selection flips and no split is made.
    gesture({ 100.0f, rowY(midiTrack) + 30.0f }, { 100.0f, rowY(midiTrack) + 30.0f }, leftShift);
    EXPECT_EQ(newSteps(), 0u);
    EXPECT_EQ(track(midiTrack).midiClips.size(), clips);
    EXPECT_NE(selected(), before);

    // Without Shift it splits at the press, once.
    gesture({ 100.0f, rowY(midiTrack) + 30.0f }, { 300.0f, rowY(midiTrack) + 30.0f });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(track(midiTrack).midiClips.size(), clips + 1);
}

TEST_F(TimelineGestureTest, EditsAcrossTracksAreRefusedWithTheReason)
{
    // With the audio clip selected first, the Shift-click on the MIDI clip builds a selection
    // across two tracks, which the gesture refuses.
    workspace.selectTimelineClip(audioTrack, "audio-clip", false);
    gesture({ 100.0f, rowY(midiTrack) + 30.0f }, { 300.0f, rowY(midiTrack) + 30.0f }, leftShift);
    EXPECT_EQ(newSteps(), 0u);
    EXPECT_EQ(status(),
              "Select one track's clips to edit them, or right-click the highlighted group to bounce / "
              "combine or export.");
}

TEST_F(TimelineGestureTest, AFadeDragPreviewsItsLengthAndRefusesAClipThatChangedUnderIt)
{
    workspace.selectTrack(audioTrack);
    workspace.selectTimelineTool(3);
    const float y = rowY(audioTrack) + 30.0f;
    // The clip spans 384-768 px; a press in its first half shapes the fade-in.
    press({ 400.0f, y });
    // 48 px is 480 ticks, a quarter of a second at 120 BPM.
    drag({ 448.0f, y });
    EXPECT_EQ(status(), "Fade in: 250.000 ms \xc2\xb7 Linear \xc2\xb7 Alt: fine adjustment");
    // The preview applies the gesture to the clip, while the stored fade stays at 0 until the
    // release.
    EXPECT_NEAR(timeline.previewAudioClip(audioClip()).fadeInSeconds, 0.25, 1e-6);
    EXPECT_EQ(audioClip().fadeInSeconds, 0.0);
    release({ 448.0f, y });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_NEAR(audioClip().fadeInSeconds, 0.25, 1e-6);

    // A change the document's revision does not show (the seam between the press and the edit).
    press({ 700.0f, y });
    drag({ 652.0f, y });
    ASSERT_TRUE(timeline.gestureClip.has_value());
    // Editing the gesture's copy of the clip leaves the document revision as it was. The release
    // still finds that the stored clip differs, refuses the edit and leaves the step count at 1.
    timeline.gestureClip->gain = 0.5f;
    release({ 652.0f, y });
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(status(), "The audio changed during the fade gesture.");
    EXPECT_EQ(audioClip().fadeOutSeconds, 0.0);
}

TEST_F(TimelineGestureTest, WorkerToolsSlipRegainAndRepeatAsOneStepEach)
{
    workspace.selectTrack(audioTrack);
    const float y = rowY(audioTrack) + 30.0f;
    // Selects a tool, runs a whole gesture and waits for the background job the tool starts.
    const auto run = [&](int tool, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
    {
        workspace.selectTimelineTool(tool);
        gesture(from, to, mods);
        waitForWorkspaceJob(workspace);
    };

    const std::uint64_t sourceStart = audioClip().sourceStartFrame;
    // 96 px is 960 ticks, half a second at 120 BPM, which is 24,000 frames at 48 kHz. Only the
    // size of the slip is checked, not its direction, and the clip's position stays where it was.
    run(7, { 500.0f, y }, { 596.0f, y }, left); // 960 ticks: half a second
    EXPECT_EQ(newSteps(), 1u);
    EXPECT_EQ(std::llabs(static_cast<long long>(audioClip().sourceStartFrame) -
                         static_cast<long long>(sourceStart)),
              24'000);
    EXPECT_EQ(audioClip().start, 3'840);

    // 20 px up gives 1.258925, which is 10^(2/20), a 2 dB gain, so the rate is 0.1 dB per pixel.
    run(8, { 500.0f, y }, { 500.0f, y - 20.0f }, left);
    EXPECT_EQ(newSteps(), 2u);
    EXPECT_NEAR(audioClip().gain, 1.258925, 1e-5);
    // Also 20 px up, but with Alt: 1.023293 is 10^(0.2/20), that is 0.2 dB, multiplied onto the
    // earlier gain.
    run(8, { 500.0f, y + 10.0f }, { 500.0f, y - 10.0f }, leftAlt);
    EXPECT_EQ(newSteps(), 3u);
    EXPECT_NEAR(audioClip().gain, 1.258925 * 1.023293, 1e-5) << "Alt: a tenth";

    // A drag of 2.6 clip lengths (384 px each) from 16 px into the clip leaves three clips on the
    // track.
    run(9, { 400.0f, y }, { 400.0f + 2.6f * 384.0f, y }, left);
    EXPECT_EQ(newSteps(), 4u);
    EXPECT_EQ(track(audioTrack).audioClips.size(), 3u);
    EXPECT_EQ(status(), "Ready");
}

TEST_F(TimelineGestureTest, HoverHelpNamesWhatADragWouldDo)
{
    const float midiY = rowY(midiTrack) + 30.0f;
    const float audioY = rowY(audioTrack) + 35.0f;
    // The fade-in is set to 0.25 s with curve 1, which the help below names Equal power.
    workspace.edit(
        [&](Song& edited)
        {
            auto& clip = edited.tracks[static_cast<std::size_t>(audioTrack)].audioClips.front();
            clip.fadeInSeconds = 0.25;
            clip.fadeInCurve = 1;
        });
    // The points are as follows. 386 px is 2 px inside the audio clip's start at 384 px. 432 px, 9
    // px down the row, is where the 48 px fade-in of 0.25 s ends. 46 px down the MIDI row is near
    // its lower edge. The last x is 20 px past the arrangement end.
    const struct
    {
        juce::Point<float> at;
        const char* help;
    } cases[] = {
        { { 386.0f, audioY },
          "Resize clip start. Drag to shorten or reveal more recorded audio. Alt-drag stretches audio. The "
          "embedded source limits extension. Esc cancels." },
        { { 1'537.0f, midiY },
          "Resize clip end. Drag to shorten or lengthen this MIDI clip. The source notes stay intact. Esc "
          "cancels." },
        { { 384.0f + 48.0f, rowY(audioTrack) + 9.0f },
          "Fade in: 250.000 ms \xc2\xb7 Equal power. Drag right to lengthen. Hold Alt for fine adjustment." },
        { { 1'000.0f, rowY(midiTrack) + 46.0f }, "Drag to change track height. Double-click to reset." },
        { { static_cast<float>(arrangementEndTick(song())) * scale + 20.0f, midiY },
          "Empty workspace after the song. Use +8 bars to extend the arrangement before adding clips or a "
          "loop "
          "here." },
    };
    for (const auto& c : cases)
    {
        hover(c.at);
        EXPECT_EQ(hoverHelp(), c.help) << c.at.toString();
    }
    EXPECT_EQ(timeline.getName(), "Arrangement");
}

TEST_F(TimelineGestureTest, LeavingTheTimelineLeavesNoHoverBehind)
{
    // Tool 4 is chosen because hovering with it changes the painted image.
    workspace.selectTimelineTool(4);
    timeline.setBounds(0, 0, 1'000, 400);
    const juce::Image still = timeline.createComponentSnapshot(timeline.getLocalBounds());
    hover({ 120.0f, rowY(midiTrack) + 20.0f });
    const juce::Image hovered = timeline.createComponentSnapshot(timeline.getLocalBounds());
    // Leaving to a point outside the timeline resets hoverX to −1 and the tooltip to the general
    // help.
    timeline.mouseExit(event({ -5.0f, -5.0f }, {}));
    const juce::Image after = timeline.createComponentSnapshot(timeline.getLocalBounds());
    EXPECT_EQ(timeline.hoverX, -1);
    EXPECT_EQ(hoverHelp(),
              "Shift/Ctrl-click adds clips across tracks; drag empty space to select. Right-click to "
              "bounce or export. Ctrl-drag copies. Use 1\xe2\x80\x93"
              "0 for tools. Click the ruler to seek.");
    // Compares every pixel; all three snapshots cover the same bounds, so their sizes match.
    const auto same = [](const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    };
    EXPECT_FALSE(same(still, hovered)) << "the split line shows while hovering";
    // After the exit the image matches the one taken before the hover.
    EXPECT_TRUE(same(still, after));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
