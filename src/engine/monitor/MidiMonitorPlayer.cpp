/*
 * Plays live MIDI on the device thread. serviceQueue takes entries from the input queue in time
 * order, and play routes each event by kind. The helpers keep per-slot tables of held, sustained
 * and velocity state for each source channel row, beside per-node reference counts of live notes
 * shared by all sessions. updateSessions reconciles the slots with the session table and moves
 * held notes when input ownership changes. Each event is first reported raw to the history writer;
 * events that change what sounds are reported again as heard, and for take destinations are also
 * written to the capture buffer, whose failure ends the take.
 */
#include "engine/monitor/MidiMonitorPlayer.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

namespace
{

// The controller number that the port's automates takes for pitch bend.
constexpr std::int32_t pitchBendController = -1;
constexpr std::size_t rowCount = midiSourceChannelRows;

// A note-on with velocity 0 counts as a note-off.
bool isNoteOn(const LiveMidiEvent& event) noexcept
{
    return event.kind == LiveMidiEventKind::noteOn && event.value > 0;
}

} // namespace

// The slot table and live counts are allocated here, once, so the device-thread methods below
// allocate nothing.
MidiMonitorPlayer::MidiMonitorPlayer(MidiMonitorSessions& sessionTable, MidiInputQueue& inputQueue,
                                     LiveInstrumentPort& instruments, MidiCaptureBuffer& capture,
                                     PublishedMidiTakeState& published, MidiHistoryWriter* historyWriter)
    : sessions(sessionTable)
    , queue(inputQueue)
    , port(instruments)
    , captureBuffer(capture)
    , takeState(published)
    , history(historyWriter)
    , slots(std::make_unique<std::array<MidiMonitorSlotState, MidiMonitorSessions::slotCount>>())
    , liveCounts(std::make_unique<LiveCounts>())
{
}

void MidiMonitorPlayer::updateSessions() noexcept
{
    // Rebuilt on every call from the slots that own input.
    monitoredNodes.fill(false);
    for (std::size_t index = 0; index < MidiMonitorSessions::slotCount; ++index)
    {
        MidiMonitorSlotState& state = (*slots)[index];
        std::uint64_t id = sessions.idAt(index);
        // A session whose track or instrument has become unusable is closed in the table, and the
        // slot then treats it as gone.
        if (id != 0 && !port.monitorTrackUsable(sessions.trackIndexAt(index), midiMonitorNodeOf(id)))
        {
            sessions.close(id);
            id = 0;
        }
        // A slot that changed sessions first releases the old session's notes, reporting their
        // note-offs under the old id, and then resets to the new session's node (-1 when empty).
        if (id != state.id)
        {
            if (state.id != 0)
                releaseAllRows(state);
            state.reset(id, id == 0 ? -1 : midiMonitorNodeOf(id));
        }
        if (id == 0)
            continue;

        const bool owns = sessions.ownsInputAt(index, id);
        if (owns != state.ownsInput)
        {
            // The session's held notes move onto (or off) the instrument with its input.
            for (std::size_t row = 0; row < rowCount; ++row)
                for (std::int32_t note = 0; note < 128; ++note)
                {
                    if (state.held[row][static_cast<std::size_t>(note)] == MidiMonitorSlotState::noteOff)
                        continue;
                    // Held and sustained notes both move, sharing reference counts with other
                    // sessions on the node.
                    if (owns)
                        startLiveNote(state.instrumentNode, note,
                                      state.velocity[row][static_cast<std::size_t>(note)], false, id);
                    else
                        releaseLiveNote(state.instrumentNode, note);
                }
            state.ownsInput = owns;
        }
        if (state.ownsInput)
            monitoredNodes[static_cast<std::size_t>(state.instrumentNode)] = true;
    }

    // A take cannot go on without every one of its destinations.
    if (capturing.active)
        for (std::size_t index = 0; index < MidiMonitorSessions::slotCount; ++index)
            if (capturing.destinations[index] != 0 && (*slots)[index].id != capturing.destinations[index])
            {
                // A single destination slot that lost its session is enough to end the whole take
                // as failed.
                endTakeFailed();
                break;
            }
}

