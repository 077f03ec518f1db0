/*
 * Turns one node's MIDI changes into two outputs side by side: events in the node's
 * juce::MidiBuffer for an instrument plug-in, and direct calls on the node's own voices through
 * NodeVoices. A relocation goes through sendMidiReset, a chase through sendMidiChase, a stopped
 * transport through sendStoppedLanes and a running one through sendScheduledEvents. The three
 * senders that diff or fold (reset, chase, scheduled events) leave block.current matching what
 * they sent, and sendStoppedLanes updates its controllers and bend. playNodeVoices instead plays a
 * span of events on the voices from a private copy of the state, rendering audio between event
 * positions.
 */
#include "engine/source/NodeMidiSource.h"

#include "engine/source/RoleVoiceSynth.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

// Standard MIDI controller numbers: sustain pedal, all sound off, reset all controllers and all
// notes off.
constexpr std::int32_t sustainPedal = 64;
constexpr std::int32_t allSoundOff = 120;
constexpr std::int32_t resetControllers = 121;
constexpr std::int32_t allNotesOff = 123;

// Callers pass pitches 0 to 127; there is no range check here.
bool sounds(const MidiChaseState& state, std::int32_t pitch) noexcept
{
    return state.pitchEntries[static_cast<std::size_t>(pitch)] != 0;
}

// A pitch that sounds but is not pressed is kept only by the sustain pedal.
bool pressed(const MidiChaseState& state, std::int32_t pitch) noexcept
{
    return state.pitchHeld[static_cast<std::size_t>(pitch)] != 0;
}

std::int32_t velocityOf(const MidiChaseState& state, std::int32_t pitch) noexcept
{
    return state.pitchVelocity[static_cast<std::size_t>(pitch)];
}

// The list entry of this pitch and identity, or none.
const MidiChaseState::HeldNote* findNote(const MidiChaseState& state, std::int32_t pitch,
                                         std::int32_t identity) noexcept
{
    // Linear scan of the held-note list; both pitch and identity must match, so one pitch held
    // under two identities gives two distinct entries.
    for (std::int32_t i = 0; i < state.noteCount; ++i)
    {
        const auto& note = state.note(i);
        if (note.pitch == pitch && note.identity == identity)
            return &note;
    }
    return nullptr;
}

// Matches identity alone, whatever the pitch; the chase uses this to tell notes that carry over
// between two states from ones that end or begin.
bool hasIdentity(const MidiChaseState& state, std::int32_t identity) noexcept
{
    for (std::int32_t i = 0; i < state.noteCount; ++i)
        if (state.note(i).identity == identity)
            return true;
    return false;
}

// Stored values are clamped to 0-127 so that no out-of-range data byte reaches the buffer.
void addController(NodeMidiBlock& block, std::int32_t number, std::int32_t value, int offset) noexcept
{
    block.midi.addEvent(juce::MidiMessage::controllerEvent(block.channel, number, std::clamp(value, 0, 127)),
                        offset);
}

void addNoteOn(NodeMidiBlock& block, std::int32_t pitch, std::int32_t velocity, int offset) noexcept
{
    block.midi.addEvent(juce::MidiMessage::noteOn(block.channel, pitch,
                                                  static_cast<juce::uint8>(std::clamp(velocity, 0, 127))),
                        offset);
}

void addNoteOff(NodeMidiBlock& block, std::int32_t pitch, int offset) noexcept
{
    block.midi.addEvent(juce::MidiMessage::noteOff(block.channel, pitch), offset);
}

void addWheel(NodeMidiBlock& block, std::int32_t wheel, int offset) noexcept
{
    // The wheel is 14 bits, 0 to 16383, with 8192 as centre.
    block.midi.addEvent(juce::MidiMessage::pitchWheel(block.channel, std::clamp(wheel, 0, 16383)), offset);
}

// Starts the held-note list of `state` on the voices; a note only the pedal holds is released at
// once, so the pedal keeps it.
void startHeldNotes(NodeVoices& voices, const MidiChaseState& state) noexcept
{
    // Callers send the state's controllers, sustain included, to the voices before this, so a note
    // released at once stays sounding under the pedal.
    for (std::int32_t i = 0; i < state.noteCount; ++i)
    {
        const auto& note = state.note(i);
        voices.start(note.pitch, note.velocity, note.identity, static_cast<std::uint32_t>(note.seed));
        if (note.held == 0)
            voices.releaseExactly(note.pitch, note.identity);
    }
}

