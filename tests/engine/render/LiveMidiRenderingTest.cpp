/*
 * Drives the render-only engine with live MIDI and note auditions and checks where and when they
 * sound. A monitor session opened on a track routes posted events to that track's instrument node.
 * An event with a later time starts partway through a block. Automation lanes with points keep
 * matching live controllers from the player, and an unload clears every audition. The fixture
 * loads a two-track song with the transport stopped, so any sound comes from these inputs, and its
 * render helper returns the peak of both channels. The last test renders a busy block under
 * realtimeSafe to check the device path neither allocates nor locks.
 */
#include "engine/ArrangementEngineTestAccess.h"
#include "engine/EngineTestSongs.h"
#include "engine/render/RenderOnlyEngine.h"

#include "support/RealtimeUse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Two MIDI tracks on the built-in role voices (nodes 0 and 1), transport stopped: whatever
// sounds comes from live input or auditions.
Song twoInstrumentSong()
{
    return instrumentSong({ "keys", "lead" }, 2);
}

class LiveMidiRendering : public RenderOnlyEngine
{
protected:
    void SetUp() override { load(twoInstrumentSong()); }

    // The loudest sample of `blocks` blocks of 480 frames.
    float render(int blocks = 1)
    {
        float loudest = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            renderBlock();
            // The peak covers every block of the run, so a sound that starts and stops inside it
            // still counts. A result of 0.0 means every sample of both channels was exactly zero.
            for (std::size_t i = 0; i < left.size(); ++i)
                loudest = std::max({ loudest, std::abs(left[i]), std::abs(right[i]) });
        }
        return loudest;
    }

    static LiveMidiEvent note(LiveMidiEventKind kind, std::int32_t pitch, std::int32_t velocity = 100)
    {
        // Events built here keep time 0.0; the sub-block test overwrites time to schedule one
        // later.
        return { kind, 0, 1, pitch, velocity, 0.0, false, true };
    }
};

TEST_F(LiveMidiRendering, APostedLiveNoteSoundsOnTheTracksInstrumentUntilReleased)
{
    // Nothing sounds before a session opens, so the later peak can only come from the posted note.
    EXPECT_EQ(render(4), 0.0f);
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    ASSERT_TRUE(engine->postMidiEvent(session, note(LiveMidiEventKind::noteOn, 60)));
    EXPECT_GT(render(4), 0.001f);
    // The note is held on node 0, the session's track "keys", and not on node 1, so the event
    // reached only its own track.
    EXPECT_TRUE(impl->midiMonitorPlayer->liveHoldsNote(0, 60));
    EXPECT_FALSE(impl->midiMonitorPlayer->liveHoldsNote(1, 60));
    EXPECT_TRUE(impl->nodes[0]->monitorSessionOpen);
    EXPECT_FALSE(impl->nodes[1]->monitorSessionOpen);

    ASSERT_TRUE(engine->postMidiEvent(session, note(LiveMidiEventKind::noteOff, 60, 0)));
    // One block is enough for the note-off to clear the held note from the player, even though its
    // release still sounds afterwards.
    render();
    EXPECT_FALSE(impl->midiMonitorPlayer->liveHoldsNote(0, 60));
    EXPECT_FALSE(impl->midiMonitorPlayer->anyLiveNote());
    // The release rings out and then the track falls silent.
    render(1000);
    EXPECT_LT(render(10), 1e-4f);
}

TEST_F(LiveMidiRendering, ALiveNoteDueLaterStartsItsOwnSubBlock)
{
    const std::uint64_t session = engine->openMidiMonitor("keys", true);
    // This first block lets the newly opened session take effect before the timed note is posted.
    render();
    // Due 240 frames into the next block: the first half of it stays silent.
    LiveMidiEvent later = note(LiveMidiEventKind::noteOn, 67);
    // time is in the same seconds as clockCursor: 240 frames at 48 kHz add 0.005 s, half of a
    // 480-frame block.
    later.time = impl->clockCursor + 240.0 / 48000.0;
    ASSERT_TRUE(engine->postMidiEvent(session, later));
    render();
    const auto peak = [&](std::size_t from, std::size_t to)
    {
        float loudest = 0.0f;
        for (std::size_t i = from; i < to; ++i)
            loudest = std::max(loudest, std::abs(left[i]));
        return loudest;
    };
    // The block splits at frame 240, and the sub-block before the note must be exactly silent.
    EXPECT_EQ(peak(0, 240), 0.0f);
    EXPECT_GT(peak(240, 480), 0.0f);
    EXPECT_TRUE(impl->midiMonitorPlayer->liveHoldsNote(0, 67));
}

