/*
 * Turns the audition slot words into MIDI for each instrument node. beginCallback rebuilds
 * per-node, per-pitch counts and velocities from every slot, keeps the previous callback's counts,
 * and records a release and a start for each slot whose word changed since seen. deliver then
 * sends, per node, channel notes on builtinChannel for built-in instruments or tagged voices plus
 * channel notes for others, and marks the node's counts and events as delivered. seen is the only
 * record of which word each slot had in effect.
 */
#include "engine/monitor/NoteAuditionMixer.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

namespace
{

LiveMidiEvent message(LiveMidiEventKind kind, std::int32_t channel, std::int32_t number,
                      std::int32_t value) noexcept
{
    return { kind, 0, channel, number, value, 0.0, false, true };
}

} // namespace

NoteAuditionMixer::NoteAuditionMixer()
    : nodes(std::make_unique<std::array<NodeTables, nodeCount>>())
{
}

void NoteAuditionMixer::reset() noexcept
{
    // A value-initialised NodeTables zeroes counts, velocities, previous counts and events for all
    // nodes.
    nodes->fill(NodeTables {});
    seen.fill(0);
}

void NoteAuditionMixer::beginCallback(const NoteAuditionSlots& slots, LiveInstrumentPort& port,
                                      double sampleRate) noexcept
{
    for (NodeTables& tables : *nodes)
    {
        // previousCount becomes the last callback's counts whether or not the node was delivered
        // then, so deliver compares against the callback before.
        tables.previousCount = tables.count;
        tables.count.fill(0);
        tables.velocity.fill(0);
        tables.eventCount = 0;
    }
    // The tail in samples: 10 s at 48000 Hz gives 480000, handed to keepTail for each node whose
    // auditions change.
    const auto tail = static_cast<std::int64_t>(std::llround(tailSeconds * sampleRate));
    for (std::size_t slot = 0; slot < NoteAuditionSlots::slotCount; ++slot)
    {
        const std::uint64_t now = slots.wordAt(slot);
        const std::uint64_t before = seen[slot];
        // Counts add up per pitch: two slots auditioning pitch 60 on one node give count 2, and
        // the velocity kept is that of the later slot.
        if (now != 0)
        {
            const NoteAudition audition = NoteAudition::unpack(now);
            NodeTables& tables = (*nodes)[static_cast<std::size_t>(audition.node)];
            ++tables.count[static_cast<std::size_t>(audition.pitch)];
            tables.velocity[static_cast<std::size_t>(audition.pitch)] =
                static_cast<std::uint8_t>(audition.velocity);
        }
        // A changed word yields a release for the old audition, then a start for the new one; at
        // most two events per slot, which the 2 * slotCount events table always holds.
        if (now != before)
        {
            if (before != 0)
            {
                const NoteAudition gone = NoteAudition::unpack(before);
                NodeTables& tables = (*nodes)[static_cast<std::size_t>(gone.node)];
                tables.events[tables.eventCount++] = { static_cast<std::uint8_t>(gone.pitch), 0,
                                                       static_cast<std::uint8_t>(slot) };
                port.keepTail(gone.node, tail);
            }
            if (now != 0)
            {
                const NoteAudition audition = NoteAudition::unpack(now);
                NodeTables& tables = (*nodes)[static_cast<std::size_t>(audition.node)];
                tables.events[tables.eventCount++] = { static_cast<std::uint8_t>(audition.pitch),
                                                       static_cast<std::uint8_t>(audition.velocity),
                                                       static_cast<std::uint8_t>(slot) };
                port.keepTail(audition.node, tail);
            }
            // seen changes only here, so it always holds the word the events were built from;
            // startSlotVoice reads its session from it.
            seen[slot] = now;
        }
    }
}

void NoteAuditionMixer::deliver(std::int32_t node, bool resetPending, LiveInstrumentPort& port) noexcept
{
    // Nodes outside the table receive nothing and their tables are not touched.
    if (node < 0 || static_cast<std::size_t>(node) >= nodeCount)
        return;
    NodeTables& tables = (*nodes)[static_cast<std::size_t>(node)];
    if (port.builtinInstrument(node))
        deliverBuiltin(node, tables, resetPending, port);
    else
        deliverVoices(node, tables, resetPending, port);
    // Marking counts as previous and dropping events means a later sub-block of the same callback
    // sends no repeated note-ons or voice starts.
    tables.previousCount = tables.count;
    tables.eventCount = 0;
}