// A scheduled event played on the voices, folded into `state`.
void playOnVoices(NodeMidiBlock& block, const ScheduleTrack& track, const ScheduleEvent& event,
                  MidiChaseState& state) noexcept
{
    // Identity and seed come from the track's tables only for an index inside them; a missing or
    // negative index gives 0 for both, and the seed also needs its own table to be long enough.
    const auto noteIndex = static_cast<std::size_t>(event.noteIndex);
    const bool knownNote = event.noteIndex >= 0 && noteIndex < track.noteIdentities.size();
    const std::int32_t identity = knownNote ? track.noteIdentities[noteIndex] : 0;
    const std::uint32_t seed =
        knownNote && noteIndex < track.noteSeeds.size() ? track.noteSeeds[noteIndex] : 0;
    switch (event.type)
    {
        case ScheduleEvent::noteOn:
            block.voices.start(event.number, event.value, identity, seed);
            break;
        case ScheduleEvent::noteOff:
            block.voices.release(event.number, identity);
            break;
        case ScheduleEvent::pitchBend:
            block.voices.bend(event.value);
            break;
        case ScheduleEvent::controller:
            // Forwarding the controller would stop every voice, so only the entries the song
            // presses are released, each by exact pitch and identity.
            if (block.monitored && (event.number == allSoundOff || event.number == allNotesOff))
            {
                // Only the song's own notes stop; the player's keep sounding.
                for (std::int32_t i = 0; i < state.noteCount; ++i)
                    if (state.note(i).held != 0)
                        block.voices.releaseExactly(state.note(i).pitch, state.note(i).identity);
            }
            else
            {
                block.voices.controller(event.number, event.value);
            }
            break;
        default:
            break;
    }
    // The event is folded in after it plays, whatever its type, so `state` keeps pace with the
    // voices; the shorter table length bounds the lookups into both tables.
    applyEventToChaseState(state, event, track.noteIdentities.data(), track.noteSeeds.data(),
                           std::min(track.noteIdentities.size(), track.noteSeeds.size()));
}

} // namespace

// Each NodeVoices call goes to the sampler when there is one, else to the role bank, and does
// nothing when neither is set.
void NodeVoices::start(std::int32_t pitch, std::int32_t velocity, std::int32_t identity,
                       std::uint32_t seed) noexcept
{
    if (sampler != nullptr)
        sampler->noteOn(pitch, velocity, identity);
    else if (roles != nullptr)
        startRoleNote(*roles, pitch, velocity, seed, identity);
}

void NodeVoices::release(std::int32_t pitch, std::int32_t identity) noexcept
{
    if (sampler != nullptr)
        sampler->noteOff(pitch, identity);
    else if (roles != nullptr)
        releaseRoleNote(*roles, pitch, identity);
}

// The role bank has no separate exact release: releaseExactly and release take the same path
// there.
void NodeVoices::releaseExactly(std::int32_t pitch, std::int32_t identity) noexcept
{
    if (sampler != nullptr)
        sampler->noteOffExact(pitch, identity);
    else if (roles != nullptr)
        releaseRoleNote(*roles, pitch, identity);
}

void NodeVoices::repress(std::int32_t pitch, std::int32_t identity) noexcept
{
    if (sampler != nullptr)
        sampler->markKeyHeld(pitch, identity);
    else if (roles != nullptr)
        pressRoleNote(*roles, pitch, identity);
}

void NodeVoices::controller(std::int32_t number, std::int32_t value) noexcept
{
    if (sampler != nullptr)
        sampler->controller(number, value);
    else if (roles != nullptr)
        applyRoleController(*roles, number, value);
}

void NodeVoices::bend(std::int32_t wheel) noexcept
{
    // Both voice types take the wheel as semitones: 8192 gives 0, 0 gives -2.
    if (sampler != nullptr)
        sampler->setPitchBend(static_cast<float>(roleBendSemitones(wheel)));
    else if (roles != nullptr)
        setRolePitchBend(*roles, roleBendSemitones(wheel));
}

// MIDI volume (7) and expression (11) default to full, pan (10) to centre.
std::int32_t defaultControllerValue(std::int32_t controller) noexcept
{
    if (controller == 7 || controller == 11)
        return 127;
    return controller == 10 ? 64 : 0;
}

