/*
 * Tests a node's MIDI stage: resets, chases, sending scheduled events within a sub-block,
 * controller lanes while stopped, and role voices driven by the schedule. TrackBuilder assembles a
 * schedule track and computes the chase state at a position with applyEventToChaseState. The
 * NodeMidi fixture owns the buffer and the current chase state that each call reads and updates.
 * The received helper renders the buffer as text so each expectation reads as the messages an
 * instrument gets.
 */
#include "engine/source/NodeMidiSource.h"

#include "../../support/AllocationProbe.h"
#include "../../support/LockProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// What an instrument plug-in received, one readable line per message.
std::vector<std::string> received(const juce::MidiBuffer& midi)
{
    // Each line is the sample position followed by the kind and its values; any other message kind
    // appears as its position alone.
    std::vector<std::string> lines;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        std::string line = std::to_string(metadata.samplePosition) + " ";
        if (message.isNoteOn())
            line +=
                "on " + std::to_string(message.getNoteNumber()) + " " + std::to_string(message.getVelocity());
        else if (message.isNoteOff())
            line += "off " + std::to_string(message.getNoteNumber());
        else if (message.isController())
            line += "cc" + std::to_string(message.getControllerNumber()) + " " +
                    std::to_string(message.getControllerValue());
        else if (message.isPitchWheel())
            line += "wheel " + std::to_string(message.getPitchWheelValue());
        lines.push_back(line);
    }
    return lines;
}

// A schedule track whose notes have identities 1000 + index and seeds 7 + index.
struct TrackBuilder
{
    ScheduleTrack track;

    TrackBuilder& on(std::int64_t at, std::int32_t pitch, std::int32_t velocity, std::int32_t note)
    {
        grow(note);
        // The final field is the emit flag; note-ons always emit.
        track.events.push_back({ at, ScheduleEvent::noteOn, pitch, velocity, note, 1 });
        return *this;
    }
    TrackBuilder& off(std::int64_t at, std::int32_t pitch, std::int32_t note, bool emit = true)
    {
        grow(note);
        // A note-off with emit false stays in the schedule, but, as the overlap test shows,
        // nothing is sent for it.
        track.events.push_back(
            { at, ScheduleEvent::noteOff, pitch, 0, note, static_cast<std::uint8_t>(emit) });
        return *this;
    }
    TrackBuilder& cc(std::int64_t at, std::int32_t number, std::int32_t value)
    {
        track.events.push_back({ at, ScheduleEvent::controller, number, value, 0, 1 });
        return *this;
    }
    // Extends identities and seeds so that index note exists. Starting empty, note 1 gives
    // identities 1000, 1001 and seeds 7, 8.
    void grow(std::int32_t note)
    {
        while (track.noteIdentities.size() <= static_cast<std::size_t>(note))
        {
            const auto index = static_cast<std::int32_t>(track.noteIdentities.size());
            track.noteIdentities.push_back(1000 + index);
            track.noteSeeds.push_back(static_cast<std::uint32_t>(7 + index));
        }
    }
    // The state after every event before `position`.
    MidiChaseState stateAt(std::int64_t position) const
    {
        MidiChaseState state;
        // Only events strictly before the position count, so an event at the position itself is
        // left out.
        for (const auto& event : track.events)
            if (event.samplePosition < position)
                applyEventToChaseState(state, event, track.noteIdentities.data(), track.noteSeeds.data(),
                                       track.noteIdentities.size());
        return state;
    }
};