TEST_F(LiveMidiRendering, AnAuditionSoundsAndStops)
{
    // No monitor session is open, so the audition alone makes the sound on "lead" (node 1). The
    // returned id is what stopNoteAudition takes.
    const std::uint64_t audition = engine->startNoteAudition("lead", 64, 100);
    EXPECT_GT(render(4), 0.001f);
    EXPECT_TRUE(impl->midiMonitor->auditionMixer.holds(1, 64));
    EXPECT_FALSE(impl->midiMonitor->auditionMixer.holds(0, 64));

    engine->stopNoteAudition(audition);
    // After one block the mixer no longer holds the note, while its release may still ring out.
    render();
    EXPECT_FALSE(impl->midiMonitor->auditionMixer.holds(1, 64));
    render(1000);
    EXPECT_LT(render(10), 1e-4f);
}

TEST_F(LiveMidiRendering, AnUnloadEndsEveryAuditionSoTheNextSongStartsSilent)
{
    const std::uint64_t audition = engine->startNoteAudition("lead", 64, 100);
    EXPECT_GT(render(4), 0.001f);
    // The unload must end the audition along with the song; otherwise the held note would carry
    // into the next song's first blocks.
    engine->unload();
    engine->loadSong(twoInstrumentSong(), false, 48000.0);
    EXPECT_EQ(render(4), 0.0f);
    EXPECT_FALSE(impl->midiMonitor->auditionMixer.holds(1, 64));
    // The old session is gone: stopping it later changes nothing.
    engine->stopNoteAudition(audition);
    EXPECT_EQ(render(), 0.0f);
    // Every audition slot word is back to zero, so no slot stays claimed after the reload.
    for (std::size_t slot = 0; slot < NoteAuditionSlots::slotCount; ++slot)
        EXPECT_EQ(impl->midiMonitor->auditions.wordAt(slot), 0u);
}