// The instrument and the voices both end up at `target`: nothing but resets and the bend and set
// controllers when stopped, the whole pending state when running.
void sendMidiReset(NodeMidiBlock& block, const MidiChaseState& pending) noexcept
{
    const MidiChaseState fresh;
    const MidiChaseState& target = block.running ? pending : fresh;
    // Pedal off goes first: with the pedal down, all-notes-off would leave pedal-held notes
    // ringing.
    addController(block, sustainPedal, 0, 0);
    addController(block, allSoundOff, 0, 0);
    addController(block, allNotesOff, 0, 0);
    addController(block, resetControllers, 0, 0);
    addWheel(block, target.pitchBend, 0);
    block.voices.bend(target.pitchBend);
    for (std::int32_t number = 0; number < 128; ++number)
    {
        const std::int32_t value = target.controllers[static_cast<std::size_t>(number)];
        // A negative entry is a controller the state never set; the reset-controllers message
        // already covers it.
        if (value < 0)
            continue;
        addController(block, number, value, 0);
        block.voices.controller(number, value);
    }
    // The controllers, sustain included, are already out, so a pedal-only note struck and at once
    // released here stays held by the resent pedal.
    if (block.running)
    {
        for (std::int32_t pitch = 0; pitch < 128; ++pitch)
        {
            if (!sounds(target, pitch))
                continue;
            addNoteOn(block, pitch, velocityOf(target, pitch), 0);
            if (!pressed(target, pitch))
                addNoteOff(block, pitch, 0);
        }
        startHeldNotes(block.voices, target);
    }
    // current becomes the state just sent, so the next chase diffs against it.
    block.current = target;
}

// Cycling the pedal lets note-offs sent under it take effect. The pitches struck again are those
// `target` keeps by pedal alone and `before` was already sounding; new pitches are left to the
// caller. A pitch an audition holds gets no note-off, so it stays held by the player's key rather
// than by the pedal.
void resendSustain(NodeMidiBlock& block, const MidiChaseState& target, const MidiChaseState& before) noexcept
{
    addController(block, sustainPedal, 0, 0);
    // A negative (never set) pedal value goes out as 0.
    addController(block, sustainPedal, std::max<std::int32_t>(target.controllers[sustainPedal], 0), 0);
    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
    {
        if (!sounds(target, pitch) || pressed(target, pitch) || !sounds(before, pitch))
            continue;
        addNoteOn(block, pitch, velocityOf(target, pitch), 0);
        if (!block.live.auditionHolds(pitch))
            addNoteOff(block, pitch, 0);
    }
}