int MidiMonitorPlayer::serviceQueue(int framesWanted) noexcept
{
    // A parked take is serviced before any entry, and a stop request is checked before each one.
    if (takeCommands != nullptr)
        takeCommands->serviceParkedTake();
    // At most one lap of entries is handled per call, so producers that keep pushing cannot hold
    // the device thread here.
    for (std::size_t handled = 0; handled < MidiInputQueue::capacity; ++handled)
    {
        if (takeCommands != nullptr)
            takeCommands->checkTakeStopRequest();
        const MidiInputEntry* next = queue.peek();
        if (next == nullptr)
            break;
        // Only a playable event stamped ahead of the current device time is held back; every other
        // entry is handled now.
        if (next->kind == MidiInputEntryKind::event && engineUsable && sessions.holds(next->sessionId) &&
            next->event.time > current.deviceTime)
        {
            const double ahead = next->event.time - current.deviceTime;
            // An event too far ahead closes its session and is dropped, and updateSessions then
            // releases that session's notes.
            if (ahead > midiMonitorMaxLeadSeconds)
            {
                sessions.close(next->sessionId);
                queue.pop();
                updateSessions();
                continue;
            }
            // Renders only up to the event: 0.01 s ahead at 48000 Hz returns 480 frames, capped at
            // framesWanted, and the caller calls again. A lead under half a frame rounds to 0 and
            // plays now.
            const long long frames = std::llround(ahead * current.sampleRate);
            if (frames > 0)
                return static_cast<int>(std::min<long long>(frames, framesWanted));
        }
        // Copied before pop, which hands the cell back to producers that may overwrite it.
        const MidiInputEntry entry = *next;
        queue.pop();
        if (entry.kind == MidiInputEntryKind::event)
            play(entry);
        else if (takeCommands != nullptr)
            takeCommands->takeCommand(entry);
    }
    return framesWanted;
}

void MidiMonitorPlayer::play(const MidiInputEntry& entry) noexcept
{
    const std::uint64_t id = entry.sessionId;
    // Posting checked the event already; the tables below are indexed by its fields.
    if (!engineUsable || !sessions.holds(id) || !isValidLiveMidiEvent(entry.event))
        return;
    const std::size_t index = midiMonitorSlotOf(id);
    MidiMonitorSlotState& state = (*slots)[index];
    // A session newer than the slot's state is picked up by reconciling once; if it still does not
    // match, the event is dropped.
    if (state.id != id)
    {
        updateSessions();
        if (state.id != id)
            return;
    }

    const LiveMidiEvent& event = entry.event;
    toHistory(event, id, false);

    const bool isNote = event.kind == LiveMidiEventKind::noteOn || event.kind == LiveMidiEventKind::noteOff;
    // Kinds other than notes reach the instrument only from an owning session, and only when not
    // marked duplicate.
    const bool owned = state.ownsInput && (isNote || !event.duplicate);
    const auto row = static_cast<std::size_t>(event.sourceChannel);
    const std::int32_t node = state.instrumentNode;

    switch (event.kind)
    {
        case LiveMidiEventKind::noteOn:
        case LiveMidiEventKind::noteOff:
        {
            const auto note = static_cast<std::size_t>(event.number);
            if (isNoteOn(event))
            {
                // A repeated note-on while the note is held or sustained on this row retriggers
                // the voice instead of adding a count.
                const bool retrigger = state.held[row][note] != MidiMonitorSlotState::noteOff;
                if (state.ownsInput)
                    startLiveNote(node, event.number, event.value, retrigger, id);
                // Clearing the entry briefly lets anyRowHolds ask only about other rows, so a note
                // already sounding from another channel is not heard twice.
                state.held[row][note] = MidiMonitorSlotState::noteOff;
                const bool othersHold = state.anyRowHolds(event.number);
                state.held[row][note] = MidiMonitorSlotState::noteHeld;
                state.velocity[row][note] = static_cast<std::uint8_t>(event.value);
                if (!othersHold)
                    heard(event, id);
                break;
            }
            // The raw note-off is captured unheard; the heard note-off comes from releaseNote once
            // no row holds the note.
            capture(event, id, false);
            if (state.held[row][note] == MidiMonitorSlotState::noteHeld)
            {
                if (state.sustainDown[row])
                    state.held[row][note] = MidiMonitorSlotState::noteSustained;
                else
                    releaseNote(state, event.sourceChannel, event.number);
            }
            break;
        }
        case LiveMidiEventKind::controller:
            // Controllers 120 and 123 release every held and sustained note on the row and lift
            // its pedal.
            if (event.number == 120 || event.number == 123)
                releaseRow(state, event.sourceChannel, false);
            else if (event.number == 64 || event.number == 121)
                playSustain(state, event, owned);
            else
                playController(state, event, owned);
            break;
        case LiveMidiEventKind::pitchBend:
            playController(state, event, owned);
            break;
        case LiveMidiEventKind::polyphonicAftertouch:
        case LiveMidiEventKind::channelPressure:
        case LiveMidiEventKind::programChange:
            // These kinds are forwarded when owned and captured unheard, and change no remembered
            // state apart from the program change flag.
            if (owned)
                sendToInstrument(node, event.kind, event.number, event.value);
            capture(event, id, false);
            if (event.kind == LiveMidiEventKind::programChange)
                state.programChangeSeen = true;
            break;
    }

    // Each event from an owning session keeps the node processing for another liveTailSeconds
    // worth of frames.
    if (state.ownsInput)
        port.keepTail(node, static_cast<std::int64_t>(std::llround(liveTailSeconds * current.sampleRate)));
}

