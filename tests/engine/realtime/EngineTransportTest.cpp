/*
 * Drives the engine's transport and schedule hand-over directly through its implementation. The
 * fixture adds graph nodes, posts prepared schedules, edits transport state as the message thread
 * would, and then runs the audio thread's apply steps. The tests cover construction on the wrong
 * thread, the starting state, failure codes and their texts, and the transport mailbox's
 * latest-wins and full cases. They also cover carrying positions and loops across a tempo change
 * in quarter notes, count-in, play, stop and relocation, and an audio path with no allocation,
 * free or lock on the largest graph.
 */
#include "engine/ArrangementEngineTestAccess.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"
#include "support/MallocProbe.h"

#include "document/time/TempoTimeline.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using Impl = ArrangementEngine::Impl;
using ScheduleData = ArrangementEngine::PreparedSchedule::Data;

// Every schedule here uses this rate, so one second is 48000 samples and a quarter at 120 BPM is
// 24000.
constexpr double rate = 48000.0;

// A schedule at a fixed tempo whose every node plays one note per beat of `length` samples, with
// a controller change every fourth beat, for `beats` beats.
std::shared_ptr<ScheduleData> makeSchedule(std::uint64_t generation, double bpm, std::size_t nodeCount,
                                           int beats = 16)
{
    auto data = std::make_shared<ScheduleData>();
    data->generation = generation;
    data->sampleRate = rate;
    // 960 ticks per beat, so 16 beats end at tick 15360.
    data->arrangementEndTick = static_cast<std::int64_t>(beats) * 960;
    data->tempoTimeline = buildTempoTimeline({}, bpm, TempoMode::fixed, data->arrangementEndTick);
    data->arrangementSeconds =
        data->tempoTimeline.secondsAtTick(static_cast<double>(data->arrangementEndTick));
    // At 120 BPM, 16 beats last 8 seconds, so the musical end is 384000 samples. Playback runs one
    // more second, 48000 samples, past it.
    data->musicalEndSample = std::llround(data->arrangementSeconds * rate);
    data->playbackEndSample = data->musicalEndSample + static_cast<std::int64_t>(rate);
    // Whole samples per beat: 24000 at 120 BPM, 32000 at 90, 48000 at 60.
    const auto beatSamples = static_cast<std::int64_t>(rate * 60.0 / bpm);
    data->tracks.resize(nodeCount);
    for (auto& track : data->tracks)
    {
        for (int beat = 0; beat < beats; ++beat)
        {
            // index counts the notes already in this track, so identities start at 1 and seeds at
            // 0.
            const auto index = static_cast<std::int32_t>(track.noteIdentities.size());
            track.noteIdentities.push_back(index + 1);
            track.noteSeeds.push_back(static_cast<std::uint32_t>(index));
            track.noteStartSamples.push_back(beat * beatSamples);
            // Pitches cycle through 60 to 71, and each note ends half a beat after it starts.
            track.events.push_back(
                { beat * beatSamples, ScheduleEvent::noteOn, 60 + beat % 12, 100, index, 1 });
            if (beat % 4 == 0)
                track.events.push_back({ beat * beatSamples + 1, ScheduleEvent::controller, 7, beat, 0, 1 });
            track.events.push_back({ beat * beatSamples + beatSamples / 2, ScheduleEvent::noteOff,
                                     60 + beat % 12, 0, index, 1 });
        }
        // Snapshots are built only once all of the track's events are in place.
        buildChaseSnapshots(track);
    }
    return data;
}

class EngineTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<ArrangementEngine>();
        // impl points into engine and is valid only while engine lives. Each test gets a fresh
        // pair.
        impl = &ArrangementEngineTestAccess::impl(*engine);
    }

    void addNodes(std::size_t count)
    {
        for (std::size_t index = 0; index < count; ++index)
        {
            auto node = std::make_unique<GraphNode>();
            // Node 0 is named Bass, the prefix the failure-message test expects.
            node->track.name = index == 0 ? "Bass" : "Track " + std::to_string(index);
            node->voices.prepare(node->track.role, impl->sampleRate); // ambience a relocation clears
            impl->nodes.push_back(std::move(node));
        }
    }

    // The message thread's side of play, seek and the like, then the audio thread's next block.
    TransportState& edit(TransportOperation operation, std::int64_t position, bool running)
    {
        // Sets position and running on the state for this operation and bumps its seek generation.
        // It then evaluates chase states at both the position and the loop start, so the posted
        // state carries node states ready to apply.
        auto& state = impl->editTransportState(operation);
        state.position = position;
        state.running = running;
        ++state.seekGeneration;
        impl->evaluateNodeStates(state.statesAtPosition, state.position);
        impl->evaluateNodeStates(state.statesAtLoopStart, state.loopStart);
        return state;
    }

    void block()
    {
        // Schedule first, then transport. A state posted against an older schedule is then
        // converted to the new one, as the quarter-note test shows.
        impl->applyPendingSchedule();
        impl->applyTransportState();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine;
    Impl* impl = nullptr;
};

TEST_F(EngineTransport, ConstructionOffTheMessageThreadIsRefused)
{
    std::string message;
    // Only a throwing constructor sets message. Construction that succeeds leaves it empty and
    // fails the check.
    std::thread other(
        [&message]
        {
            try
            {
                ArrangementEngine elsewhere;
            }
            catch (const std::logic_error& error)
            {
                message = error.what();
            }
        });
    other.join();
    EXPECT_EQ(message, "Arrangement controls must run on the main thread.");
}

TEST_F(EngineTransport, StartsClearedAndStopped)
{
    EXPECT_EQ(impl->failureCode.load(), 0);
    EXPECT_EQ(impl->failureNode.load(), -1);
    // Before any song loads the rate is 44.1 kHz and no schedule slot is in use, marked by -1.
    EXPECT_EQ(impl->sampleRate, 44100.0);
    EXPECT_EQ(impl->scheduleSlotInUse, -1);
    // A high entry of the loop-start states still holds the default chase state.
    EXPECT_TRUE(impl->loopStartStates[192] == MidiChaseState {});
    EXPECT_EQ(engine->failureMessage(), "");
}

TEST_F(EngineTransport, AFailureStopsPlaybackAndNamesItsNode)
{
    addNodes(2);
    impl->playing = true;
    impl->countInRemaining = 1000;
    // Nonzero peak bits, so the checks below show that setFailure clears the meters.
    impl->outputPeakLeftBits = 0x3f800000U;
    impl->outputPeakRightBits = 0x3f800000U;

    // setFailure stops playback, drops any count-in and zeroes both peaks. With node 0 present,
    // the message is prefixed by its track name.
    impl->setFailure(invalidLatency, 0);
    EXPECT_FALSE(impl->playing.load());
    EXPECT_EQ(impl->countInRemaining.load(), 0);
    EXPECT_EQ(impl->outputPeakLeftBits.load(), 0U);
    EXPECT_EQ(impl->outputPeakRightBits.load(), 0U);
    EXPECT_EQ(engine->failureMessage(),
              "Bass: A plug-in reports invalid latency or a routing path exceeds 10 seconds. "
              "Lower its latency settings and reload playback.");

    impl->setFailure(invalidAudio, 7); // no such node: the text alone
    EXPECT_EQ(engine->failureMessage(), "A plug-in produced invalid audio; playback stopped.");
}

TEST(EngineFailure, EveryCodeReadsAsItsText)
{
    const std::string lost = "The audio output changed or stopped; reload playback to reconnect.";
    const struct
    {
        std::int32_t code;
        std::string text;
    } cases[] = {
        { 0, "" },
        { 1, "A plug-in failed during streaming playback." },
        { 2, "A plug-in produced invalid audio; playback stopped." },
        { 3, "A plug-in reports invalid latency or a routing path exceeds 10 seconds. Lower its latency "
             "settings and "
             "reload playback." },
        { 4, lost },
        { 5, "Invalid transport state; reload playback." },
        { 6, "The shared drum instrument no longer exposes its pad outputs. Restore Drum mode or undo the "
             "instrument "
             "change." },
        { 7, "A plug-in changed latency during export. Select its final quality or latency settings before "
             "exporting, "
             "then try again." },
        { 8, "Plug-in delay compensation exceeds the 32 MiB limit. Bypass high-latency inserts and reload "
             "playback." },
        { 9, lost },
        { -1, lost },
    };
    // Codes beyond 8, and negative codes, read as the lost-output text, the same as code 4.
    for (const auto& c : cases)
        EXPECT_EQ(engineFailureText(c.code), c.text) << c.code;
}

