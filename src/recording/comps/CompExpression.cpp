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
    if (event.pitchBend)
    {
        pitchBend = event.value;
        return;
    }
    const bool ordered = isOrderedController(event.controller);
    if (ordered)
        orderedControllers.emplace_back(event.controller, event.value);
    switch (event.controller)
    {
        case 120:
        case 123:
            values[64] = 0;
            break;
        case 121:
            values.clear();
            values[64] = 0;
            values[66] = 0;
            values[69] = 0;
            pitchBend = 8192;
            break;
        default:
            if (!ordered)
                values[event.controller] = event.value;
            break;
    }
}

void CompExpression::append(std::int64_t tick, std::int32_t controller, std::int32_t value, bool pitchBend)
{
    requireRecordingState(controllers.size() + pitchBends.size() < compEventLimit,
                          "Comp expression exceeds the project event limit.");
    if (pitchBend)
    {
        const double normalised = static_cast<double>(value) / 8191.5 - 1.0;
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
        controllers.push_back({ tick, controller, value, {}, {} });
    }
    state.apply({ tick, pitchBend ? 0 : controller, value, pitchBend });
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
    for (const auto& event : midiAutomationEvents(song, trackId))
        events.push_back(
            { event.tick, event.pitchBend ? 0 : event.controller, event.value, event.pitchBend });
    std::stable_sort(events.begin(), events.end(),
                     [](const ExpressionEvent& a, const ExpressionEvent& b)
                     {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         return !a.pitchBend && b.pitchBend;
                     });
    requireRecordingState(events.size() <= compEventLimit, "Comp source expression exceeds the event limit.");
    return events;
}

} // namespace quillvane