void MidiMonitorPlayer::playSustain(MidiMonitorSlotState& state, const LiveMidiEvent& event,
                                    bool owned) noexcept
{
    const auto row = static_cast<std::size_t>(event.sourceChannel);
    capture(event, state.id, false);
    // The session holds notes under its own sustain; the pedal never reaches the instrument.
    state.sustainDown[row] = event.number == 64 && event.value >= 64;
    // Controller 64 at 64 or above presses the pedal; lower values and controller 121 lift it,
    // releasing only the row's sustained notes.
    if (!state.sustainDown[row])
        releaseRow(state, event.sourceChannel, true);
    // Past this point, only controller 121 on a node that does not automate controller 121: the
    // bend returns to the playback's value and is remembered and heard as a new bend.
    if (event.number != 121 || port.automates(state.instrumentNode, 121))
        return;

    // Resetting the controllers brings the bend back to what the playback last sent.
    const std::int32_t bend = port.playbackPitchBend(state.instrumentNode);
    if (owned)
        sendToInstrument(state.instrumentNode, LiveMidiEventKind::pitchBend, 0, bend);
    state.remember(0, bend, true);
    const LiveMidiEvent centre { LiveMidiEventKind::pitchBend,
                                 event.sourceChannel,
                                 port.instrumentChannel(state.instrumentNode),
                                 0,
                                 bend,
                                 current.deviceTime,
                                 false,
                                 true };
    heard(centre, state.id);
}

void MidiMonitorPlayer::playController(MidiMonitorSlotState& state, const LiveMidiEvent& event,
                                       bool owned) noexcept
{
    const bool bend = event.kind == LiveMidiEventKind::pitchBend;
    // An automated controller is never sent to the instrument. From an owning session it is only
    // captured raw, neither remembered nor heard.
    const bool automated = port.automates(state.instrumentNode, bend ? pitchBendController : event.number);
    if (owned && !automated)
        sendToInstrument(state.instrumentNode, event.kind, bend ? 0 : event.number, event.value);
    if (automated && state.ownsInput)
    {
        capture(event, state.id, false);
        return;
    }
    state.remember(bend ? 0U : static_cast<std::uint32_t>(event.number), event.value, bend);
    heard(event, state.id);
}

void MidiMonitorPlayer::releaseNote(MidiMonitorSlotState& state, std::int32_t row, std::int32_t note) noexcept
{
    const auto r = static_cast<std::size_t>(row);
    const auto n = static_cast<std::size_t>(note);
    state.held[r][n] = MidiMonitorSlotState::noteOff;
    state.velocity[r][n] = 0;
    if (state.ownsInput)
        releaseLiveNote(state.instrumentNode, note);
    // The heard note-off is reported only once no other row of the session still holds the note.
    if (state.anyRowHolds(note))
        return;
    const LiveMidiEvent off { LiveMidiEventKind::noteOff,
                              row,
                              port.instrumentChannel(state.instrumentNode),
                              note,
                              0,
                              current.deviceTime,
                              false,
                              true };
    heard(off, state.id);
}

