#pragma once

#include "engine/monitor/LiveInstrumentPort.h"
#include "engine/monitor/MidiCaptureBuffer.h"
#include "engine/monitor/MidiInputQueue.h"
#include "engine/monitor/MidiMonitorSessions.h"
#include "engine/monitor/MidiMonitorSlotState.h"
#include "engine/realtime/MidiHistoryWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quillvane
{

// The clocks of the sub-block the device thread is about to render.
struct MidiMonitorSubBlock
{
    std::uint64_t sampleClock = 0;
    double deviceTime = 0.0;
    double sampleRate = 48000.0;
    double quarterNotePosition = 0.0;
};

// The MIDI take the device thread is capturing: its destination sessions by slot, and whether a
// pass is open (records are written only then, markers excepted).
struct MidiCaptureTake
{
    bool active = false;
    bool passOpen = false;
    std::uint64_t takeId = 0;
    std::uint32_t passIndex = 0;
    std::array<std::uint64_t, MidiMonitorSessions::slotCount> destinations {};
};

// Where the queue's take commands go: the engine's take control on the device thread. The parked
// start is looked at before the queue's entries, a pending stop request before each of them.
class MidiTakeCommands
{
public:
    virtual ~MidiTakeCommands() = default;
    virtual void serviceParkedTake() noexcept = 0;
    virtual void checkTakeStopRequest() noexcept = 0;
    virtual void takeCommand(const MidiInputEntry& entry) noexcept = 0;
};

// The device thread's half of MIDI monitoring: it takes live events from the input queue at
// their due time, plays them on the sessions' instruments with each session's own held-note,
// sustain and controller state, and writes what it received and what it played to the realtime
// history and, during a take, to the capture buffer. Live notes are counted per instrument node,
// so that several sessions sharing one instrument sound a note once and release it with the last
// session that lets it go.
//
// Audio thread only (everything but the constructor): no locks, no allocation, no I/O.
class MidiMonitorPlayer
{
public:
    static constexpr std::size_t instrumentNodeCount = 64;
    static constexpr double liveTailSeconds = 10.0;

    MidiMonitorPlayer(MidiMonitorSessions& sessions, MidiInputQueue& queue, LiveInstrumentPort& port,
                      MidiCaptureBuffer& capture, PublishedMidiTakeState& takeState,
                      MidiHistoryWriter* history);

    // Whether a song is loaded and the engine carries no failure: otherwise every event drops.
    void setEngineUsable(bool usable) noexcept { engineUsable = usable; }
    void setSubBlock(const MidiMonitorSubBlock& subBlock) noexcept { current = subBlock; }
    void setCaptureTake(const MidiCaptureTake& take) noexcept { capturing = take; }
    [[nodiscard]] const MidiCaptureTake& captureTake() const noexcept { return capturing; }
    void setTakeCommands(MidiTakeCommands* commands) noexcept { takeCommands = commands; }

    // A take's markers (take start, pass start and end, take end) stamped with the sub-block's
    // clocks at `quarters`; false when the capture buffer refused it.
    bool writeCaptureMarker(MidiCaptureRecordKind kind, std::uint32_t passIndex, bool complete,
                            double quarters) noexcept;
    // Right after a fenced pass's start marker: every destination's controller history and held
    // notes, so that the pass sounds as the input did when it began.
    bool writePassChase(double quarters) noexcept;
    // Whether a destination's controller history overflowed (a fenced pass cannot start then).
    [[nodiscard]] bool destinationHistoryOverflowed() const noexcept;

    // At the start of every block: closes sessions whose track went away or froze, rebuilds the
    // slots whose id changed (releasing the old session's notes), applies input ownership and
    // marks the instrument nodes that live input plays this block.
    void updateSessions() noexcept;
    // Before every sub-block: plays the events that are due and returns the frames the sub-block
    // may have, so that the next event due starts the next sub-block.
    [[nodiscard]] int serviceQueue(int framesWanted) noexcept;

    [[nodiscard]] bool monitored(std::int32_t node) const noexcept;
    [[nodiscard]] bool liveHoldsNote(std::int32_t node, std::int32_t note) const noexcept;
    [[nodiscard]] bool anyLiveNote() const noexcept;
    // The node's live note counts by pitch (128 of them), or none for a node past the table.
    [[nodiscard]] const std::uint16_t* liveNoteCounts(std::int32_t node) const noexcept;
    [[nodiscard]] const MidiMonitorSlotState& slot(std::size_t index) const noexcept
    {
        return (*slots)[index];
    }
    // The sessions as the history seeds a section from them.
    [[nodiscard]] std::span<const MidiHistorySessionView> historySessions() noexcept;

private:
    using LiveCounts = std::array<std::array<std::uint16_t, 128>, instrumentNodeCount>;

    void play(const MidiInputEntry& entry) noexcept;
    void playController(MidiMonitorSlotState& state, const LiveMidiEvent& event, bool owned) noexcept;
    void playSustain(MidiMonitorSlotState& state, const LiveMidiEvent& event, bool owned) noexcept;
    void releaseNote(MidiMonitorSlotState& state, std::int32_t row, std::int32_t note) noexcept;
    void releaseRow(MidiMonitorSlotState& state, std::int32_t row, bool sustainedOnly) noexcept;
    void releaseAllRows(MidiMonitorSlotState& state) noexcept;
    void startLiveNote(std::int32_t node, std::int32_t note, std::int32_t velocity, bool retrigger,
                       std::uint64_t sessionId) noexcept;
    void releaseLiveNote(std::int32_t node, std::int32_t note) noexcept;
    void sendToInstrument(std::int32_t node, LiveMidiEventKind kind, std::int32_t number,
                          std::int32_t value) noexcept;
    // The history takes every event as received and once more when it was heard; a take's
    // destination sessions also write capture records while a pass is open.
    void toHistory(const LiveMidiEvent& event, std::uint64_t sessionId, bool wasHeard) noexcept;
    void capture(const LiveMidiEvent& event, std::uint64_t sessionId, bool wasHeard) noexcept;
    void heard(const LiveMidiEvent& event, std::uint64_t sessionId) noexcept;
    [[nodiscard]] bool isCaptured(std::size_t slotIndex, std::uint64_t sessionId) const noexcept;
    void endTakeFailed() noexcept;

    MidiMonitorSessions& sessions;
    MidiInputQueue& queue;
    LiveInstrumentPort& port;
    MidiCaptureBuffer& captureBuffer;
    PublishedMidiTakeState& takeState;
    MidiHistoryWriter* history;

    std::unique_ptr<std::array<MidiMonitorSlotState, MidiMonitorSessions::slotCount>> slots;
    std::unique_ptr<LiveCounts> liveCounts;
    std::array<bool, instrumentNodeCount> monitoredNodes {};
    std::array<MidiHistorySessionView, MidiMonitorSessions::slotCount> views {};
    MidiMonitorSubBlock current;
    MidiCaptureTake capturing;
    MidiTakeCommands* takeCommands = nullptr;
    bool engineUsable = false;
};

} // namespace quillvane