class NodeMidi : public ::testing::Test
{
protected:
    // Reserves room up front so that messages added during the allocation test fit without growing
    // the buffer.
    NodeMidi() { midi.ensureSize(73'856); }

    NodeMidiBlock block(bool running = true)
    {
        return NodeMidiBlock { midi, current, {}, {}, 1, running, false };
    }

    juce::MidiBuffer midi;
    MidiChaseState current;
};

TEST_F(NodeMidi, ASeekIntoAHeldNoteResetsThenStrikesItAgain)
{
    TrackBuilder song;
    song.cc(0, 1, 30).on(0, 60, 100, 0).cc(10, 64, 127).on(20, 62, 90, 1).off(30, 62, 1);
    auto node = block();
    sendMidiReset(node, song.stateAt(48));
    // A reset first silences everything: pedal up, CC 120, 123 and 121, and the wheel centred. It
    // then restores the chased controllers and notes at 48.
    EXPECT_EQ(received(midi), (std::vector<std::string> { "0 cc64 0", "0 cc120 0", "0 cc123 0", "0 cc121 0",
                                                          "0 wheel 8192", "0 cc1 30", "0 cc64 127",
                                                          "0 on 60 100", "0 on 62 90", "0 off 62" }));
    EXPECT_TRUE(current == song.stateAt(48));

    // Stopped, the reset sends a fresh state: no notes, no controllers.
    midi.clear();
    auto stopped = block(false);
    sendMidiReset(stopped, song.stateAt(48));
    // Stopped, only the five silencing messages are sent.
    EXPECT_EQ(received(midi).size(), 5U);
    EXPECT_EQ(current.noteCount, 0);
}

TEST_F(NodeMidi, AChaseSendsDefaultsForControllersTheNewPlaceNeverSet)
{
    TrackBuilder song;
    song.cc(0, 7, 100).cc(0, 10, 20).cc(0, 1, 5).on(10, 60, 100, 0).off(20, 60, 0).on(30, 64, 80, 1);
    current = song.stateAt(15); // sounding 60 with the three controllers
    MidiChaseState elsewhere;
    TrackBuilder other;
    other.on(0, 64, 80, 1);
    other.track.noteIdentities = song.track.noteIdentities;
    other.track.noteSeeds = song.track.noteSeeds;
    // At the new place only 64 sounds and no controller has been set.
    elsewhere = other.stateAt(5);

    auto node = block();
    sendMidiChase(node, elsewhere);
    // The controllers the new place never set go to their defaults: CC 1 to 0, CC 7 to 127 and CC
    // 10 to 64. Then 60 ends and 64 starts.
    EXPECT_EQ(received(midi),
              (std::vector<std::string> { "0 cc1 0", "0 cc7 127", "0 cc10 64", "0 off 60", "0 on 64 80" }));
}

TEST_F(NodeMidi, OverlappingNotesOfAPitchEndOnce)
{
    TrackBuilder song;
    // Note 0's off has emit false, so pitch 60 is ended only by note 1's off at 30.
    song.on(0, 60, 100, 0).on(10, 60, 90, 1).off(20, 60, 0, false).off(30, 60, 1);
    auto node = block();
    const auto next = sendScheduledEvents(node, song.track, 0, 0, 512);
    // The return value is the index of the next unsent event; all four events are consumed here.
    EXPECT_EQ(next, 4U);
    EXPECT_EQ(received(midi), (std::vector<std::string> { "0 on 60 100", "10 on 60 90", "30 off 60" }));
    EXPECT_EQ(current.noteCount, 0);

    // Events before the sub-block are passed over, later ones wait.
    midi.clear();
    current = MidiChaseState {};
    // The sub-block starts at 15. The events at 0 and 10 are passed over, the silent off at 20
    // sends nothing, and the next index is 3, the off at 30.
    EXPECT_EQ(sendScheduledEvents(node, song.track, 0, 15, 10), 3U);
    EXPECT_TRUE(received(midi).empty()) << "the first note-off leaves the second note sounding";
}

TEST_F(NodeMidi, APlayersHeldKeyIsNeitherCutNorDoubled)
{
    TrackBuilder song;
    song.on(0, 60, 100, 0).on(0, 64, 100, 1).off(100, 60, 0).cc(200, 123, 0);
    // Counts held keys per pitch; the player is holding 60.
    std::array<std::uint16_t, 128> monitored {};
    monitored[60] = 1;
    auto node = block();
    node.monitored = true;
    node.live.monitored = monitored.data();
    (void)sendScheduledEvents(node, song.track, 0, 0, 512);
    // The held 60 never reaches the instrument from the schedule; the all-notes-off becomes a
    // note-off for the song's 64 alone.
    EXPECT_EQ(received(midi), (std::vector<std::string> { "0 on 64 100", "200 off 64" }));
}

TEST_F(NodeMidi, StoppedControllerLanesFollowThePosition)
{
    ScheduleTrack track;
    ScheduleLane lane;
    lane.lane.target = AutomationTarget::midiController;
    lane.lane.controllerNumber = 1;
    lane.lane.points = { { 0, 0.0, AutomationCurve::linear, "a" },
                         { 960, 100.0, AutomationCurve::linear, "b" } };
    track.lanes.push_back(lane);
    ScheduleLane bend;
    bend.lane.target = AutomationTarget::pitchBend;
    bend.lane.points = { { 0, 1.0, AutomationCurve::hold, "c" } };
    track.lanes.push_back(bend);

    auto node = block(false);
    // The first call sets the state at 480, and the clear leaves only the change to 960. The
    // controller lane ends at 100, and a bend of 1.0 becomes 16383.
    sendStoppedLanes(node, track, 480);
    midi.clear();
    sendStoppedLanes(node, track, 960);
    EXPECT_EQ(received(midi), (std::vector<std::string> { "0 cc1 100", "0 wheel 16383" }));
    EXPECT_EQ(current.controllers[1], 100);
    EXPECT_EQ(current.pitchBend, 16383);
}

TEST_F(NodeMidi, RoleVoicesPlayTheScheduleFrameByFrame)
{
    RoleVoiceBank voices;
    voices.prepare(3, 48'000.0);
    TrackBuilder song;
    song.on(100, 40, 100, 0).off(300, 40, 0);
    auto node = block();
    node.voices.roles = &voices;
    const MidiChaseState start = current;
    const auto next = sendScheduledEvents(node, song.track, 0, 0, 512);
    std::array<float, 512> left {};
    std::array<float, 512> right {};
    playNodeVoices(node, &song.track, 0, next, start, 0, 512, left.data(), right.data(), nullptr, 0);
    // The note-on is at 100, so every earlier sample is silent.
    for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
    float loudest = 0.0f;
    for (std::size_t i = 101; i < 512; ++i)
        loudest = std::max(loudest, std::abs(left[i]));
    EXPECT_GT(loudest, 0.0f);
    // The first voice plays note 0, whose identity is 1000, and it is releasing after the off at
    // 300.
    EXPECT_EQ(voices.voices[0].identity, 1000);
    EXPECT_EQ(voices.voices[0].releasing, 1);
}

TEST_F(NodeMidi, AResetStartsTheHeldNotesOnTheVoicesAndHonoursThePedal)
{
    RoleVoiceBank voices;
    voices.prepare(5, 48'000.0);
    TrackBuilder song;
    // The pedal goes down before 60 is released at 10, so 60 is held by the pedal while 67 is
    // still pressed.
    song.cc(0, 64, 127).on(0, 60, 100, 0).off(10, 60, 0).on(20, 67, 100, 1);
    auto node = block();
    node.voices.roles = &voices;
    sendMidiReset(node, song.stateAt(30));
    EXPECT_TRUE(voices.sustain);
    EXPECT_EQ(voices.voices[0].pitch, 60);
    EXPECT_EQ(voices.voices[0].pressed, 0);
    EXPECT_EQ(voices.voices[0].releasing, 0) << "the pedal holds it";
    EXPECT_EQ(voices.voices[1].pitch, 67);
    EXPECT_EQ(voices.voices[1].pressed, 1);
}

TEST_F(NodeMidi, TheMidiStageNeitherAllocatesNorLocks)
{
    RoleVoiceBank voices;
    voices.prepare(4, 48'000.0);
    TrackBuilder song;
    // Notes every 10 samples last 25, so up to three overlap, with a CC 7 between each pair.
    for (int i = 0; i < 200; ++i)
        song.on(i * 10, 40 + i % 30, 100, i).off(i * 10 + 25, 40 + i % 30, i).cc(i * 10 + 5, 7, i % 128);
    std::array<float, 512> left {};
    std::array<float, 512> right {};
    const tests::AllocationCounter allocations;
    const tests::LockCounter locks;
    auto node = block();
    node.voices.roles = &voices;
    // The counters cover the reset, the chase, the scheduled events and the voices.
    sendMidiReset(node, song.stateAt(700));
    sendMidiChase(node, song.stateAt(1'500));
    midi.clear();
    const MidiChaseState start = current;
    const auto next = sendScheduledEvents(node, song.track, 0, 0, 512);
    playNodeVoices(node, &song.track, 0, next, start, 0, 512, left.data(), right.data(), nullptr, 0);
    EXPECT_EQ(allocations.allocations(), 0U);
    EXPECT_EQ(allocations.deletes(), 0U);
    EXPECT_EQ(locks.locks(), 0U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
