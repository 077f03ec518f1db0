/*
 * Tracks the controller and pitch-bend side of a MIDI comp. trackExpressionEvents merges a track's
 * controller events and MIDI automation into one tick-sorted list. controllerStateAt and
 * controllerValueAt replay a prefix of that list to learn what was in force at a tick.
 * CompExpression::append records each emitted event and feeds it to its own running state. splice
 * compares that running state with a target state and emits only the events needed to make the two
 * match, throwing RecordingStateError when they cannot be matched.
 */
#include "recording/comps/CompExpression.h"

#include "document/mixer/MidiAutomationEvents.h"
#include "document/model/Song.h"
#include "recording/RecordingStateError.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane
{

bool isOrderedController(std::int32_t controller) noexcept
{
    // For example, 7 is not ordered and 99 is; every controller from 120 up, including the channel
    // mode messages, counts as ordered.
    return controller == 0 || controller == 32 || controller == 6 || controller == 38 ||
           (controller >= 96 && controller <= 101) || controller >= 120;
}

void requireRecordingState(bool condition, const char* message)
{
    if (!condition)
        throw RecordingStateError(message);
}

void ControllerState::apply(const ExpressionEvent& event)
{
    // A bend only replaces the bend value, and never touches the controller map or the ordered
    // list.
    if (event.pitchBend)
    {
        pitchBend = event.value;
        return;
    }
    const bool ordered = isOrderedController(event.controller);
    // Because 120, 121 and 123 are ordered, they land in the list and still reach their cases
    // below; the default branch keeps ordered controllers out of the map.
    if (ordered)
        orderedControllers.emplace_back(event.controller, event.value);
    switch (event.controller)
    {
        case 120:
        case 123:
            values[64] = 0;
            break;
        case 121:
            // After the clear the map holds only the three pedals at 0, as in a fresh state, while
            // the ordered list keeps its history.
            values.clear();
            values[64] = 0;
            values[66] = 0;
            values[69] = 0;
            pitchBend = 8192;
            break;
        default:
            // For example, controller 7 with value 100 sets values[7] to 100, while a data entry
            // (6) is kept only in the ordered list.
            if (!ordered)
                values[event.controller] = event.value;
            break;
    }
}

void CompExpression::append(std::int64_t tick, std::int32_t controller, std::int32_t value, bool pitchBend)
{
    // The check runs before adding, so with 999,999 events one more goes in, and at 1,000,000 the
    // call throws.
    requireRecordingState(controllers.size() + pitchBends.size() < compEventLimit,
                          "Comp expression exceeds the project event limit.");
    if (pitchBend)
    {
        // Maps the raw 14-bit bend so that 0 gives -1.0, 16383 gives 1.0 and 8192 gives about
        // 0.00006.
        const double normalised = static_cast<double>(value) / 8191.5 - 1.0;
        // Only the last point is compared, so a repeated bend at one tick overwrites that point
        // instead of adding a second point at the same tick.
        if (!pitchBends.empty() && pitchBends.back().tick == tick)
        {
            pitchBends.back().value = normalised;
            pitchBends.back().curve = AutomationCurve::hold;
            pitchBends.back().id.clear();
        }
        else
        {
            pitchBends.push_back({ tick, normalised, AutomationCurve::hold, {} });
        }
    }
    else
    {
        // Controller events are always appended, even when they repeat a tick and controller.
        controllers.push_back({ tick, controller, value, {}, {} });
    }
    // The running state sees bends with controller 0, the convention ExpressionEvent uses for
    // pitch bend.
    state.apply({ tick, pitchBend ? 0 : controller, value, pitchBend });
}

void CompExpression::splice(const ControllerState& target, std::int64_t tick,
                            const std::set<std::int32_t>& eventsAtTick, bool checkSeeds, bool checkOrdered)
{
    // Ordered history can only be extended, not undone. For example, emitted [(101,0),(100,0)]
    // against wanted [(101,0),(100,0),(6,2)] appends (6,2) at the tick. Any emitted entry that
    // wanted does not have in the same place throws.
    if (checkOrdered)
    {
        const auto& emitted = state.orderedControllers;
        const auto& wanted = target.orderedControllers;
        requireRecordingState(
            emitted.size() <= wanted.size() && std::equal(emitted.begin(), emitted.end(), wanted.begin()),
            "This splice needs an unknown RPN/NRPN, bank, relative-controller or reset state. "
            "Keep the current comp and recover the original takes.");
        // Appending grows the running sequence, so take the rest from a copy.
        const std::vector<std::pair<std::int32_t, std::int32_t>> rest(
            wanted.begin() + static_cast<std::ptrdiff_t>(emitted.size()), wanted.end());
        for (const auto& [controller, value] : rest)
            append(tick, controller, value, false);
    }
    // Without this check, a controller that only the running state knows would keep its old value
    // past the splice, because the loop below only visits controllers that the target knows.
    if (checkSeeds)
        for (const auto& entry : state.values)
            requireRecordingState(
                target.values.contains(entry.first) || eventsAtTick.contains(entry.first),
                "This splice cannot restore an unrecorded controller value. Choose a boundary "
                "with a recorded controller seed.");
    // The map iterates in ascending controller number, which fixes the order of the emitted
    // events.
    for (const auto& [controller, value] : target.values)
    {
        if (eventsAtTick.contains(controller))
            continue;
        const auto current = state.values.find(controller);
        // Equal values are skipped, so a splice between matching states emits nothing.
        if (current != state.values.end() && current->second == value)
            continue;
        // Going through append counts each emitted event against the limit and updates the running
        // state.
        append(tick, controller, value, false);
    }
    // The bend is emitted after every controller at the tick. For example, a running 10000 against
    // a target 8192 appends one bend of about 0.00006.
    if (target.pitchBend != state.pitchBend)
        append(tick, 0, target.pitchBend, true);
}

std::int32_t controllerValueAt(const std::vector<ExpressionEvent>& events, std::int64_t tick,
                               std::int32_t controller, bool inclusive)
{
    // A controller that nothing set reads 0, sustain included.
    std::int32_t value = 0;
    for (const auto& event : events)
    {
        // The loop relies on tick order and stops at the first later event; when inclusive is
        // false, an event at the tick also stops it.
        if (event.tick > tick || (!inclusive && event.tick == tick))
            break;
        if (event.pitchBend)
            continue;
        // 121 resets whichever controller is asked for, while 120 and 123 reset only sustain. For
        // example, 64=127 at tick 10 and 123 at tick 20 give 0 for controller 64 at tick 30 but
        // leave controller 7 alone.
        if (event.controller == 121 ||
            (controller == 64 && (event.controller == 120 || event.controller == 123)))
            value = 0;
        else if (event.controller == controller)
            value = event.value;
    }
    return value;
}

ControllerState controllerStateAt(const std::vector<ExpressionEvent>& events, std::int64_t tick)
{
    ControllerState state;
    for (const auto& event : events)
    {
        // Only events strictly before the tick are applied; events at the tick are left out,
        // unlike the inclusive mode of controllerValueAt.
        if (event.tick >= tick)
            break;
        state.apply(event);
    }
    return state;
}

std::vector<ExpressionEvent> trackExpressionEvents(const Song& song, std::string_view trackId)
{
    const Track* track = song.findTrack(trackId);
    if (track == nullptr)
        throw std::invalid_argument(
            "The armed MIDI track no longer exists. The take is retained for recovery.");
    std::vector<ExpressionEvent> events;
    const auto& controllers = track->controllers.asVector();
    // Past the limit the comp is refused anyway, so the reservation stops there.
    events.reserve(std::min(controllers.size(), compEventLimit + 1));
    for (const auto& event : controllers)
        events.push_back({ event.tick, event.controller, event.value, false });
    // Automation events are added after every track controller; bends carry controller 0.
    for (const auto& event : midiAutomationEvents(song, trackId))
        events.push_back(
            { event.tick, event.pitchBend ? 0 : event.controller, event.value, event.pitchBend });
    // The sort is stable, so stored order survives within a tick. For example, a bend at tick 5
    // listed before a controller 7 at tick 5 ends up after it.
    std::stable_sort(events.begin(), events.end(),
                     [](const ExpressionEvent& a, const ExpressionEvent& b)
                     {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         return !a.pitchBend && b.pitchBend;
                     });
    // The whole list is built before the limit is checked, and exactly 1,000,000 events pass.
    requireRecordingState(events.size() <= compEventLimit, "Comp source expression exceeds the event limit.");
    return events;
}

} // namespace quillvane