// With sustainedOnly, only pedal-held notes go; otherwise every note on the row goes and its pedal
// is lifted.
void MidiMonitorPlayer::releaseRow(MidiMonitorSlotState& state, std::int32_t row, bool sustainedOnly) noexcept
{
    const auto r = static_cast<std::size_t>(row);
    for (std::int32_t note = 0; note < 128; ++note)
    {
        const std::uint8_t held = state.held[r][static_cast<std::size_t>(note)];
        if (held == MidiMonitorSlotState::noteSustained ||
            (!sustainedOnly && held == MidiMonitorSlotState::noteHeld))
            releaseNote(state, row, note);
    }
    if (!sustainedOnly)
        state.sustainDown[r] = false;
}

void MidiMonitorPlayer::releaseAllRows(MidiMonitorSlotState& state) noexcept
{
    for (std::size_t row = 0; row < rowCount; ++row)
        releaseRow(state, static_cast<std::int32_t>(row), false);
}

void MidiMonitorPlayer::startLiveNote(std::int32_t node, std::int32_t note, std::int32_t velocity,
                                      bool retrigger, std::uint64_t sessionId) noexcept
{
    std::uint16_t& count = (*liveCounts)[static_cast<std::size_t>(node)][static_cast<std::size_t>(note)];
    const std::uint32_t tag = liveVoiceTagBase + static_cast<std::uint32_t>(note);
    // The serial mixes the sample clock with the session id, and OR 1 keeps it odd and never zero.
    const auto serial = static_cast<std::uint32_t>((current.sampleClock + sessionId) & 0xFFFFFFFFU) | 1U;
    // A retrigger restarts the voice and sends a note-off/note-on pair without changing the count.
    if (retrigger)
    {
        port.stopVoice(node, note, tag);
        port.startVoice(node, note, velocity, serial, tag);
        sendToInstrument(node, LiveMidiEventKind::noteOff, note, 0);
        sendToInstrument(node, LiveMidiEventKind::noteOn, note, velocity);
        return;
    }
    // Another session already sounds this note on the node, so only the count grows.
    if (count > 0)
    {
        ++count;
        return;
    }
    port.startVoice(node, note, velocity, serial, tag);
    count = 1;
    // The first live holder starts the voice but sends no note-on when the playback already holds
    // the note, or, on a non-built-in instrument, when an audition does.
    const bool heldElsewhere = port.playbackHoldsNote(node, note) ||
                               (!port.builtinInstrument(node) && port.auditionHoldsNote(node, note));
    if (!heldElsewhere)
        sendToInstrument(node, LiveMidiEventKind::noteOn, note, velocity);
}

void MidiMonitorPlayer::releaseLiveNote(std::int32_t node, std::int32_t note) noexcept
{
    std::uint16_t& count = (*liveCounts)[static_cast<std::size_t>(node)][static_cast<std::size_t>(note)];
    // A release with no live holder changes nothing.
    if (count == 0)
        return;
    // Only the last holder stops the voice. Unless the playback or an audition still holds the
    // note, it also sends the note-off and asks for the playback's sustain to be resent if the
    // pedal is down.
    if (--count > 0)
        return;
    port.stopVoice(node, note, liveVoiceTagBase + static_cast<std::uint32_t>(note));
    const bool heldElsewhere = port.playbackHoldsNote(node, note) ||
                               (!port.builtinInstrument(node) && port.auditionHoldsNote(node, note));
    if (heldElsewhere)
        return;
    sendToInstrument(node, LiveMidiEventKind::noteOff, note, 0);
    if (port.playbackSustainDown(node))
        port.requestSustainResend(node);
}

void MidiMonitorPlayer::sendToInstrument(std::int32_t node, LiveMidiEventKind kind, std::int32_t number,
                                         std::int32_t value) noexcept
{
    // Everything live reaches the instrument on its own channel, so that a note's on and off
    // always meet in a hosted instrument however the input was channelled.
    const LiveMidiEvent message { kind,  0,   port.instrumentChannel(node), number, value, current.deviceTime,
                                  false, true };
    port.sendMessage(node, message);
    if (kind == LiveMidiEventKind::controller)
        port.applyController(node, number, value);
    else if (kind == LiveMidiEventKind::pitchBend)
        port.applyPitchBend(node, value);
}

void MidiMonitorPlayer::toHistory(const LiveMidiEvent& event, std::uint64_t sessionId, bool wasHeard) noexcept
{
    // The captured flag tells the history whether this session is a take destination right now.
    if (history != nullptr)
        history->recordEvent(event, sessionId, wasHeard, false,
                             isCaptured(midiMonitorSlotOf(sessionId), sessionId));
}