TEST_F(EngineTransport, TheLatestOfTwoPostsIsTheOneApplied)
{
    addNodes(1);
    impl->postSchedule(makeSchedule(1, 120.0, 1));
    // A schedule is applied first so the transport states below are posted against it.
    block();

    edit(TransportOperation::seek, 1000, false);
    impl->postTransportState();
    // A second post before any block runs: only the latest state survives.
    edit(TransportOperation::seek, 2000, false);
    impl->postTransportState();
    EXPECT_EQ(impl->transportMailbox.state(1), 0U); // the second post reclaimed slot 0

    block();
    EXPECT_EQ(impl->position, 2000);
    // The applied sequence is the second post's, so the first state was never applied.
    EXPECT_EQ(impl->appliedTransportSequence, 2U);
    // Applying frees the slot it read.
    EXPECT_EQ(impl->transportMailbox.state(0), 0U);
}

TEST_F(EngineTransport, APostWithEverySlotBusyRaisesAnInvalidTransportState)
{
    // Claiming all three slots by hand leaves the post nowhere to go, so it raises
    // invalidTransportState.
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_EQ(impl->transportMailbox.claim(), slot);
    edit(TransportOperation::play, 0, true);
    impl->postTransportState();
    EXPECT_EQ(impl->failureCode.load(), invalidTransportState);
    EXPECT_EQ(engine->failureMessage(), "Invalid transport state; reload playback.");
}

TEST_F(EngineTransport, AStateMadeForAnOlderScheduleIsCarriedOverInQuarterNotes)
{
    addNodes(2);
    impl->postSchedule(makeSchedule(1, 120.0, 2));
    block();

    // Two quarter notes in at 120 BPM is one second.
    edit(TransportOperation::seek, 48000, false);
    impl->postTransportState();
    // 48000 samples at 120 BPM is 2 quarters, and the staged state keeps that musical position.
    EXPECT_DOUBLE_EQ(impl->stagingTransport.positionQuarters, 2.0);

    // Before the audio thread applies it, a schedule at 60 BPM arrives.
    impl->postSchedule(makeSchedule(2, 60.0, 2));
    block();
    // 2 quarters at 60 BPM, one per second, is 96000 samples.
    EXPECT_EQ(impl->position, 96000);
    EXPECT_EQ(impl->appliedScheduleGeneration.load(), 2U);

    // The node states were evaluated again against the new schedule: two beats in, note 2 has
    // just begun (it starts exactly at the position, so it is not yet listed) and note 1 ended.
    MidiChaseState expected;
    // The expected state is read from the new schedule's track, not the one the seek was first
    // evaluated against.
    chaseStateAt(impl->scheduleInUse->tracks[1], 96000, expected);
    EXPECT_TRUE(impl->nodes[1]->pendingChase == expected);
    EXPECT_EQ(impl->nodes[1]->eventIndex, expected.eventsApplied);
}