// Only a lane with points takes a controller or the bend away from the player, and only on
// the track it targets; the lanes come from the loaded schedule, not from the player.
TEST(LiveMidiAutomatedControllers, ALaneWithPointsKeepsLiveInputFromItsController)
{
    // This test builds its own engine instead of using the fixture so it can load a song with
    // automation lanes; the initialiser sets up JUCE for that engine.
    const juce::ScopedJuceInitialiser_GUI gui;
    Song song = twoInstrumentSong();
    // Builds a lane for one track, target and controller. With points it gets a single hold point
    // at tick 0; without them the lane stays empty.
    const auto lane = [](const char* track, AutomationTarget target, std::int32_t controller, bool points)
    {
        AutomationLane made;
        made.id = std::string(track) + std::to_string(controller);
        made.targetId = track;
        made.target = target;
        made.controllerNumber = controller;
        if (points)
            made.points = { { 0, 0.5, AutomationCurve::hold, "p" } };
        return made;
    };
    // Keys gets a bend lane and a CC74 lane, both with points, plus an empty CC1 lane. Lead gets
    // only an empty bend lane.
    song.automationLanes = { lane("keys", AutomationTarget::pitchBend, 0, true),
                             lane("keys", AutomationTarget::midiController, 74, true),
                             lane("keys", AutomationTarget::midiController, 1, false),
                             lane("lead", AutomationTarget::pitchBend, 0, false) };
    auto engine = std::make_unique<ArrangementEngine>();
    ArrangementEngine::Impl& impl = ArrangementEngineTestAccess::impl(*engine);
    engine->loadSong(song, false, 48000.0);
    const std::uint64_t keys = engine->openMidiMonitor("keys", true);
    const std::uint64_t lead = engine->openMidiMonitor("lead", true);
    std::vector<float> left(480);
    std::vector<float> right(480);
    // One block lets both sessions open before any event is posted.
    engine->processTestAudioBlock(left.data(), right.data(), 480);

    struct Case
    {
        const char* what;
        std::uint64_t session;
        LiveMidiEventKind kind;
        std::int32_t number;
        bool played;
    };
    const Case cases[] = {
        { "a bend on a bend lane with points", keys, LiveMidiEventKind::pitchBend, 0, false },
        { "a controller on its lane with points", keys, LiveMidiEventKind::controller, 74, false },
        { "a controller whose lane has no points", keys, LiveMidiEventKind::controller, 1, true },
        { "a controller without a lane", keys, LiveMidiEventKind::controller, 7, true },
        { "a bend on a bend lane without points", lead, LiveMidiEventKind::pitchBend, 0, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The sessions were opened keys first, then lead, so their player slots are 0 and 1.
        const std::size_t slot = c.session == keys ? 0 : 1;
        const std::uint64_t before = impl.midiMonitorPlayer->slot(slot).controllerCount;
        ASSERT_TRUE(engine->postMidiEvent(c.session, { c.kind, 0, 1, c.number, 100, 0.0, false, true }));
        // Each event is rendered before the count is read again, so the difference shows what that
        // one event did: 1 if played, 0 if an automated lane kept it from the player.
        engine->processTestAudioBlock(left.data(), right.data(), 480);
        // A played controller is remembered for the history's seed; an automated one is not.
        EXPECT_EQ(impl.midiMonitorPlayer->slot(slot).controllerCount - before, c.played ? 1U : 0U);
    }
    // Refused controller events leave the session open.
    EXPECT_TRUE(engine->isMidiMonitorOpen(keys));
}

TEST_F(LiveMidiRendering, LiveInputAndAuditionsRenderWithoutAllocatingOrLocking)
{
    const std::uint64_t keys = engine->openMidiMonitor("keys", true);
    const std::uint64_t lead = engine->openMidiMonitor("lead", true);
    render(); // the first block settles the sessions
    // Sixteen auditions alternate between keys and lead on pitches 40 to 55, so pitch 40 lands on
    // keys (node 0).
    for (int pitch = 0; pitch < 16; ++pitch)
        engine->startNoteAudition(pitch % 2 == 0 ? "keys" : "lead", 40 + pitch, 90);
    // A chord, some controllers and a bend, then the releases, spread over the block.
    const double start = impl->clockCursor;
    // Indexes 0 to 11 post note-ons for pitches 60 to 71, and indexes 12 to 23 post the matching
    // note-offs. Index and index + 12 share parity, so each off goes to the session that got its
    // on. Events are 20 frames apart, the last at frame 460, all inside one 480-frame block.
    for (int index = 0; index < 24; ++index)
    {
        LiveMidiEvent event = note(index < 12 ? LiveMidiEventKind::noteOn : LiveMidiEventKind::noteOff,
                                   60 + index % 12, index < 12 ? 100 : 0);
        event.time = start + index * 20.0 / 48000.0;
        ASSERT_TRUE(engine->postMidiEvent(index % 2 == 0 ? keys : lead, event));
    }
    // A sustain press (CC64 at 127) on keys and a bend on lead add controller traffic to the same
    // block.
    LiveMidiEvent sustain = note(LiveMidiEventKind::controller, 64, 127);
    ASSERT_TRUE(engine->postMidiEvent(keys, sustain));
    LiveMidiEvent bend = note(LiveMidiEventKind::pitchBend, 0, 10000);
    ASSERT_TRUE(engine->postMidiEvent(lead, bend));

    // Only the four device blocks run under realtimeSafe; the posting above happens outside the
    // check.
    EXPECT_TRUE(realtimeSafe(
        [&]
        {
            for (int block = 0; block < 4; ++block)
                engine->processTestAudioBlock(left.data(), right.data(), 480);
        }));
    EXPECT_EQ(engine->failureMessage(), "");
    // The queue is empty, so every posted event was consumed within the measured blocks.
    EXPECT_TRUE(impl->midiMonitor->queue.peek() == nullptr);
    // The auditions were never stopped, so pitch 40 is still held on node 0.
    EXPECT_TRUE(impl->midiMonitor->auditionMixer.holds(0, 40));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