void MidiMonitorPlayer::capture(const LiveMidiEvent& event, std::uint64_t sessionId, bool wasHeard) noexcept
{
    // Only a take destination with an open pass is captured, and a refused write ends the take as
    // failed.
    if (!isCaptured(midiMonitorSlotOf(sessionId), sessionId) || !capturing.passOpen)
        return;
    MidiCaptureRecord captureRecord;
    captureRecord.kind = MidiCaptureRecordKind::event;
    captureRecord.takeId = capturing.takeId;
    captureRecord.deviceSampleClock = current.sampleClock;
    captureRecord.event = event;
    captureRecord.deviceTime = current.deviceTime;
    captureRecord.quarterNotePosition = current.quarterNotePosition;
    captureRecord.heard = wasHeard;
    captureRecord.sessionId = sessionId;
    captureRecord.passIndex = capturing.passIndex;
    if (!captureBuffer.write(captureRecord, takeState))
        endTakeFailed();
}

void MidiMonitorPlayer::heard(const LiveMidiEvent& event, std::uint64_t sessionId) noexcept
{
    toHistory(event, sessionId, true);
    capture(event, sessionId, true);
}

bool MidiMonitorPlayer::isCaptured(std::size_t slotIndex, std::uint64_t sessionId) const noexcept
{
    // Session id 0 marks an empty slot and is never captured.
    return capturing.active && sessionId != 0 && capturing.destinations[slotIndex] == sessionId;
}

void MidiMonitorPlayer::endTakeFailed() noexcept
{
    if (!capturing.active)
        return;
    // The take end may use the buffer's reserved last slot. Its write result is ignored because
    // the take is marked failed and finished regardless.
    MidiCaptureRecord end;
    end.kind = MidiCaptureRecordKind::takeEnd;
    end.takeId = capturing.takeId;
    end.deviceSampleClock = current.sampleClock;
    end.deviceTime = current.deviceTime;
    end.quarterNotePosition = current.quarterNotePosition;
    end.passIndex = capturing.passIndex;
    (void)captureBuffer.write(end, takeState);
    takeState.add(MidiTakeState::failed | MidiTakeState::finished);
    // Clearing these turns later captures and failures into no-ops.
    capturing.active = false;
    capturing.passOpen = false;
}

bool MidiMonitorPlayer::monitored(std::int32_t node) const noexcept
{
    return node >= 0 && static_cast<std::size_t>(node) < instrumentNodeCount &&
           monitoredNodes[static_cast<std::size_t>(node)];
}

bool MidiMonitorPlayer::liveHoldsNote(std::int32_t node, std::int32_t note) const noexcept
{
    if (node < 0 || static_cast<std::size_t>(node) >= instrumentNodeCount || note < 0 || note > 127)
        return false;
    return (*liveCounts)[static_cast<std::size_t>(node)][static_cast<std::size_t>(note)] > 0;
}

const std::uint16_t* MidiMonitorPlayer::liveNoteCounts(std::int32_t node) const noexcept
{
    if (node < 0 || static_cast<std::size_t>(node) >= instrumentNodeCount)
        return nullptr;
    // The node's row of per-note counts, or nullptr for a node outside the table.
    return (*liveCounts)[static_cast<std::size_t>(node)].data();
}

bool MidiMonitorPlayer::anyLiveNote() const noexcept
{
    for (const auto& node : *liveCounts)
        for (const std::uint16_t count : node)
            if (count > 0)
                return true;
    return false;
}

std::span<const MidiHistorySessionView> MidiMonitorPlayer::historySessions() noexcept
{
    // Refreshes every view from the slots, with an empty slot reporting id 0 and channel 1. The
    // views point into the slot tables, so they follow later changes to them.
    for (std::size_t index = 0; index < MidiMonitorSessions::slotCount; ++index)
    {
        const MidiMonitorSlotState& state = (*slots)[index];
        MidiHistorySessionView& view = views[index];
        view.sessionId = state.id;
        view.takeDestination = isCaptured(index, state.id);
        view.controllerHistoryOverflowed = state.controllerOverflow;
        view.programChangeSeen = state.programChangeSeen;
        view.instrumentChannel = state.id == 0 ? 1 : port.instrumentChannel(state.instrumentNode);
        view.controllers = state.controllerHistory();
        view.heldState = &state.held;
        view.velocities = &state.velocity;
    }
    return views;
}

} // namespace quillvane
