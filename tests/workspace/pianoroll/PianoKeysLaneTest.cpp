// The piano keys and the velocity lane inside a headless Workspace: the keys sound one pitch at a
// time on the selected instrument and never leave one hanging; the lane moves the selected
// velocities by one common amount, committed once at the release while nothing changed meanwhile.

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/support/PianoRollFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// This fixture builds on PianoRollFixture. The audition callbacks are replaced by recorders, so
// the tests can check which pitches started and which handles stopped.
class PianoKeysLaneTest : public tests::PianoRollFixture
{
protected:
    void SetUp() override
    {
        PianoRollFixture::SetUp();
        // At half a pixel per tick, the cap helper below maps start to x as start × 0.5.
        useHalfPixelScale();
        // 128 rows of 8 pixels, one row per pitch.
        keys().setSize(60, 128 * 8);
        // The keys follow the roll's scroll: from the top key, so a key's row is its strip row.
        workspace.pianoViewport.setViewPosition(0, 0);
        ASSERT_EQ(workspace.pianoViewport.getViewPositionY(), 0);
        // The lane is 110 pixels high, matching the 107 and 100 used by the cap helper.
        lane().setSize(800, 110);
        // The engine seam: auditions are recorded, handles count up from 1.
        keys().startAudition = [this](const std::string& track, int pitch, int velocity)
        {
            started.push_back(pitch);
            startedTrack = track;
            startedVelocity = velocity;
            // Handles start at 1 and go up by one per audition, so the stopped list shows the
            // order in which auditions began.
            return ++lastHandle;
        };
        keys().stopAudition = [this](std::uint64_t handle) { stopped.push_back(handle); };
    }

    void TearDown() override
    {
        // Clears both callbacks, because they capture this test object.
        keys().startAudition = nullptr;
        keys().stopAudition = nullptr;
    }

    [[nodiscard]] Workspace::PianoKeys& keys() { return *workspace.pianoKeys; }
    [[nodiscard]] Workspace::VelocityLane& lane() { return *workspace.velocityLane; }
    static juce::Point<float> key(int pitch, float x = 20.0f)
    {
        // This is the vertical middle of the pitch's 8-pixel row.
        return { x, static_cast<float>(8 * (127 - pitch)) + 4.0f };
    }
    // The centre of a note's cap in the 110-pixel lane.
    static juce::Point<float> cap(std::int64_t start, int velocity)
    {
        return { static_cast<float>(start) * 0.5f, 107.0f - 100.0f * static_cast<float>(velocity) / 127.0f };
    }
    [[nodiscard]] int velocityOf(const std::string& id)
    {
        for (const Note& found : notes())
            if (found.id == id)
                return found.velocity;
        // −1 marks an id that no note carries.
        return -1;
    }

    std::vector<int> started;
    std::vector<std::uint64_t> stopped;
    std::string startedTrack;
    int startedVelocity = 0;
    std::uint64_t lastHandle = 0;
};

