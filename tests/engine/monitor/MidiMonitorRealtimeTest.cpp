/*
 * Checks that one device-thread block of live MIDI work makes no heap allocation or deletion and
 * takes no lock, with the session table, input queue and audition table filled. A
 * MidiMonitorPlayer reads the sessions, queue, capture and take state owned by MidiMonitorState,
 * and writes to a LiveInstrumentRecorder port and a MidiHistoryWriter. The recorder's hold
 * callbacks are wired back to the audition mixer and the player, so either can ask whether the
 * other holds a note. All setup and a first service pass run before the counters are created, so
 * only the measured block is counted.
 */
#include "engine/monitor/MidiMonitorPlayer.h"
#include "engine/monitor/MidiMonitorState.h"

#include "engine/monitor/LiveInstrumentRecorder.h"
#include "support/AllocationProbe.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Has the recorder's callback shape; the context is cast back to the audition mixer registered as
// auditionContext.
bool auditionHolds(std::int32_t node, std::int32_t note, const void* mixer)
{
    return static_cast<const NoteAuditionMixer*>(mixer)->holds(node, note);
}

// The cast holds only because liveContext is set to this same player.
bool liveHolds(std::int32_t node, std::int32_t note, const void* player)
{
    return static_cast<const MidiMonitorPlayer*>(player)->liveHoldsNote(node, note);
}

// Everything the device thread does for live MIDI in one block, with the tables as full as they
// get: 128 sessions to seed, 2,048 queued events, 128 auditions.
TEST(MidiMonitorRealtime, AFullBlockOfLiveMidiNeitherAllocatesNorLocks)
{
    tests::LiveInstrumentRecorder port;
    auto state = std::make_unique<MidiMonitorState>();
    auto history = std::make_unique<MidiHistoryWriter>(48000.0);
    auto player = std::make_unique<MidiMonitorPlayer>(state->sessions, state->queue, port, state->capture,
                                                      state->takeState, history.get());
    port.auditionHeld = auditionHolds;
    port.auditionContext = &state->auditionMixer;
    port.liveHeld = liveHolds;
    port.liveContext = player.get();
    player->setEngineUsable(true);
    MidiMonitorSubBlock subBlock;
    subBlock.deviceTime = 1.0;
    player->setSubBlock(subBlock);

    // 128 sessions over 64 instruments, each with controllers and held notes to seed.
    std::array<std::uint64_t, MidiMonitorSessions::slotCount> sessions {};
    // Slot modulo 64 gives each of the 64 instruments two sessions.
    for (std::size_t slot = 0; slot < sessions.size(); ++slot)
        sessions[slot] = state->sessions.open(static_cast<std::int32_t>(slot % 64),
                                              static_cast<std::int32_t>(slot % 64), -1, true);
    auto post = [&](std::uint64_t session, LiveMidiEvent event)
    {
        MidiInputEntry entry;
        entry.sessionId = session;
        entry.event = event;
        // The queue must not fill during setup, so no more than its capacity is posted between
        // service passes.
        ASSERT_EQ(state->queue.push(entry), MidiInputPushResult::pushed);
    };
    for (std::size_t slot = 0; slot < sessions.size(); ++slot)
    {
        for (std::int32_t number = 0; number < 8; ++number)
            post(sessions[slot], { LiveMidiEventKind::controller, 0, 1, number, 64, 0.0, false, true });
        post(sessions[slot], { LiveMidiEventKind::noteOn, 1, 1, 60, 100, 0.0, false, true });
    }
    player->updateSessions();
    // This untimed pass consumes the 1,152 seed events (8 controllers and one note-on for each of
    // 128 sessions), leaving every session with state to seed history from.
    ASSERT_EQ(player->serviceQueue(512), 512);
    for (std::size_t slot = 0; slot < 128; ++slot)
        state->auditions.start(static_cast<std::int32_t>(slot % 64), static_cast<std::int32_t>(slot), 100);
    // Fills the queue to capacity: (index / 128) % 2 alternates the kind every 128 events, so
    // indices 0–127 are note-ons of notes 0–127 on sessions 0–127 and indices 128–255 are their
    // note-offs.
    for (std::size_t index = 0; index < MidiInputQueue::capacity; ++index)
    {
        const auto note = static_cast<std::int32_t>(index % 128);
        const bool on = (index / 128) % 2 == 0;
        post(sessions[index % 128], { on ? LiveMidiEventKind::noteOn : LiveMidiEventKind::noteOff, 2, 1, note,
                                      90, 0.0, false, true });
    }
    history->setOwner(3);
    MidiHistorySubBlock historyBlock;
    historyBlock.scheduleInstalled = true;
    // Drops calls made during setup so the final check sees only calls from the measured block.
    port.calls.clear();

    // Counting starts only here, after every setup allocation.
    tests::AllocationCounter allocations;
    tests::LockCounter locks;
    state->auditionMixer.beginCallback(state->auditions, port, 48000.0);
    player->updateSessions();
    history->updateSection(historyBlock, player->historySessions());
    const int frames = player->serviceQueue(512);
    history->updateSection(historyBlock, player->historySessions());
    for (std::int32_t node = 0; node < 64; ++node)
        state->auditionMixer.deliver(node, node % 2 == 0, port);
    history->appendClock();
    EXPECT_EQ(allocations.allocations(), 0U);
    EXPECT_EQ(allocations.deletes(), 0U);
    EXPECT_EQ(locks.locks(), 0U);

    EXPECT_EQ(frames, 512);
    // The full queue was drained within this one block.
    EXPECT_EQ(state->queue.peek(), nullptr);
    // The seed: a section start, 8 controllers and the held note of each session.
    EXPECT_GE(history->ring().writeCounter(), 1U + 128U * 9U + MidiInputQueue::capacity);
    EXPECT_GT(port.calls.size(), 0U);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
