/*
 * Routes live MIDI from hardware inputs, device-addressed messages and Live Keys to monitor
 * sessions through LiveMonitorPort, keeping one LiveRouteState per route under midiMutex. Route
 * changes take two steps: prepare opens new sessions outside the lock and marks the sessions each
 * track can keep, then install swaps the list in under the lock. Each delivery updates the route's
 * per-slot note and pedal tables, so a release sends all sound off only where something sounds. A
 * refused post closes every session and latches routingFailed until the next install or
 * attachEmpty. Removed inputs are handed back for the caller to stop outside the lock.
 */
#include "engine/live/LiveRouter.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace quillvane
{

namespace
{

bool anySounding(const LiveRouteState& route, int slot)
{
    const auto& notes = route.soundingNotes[static_cast<std::size_t>(slot)];
    return std::find(notes.begin(), notes.end(), true) != notes.end();
}

// Keeps the slot's note tables in line with what the message does to the instrument.
void trackNotes(LiveRouteState& route, const LiveMidiMessage& message, int slot)
{
    const auto s = static_cast<std::size_t>(slot);
    auto& held = route.heldNotes[s];
    auto& sounding = route.soundingNotes[s];
    // Masking to 0-127 keeps a stray data byte inside the 128-entry tables.
    const std::size_t note = message.data1 & 0x7F;
    if (message.isNoteOn())
    {
        held[note] = true;
        sounding[note] = true;
    }
    else if (message.isNoteOff())
    {
        held[note] = false;
        // A note-off keeps a note sounding only while the slot's pedal is down: note 60 released
        // under sustain leaves held but stays in sounding.
        sounding[note] = sounding[note] && route.sustain[s];
    }
    else if (message.isController(123) || message.isController(120))
    {
        // All notes off (123) and all sound off (120) clear both tables and the pedal, so
        // releaseRoute then skips the slot.
        held.fill(false);
        sounding.fill(false);
        route.sustain[s] = false;
    }
    else if (message.isController(64) && message.data2 >= 64)
    {
        // Pedal values 64-127 count as down; this branch must precede the next, which takes every
        // other CC 64 value as up.
        route.sustain[s] = true;
    }
    else if (message.isController(64) || message.isController(121))
    {
        // Pedal up or reset all controllers (121) lifts sustain, so only notes still held keep
        // sounding.
        route.sustain[s] = false;
        sounding = held;
    }
}

} // namespace

LiveRouter::LiveRouter(Clock liveClock) noexcept
    : clock(liveClock)
{
}

LiveRouter::~LiveRouter() = default;

void LiveRouter::checkRoutes(const std::vector<LiveMidiInputRoute>& routes)
{
    // Runs before anything is opened, so a bad list throws invalid_argument and leaves sessions
    // untouched. Casting the channel to unsigned turns a negative value into a huge one, so one
    // test rejects below 0 and above 16.
    if (routes.size() > maximumRoutes)
        throw std::invalid_argument("At most 64 MIDI tracks can receive input.");
    for (std::size_t index = 0; index < routes.size(); ++index)
    {
        const LiveMidiInputRoute& route = routes[index];
        if (route.trackId.empty() || static_cast<std::uint32_t>(route.channel) > 16U)
            throw std::invalid_argument("Choose a valid track and MIDI channel All or 1–16.");
        for (std::size_t earlier = 0; earlier < index; ++earlier)
            if (routes[earlier].trackId == route.trackId)
                throw std::invalid_argument("A MIDI input track was included twice.");
    }
}

bool LiveRouter::unchanged(const LiveMonitorPort& port, const std::vector<LiveMidiInputRoute>& routes)
{
    const std::lock_guard lock(midiMutex);
    // Unchanged means the same port, no latched failure, equal routes in the same order and every
    // session still open; a reordered list counts as changed.
    if (arrangement != &port || routingFailed.load() || routes.size() != states.size())
        return false;
    for (std::size_t index = 0; index < routes.size(); ++index)
        if (!(states[index]->route == routes[index]) ||
            !arrangement->isMidiMonitorOpen(states[index]->sessionId))
            return false;
    return true;
}

LiveRouter::Plan LiveRouter::prepare(LiveMonitorPort& port, const std::vector<LiveMidiInputRoute>& routes)
{
    Plan plan;
    plan.port = &port;
    plan.routes = routes;
    plan.reused.assign(routes.size(), -1);
    plan.fresh.resize(routes.size());
    {
        // Only the message thread changes the list; the lock keeps the reads of session ids
        // apart from deliveries.
        const std::lock_guard lock(midiMutex);
        // Sessions are kept only on the port already attached and never after a failure, since
        // fail() closed them. Matching is by track id alone, so a track whose device, channel or
        // flags change keeps its session and held notes.
        if (arrangement == &port && !routingFailed.load())
            for (std::size_t index = 0; index < routes.size(); ++index)
                for (std::size_t old = 0; old < states.size(); ++old)
                    if (states[old]->route.trackId == routes[index].trackId &&
                        port.isMidiMonitorOpen(states[old]->sessionId))
                    {
                        plan.reused[index] = static_cast<int>(old);
                        break;
                    }
    }
    // openMidiMonitor runs outside the lock and may throw. Sessions opened before the throw are
    // closed before rethrowing; reused entries stay null in fresh and are skipped.
    try
    {
        for (std::size_t index = 0; index < routes.size(); ++index)
        {
            if (plan.reused[index] >= 0)
                continue;
            auto state = std::make_unique<LiveRouteState>();
            state->route = routes[index];
            state->sessionId = port.openMidiMonitor(routes[index].trackId, routes[index].ownsInput);
            plan.fresh[index] = std::move(state);
        }
    }
    catch (...)
    {
        for (const auto& state : plan.fresh)
            if (state != nullptr)
                port.closeMidiMonitor(state->sessionId);
        throw;
    }
    return plan;
}

// reused holds indexes into states as they were during prepare, so no other change to the route
// list may come between prepare and install.
void LiveRouter::install(Plan plan)
{
    std::vector<std::unique_ptr<LiveRouteState>> next;
    next.reserve(plan.routes.size());
    std::vector<std::unique_ptr<LiveRouteState>> dropped;
    {
        const std::lock_guard lock(midiMutex);
        for (std::size_t index = 0; index < plan.routes.size(); ++index)
        {
            const LiveMidiInputRoute& wanted = plan.routes[index];
            if (plan.reused[index] < 0)
            {
                next.push_back(std::move(plan.fresh[index]));
                continue;
            }
            auto& slot = states[static_cast<std::size_t>(plan.reused[index])];
            LiveRouteState& state = *slot;
            // A kept route whose device or channel changes first silences hardware slots 1-16,
            // since its old source can no longer lift those notes. Losing the live flag silences
            // slot 0, the Live Keys slot.
            if (state.route.deviceId != wanted.deviceId || state.route.channel != wanted.channel)
                releaseRoute(state, 1, 16);
            if (state.route.live && !wanted.live)
                releaseRoute(state, 0, 0);
            state.route = wanted;
            next.push_back(std::move(slot));
        }
        // Kept states were moved out and are null here. Whatever remains was not kept, and its
        // sessions close.
        for (const auto& old : states)
            if (old != nullptr && arrangement != nullptr)
                arrangement->closeMidiMonitor(old->sessionId);
        states.swap(next);
        // Unkept states end up in dropped, which lives past the inner block and is destroyed after
        // the lock is released.
        dropped = std::move(next);
        arrangement = plan.port;
        liveChannel = 1;
        LiveRouteState* liveRoute = nullptr;
        for (const auto& state : states)
        {
            // Ownership is set again on every session, fresh or kept, because a kept route's
            // ownsInput may have changed.
            arrangement->setMidiMonitorInputOwner(state->sessionId, state->route.ownsInput);
            if (liveRoute == nullptr && state->route.live)
                liveRoute = state.get();
        }
        // With no route marked live, the first route becomes the live track. Live Keys in slot 0
        // still reach only routes marked live.
        if (liveRoute == nullptr && !states.empty())
            liveRoute = states.front().get();
        liveSession = liveRoute != nullptr ? liveRoute->sessionId : 0;
        liveTrack = liveRoute != nullptr ? liveRoute->route.trackId : std::string();
        // Routing resumes, but routingFailureMessage is not cleared here: failureMessage keeps
        // reporting it until clearFailureMessage.
        routingFailed.store(false);
        liveEnabled.store(true);
    }
}

void LiveRouter::attachEmpty(LiveMonitorPort& port)
{
    const std::lock_guard lock(midiMutex);
    // Attaches without touching states or inputs, clears any latched failure and leaves no live
    // session or track.
    arrangement = &port;
    liveSession = 0;
    liveTrack.clear();
    routingFailed.store(false);
    liveEnabled.store(true);
}

void LiveRouter::stopRouting() noexcept
{
    // Only lowers the flag, without the lock. deliver and routeLiveKeys then drop every message,
    // but sessions stay open and sounding notes are not released.
    liveEnabled.store(false);
}

std::vector<LiveRouter::OpenInput> LiveRouter::detach()
{
    std::vector<std::unique_ptr<LiveRouteState>> dropped;
    std::vector<OpenInput> closed;
    // dropped is declared before the lock_guard, so the route states are destroyed after the lock
    // is released. The returned inputs must be stopped and destroyed by the caller, outside the
    // lock.
    const std::lock_guard lock(midiMutex);
    if (arrangement != nullptr)
        for (const auto& state : states)
            arrangement->closeMidiMonitor(state->sessionId);
    arrangement = nullptr;
    liveSession = 0;
    liveTrack.clear();
    dropped.swap(states);
    closed.swap(inputs);
    return closed;
}

LiveMonitorPort* LiveRouter::attached() const
{
    const std::lock_guard lock(midiMutex);
    return arrangement;
}

bool LiveRouter::hasRouteInputs() const
{
    const std::lock_guard lock(midiMutex);
    return !inputs.empty();
}

std::vector<LiveMidiInputRoute> LiveRouter::routes() const
{
    const std::lock_guard lock(midiMutex);
    std::vector<LiveMidiInputRoute> result;
    for (const auto& state : states)
        result.push_back(state->route);
    return result;
}

std::vector<HistoryRoute> LiveRouter::routeSessions() const
{
    const std::lock_guard lock(midiMutex);
    std::vector<HistoryRoute> result;
    result.reserve(states.size());
    for (const auto& state : states)
    {
        const LiveMidiInputRoute& route = state->route;
        result.push_back(
            { route.trackId, route.deviceId, route.channel, route.ownsInput, route.live, state->sessionId });
    }
    return result;
}

void LiveRouter::releaseSessionsLocked(const std::vector<std::uint64_t>& sessions, bool centreBend)
{
    // Takes no lock itself, so callers hold midiMutex. Listed ids with no matching route are
    // ignored.
    if (arrangement == nullptr)
        return;
    const LiveMidiMessage centre = LiveMidiMessage::make(0xE0, 0, 64, 0.0);
    for (const auto& state : states)
    {
        if (std::find(sessions.begin(), sessions.end(), state->sessionId) == sessions.end())
            continue;
        releaseRoute(*state, 0, LiveRouteState::slots - 1);
        if (centreBend)
            deliver(*state, centre, 0, true, false, false);
    }
}

std::vector<MidiInputActivity> LiveRouter::activity() const
{
    const std::lock_guard lock(midiMutex);
    std::vector<MidiInputActivity> result;
    for (const auto& state : states)
    {
        MidiInputActivity entry;
        entry.trackId = state->route.trackId;
        // An entry with a null input counts as not open.
        entry.deviceOpen =
            std::any_of(inputs.begin(), inputs.end(),
                        [&](const OpenInput& input)
                        { return input.deviceId == state->route.deviceId && input.input != nullptr; });
        entry.eventCount = state->eventCount;
        entry.lastNote = state->lastNote;
        entry.lastVelocity = state->lastVelocity;
        result.push_back(std::move(entry));
    }
    return result;
}

std::string LiveRouter::liveTrackId() const
{
    const std::lock_guard lock(midiMutex);
    return liveTrack;
}

std::uint64_t LiveRouter::liveSessionId() const
{
    const std::lock_guard lock(midiMutex);
    return liveSession;
}

std::vector<std::string> LiveRouter::neededDevices() const
{
    const std::lock_guard lock(midiMutex);
    std::vector<std::string> result;
    // Distinct non-empty device ids in route order; routes without hardware add nothing.
    for (const auto& state : states)
        if (!state->route.deviceId.empty() &&
            std::find(result.begin(), result.end(), state->route.deviceId) == result.end())
            result.push_back(state->route.deviceId);
    return result;
}

std::vector<std::string> LiveRouter::openDevices() const
{
    const std::lock_guard lock(midiMutex);
    std::vector<std::string> result;
    for (const OpenInput& input : inputs)
        result.push_back(input.deviceId);
    return result;
}

std::vector<LiveRouter::OpenInput> LiveRouter::removeInputsExcept(const std::vector<std::string>& keep)
{
    std::vector<OpenInput> removed;
    const std::lock_guard lock(midiMutex);
    for (auto it = inputs.begin(); it != inputs.end();)
    {
        if (std::find(keep.begin(), keep.end(), it->deviceId) != keep.end())
        {
            ++it;
            continue;
        }
        // Each route on a device being removed has its hardware slots silenced first, since
        // nothing more from that device will lift its notes.
        if (arrangement != nullptr)
            for (const auto& state : states)
                if (state->route.deviceId == it->deviceId)
                    releaseRoute(*state, 1, 16);
        // Removed entries are returned rather than destroyed here, so the caller stops them
        // outside the lock.
        removed.push_back(std::move(*it));
        it = inputs.erase(it);
    }
    return removed;
}

void LiveRouter::addInput(OpenInput input)
{
    const std::lock_guard lock(midiMutex);
    inputs.push_back(std::move(input));
}

void LiveRouter::fromInput(const void* source, const LiveMidiMessage& message)
{
    const std::lock_guard lock(midiMutex);
    // A null source goes to Live Keys routing in the message's own channel slot, e.g. status 0x93
    // to slot 4. routeLiveKeys drops it anyway while detached.
    if (arrangement == nullptr || source == nullptr)
    {
        routeLiveKeys(message, message.channel(), false);
        return;
    }
    // A source that matches no open input is dropped.
    for (const OpenInput& input : inputs)
        if (input.input != nullptr && input.input->source() == source)
        {
            routeBySource(input.deviceId, message);
            return;
        }
}

void LiveRouter::fromDevice(const std::string& deviceId, const LiveMidiMessage& message)
{
    const std::lock_guard lock(midiMutex);
    // Routes by identifier rather than by input object, so no open input is needed; nothing
    // happens while detached.
    if (arrangement != nullptr)
        routeBySource(deviceId, message);
}

void LiveRouter::noteOn(int note, int velocity)
{
    // The unsigned cast folds negative notes into the rejected range.
    if (static_cast<unsigned>(note) > 127U)
        return;
    // Velocity 0 or below becomes a note-off; above 127 it is clamped.
    if (velocity < 1)
    {
        noteOff(note);
        return;
    }
    // The clock is read before the lock is taken, so waiting on the lock does not move the note's
    // time.
    const double now = clock();
    const std::lock_guard lock(midiMutex);
    routeLiveKeys(LiveMidiMessage::make(0x90 | (liveChannel - 1), note, std::min(velocity, 127), now), 0,
                  false);
}

void LiveRouter::noteOff(int note)
{
    if (static_cast<unsigned>(note) > 127U)
        return;
    const double now = clock();
    const std::lock_guard lock(midiMutex);
    routeLiveKeys(LiveMidiMessage::make(0x80 | (liveChannel - 1), note, 0, now), 0, false);
}

void LiveRouter::allNotesOff()
{
    const std::lock_guard lock(midiMutex);
    // Healthy path: slots 0-16 of every route are released where something sounds or the pedal is
    // down, then pitch bend is centred on each route.
    if (arrangement != nullptr && liveEnabled.load() && !routingFailed.load() && sessionsOpen())
    {
        releaseAllRoutes(0, 16);
        const LiveMidiMessage centre = LiveMidiMessage::make(0xE0, 0, 64, 0.0);
        for (const auto& state : states)
            deliver(*state, centre, 0, true, false, true);
        return;
    }
    // Not routing cleanly: say everything to the Live Keys channel, as a keyboard panic would.
    const int status = liveChannel - 1;
    const double now = clock();
    // routeLiveKeys still drops these if routing is disabled, failed or detached, so this burst
    // plays only when attached and enabled with some session closed. It sends 128 note-offs, pedal
    // up, all notes off, all sound off and a centred bend.
    for (int note = 0; note < 128; ++note)
        routeLiveKeys(LiveMidiMessage::make(0x80 | status, note, 0, now), 0, false);
    routeLiveKeys(LiveMidiMessage::make(0xB0 | status, 64, 0, now), 0, false);
    routeLiveKeys(LiveMidiMessage::make(0xB0 | status, 123, 0, now), 0, false);
    routeLiveKeys(LiveMidiMessage::make(0xB0 | status, 120, 0, now), 0, false);
    routeLiveKeys(LiveMidiMessage::make(0xE0 | status, 0, 64, now), 0, false);
}

void LiveRouter::releaseLiveNotes()
{
    const std::lock_guard lock(midiMutex);
    releaseAllRoutes(0, 0);
}

bool LiveRouter::isLiveActive() const
{
    const std::lock_guard lock(midiMutex);
    // Enabled and unfailed while detached counts as active; when attached, every session must
    // still be open.
    return liveEnabled.load() && !routingFailed.load() && (arrangement == nullptr || sessionsOpen());
}

std::string LiveRouter::failureMessage() const
{
    const std::lock_guard lock(midiMutex);
    {
        // statusMutex is taken inside midiMutex, the same order fail() uses under deliver.
        // Precedence: latched routing text, nothing while detached, the closed-session text, then
        // the arrangement's own message.
        const std::lock_guard status(statusMutex);
        if (!routingFailureMessage.empty())
            return routingFailureMessage;
    }
    if (arrangement == nullptr)
        return {};
    if (!sessionsOpen())
        return "A monitored audio destination changed. Reconnect track MIDI input.";
    return arrangement->failureMessage();
}

int LiveRouter::captureNoticeFlags() const noexcept
{
    // Bit 1 is polyphonic aftertouch, 2 channel pressure and 4 program change. deliver sets them
    // on accepted posts, and they stay set until resetCaptureNoticeFlags.
    return noticeFlags.load();
}

void LiveRouter::resetCaptureNoticeFlags() noexcept
{
    noticeFlags.store(0);
}

void LiveRouter::clearFailureMessage()
{
    const std::lock_guard status(statusMutex);
    routingFailureMessage.clear();
}

void LiveRouter::routeBySource(const std::string& deviceId, const LiveMidiMessage& message)
{
    const int channel = message.channel();
    if (channel == 0)
        return;
    const bool controllerType = message.isControllerType();
    // Owning routes whose sessions played this message; a later owning route on the same
    // instrument records it without playing it twice.
    std::array<std::uint64_t, maximumRoutes> delivered {};
    std::size_t deliveredCount = 0;
    for (const auto& state : states)
    {
        LiveRouteState& route = *state;
        // A route takes the message when its device matches and its channel is 0 or equals the
        // message's channel.
        if (route.route.deviceId != deviceId || (route.route.channel != 0 && route.route.channel != channel))
            continue;
        bool duplicate = false;
        // Only controller-type messages on owning routes are deduplicated; notes reach every
        // matching route unmarked. Example: owning routes A and B share one instrument, so CC 7
        // reaches A as played and B marked duplicate.
        if (controllerType && route.route.ownsInput)
        {
            for (std::size_t index = 0; index < deliveredCount && !duplicate; ++index)
                duplicate = arrangement->sharesMidiInstrument(delivered[index], route.sessionId);
            if (!duplicate && deliveredCount < delivered.size())
                delivered[deliveredCount++] = route.sessionId;
        }
        deliver(route, message, channel, false, duplicate, true);
    }
}

void LiveRouter::routeLiveKeys(const LiveMidiMessage& message, int slot, bool bypass)
{
    if (!liveEnabled.load() || routingFailed.load() || message.channel() == 0 ||
        static_cast<unsigned>(slot) > 16U || arrangement == nullptr)
        return;
    // Slot 0 reaches every route marked live. A hardware-channel slot reaches a single route: the
    // first live one, else the first route.
    if (slot == 0)
    {
        for (const auto& state : states)
            if (state->route.live)
                deliver(*state, message, 0, bypass, false, true);
        return;
    }
    LiveRouteState* target = nullptr;
    for (const auto& state : states)
        if (state->route.live)
        {
            target = state.get();
            break;
        }
    if (target == nullptr && !states.empty())
        target = states.front().get();
    if (target != nullptr)
        deliver(*target, message, slot, bypass, false, true);
}

void LiveRouter::deliver(LiveRouteState& route, const LiveMidiMessage& message, int slot, bool bypass,
                         bool duplicate, bool performed)
{
    const int channel = message.channel();
    if (!liveEnabled.load() || routingFailed.load() || channel == 0 || static_cast<unsigned>(slot) > 16U ||
        arrangement == nullptr)
        return;
    // Only unbypassed hardware slots face the route's channel filter and count toward activity.
    // Slot 0 and bypassed releases skip both, so panics and releases leave eventCount alone.
    if (!bypass && slot > 0)
    {
        if (route.route.channel != 0 && route.route.channel != channel)
            return;
        ++route.eventCount;
        if (message.isNoteOn())
        {
            route.lastNote = message.data1;
            route.lastVelocity = message.data2;
        }
    }
    // Notes are tracked before conversion and posting, so an unplayable message or a refused post
    // still updates the tables.
    trackNotes(route, message, slot);

    LiveMidiEvent event;
    if (!toLiveMidiEvent(message, slot, duplicate, performed, clock(), event))
        return;
    // One refused post fails the whole router: every session closes and all later deliveries
    // return at once.
    if (!arrangement->postMidiEvent(route.sessionId, event))
    {
        fail();
        return;
    }
    switch (event.kind)
    {
        case LiveMidiEventKind::polyphonicAftertouch:
            noticeFlags.fetch_or(1);
            break;
        case LiveMidiEventKind::channelPressure:
            noticeFlags.fetch_or(2);
            break;
        case LiveMidiEventKind::programChange:
            noticeFlags.fetch_or(4);
            break;
        default:
            break;
    }
}

void LiveRouter::releaseRoute(LiveRouteState& route, int firstSlot, int lastSlot)
{
    for (int slot = firstSlot; slot <= lastSlot; ++slot)
    {
        // Slots with nothing sounding and the pedal up are skipped. Others get CC 120 on the
        // slot's channel, slot 0 using channel 1: slot 5 sends status 0xB4.
        if (!route.sustain[static_cast<std::size_t>(slot)] && !anySounding(route, slot))
            continue;
        const LiveMidiMessage allSoundOff =
            LiveMidiMessage::make(0xB0 | (slot == 0 ? 0 : slot - 1), 120, 0, 0.0);
        // Bypass keeps the route's channel filter from blocking the release, and trackNotes clears
        // the slot's tables as the message passes.
        deliver(route, allSoundOff, slot, true, false, true);
    }
}

void LiveRouter::releaseAllRoutes(int firstSlot, int lastSlot)
{
    // Detached, there are no sessions to post to, so nothing is released.
    if (arrangement == nullptr)
        return;
    for (const auto& state : states)
        releaseRoute(*state, firstSlot, lastSlot);
}

// Runs under midiMutex from deliver. Sessions are closed directly rather than released, so no
// further posts are attempted.
void LiveRouter::fail()
{
    // Closing the sessions lets the arrangement silence what they were playing.
    for (const auto& state : states)
        arrangement->closeMidiMonitor(state->sessionId);
    routingFailed.store(true);
    const std::lock_guard status(statusMutex);
    routingFailureMessage = failureText;
}

bool LiveRouter::sessionsOpen() const
{
    // Caller holds midiMutex and arrangement is non-null. With no routes, this is true.
    return std::all_of(states.begin(), states.end(),
                       [this](const auto& state)
                       { return arrangement->isMidiMonitorOpen(state->sessionId); });
}

} // namespace quillvane