TEST_F(PianoKeysLaneTest, DraggingOverTheKeysSoundsEachNewPitchAndStopsItsPredecessor)
{
    // The keys audition at the workspace's velocity for new notes.
    workspace.newNoteVelocity = 87;
    const auto left = juce::ModifierKeys::leftButtonModifier;
    keys().mouseDown(mouse(keys(), key(60), left));
    keys().mouseDrag(mouse(keys(), key(61), left));
    keys().mouseDrag(mouse(keys(), key(62), left));
    // Moving within the same key starts nothing new.
    keys().mouseDrag(mouse(keys(), key(62, 30.0f), left));
    EXPECT_EQ(started, (std::vector<int> { 60, 61, 62 })) << "the same pitch again starts nothing";
    // Each new key stops the previous audition: 61 stops handle 1 and 62 stops handle 2.
    EXPECT_EQ(stopped, (std::vector<std::uint64_t> { 1, 2 }));
    EXPECT_EQ(startedTrack, workspace.selectedTrack()->id);
    EXPECT_EQ(startedVelocity, 87);
    EXPECT_EQ(keys().heldPitch, 62);

    keys().mouseUp(mouse(keys(), key(62), {}));
    EXPECT_EQ(stopped.back(), 3u);
    EXPECT_EQ(keys().heldPitch, -1);

    // Leaving the strip lets go; so does hiding it.
    keys().mouseDown(mouse(keys(), key(64), left));
    // x −10 lies left of the strip, so handle 4 stops while the button is still down.
    keys().mouseDrag(mouse(keys(), key(64, -10.0f), left));
    EXPECT_EQ(stopped.back(), 4u);
    EXPECT_EQ(keys().heldPitch, -1);
    keys().mouseDown(mouse(keys(), key(65), left));
    // Hiding the strip stops handle 5 and clears the audition handle.
    keys().setVisible(false);
    EXPECT_EQ(stopped.back(), 5u);
    EXPECT_EQ(keys().auditionId, 0u);
    keys().setVisible(true);

    // A panel around the keys that hides leaves them visible but not showing: the next tick lets go.
    keys().mouseDown(mouse(keys(), key(67), left));
    ASSERT_FALSE(keys().isShowing());
    // Handle 6 is released by the workspace's timer tick, not by a mouse event.
    workspace.timerCallback();
    EXPECT_EQ(stopped.back(), 6u);
    EXPECT_EQ(keys().heldPitch, -1);

    const auto count = started.size();
    keys().mouseDown(mouse(keys(), key(60), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(started.size(), count) << "the right button sounds nothing";
}

TEST_F(PianoKeysLaneTest, TheKeysSoundNothingWithoutAnInstrumentTrack)
{
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // No track has index 99, so no audition starts.
    workspace.selectedTrackIndex = 99;
    keys().mouseDown(mouse(keys(), key(60), left));
    EXPECT_TRUE(started.empty());

    workspace.selectedTrackIndex = melodyTrack;
    // The new audio track becomes the selected one, and its kind 1 sounds nothing.
    workspace.performMainMenuCommandTask(command::addAudioTrack);
    ASSERT_NE(workspace.selectedTrack(), nullptr);
    ASSERT_EQ(workspace.selectedTrack()->trackKind, 1);
    keys().mouseDown(mouse(keys(), key(60), left));
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(keys().heldPitch, -1);
}

TEST_F(PianoKeysLaneTest, AKeyThatCannotSoundIsReportedAndHoldsNothing)
{
    // The real engine, every audition voice taken.
    keys().startAudition = nullptr;
    keys().stopAudition = nullptr;
    workspace.ensureAudioOutput();
    const std::string track = workspace.selectedTrack()->id;
    std::vector<std::uint64_t> voices;
    // 128 auditions cycle through pitches 40 to 79 and fill every voice.
    for (int i = 0; i < 128; ++i)
        voices.push_back(workspace.engine.startNoteAudition(track, 40 + i % 40, 100));
    keys().mouseDown(mouse(keys(), key(60), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(workspace.statusLine.getText(),
              "Release some audition notes before playing more than 128 voices.");
    EXPECT_EQ(keys().heldPitch, -1);
    EXPECT_EQ(keys().auditionId, 0u);
    // Freeing every voice lets the next press start a real audition.
    workspace.engine.stopAllNoteAuditions();

    keys().mouseDown(mouse(keys(), key(60), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(keys().heldPitch, 60);
    EXPECT_NE(keys().auditionId, 0u);
    keys().mouseUp(mouse(keys(), key(60), {}));
    EXPECT_EQ(keys().auditionId, 0u);
}

TEST_F(PianoKeysLaneTest, ALaneDragMovesTheSelectedVelocitiesTogetherAsOneUndoStep)
{
    // The builder's last two arguments are the lock and the velocity, and the pattern is 3840
    // ticks long.
    setNotes({ note(0, 60, "a", false, 80), note(480, 62, "b", false, 100), note(960, 64, "locked", true, 50),
               note(1'440, 65, "other", false, 70) },
             3'840);
    // The locked note is selected too, but it neither limits the amount nor changes.
    roll().selectedKeys = { "event:a", "event:b", "event:locked" };
    auto steps = undoSteps();
    const auto left = juce::ModifierKeys::leftButtonModifier;

    const auto from = cap(0, 80);
    // The last argument is where the press began, so each drag is measured from the cap of a.
    lane().mouseDown(mouse(lane(), from, left, from));
    lane().mouseDrag(mouse(lane(), from.translated(0.0f, -50.0f), left, from));
    EXPECT_EQ(lane().velocityDelta, 27) << "63.5 rounds to 64, then b stops at 127";
    EXPECT_EQ(undoSteps(), steps) << "the drag writes nothing";
    lane().mouseUp(mouse(lane(), from.translated(0.0f, -50.0f), {}, from));
    EXPECT_EQ(undoSteps(), ++steps);
    // a is raised by the common 27, from 80 to 107.
    EXPECT_EQ(velocityOf("a"), 107);
    EXPECT_EQ(velocityOf("b"), 127);
    EXPECT_EQ(velocityOf("locked"), 50);
    EXPECT_EQ(velocityOf("other"), 70);

    // Within 3 pixels, and a drag that ends where it began: nothing.
    const auto again = cap(0, 107);
    lane().mouseDown(mouse(lane(), again, left, again));
    // A 2-pixel drag stays within the 3-pixel threshold.
    lane().mouseDrag(mouse(lane(), again.translated(0.0f, -2.0f), left, again));
    lane().mouseUp(mouse(lane(), again.translated(0.0f, -2.0f), {}, again));
    lane().mouseDown(mouse(lane(), again, left, again));
    lane().mouseDrag(mouse(lane(), again.translated(0.0f, 20.0f), left, again));
    // The drag ends at the starting height, so the common amount is zero.
    lane().mouseDrag(mouse(lane(), again.translated(6.0f, 0.0f), left, again));
    lane().mouseUp(mouse(lane(), again.translated(6.0f, 0.0f), {}, again));
    EXPECT_EQ(undoSteps(), steps);

    // The panel floated during the drag (floating or hiding it counts a new panel generation;
    // a headless Workspace opens no window): nothing at the release.
    lane().mouseDown(mouse(lane(), again, left, again));
    lane().mouseDrag(mouse(lane(), again.translated(0.0f, 30.0f), left, again));
    ++workspace.pianoViewGeneration;
    lane().mouseUp(mouse(lane(), again.translated(0.0f, 30.0f), {}, again));
    // The panel generation changed between press and release, so the release writes nothing.
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(velocityOf("a"), 107);
}

TEST_F(PianoKeysLaneTest, APressOnACapOrItsStemSelectsItsNoteAndLockedCapsAreNeverHit)
{
    setNotes(
        { note(0, 60, "a", false, 80), note(480, 62, "b", false, 100), note(960, 64, "locked", true, 50) },
        3'840);
    roll().selectedKeys = { "event:a" };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // x 240 is note b at tick 480, and y 100 is below its cap at about 28, on its stem.
    const auto stem = juce::Point<float>(240.0f, 100.0f);
    lane().mouseDown(mouse(lane(), stem, left, stem));
    // A plain press replaces the selection with the note it hits.
    EXPECT_EQ(roll().selectedKeys, std::vector<std::string> { "event:b" });
    lane().mouseUp(mouse(lane(), stem, {}, stem));

    lane().mouseDown(mouse(
        lane(), cap(0, 80),
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    // Shift adds a's key after b's instead of replacing the selection.
    EXPECT_EQ(roll().selectedKeys, (std::vector<std::string> { "event:b", "event:a" }));
    lane().mouseUp(mouse(lane(), cap(0, 80), {}));

    // The locked note's cap, at x 480, is never found.
    EXPECT_EQ(lane().capIndexAt(cap(960, 50)), -1);
    const auto steps = undoSteps();
    lane().mouseDown(mouse(lane(), cap(960, 50), left, cap(960, 50)));
    lane().mouseDrag(mouse(lane(), cap(960, 50).translated(0.0f, -40.0f), left, cap(960, 50)));
    lane().mouseUp(mouse(lane(), cap(960, 50).translated(0.0f, -40.0f), {}, cap(960, 50)));
    // A drag that starts on the locked cap commits nothing.
    EXPECT_EQ(undoSteps(), steps);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
