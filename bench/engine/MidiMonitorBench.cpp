// The device thread's live MIDI work against the 10.67 ms budget of a 512-frame sub-block at
// 48 kHz: servicing a full input queue (2,048 note events over 64 monitored tracks) with the
// history records they make, and opening a history section from the monitor slots of 128
// sessions holding 400 remembered controllers each (51,200 records). The instruments are a
// stand-in that takes every call and plays nothing, so the numbers are the monitor's own.
#include "engine/monitor/MidiMonitorPlayer.h"
#include "engine/monitor/MidiMonitorState.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace quillvane
{
namespace
{

// An instrument port whose calls do nothing and whose queries give fixed answers. Every track is
// usable on channel 1 and is not built-in. Playback, audition and live play hold no notes, sustain
// is up and nothing is automated.
class SilentInstruments final : public LiveInstrumentPort
{
public:
    bool monitorTrackUsable(std::int32_t, std::int32_t) const noexcept override { return true; }
    std::int32_t instrumentChannel(std::int32_t) const noexcept override { return 1; }
    bool builtinInstrument(std::int32_t) const noexcept override { return false; }
    void startVoice(std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) noexcept override
    {
    }
    void stopVoice(std::int32_t, std::int32_t, std::uint32_t) noexcept override {}
    void applyController(std::int32_t, std::int32_t, std::int32_t) noexcept override {}
    void applyPitchBend(std::int32_t, std::int32_t) noexcept override {}
    // DoNotOptimize keeps each forwarded message observable, so the player's send path cannot be
    // optimised away.
    void sendMessage(std::int32_t, const LiveMidiEvent& message) noexcept override
    {
        benchmark::DoNotOptimize(message);
    }
    bool playbackHoldsNote(std::int32_t, std::int32_t) const noexcept override { return false; }
    bool playbackSustainDown(std::int32_t) const noexcept override { return false; }
    // 8192 is the centre of MIDI's 14-bit pitch-bend range, i.e. no bend.
    std::int32_t playbackPitchBend(std::int32_t) const noexcept override { return 8192; }
    void requestSustainResend(std::int32_t) noexcept override {}
    bool auditionHoldsNote(std::int32_t, std::int32_t) const noexcept override { return false; }
    bool liveHoldsNote(std::int32_t, std::int32_t) const noexcept override { return false; }
    bool automates(std::int32_t, std::int32_t) const noexcept override { return false; }
    void keepTail(std::int32_t, std::int64_t) noexcept override {}
};

// Wires one MidiMonitorPlayer to the sessions, queue, capture and take state of a
// MidiMonitorState, plus a history writer at 48 kHz. state and history are declared before player
// because members are built in declaration order, and player's initialiser dereferences both.
struct Rig
{
    Rig()
    {
        player->setEngineUsable(true);
        history->setOwner(1);
        historyBlock.scheduleInstalled = true;
    }

    // The push result is ignored; each caller posts no more than one full queue between services.
    void post(std::uint64_t session, const LiveMidiEvent& event)
    {
        MidiInputEntry entry;
        entry.sessionId = session;
        entry.event = event;
        (void)state->queue.push(entry);
    }

    SilentInstruments instruments;
    std::unique_ptr<MidiMonitorState> state = std::make_unique<MidiMonitorState>();
    std::unique_ptr<MidiHistoryWriter> history = std::make_unique<MidiHistoryWriter>(48000.0);
    std::unique_ptr<MidiMonitorPlayer> player = std::make_unique<MidiMonitorPlayer>(
        state->sessions, state->queue, instruments, state->capture, state->takeState, history.get());
    MidiHistorySubBlock historyBlock;
};

// Opens one session per track for 64 tracks. The history section is opened before timing, so every
// timed pass measures queue servicing and the records it writes. Old records are drained and the
// queue is refilled while timing is paused.
void ServiceFullQueue(benchmark::State& state)
{
    Rig rig;
    std::array<std::uint64_t, 64> sessions {};
    for (std::size_t track = 0; track < sessions.size(); ++track)
        sessions[track] = rig.state->sessions.open(static_cast<std::int32_t>(track),
                                                   static_cast<std::int32_t>(track), -1, true);
    rig.player->updateSessions();
    rig.history->updateSection(rig.historyBlock, rig.player->historySessions());
    for (auto _ : state)
    {
        state.PauseTiming();
        (void)rig.history->takeRecords();
        // Each track plays 16 notes on and off: 32 events, 2,048 in all.
        for (std::size_t index = 0; index < MidiInputQueue::capacity; ++index)
        {
            // index / 64 advances once per round of 64 sessions: indices 0 to 63 play 48 and 1,023
            // plays 63. From 1,024 the pitches wrap, so the note-offs repeat the same pitches in
            // the same order.
            const auto note = static_cast<std::int32_t>(48 + (index / 64) % 16);
            // The first 1,024 entries are note-ons and the rest note-offs.
            const bool on = (index / 1024) == 0;
            rig.post(sessions[index % 64], { on ? LiveMidiEventKind::noteOn : LiveMidiEventKind::noteOff, 0,
                                             1, note, 100, 0.0, false, true });
        }
        state.ResumeTiming();
        rig.player->updateSessions();
        benchmark::DoNotOptimize(rig.player->serviceQueue(512));
    }
}
BENCHMARK(ServiceFullQueue)->Unit(benchmark::kMillisecond);

// Opens a session in every monitor slot, two per track via slot % 64. Each session gets 400
// controller-96 entries, serviced right away, so the queue never holds more than 400 at a time.
void SeedFromMonitorSlots(benchmark::State& state)
{
    Rig rig;
    for (std::size_t slot = 0; slot < MidiMonitorSessions::slotCount; ++slot)
    {
        const std::uint64_t session = rig.state->sessions.open(
            static_cast<std::int32_t>(slot % 64), static_cast<std::int32_t>(slot % 64), -1, true);
        for (int entry = 0; entry < 400; ++entry)
            rig.post(session, { LiveMidiEventKind::controller, 0, 1, 96, 1, 0.0, false, true });
        rig.player->updateSessions();
        (void)rig.player->serviceQueue(512);
    }
    (void)rig.history->takeRecords();
    for (auto _ : state)
    {
        // A new seek generation on each pass makes updateSection write the whole seed again, not
        // keep the previous section.
        ++rig.historyBlock.seekGeneration;
        rig.history->updateSection(rig.historyBlock, rig.player->historySessions());
        state.PauseTiming();
        benchmark::DoNotOptimize(rig.history->takeRecords());
        state.ResumeTiming();
    }
    // The ring's write counter, divided by the iterations, gives the records written per pass.
    state.counters["records"] =
        static_cast<double>(rig.history->ring().writeCounter()) / static_cast<double>(state.iterations());
}
BENCHMARK(SeedFromMonitorSlots)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