// The order matters: bend, re-pressed notes, controllers, ended notes, started notes, then
// pedal-only notes. current stays the old state until the last line, so every step compares old
// against new.
void sendMidiChase(NodeMidiBlock& block, const MidiChaseState& pending) noexcept
{
    MidiChaseState& current = block.current;
    if (current.pitchBend != pending.pitchBend)
    {
        addWheel(block, pending.pitchBend, 0);
        block.voices.bend(pending.pitchBend);
    }

    // Notes the pedal held that the new position presses again.
    std::array<bool, 128> repressed {};
    bool anyRepressed = false;
    // A pedal-only note in current that pending presses again is marked pressed on the voices
    // rather than restarted; its pitch gets a note-on for the instrument further down.
    for (std::int32_t i = 0; i < current.noteCount; ++i)
    {
        const auto& note = current.note(i);
        if (note.held != 0)
            continue;
        const auto* again = findNote(pending, note.pitch, note.identity);
        if (again == nullptr || again->held == 0)
            continue;
        block.voices.repress(note.pitch, note.identity);
        // The pitch is masked to 0-127 to keep the index inside the 128-entry array.
        repressed[static_cast<std::size_t>(note.pitch & 127)] = true;
        anyRepressed = true;
    }

    for (std::int32_t number = 0; number < 128; ++number)
    {
        const auto index = static_cast<std::size_t>(number);
        if (current.controllers[index] == pending.controllers[index])
            continue;
        // A controller pending never set falls back to its default: volume at 100 in current and
        // unset in pending goes out as 127.
        const std::int32_t value =
            pending.controllers[index] >= 0 ? pending.controllers[index] : defaultControllerValue(number);
        addController(block, number, value, 0);
        block.voices.controller(number, value);
    }

    // Voice notes end by identity: a current note whose identity pending lacks is released
    // exactly, even if its pitch sounds in pending under another identity.
    for (std::int32_t i = 0; i < current.noteCount; ++i)
        if (!hasIdentity(pending, current.note(i).identity))
            block.voices.releaseExactly(current.note(i).pitch, current.note(i).identity);

    bool anyOff = false;
    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
    {
        // Pitches a player holds get no note-off, so a chase never cuts a live note.
        if (sounds(current, pitch) && !sounds(pending, pitch) && !block.live.protects(pitch))
        {
            addNoteOff(block, pitch, 0);
            anyOff = true;
        }
    }
    // With the pedal at 64 or more, the instrument's pedal would hold the note-offs just sent;
    // cycling it lets them end. current is still the old state here and serves as `before`.
    if ((anyOff || anyRepressed) && pending.controllers[sustainPedal] >= 64)
        resendSustain(block, pending, current);

    // Only identities new to pending start on the voices; a pedal-only one is released at once and
    // left to the pedal.
    for (std::int32_t i = 0; i < pending.noteCount; ++i)
    {
        const auto& note = pending.note(i);
        if (hasIdentity(current, note.identity))
            continue;
        block.voices.start(note.pitch, note.velocity, note.identity, static_cast<std::uint32_t>(note.seed));
        if (note.held == 0)
            block.voices.releaseExactly(note.pitch, note.identity);
    }

    for (std::int32_t pitch = 0; pitch < 128; ++pitch)
    {
        if (sounds(pending, pitch) && !sounds(current, pitch) && !block.live.protects(pitch))
        {
            addNoteOn(block, pitch, velocityOf(pending, pitch), 0);
            // A pedal-only pitch is struck and released at once, as in the reset.
            if (!pressed(pending, pitch))
                addNoteOff(block, pitch, 0);
        }
        if (repressed[static_cast<std::size_t>(pitch)] && !block.live.auditionHolds(pitch))
            addNoteOn(block, pitch, velocityOf(pending, pitch), 0);
    }

    // A note current pressed that pending holds only by pedal is released exactly on the voices,
    // so that only the pedal keeps it sounding.
    for (std::int32_t i = 0; i < pending.noteCount; ++i)
    {
        const auto& note = pending.note(i);
        if (note.held != 0)
            continue;
        const auto* before = findNote(current, note.pitch, note.identity);
        if (before != nullptr && before->held != 0)
            block.voices.releaseExactly(note.pitch, note.identity);
    }

    current = pending;
}

