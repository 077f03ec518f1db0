#pragma once

#include "engine/monitor/LiveInstrumentPort.h"
#include "engine/monitor/NoteAuditionSlots.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillvane
{

// The device thread's half of note auditions: once per callback it compares the audition slots
// with what it saw the callback before and turns the difference into per-node note counts and
// voice events; per node and sub-block it then adds the auditions to the instrument's MIDI,
// merged with what the song and live input already hold so that no note is cut or doubled.
//
// Audio thread only (everything but the constructor): no locks, no allocation, no I/O.
class NoteAuditionMixer
{
public:
    static constexpr std::size_t nodeCount = 64;
    static constexpr std::int32_t builtinChannel = 16;
    static constexpr double tailSeconds = 10.0;

    NoteAuditionMixer();

    // Forgets every audition seen and every count, as after construction: a new graph must not
    // hear the release of a note its predecessor played. Only while no device thread renders.
    void reset() noexcept;

    // Once per device callback, before the sub-blocks.
    void beginCallback(const NoteAuditionSlots& slots, LiveInstrumentPort& port, double sampleRate) noexcept;
    // Per node and sub-block, after the node's scheduled and live MIDI; resetPending after a chase
    // or a transport jump.
    void deliver(std::int32_t node, bool resetPending, LiveInstrumentPort& port) noexcept;

    [[nodiscard]] bool holds(std::int32_t node, std::int32_t pitch) const noexcept;
    // The node's audition counts by pitch (128 of them), or none for a node past the table.
    [[nodiscard]] const std::uint8_t* noteCounts(std::int32_t node) const noexcept;
    // Whether any audition sounds on the node.
    [[nodiscard]] bool sounds(std::int32_t node) const noexcept;

private:
    struct VoiceEvent
    {
        std::uint8_t pitch = 0;
        std::uint8_t velocity = 0; // 0: release
        std::uint8_t slot = 0;
    };

    struct NodeTables
    {
        std::array<std::uint8_t, 128> count {};
        std::array<std::uint8_t, 128> velocity {};
        std::array<std::uint8_t, 128> previousCount {};
        std::array<VoiceEvent, 2 * NoteAuditionSlots::slotCount> events {};
        std::size_t eventCount = 0;
    };

    void deliverBuiltin(std::int32_t node, NodeTables& tables, bool resetPending,
                        LiveInstrumentPort& port) noexcept;
    void deliverVoices(std::int32_t node, NodeTables& tables, bool resetPending,
                       LiveInstrumentPort& port) noexcept;
    void startSlotVoice(std::int32_t node, std::size_t slot, std::int32_t pitch, std::int32_t velocity,
                        LiveInstrumentPort& port) const noexcept;

    std::unique_ptr<std::array<NodeTables, nodeCount>> nodes;
    std::array<std::uint64_t, NoteAuditionSlots::slotCount> seen {};
};

} // namespace quillvane
