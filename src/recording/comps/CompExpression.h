#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillvane
{

struct Song;

// The controller side of a MIDI comp: the events a passage plays, the running controller state
// of one channel while the comp is assembled, and the controller material collected for one
// instrument owner. A comp splices passes together, so what sounds after a splice depends on
// which pedals and modes the earlier material left set; these values track exactly that.

// Recorded MIDI may hold at most this many notes per destination, controller events plus bend
// points per instrument owner, and source expression events per track.
inline constexpr std::size_t compEventLimit = 1'000'000;

// One controller or pitch-bend event on the song's time line.
struct ExpressionEvent
{
    std::int64_t tick = 0;
    std::int32_t controller = 0; // 0 for pitch bend
    std::int32_t value = 0;      // 0-127, or raw 14-bit bend 0-16,383 (centre 8192)
    bool pitchBend = false;

    bool operator==(const ExpressionEvent&) const = default;
};

// Controllers whose meaning depends on what came before them (bank select, data entry, the
// parameter-number selectors and the channel mode messages): a comp replays every one of them
// in order instead of keeping only the latest value.
[[nodiscard]] bool isOrderedController(std::int32_t controller) noexcept;

// Half-open ranges [aStart, aEnd) and [bStart, bEnd) share at least one tick.
[[nodiscard]] constexpr bool rangesOverlap(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart,
                                           std::int64_t bEnd) noexcept
{
    return aStart < bEnd && bStart < aEnd;
}

// RecordingStateError with `message` when `condition` is false.
void requireRecordingState(bool condition, const char* message);

// The running MIDI controller state of one channel. It starts with sustain, sostenuto and
// Hold 2 released and the bend centred.
struct ControllerState
{
    std::map<std::int32_t, std::int32_t> values { { 64, 0 }, { 66, 0 }, { 69, 0 } };
    std::int32_t pitchBend = 8192;
    std::vector<std::pair<std::int32_t, std::int32_t>> orderedControllers;

    // Follows one event: 120 and 123 release sustain, 121 resets every controller (pedals up,
    // bend centred); ordered controllers are appended to the ordered list only.
    void apply(const ExpressionEvent& event);

    bool operator==(const ControllerState&) const = default;
};

// The controller events and pitch-bend points (normalised -1..1, hold curve) a comp builds for
// one instrument owner, and the state they leave behind. `state` starts as the caller sets it.
struct CompExpression
{
    std::vector<ControllerEvent> controllers;
    std::vector<AutomationPoint> pitchBends;
    ControllerState state;

    // Appends one event and follows it; a bend at the tick of the last bend point replaces that
    // point. RecordingStateError for the 1,000,001st event.
    void append(std::int64_t tick, std::int32_t controller, std::int32_t value, bool pitchBend);

    // Brings the running state to `target` at `tick`, emitting only what differs: the rest of
    // the target's ordered sequence (when `checkOrdered`; what was emitted so far must be its
    // start), then each differing controller value in ascending number, then the bend. A
    // controller in `eventsAtTick` is skipped, since its own event at the tick follows. With
    // `checkSeeds` every controller the running state knows must be known to the target or have
    // such an event. RecordingStateError for a history or seed that cannot be restored.
    void splice(const ControllerState& target, std::int64_t tick, const std::set<std::int32_t>& eventsAtTick,
                bool checkSeeds, bool checkOrdered);
};

// The controller's value just before `tick` (at it too when `inclusive`), following the events
// in order: 121 resets it to 0, and for sustain (64) so do 120 and 123. 0 when nothing set it.
[[nodiscard]] std::int32_t controllerValueAt(const std::vector<ExpressionEvent>& events, std::int64_t tick,
                                             std::int32_t controller, bool inclusive);

// A fresh state with every event before `tick` applied in order.
[[nodiscard]] ControllerState controllerStateAt(const std::vector<ExpressionEvent>& events,
                                                std::int64_t tick);

// Every controller event of the track, in stored order, then its MIDI automation lanes' events,
// stably sorted by tick with controllers before bends at one tick. std::invalid_argument when the
// track is missing, RecordingStateError past 1,000,000 events.
[[nodiscard]] std::vector<ExpressionEvent> trackExpressionEvents(const Song& song, std::string_view trackId);

} // namespace quillvane