void NoteAuditionMixer::deliverBuiltin(std::int32_t node, NodeTables& tables, bool resetPending,
                                       LiveInstrumentPort& port) noexcept
{
    // A built-in instrument hears auditions on a channel of their own, apart from the song's.
    if (resetPending)
    {
        // Controller 120 (all sound off) silences the audition channel, then every counted pitch
        // is struck again at its velocity.
        port.sendMessage(node, message(LiveMidiEventKind::controller, builtinChannel, 120, 0));
        for (std::size_t pitch = 0; pitch < 128; ++pitch)
            if (tables.count[pitch] > 0)
                port.sendMessage(node, message(LiveMidiEventKind::noteOn, builtinChannel,
                                               static_cast<std::int32_t>(pitch), tables.velocity[pitch]));
        return;
    }
    // Only transitions send messages: a count going from 0 to any gives a note-on, from any to 0 a
    // note-off; a pitch held across callbacks sends nothing even if the slot holding it changed.
    for (std::size_t pitch = 0; pitch < 128; ++pitch)
    {
        const auto number = static_cast<std::int32_t>(pitch);
        if (tables.count[pitch] == 0 && tables.previousCount[pitch] > 0)
            port.sendMessage(node, message(LiveMidiEventKind::noteOff, builtinChannel, number, 0));
        else if (tables.count[pitch] > 0 && tables.previousCount[pitch] == 0)
            port.sendMessage(
                node, message(LiveMidiEventKind::noteOn, builtinChannel, number, tables.velocity[pitch]));
    }
}

void NoteAuditionMixer::deliverVoices(std::int32_t node, NodeTables& tables, bool resetPending,
                                      LiveInstrumentPort& port) noexcept
{
    const std::int32_t channel = port.instrumentChannel(node);
    if (resetPending)
    {
        // On reset every slot of this node restarts its voice from seen, ignoring the pending
        // events, then channel note-ons go out for counted pitches the song's playback does not
        // already hold.
        for (std::size_t slot = 0; slot < NoteAuditionSlots::slotCount; ++slot)
        {
            if (seen[slot] == 0)
                continue;
            const NoteAudition audition = NoteAudition::unpack(seen[slot]);
            if (audition.node == node)
                startSlotVoice(node, slot, audition.pitch, audition.velocity, port);
        }
        for (std::int32_t pitch = 0; pitch < 128; ++pitch)
            if (tables.count[static_cast<std::size_t>(pitch)] > 0 && !port.playbackHoldsNote(node, pitch))
                port.sendMessage(node, message(LiveMidiEventKind::noteOn, channel, pitch,
                                               tables.velocity[static_cast<std::size_t>(pitch)]));
        return;
    }

    // Each voice is tagged auditionVoiceTagBase plus its slot, so a release stops only that slot's
    // voice even when another slot auditions the same pitch.
    for (std::size_t index = 0; index < tables.eventCount; ++index)
    {
        const VoiceEvent& event = tables.events[index];
        if (event.velocity > 0)
            startSlotVoice(node, event.slot, event.pitch, event.velocity, port);
        else
            port.stopVoice(node, event.pitch, auditionVoiceTagBase + event.slot);
    }

    bool releasedAny = false;
    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
    {
        const auto p = static_cast<std::size_t>(pitch);
        // Note-ons are skipped for pitches playback holds, and note-offs for pitches playback or
        // live input holds, so the audition neither doubles nor cuts those notes.
        if (tables.count[p] > 0 && tables.previousCount[p] == 0 && !port.playbackHoldsNote(node, pitch))
            port.sendMessage(node, message(LiveMidiEventKind::noteOn, channel, pitch, tables.velocity[p]));
        else if (tables.count[p] == 0 && tables.previousCount[p] > 0 &&
                 !port.playbackHoldsNote(node, pitch) && !port.liveHoldsNote(node, pitch))
        {
            port.sendMessage(node, message(LiveMidiEventKind::noteOff, channel, pitch, 0));
            releasedAny = true;
        }
    }
    // Only when a note-off actually went out is a sustain resend requested; with none, the pedal
    // state is left alone.
    if (releasedAny && port.playbackSustainDown(node))
        port.requestSustainResend(node);
}

void NoteAuditionMixer::startSlotVoice(std::int32_t node, std::size_t slot, std::int32_t pitch,
                                       std::int32_t velocity, LiveInstrumentPort& port) const noexcept
{
    const NoteAudition audition = NoteAudition::unpack(seen[slot]);
    // The serial is the low 32 bits of the audition's session id with bit 0 set, so it is never 0;
    // ids 4 and 5 both give 5.
    const auto serial = static_cast<std::uint32_t>(audition.sessionId & 0xFFFFFFFFU) | 1U;
    port.startVoice(node, pitch, velocity, serial, auditionVoiceTagBase + static_cast<std::uint32_t>(slot));
}

bool NoteAuditionMixer::holds(std::int32_t node, std::int32_t pitch) const noexcept
{
    if (node < 0 || static_cast<std::size_t>(node) >= nodeCount || pitch < 0 || pitch > 127)
        return false;
    return (*nodes)[static_cast<std::size_t>(node)].count[static_cast<std::size_t>(pitch)] > 0;
}

const std::uint8_t* NoteAuditionMixer::noteCounts(std::int32_t node) const noexcept
{
    if (node < 0 || static_cast<std::size_t>(node) >= nodeCount)
        return nullptr;
    return (*nodes)[static_cast<std::size_t>(node)].count.data();
}

bool NoteAuditionMixer::sounds(std::int32_t node) const noexcept
{
    const std::uint8_t* counts = noteCounts(node);
    // False for a node past the table, since noteCounts then gives null; otherwise true when any
    // of the 128 counts is nonzero.
    return counts != nullptr &&
           std::any_of(counts, counts + 128, [](std::uint8_t count) { return count > 0; });
}

} // namespace quillvane
