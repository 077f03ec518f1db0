#pragma once

#include "engine/realtime/LiveMidiEvent.h"

#include <cstdint>
#include <functional>
#include <span>

namespace quillvane
{

enum class MidiHistoryRecordKind : std::uint32_t
{
    SectionStart = 0,
    Event = 1,
    Clock = 2,
    SectionEnd = 3,
    Overflow = 4,
};

// One fixed-size entry of the realtime MIDI history. Every record has every field; the kind says
// which of them mean something. Records are copied whole, so the type stays trivially copyable.
struct MidiHistoryRecord
{
    MidiHistoryRecordKind kind = MidiHistoryRecordKind::Clock;
    std::uint64_t sectionId = 0;
    std::uint64_t ownerId = 0;
    std::uint64_t graphIdentity = 0;
    std::uint64_t scheduleGeneration = 0;
    std::uint64_t framesRendered = 0;
    std::uint64_t sessionId = 0;
    LiveMidiEvent event;
    double performanceClock = 0.0;
    double quarterNotePosition = 0.0;
    double sampleRate = 0.0;
    bool transportRunning = false;
    bool countInActive = false;
    bool seed = false;
    bool captured = false;
    bool heard = true;
    bool controllerStateLost = false;
};

// Reads history records where their ring holds them: one call per contiguous run, oldest first.
using MidiHistoryReader = std::function<void(std::span<const MidiHistoryRecord>)>;

} // namespace quillvane
