/*
 * Groups the MIDI that monitor sessions receive on the audio thread into sections, each with a key
 * of owner, graph, schedule, seek, take, transport, count-in, loop and session ids, and writes
 * SectionStart, seed Event, Event, Clock, SectionEnd and Overflow records into the ring.
 * updateSection runs every sub-block and compares it with the stored key. On any difference it
 * closes the open section and opens a new one, seeded with each session's controllers and held
 * notes. A failed append sets overflow, which silences recordEvent and appendClock until
 * updateSection fits an Overflow marker and starts a fresh section. The stored end position and
 * quarter note feed the next comparison and the end and clock records.
 */
#include "engine/realtime/MidiHistoryWriter.h"

namespace quillvane
{

MidiHistoryWriter::MidiHistoryWriter(double rate)
    : sampleRate(rate)
{
}

void MidiHistoryWriter::setOwner(std::uint64_t ownerId) noexcept
{
    // A stale value only delays the section change by one sub-block.
    historyOwnerId.store(ownerId, std::memory_order_relaxed);
}

std::uint64_t MidiHistoryWriter::owner() const noexcept
{
    return historyOwnerId.load(std::memory_order_relaxed);
}

std::vector<MidiHistoryRecord> MidiHistoryWriter::takeRecords()
{
    return records.takeAll();
}

std::size_t MidiHistoryWriter::drainRecords(const MidiHistoryReader& reader)
{
    return records.drain(reader);
}

void MidiHistoryWriter::setClocks(std::uint64_t frames, double clock) noexcept
{
    framesRendered = frames;
    performanceClock = clock;
}

bool MidiHistoryWriter::append(const MidiHistoryRecord& record) noexcept
{
    // This is the only place that sets overflow; only updateSection clears it, once the Overflow
    // marker fits.
    if (records.append(record))
        return true;
    overflow = true;
    return false;
}

MidiHistoryRecord MidiHistoryWriter::makeRecord(MidiHistoryRecordKind kind) const noexcept
{
    // The record carries the key last taken, not the current sub-block's values, so records made
    // before updateSection takes a new key still describe the old section.
    MidiHistoryRecord record;
    record.kind = kind;
    record.sectionId = openSectionId;
    record.ownerId = key.ownerId;
    record.graphIdentity = key.graphIdentity;
    record.scheduleGeneration = key.scheduleGeneration;
    record.framesRendered = framesRendered;
    record.performanceClock = performanceClock;
    record.quarterNotePosition = currentQuarterNotePosition;
    record.sampleRate = sampleRate;
    record.transportRunning = key.transportRunning;
    record.countInActive = key.countInActive;
    return record;
}

void MidiHistoryWriter::recordEvent(const LiveMidiEvent& event, std::uint64_t sessionId, bool heard,
                                    bool seed, bool takeDestination) noexcept
{
    // With no open section, or with an overflow pending, the event is dropped, so no event lands
    // outside a section or after a gap.
    if (openSectionId == 0 || overflow)
        return;
    MidiHistoryRecord record = makeRecord(MidiHistoryRecordKind::Event);
    record.sessionId = sessionId;
    record.event = event;
    record.heard = heard;
    record.seed = seed;
    // captured needs both a running take (takeId not 0) and a session routed to it.
    record.captured = key.takeId != 0 && takeDestination;
    (void)append(record);
}

bool MidiHistoryWriter::keyChanged(const MidiHistorySubBlock& subBlock,
                                   std::span<const MidiHistorySessionView> sessions,
                                   std::uint64_t ownerId) const noexcept
{
    // openSectionId 0 forces a change, so a closed or broken section reopens at the next
    // sub-block. A position below the last end, for example a wrap from 96000 back to 48000, also
    // cuts the section.
    if (openSectionId == 0 || ownerId != key.ownerId || subBlock.graphIdentity != key.graphIdentity ||
        subBlock.scheduleGeneration != key.scheduleGeneration ||
        subBlock.seekGeneration != key.seekGeneration || subBlock.takeId != key.takeId ||
        subBlock.transportRunning != key.transportRunning || subBlock.countInActive != key.countInActive ||
        subBlock.loopEnabled != key.loopEnabled || subBlock.loopStartSample != key.loopStartSample ||
        subBlock.loopEndSample != key.loopEndSample || subBlock.positionSamples < endPositionSamples)
        return true;
    for (std::size_t slot = 0; slot < midiMonitorSlotCount; ++slot)
    {
        // Slots past the end of the span compare as 0, so a shorter span matches a key whose extra
        // slots are empty.
        const std::uint64_t id = slot < sessions.size() ? sessions[slot].sessionId : 0;
        if (id != key.sessionIds[slot])
            return true;
    }
    return false;
}

void MidiHistoryWriter::takeKey(const MidiHistorySubBlock& subBlock,
                                std::span<const MidiHistorySessionView> sessions,
                                std::uint64_t ownerId) noexcept
{
    key.ownerId = ownerId;
    key.graphIdentity = subBlock.graphIdentity;
    key.scheduleGeneration = subBlock.scheduleGeneration;
    key.seekGeneration = subBlock.seekGeneration;
    key.takeId = subBlock.takeId;
    key.transportRunning = subBlock.transportRunning;
    key.countInActive = subBlock.countInActive;
    key.loopEnabled = subBlock.loopEnabled;
    key.loopStartSample = subBlock.loopStartSample;
    key.loopEndSample = subBlock.loopEndSample;
    for (std::size_t slot = 0; slot < midiMonitorSlotCount; ++slot)
        key.sessionIds[slot] = slot < sessions.size() ? sessions[slot].sessionId : 0;
}

void MidiHistoryWriter::storeEndOfSubBlock(const MidiHistorySubBlock& subBlock) noexcept
{
    endPositionSamples = subBlock.positionSamples;
    endQuarterNotePosition = subBlock.quarterNotePosition;
}

void MidiHistoryWriter::finishSubBlock(std::int64_t positionSamples, double quarterNotePosition) noexcept
{
    endPositionSamples = positionSamples;
    endQuarterNotePosition = quarterNotePosition;
}

void MidiHistoryWriter::updateSection(const MidiHistorySubBlock& subBlock,
                                      std::span<const MidiHistorySessionView> sessions) noexcept
{
    // Without an installed schedule nothing happens: no key check and no end position.
    if (!subBlock.scheduleInstalled)
        return;
    currentQuarterNotePosition = subBlock.quarterNotePosition;
    const std::uint64_t ownerId = owner();
    bool changed = keyChanged(subBlock, sessions, ownerId);

    if (overflow)
    {
        // The marker names the broken section; until it fits nothing else changes.
        if (!records.append(makeRecord(MidiHistoryRecordKind::Overflow)))
            return;
        overflow = false;
        // The broken section gets no SectionEnd; forcing changed makes a new section, with seeds,
        // open right after the marker.
        openSectionId = 0;
        changed = true;
    }

    if (!changed)
    {
        storeEndOfSubBlock(subBlock);
        return;
    }

    if (openSectionId != 0)
    {
        // Still under the old key: the end belongs to the section it closes.
        MidiHistoryRecord end = makeRecord(MidiHistoryRecordKind::SectionEnd);
        end.quarterNotePosition = endQuarterNotePosition;
        if (append(end))
            openSectionId = 0;
        // If the end record did not fit, overflow is now set and the section stays open under the
        // old key, so the next call writes the Overflow marker first.
        if (overflow)
            return;
    }

    // With owner 0 the key is still taken but no section opens, so openSectionId stays 0 and every
    // later sub-block reaches this point again.
    takeKey(subBlock, sessions, ownerId);
    if (ownerId != 0)
        openNewSection(subBlock, sessions);
    storeEndOfSubBlock(subBlock);
}

void MidiHistoryWriter::openNewSection(const MidiHistorySubBlock& subBlock,
                                       std::span<const MidiHistorySessionView> sessions) noexcept
{
    // Section ids start at 1 and only grow; 0 stands for no open section.
    openSectionId = sectionCounter++;
    const bool takeRunning = key.takeId != 0;

    MidiHistoryRecord start = makeRecord(MidiHistoryRecordKind::SectionStart);
    for (const MidiHistorySessionView& session : sessions)
    {
        const bool captured = takeRunning && session.takeDestination;
        // The start is flagged when a seed cannot rebuild a session's state, because its
        // controller history overflowed or it saw a program change. Sessions captured by the
        // running take are left out.
        if (session.sessionId != 0 && !captured &&
            (session.controllerHistoryOverflowed || session.programChangeSeen))
            start.controllerStateLost = true;
    }
    // If the start does not fit, overflow is set while openSectionId already names the new
    // section, so the Overflow marker names that section.
    if (!append(start))
        return;

    for (const MidiHistorySessionView& session : sessions)
    {
        // Seeding stops after any failed append, so no further seed records follow a gap.
        if (overflow)
            return;
        if (session.sessionId != 0)
            seedSession(session, takeRunning && session.takeDestination, subBlock.deviceTime);
    }
}

void MidiHistoryWriter::seedSession(const MidiHistorySessionView& session, bool captured,
                                    double deviceTime) noexcept
{
    MidiHistoryRecord record = makeRecord(MidiHistoryRecordKind::Event);
    record.sessionId = session.sessionId;
    record.seed = true;
    record.heard = true;
    record.captured = captured;
    record.event.sourceChannel = 0;
    record.event.channel = session.instrumentChannel;
    record.event.time = deviceTime;
    record.event.duplicate = false;
    record.event.performed = true;

    for (const MidiControllerEntry& entry : session.controllers)
    {
        record.event.kind = entry.isPitchBend ? LiveMidiEventKind::pitchBend : LiveMidiEventKind::controller;
        record.event.number = static_cast<std::int32_t>(entry.number);
        record.event.value = entry.value;
        if (!append(record))
            return;
    }

    if (session.heldState == nullptr || session.velocities == nullptr)
        return;
    record.event.kind = LiveMidiEventKind::noteOn;
    // Each of the 128 pitches gets at most one note-on, from the row with the highest velocity
    // among rows whose held state is not 0. For example, rows 2 and 5 holding pitch 60 at 90 and
    // 100 seed row 5 with velocity 100.
    for (std::size_t pitch = 0; pitch < 128; ++pitch)
    {
        int bestRow = -1;
        std::uint8_t bestVelocity = 0;
        for (std::size_t row = 0; row < midiSourceChannelRows; ++row)
        {
            if ((*session.heldState)[row][pitch] == 0)
                continue;
            const std::uint8_t velocity = (*session.velocities)[row][pitch];
            // Strictly greater: on equal velocities the lowest row keeps the note.
            if (bestRow < 0 || velocity > bestVelocity)
            {
                bestRow = static_cast<int>(row);
                bestVelocity = velocity;
            }
        }
        if (bestRow < 0)
            continue;
        record.event.sourceChannel = bestRow;
        record.event.number = static_cast<std::int32_t>(pitch);
        record.event.value = bestVelocity;
        if (!append(record))
            return;
    }
}

void MidiHistoryWriter::closeSection() noexcept
{
    // There is nothing to close when no section is open. A failed append leaves the section open
    // and sets overflow.
    if (openSectionId == 0)
        return;
    MidiHistoryRecord end = makeRecord(MidiHistoryRecordKind::SectionEnd);
    end.quarterNotePosition = endQuarterNotePosition;
    if (append(end))
        openSectionId = 0;
}

void MidiHistoryWriter::appendClock() noexcept
{
    // sectionCounter above 1 means some section has been opened. Before that, or while an overflow
    // is pending, no clock is written.
    if (sectionCounter <= 1 || overflow)
        return;
    MidiHistoryRecord clock = makeRecord(MidiHistoryRecordKind::Clock);
    clock.quarterNotePosition = endQuarterNotePosition;
    (void)append(clock);
}

} // namespace quillvane
