/*
 * Checks one live MIDI event from any thread, remaps its note number to the session's fixed pad
 * when it has one, and queues it tagged with its session for the device thread.
 */
#include "engine/monitor/MidiMonitorState.h"

namespace quillvane
{

bool MidiMonitorState::post(std::uint64_t sessionId, LiveMidiEvent event, const MidiDueClock& clock) noexcept
{
    if (!sessions.holds(sessionId) || !isValidLiveMidiEvent(event) || !isDueWithinReach(event.time, clock))
        return false;
    // A drum part's session plays every note as the part's pad.
    const std::int32_t fixedNote = sessions.fixedNoteAt(midiMonitorSlotOf(sessionId));
    // Only note-on, note-off and polyphonic aftertouch carry a note in number; controllers and
    // other kinds keep their number.
    if (fixedNote >= 0 &&
        (event.kind == LiveMidiEventKind::noteOn || event.kind == LiveMidiEventKind::noteOff ||
         event.kind == LiveMidiEventKind::polyphonicAftertouch))
        event.number = fixedNote;

    MidiInputEntry entry;
    entry.kind = MidiInputEntryKind::event;
    entry.sessionId = sessionId;
    entry.event = event;
    const MidiInputPushResult result = queue.push(entry);
    if (result == MidiInputPushResult::full)
        sessions.close(sessionId);
    return result == MidiInputPushResult::pushed;
}

} // namespace quillvane