TEST_F(EngineTransport, AScheduleSwapCarriesThePositionAndLoopOverInMusicalTime)
{
    addNodes(1);
    impl->postSchedule(makeSchedule(1, 120.0, 1, 16));
    block();
    // Position 24000 is quarter 1 at 120 BPM.
    auto& state = edit(TransportOperation::loop, 24000, true);
    state.loopEnabled = true;
    state.loopStart = 48000; // quarter 2
    state.loopEnd = 192000;  // quarter 8
    // The loop start changed after edit evaluated its states, so they are evaluated again for the
    // new start.
    impl->evaluateNodeStates(state.statesAtLoopStart, state.loopStart);
    impl->postTransportState();
    block();
    ASSERT_TRUE(impl->loopEnabled);

    // Twice as slow: every position doubles in samples.
    impl->postSchedule(makeSchedule(2, 60.0, 1, 16));
    block();
    // 24000 at 120 BPM becomes 48000 at 60: quarter 1 stays quarter 1.
    EXPECT_EQ(impl->position, 48000);
    EXPECT_EQ(impl->loopStart, 96000);
    EXPECT_EQ(impl->loopEnd, 384000);
    EXPECT_TRUE(impl->loopEnabled);
    MidiChaseState atLoopStart;
    // Loop-start states are evaluated again at the converted loop start, 96000.
    chaseStateAt(impl->scheduleInUse->tracks[0], 96000, atLoopStart);
    EXPECT_TRUE(impl->loopStartStates[0] == atLoopStart);

    // A schedule that ends before the loop starts clamps both ends to its end: the loop is off.
    impl->postSchedule(makeSchedule(3, 60.0, 1, 1));
    block();
    // With one beat the schedule ends at quarter 1, before the loop's quarter 2, so start and end
    // collapse together.
    EXPECT_EQ(impl->loopStart, impl->loopEnd);
    EXPECT_FALSE(impl->loopEnabled);
}

TEST_F(EngineTransport, ACountInParksTheStartingStatesAndPlaysNothing)
{
    addNodes(3);
    impl->postSchedule(makeSchedule(1, 120.0, 3));
    block();

    const std::int64_t position = 30000; // inside the second beat's note
    auto& state = edit(TransportOperation::play, position, true);
    ++state.runGeneration;
    state.countInLength = 192000; // two bars of 4/4 at 120 BPM
    state.clickCount = 8;
    for (int click = 0; click < 8; ++click)
    {
        // One click every 24000 samples, a quarter at 120 BPM, with clicks 0 and 4 as downbeats.
        state.clickOffsets[static_cast<std::size_t>(click)] = click * 24000;
        state.downbeats[static_cast<std::size_t>(click)] = click % 4 == 0 ? 1 : 0;
    }
    impl->postTransportState();
    block();

    // The whole count-in remains and the playback clock has not started.
    EXPECT_EQ(impl->countInRemaining.load(), 192000);
    EXPECT_EQ(impl->playbackStartTime.load(), 0.0);
    EXPECT_EQ(impl->clickCount, 8);
    EXPECT_EQ(impl->downbeats[4], 1);
    for (std::size_t node = 0; node < 3; ++node)
    {
        // Each node gets an empty pending chase, so nothing sounds during the count-in, while
        // chasePending stays set. The state at 30000 is parked in playStartStates: one note held,
        // from the second beat's 24000 to 36000.
        EXPECT_TRUE(impl->nodes[node]->pendingChase == MidiChaseState {});
        EXPECT_TRUE(impl->nodes[node]->chasePending);
        EXPECT_EQ(impl->playStartStates[node].noteCount, 1);
    }
}

TEST_F(EngineTransport, PlayingWithoutACountInStartsTheClock)
{
    addNodes(1);
    impl->postSchedule(makeSchedule(1, 120.0, 1));
    block();
    // A nonzero clock value, so the check shows playback start is taken from clockCursor when play
    // applies.
    impl->clockCursor = 12.5;
    auto& state = edit(TransportOperation::play, 0, true);
    ++state.runGeneration;
    impl->postTransportState();
    block();
    EXPECT_TRUE(impl->transportRunning);
    EXPECT_EQ(impl->playbackStartTime.load(), 12.5);
    EXPECT_EQ(impl->countInRemaining.load(), 0);
}

