/*
 * Writes the capture records that are not captured events: pass markers, and a chase that replays
 * each destination session's controller history and held notes at the current device time. Both
 * kinds are stamped with the take id, the device clock and time from current, and a quarter-note
 * position the caller gives. destinationHistoryOverflowed reports whether the controller part of
 * such a chase would be incomplete.
 */
#include "engine/monitor/MidiMonitorPlayer.h"

#include <algorithm>

// The marker and chase records a take writes besides the events it captures. Audio thread: no
// locks, no allocation, no I/O.

namespace quillvane
{

bool MidiMonitorPlayer::writeCaptureMarker(MidiCaptureRecordKind kind, std::uint32_t passIndex, bool complete,
                                           double quarters) noexcept
{
    MidiCaptureRecord marker;
    marker.kind = kind;
    marker.takeId = capturing.takeId;
    marker.deviceSampleClock = current.sampleClock;
    marker.deviceTime = current.deviceTime;
    marker.quarterNotePosition = quarters;
    marker.heard = true;
    marker.passIndex = passIndex;
    // complete survives only on pass-end markers; every other kind records false whatever the
    // caller passes.
    marker.complete = kind == MidiCaptureRecordKind::passEnd && complete;
    return captureBuffer.write(marker, takeState);
}

bool MidiMonitorPlayer::writePassChase(double quarters) noexcept
{
    MidiCaptureRecord record;
    record.kind = MidiCaptureRecordKind::event;
    record.takeId = capturing.takeId;
    record.deviceSampleClock = current.sampleClock;
    record.deviceTime = current.deviceTime;
    record.quarterNotePosition = quarters;
    record.heard = true;
    record.passIndex = capturing.passIndex;
    for (std::size_t index = 0; index < MidiMonitorSessions::slotCount; ++index)
    {
        const std::uint64_t sessionId = capturing.destinations[index];
        const MidiMonitorSlotState& state = (*slots)[index];
        // An empty destination (0), or one whose slot has since been rebuilt for another session,
        // is skipped, so no other session's state is chased.
        if (sessionId == 0 || state.id != sessionId)
            continue;
        const std::int32_t channel = port.instrumentChannel(state.instrumentNode);
        record.sessionId = sessionId;
        for (const MidiControllerEntry& entry : state.controllerHistory())
        {
            record.event = { entry.isPitchBend ? LiveMidiEventKind::pitchBend : LiveMidiEventKind::controller,
                             0,
                             channel,
                             static_cast<std::int32_t>(entry.number),
                             entry.value,
                             current.deviceTime,
                             false,
                             true };
            // Returns false at the first failed write, leaving the remaining controllers and notes
            // of this and later destinations unwritten.
            if (!captureBuffer.write(record, takeState))
                return false;
        }
        // A note held in several source channel rows is written once, at the highest velocity
        // among those rows; sustained notes count because only noteOff is skipped. Example: rows
        // holding the note at 40 and 90 give one note-on at 90.
        for (std::size_t note = 0; note < 128; ++note)
        {
            std::int32_t velocity = -1;
            for (std::size_t row = 0; row < midiSourceChannelRows; ++row)
                if (state.held[row][note] != MidiMonitorSlotState::noteOff)
                    velocity = std::max<std::int32_t>(velocity, state.velocity[row][note]);
            if (velocity < 0)
                continue;
            record.event = {
                LiveMidiEventKind::noteOn, 0,     channel, static_cast<std::int32_t>(note), velocity,
                current.deviceTime,        false, true
            };
            if (!captureBuffer.write(record, takeState))
                return false;
        }
    }
    return true;
}

// remember sets the overflow flag instead of storing, so true here means a chase of some live
// destination lacks some of its controllers.
bool MidiMonitorPlayer::destinationHistoryOverflowed() const noexcept
{
    for (std::size_t index = 0; index < MidiMonitorSessions::slotCount; ++index)
    {
        const std::uint64_t sessionId = capturing.destinations[index];
        if (sessionId != 0 && (*slots)[index].id == sessionId && (*slots)[index].controllerOverflow)
            return true;
    }
    return false;
}

} // namespace quillvane