// Only lanes in read mode with points are sent; each value also goes to the voices and into
// block.current, so a later chase diffs against it.
void sendStoppedLanes(NodeMidiBlock& block, const ScheduleTrack& track, std::int64_t tick) noexcept
{
    for (const auto& scheduled : track.lanes)
    {
        const AutomationLane& lane = scheduled.lane;
        if (lane.readMode != AutomationReadMode::read || lane.points.empty())
            continue;
        if (lane.target == AutomationTarget::midiController)
        {
            const std::int32_t number = lane.controllerNumber;
            if (number < 0 || number > 127)
                continue;
            // In a monitor session these would cut the player's notes too.
            if (block.monitored && (number == allSoundOff || number == allNotesOff))
                continue;
            // Only a default of 127 carries over as fallback; every other controller, pan
            // included, falls back to 0.
            const double fallback = defaultControllerValue(number) == 127 ? 127.0 : 0.0;
            const auto value =
                static_cast<std::int32_t>(std::clamp(std::lround(lane.valueAt(tick, fallback)), 0L, 127L));
            addController(block, number, value, 0);
            block.voices.controller(number, value);
            block.current.controllers[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(value);
        }
        else if (lane.target == AutomationTarget::pitchBend)
        {
            // The lane's -1 to 1 maps onto the wheel: -1 gives 0, 0 gives 8191.5 rounded to 8192,
            // +1 gives 16383.
            const auto wheel = static_cast<std::int32_t>(
                std::clamp(std::lround((lane.valueAt(tick, 0.0) + 1.0) * 8191.5), 0L, 16383L));
            addWheel(block, wheel, 0);
            block.voices.bend(wheel);
            block.current.pitchBend = wheel;
        }
    }
}

std::uint64_t sendScheduledEvents(NodeMidiBlock& block, const ScheduleTrack& track, std::uint64_t eventIndex,
                                  std::int64_t position, std::int32_t frames) noexcept
{
    const auto& events = track.events;
    const std::size_t noteTables = std::min(track.noteIdentities.size(), track.noteSeeds.size());
    // Every event before the window's end is consumed, but an event earlier than `position` is
    // passed over without being sent or folded into current.
    while (eventIndex < events.size() && events[eventIndex].samplePosition < position + frames)
    {
        const ScheduleEvent& event = events[eventIndex++];
        if (event.samplePosition < position)
            continue;
        // The offset lies in [0, frames) since the event falls inside the window.
        const auto offset = static_cast<int>(event.samplePosition - position);
        const bool noteEvent = event.type == ScheduleEvent::noteOn || event.type == ScheduleEvent::noteOff;
        // In a monitor session all-sound-off and all-notes-off become note-offs for the sounding,
        // unprotected pitches at the event's own offset, so the player's notes keep sounding.
        if (block.monitored && event.type == ScheduleEvent::controller &&
            (event.number == allSoundOff || event.number == allNotesOff))
        {
            for (std::int32_t pitch = 0; pitch < 128; ++pitch)
                if (sounds(block.current, pitch) && !block.live.protects(pitch))
                    addNoteOff(block, pitch, offset);
        }
        else if (event.emit != 0 && event.number >= 0 && event.number < 128)
        {
            // A note event for a pitch the player holds is dropped, neither cutting nor doubling
            // the live note, yet it is still folded into current.
            if (noteEvent && !block.live.protects(event.number))
            {
                if (event.type == ScheduleEvent::noteOn)
                    addNoteOn(block, event.number, event.value, offset);
                else
                    addNoteOff(block, event.number, offset);
            }
            else if (event.type == ScheduleEvent::controller)
            {
                addController(block, event.number, event.value, offset);
            }
            else if (event.type == ScheduleEvent::pitchBend)
            {
                addWheel(block, event.value, offset);
            }
        }
        applyEventToChaseState(block.current, event, track.noteIdentities.data(), track.noteSeeds.data(),
                               noteTables);
    }
    // The caller resumes from this index in the next sub-block.
    return eventIndex;
}

// startState is a copy: block.current is left untouched while the events fold into the copy.
void playNodeVoices(NodeMidiBlock& block, const ScheduleTrack* track, std::uint64_t firstEvent,
                    std::uint64_t lastEvent, MidiChaseState startState, std::int64_t position,
                    std::int32_t frames, float* left, float* right, const SamplerDestination* destinations,
                    int destinationCount) noexcept
{
    // Each destination's pointers are moved forward by the frames already rendered; the count is
    // clamped to the sampler's maximum.
    std::array<SamplerDestination, SamplerEngine::maxDestinations> shifted {};
    const int shiftedCount = std::clamp(destinationCount, 0, SamplerEngine::maxDestinations);
    std::uint64_t next = firstEvent;
    std::int32_t frame = 0;
    while (frame < frames)
    {
        // Every event at or before this frame's position plays first.
        while (track != nullptr && next < lastEvent && track->events[next].samplePosition <= position + frame)
            playOnVoices(block, *track, track->events[next++], startState);

        // Frames up to the next event render together: the voices change only at events.
        std::int32_t until = frames;
        if (track != nullptr && next < lastEvent)
            until = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(track->events[next].samplePosition - position, frame + 1, frames));
        const auto count = until - frame;
        if (block.voices.sampler != nullptr)
        {
            for (int d = 0; d < shiftedCount; ++d)
            {
                shifted[static_cast<std::size_t>(d)] = destinations[d];
                // Only destinations with both channels are moved forward; the rest pass as they
                // are.
                if (destinations[d].left != nullptr && destinations[d].right != nullptr)
                {
                    shifted[static_cast<std::size_t>(d)].left = destinations[d].left + frame;
                    shifted[static_cast<std::size_t>(d)].right = destinations[d].right + frame;
                }
            }
            block.voices.sampler->render(left + frame, right + frame, count, shifted.data(), shiftedCount);
        }
        else if (block.voices.roles != nullptr)
        {
            renderRoleBlock(*block.voices.roles, left + frame, right + frame, count);
        }
        frame = until;
    }
}

} // namespace quillvane