TEST_F(EngineTransport, StoppingResetsNodesExceptThoseALiveSessionPlays)
{
    addNodes(2);
    impl->postSchedule(makeSchedule(1, 120.0, 2));
    block();
    auto& play = edit(TransportOperation::play, 30000, true);
    ++play.runGeneration;
    impl->postTransportState();
    block();
    for (auto& node : impl->nodes)
    {
        node->currentState = node->pendingChase; // as if the block had sent the chase
        node->chasePending = false;
        node->resetPending = false;
    }
    // Node 1 is marked as having an open monitor session.
    impl->nodes[1]->monitorSessionOpen = true;

    auto& stop = impl->editTransportState(TransportOperation::stop);
    stop.running = false;
    impl->postTransportState();
    block();

    EXPECT_FALSE(impl->transportRunning);
    // Node 0 is reset to the empty state. Node 1 is not reset; it gets a chase pending and keeps
    // its held note.
    EXPECT_TRUE(impl->nodes[0]->resetPending);
    EXPECT_TRUE(impl->nodes[0]->currentState == MidiChaseState {});
    EXPECT_FALSE(impl->nodes[1]->resetPending);
    EXPECT_TRUE(impl->nodes[1]->chasePending);
    EXPECT_EQ(impl->nodes[1]->currentState.noteCount, 1);
}

TEST_F(EngineTransport, ARelocationMutesThePreRollUnlessLiveSoundPlays)
{
    addNodes(1);
    // With 300 samples of routing latency, a relocation mutes that many samples of pre-roll.
    impl->routingLatency = 300;
    Impl::NodeStates states;
    impl->relocate(100, states, true);
    EXPECT_EQ(impl->preRollMuteRemaining, 300);

    impl->preRollMuteRemaining = 0;
    // A sounding monitored note suppresses the mute, but the position still moves.
    impl->monitoredNoteSounding = true;
    impl->relocate(200, states, true);
    EXPECT_EQ(impl->position, 200);
    EXPECT_EQ(impl->preRollMuteRemaining, 0);
}

// The audio thread's share of the transport and schedule hand-over on the largest graph: no
// allocation, no free, no lock; a schedule it let go of is freed later by the message thread.
TEST_F(EngineTransport, TheAudioSideNeitherAllocatesFreesNorLocks)
{
    // maxGraphNodes nodes and tracks, so any per-node work is at its largest.
    addNodes(maxGraphNodes);
    impl->postSchedule(makeSchedule(1, 120.0, maxGraphNodes));
    block();
    auto& state = edit(TransportOperation::play, 30000, true);
    ++state.runGeneration;
    state.countInLength = 1000;
    impl->postTransportState();

    // Watches the first schedule without holding it, to see when it is freed.
    std::weak_ptr<const ScheduleData> first = impl->currentSchedule;
    impl->postSchedule(makeSchedule(2, 90.0, maxGraphNodes));
    Impl::NodeStates states;
    // The states for the relocation below are evaluated outside the counters.
    impl->evaluateNodeStates(states, 50000);
    impl->transportMailbox.payload(0).seekGeneration = 0;

    {
        tests::AllocationCounter allocations;
        tests::MallocCounter mallocs;
        tests::LockCounter locks;
        // Applying the new schedule, the posted transport state and a relocation to 50000 all
        // happen inside the counters.
        impl->applyPendingSchedule();
        impl->applyTransportState();
        impl->relocate(50000, states, true);
        EXPECT_EQ(allocations.allocations(), 0U);
        EXPECT_EQ(allocations.deletes(), 0U);
        EXPECT_EQ(mallocs.allocations(), 0U);
        EXPECT_EQ(locks.locks(), 0U);
        EXPECT_EQ(locks.tryLocks(), 0U);
    }
    EXPECT_EQ(impl->appliedScheduleGeneration.load(), 2U);
    EXPECT_EQ(impl->appliedTransportSequence, 1U);
    EXPECT_FALSE(first.expired()); // still in its freed slot

    impl->postSchedule(makeSchedule(3, 100.0, 1));
    // Two more posts reuse the schedule slots. By the second, the first schedule's last reference
    // is gone.
    impl->postSchedule(makeSchedule(4, 100.0, 1));
    EXPECT_TRUE(first.expired());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
