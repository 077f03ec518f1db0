#pragma once

#include "engine/monitor/MidiCaptureBuffer.h"
#include "engine/monitor/MidiInputQueue.h"
#include "engine/monitor/MidiMonitorSessions.h"
#include "engine/monitor/NoteAuditionMixer.h"
#include "engine/monitor/NoteAuditionSlots.h"

#include <atomic>
#include <cstdint>

namespace quillvane
{

// What live MIDI and note auditions share between the engine's threads: the session and
// audition tables, the input queue, the capture buffer and the published take state. It is
// allocated once with the engine and sized for the most the device thread may ever hold.
struct MidiMonitorState
{
    MidiMonitorSessions sessions;
    MidiInputQueue queue;
    MidiCaptureBuffer capture;
    PublishedMidiTakeState takeState;
    NoteAuditionSlots auditions;
    NoteAuditionMixer auditionMixer;
    // The time of the latest block rendered from synthetic input, on the clock its caller stamps
    // live input with (0 until one renders). Without a device that clock is the only one live
    // input can be due against: it need not follow the high-resolution counter.
    std::atomic<double> syntheticBlockTime { 0.0 };

    // Any thread, never blocks: false for a closed session, an invalid event, an event due more
    // than two seconds ahead, or a queue that would not take it. Only a full queue also closes
    // the session (its route is then lost); lost claims against other producers leave it open.
    bool post(std::uint64_t sessionId, LiveMidiEvent event, const MidiDueClock& clock) noexcept;
};

} // namespace quillvane
