/*
 * Turns one pass of live MIDI into notes, controller events and pitch-bend points on the song's
 * ticks, from begin to finishPass. begin checks that the start lies inside a song whose tempo map
 * can be built, then keeps a copy of that song for converting seconds to ticks. Each input method
 * takes the same mutex, drops events timed before the start, routes key releases through the
 * sustain pedal, and caps what it keeps, noting overflow instead of failing. finishPass closes
 * whatever still sounds, lifts the pedal, recentres the bend, sorts, trims overlaps and hands the
 * lists over. snapshot shows the pass so far without changing it, and reset drops it.
 */
#include "engine/take/MidiTakeAssembly.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// Standard MIDI controller numbers: sustain pedal, all sound off, reset all controllers, all notes
// off, data increment and data decrement.
constexpr int sustainController = 64;
constexpr int allSoundOffController = 120;
constexpr int resetAllControllersController = 121;
constexpr int allNotesOffController = 123;
constexpr int dataIncrementController = 96;
constexpr int dataDecrementController = 97;
// The largest 14-bit pitch-bend value.
constexpr int maximumBend = 16383;

// Reserved at each begin, so the first few thousand events of a pass append without reallocating.
constexpr std::size_t reservedNotes = 4096;
constexpr std::size_t reservedControllers = 4096;
constexpr std::size_t reservedPitchBends = 1024;

bool isPitch(int pitch) noexcept
{
    return pitch >= 0 && pitch < MidiTakeAssembly::pitchCount;
}

bool isDataByte(int value) noexcept
{
    return value >= 0 && value <= 127;
}

[[noreturn]] void refuseStart()
{
    throw std::invalid_argument("Recording must begin inside a valid arrangement.");
}

Note makeNote(std::int64_t start, int pitch, int velocity)
{
    Note note;
    note.start = start;
    // A new note starts one tick long; closeNote or snapshot gives it its real length.
    note.length = 1;
    note.pitch = pitch;
    note.velocity = velocity;
    return note;
}

AutomationPoint makeBendPoint(std::int64_t tick, int value)
{
    AutomationPoint point;
    point.tick = tick;
    point.value = static_cast<double>(value);
    point.curve = AutomationCurve::hold;
    return point;
}

ControllerEvent makeController(std::int64_t tick, int number, int value)
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = number;
    event.value = value;
    return event;
}

// A stable sort by a small key that moves each record once: sorting the records themselves
// would move their strings at every step, which dominates closing a pass at its limits.
template <typename Record, typename Key>
void sortStablyBy(std::vector<Record>& records, Key key)
{
    using KeyValue = decltype(key(records.front()));
    // Pairing each key with the record's original index makes a plain sort stable, because equal
    // keys fall back to index order. records.front() appears only inside decltype, so an empty
    // vector is fine.
    std::vector<std::pair<KeyValue, std::size_t>> order;
    order.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index)
        order.emplace_back(key(records[index]), index);
    std::sort(order.begin(), order.end());
    std::vector<Record> sorted;
    sorted.reserve(records.size());
    for (const auto& entry : order)
        sorted.push_back(std::move(records[entry.second]));
    records = std::move(sorted);
}

} // namespace

MidiTakeAssembly::MidiTakeAssembly() = default;

void MidiTakeAssembly::begin(const Song& song, std::int64_t startTick, double startSeconds_)
{
    // A non-finite start is refused before the song is examined.
    if (!std::isfinite(startSeconds_))
        refuseStart();
    std::int64_t end = 0;
    double startSong = 0.0;
    try
    {
        end = arrangementEndTick(song);
        // The start must be a tick in [0, end), and the arrangement must last a positive, finite
        // time; a song ending at tick 3840 accepts starts 0 to 3839.
        if (startTick < 0 || startTick >= end)
            refuseStart();
        const double endSeconds = secondsAtTick(song, end);
        if (!std::isfinite(endSeconds) || !(endSeconds > 0.0))
            refuseStart();
        startSong = secondsAtTick(song, startTick);
    }
    catch (const std::invalid_argument&)
    {
        // A tempo map or meter list that cannot be built is not a valid arrangement either.
        refuseStart();
    }
    if (!std::isfinite(startSong))
        refuseStart();

    // Copy before taking the lock: a song copy may allocate a lot, and a refused double start
    // must leave the open pass untouched.
    Song copy = song;

    // The open check sits under the lock, so two concurrent begins cannot both pass it.
    const std::lock_guard lock(mutex);
    if (open)
        throw std::runtime_error("Finish or cancel the current MIDI take before starting another.");
    // Every per-pass field is reset here, so nothing carries over from an earlier pass.
    // releaseTick needs no reset because it is read only while its released flag is set.
    songContext = std::move(copy);
    songEndTick = end;
    closedNotes.clear();
    closedNotes.reserve(reservedNotes);
    for (auto& slot : openNotes)
        slot.reset();
    controllers.clear();
    controllers.reserve(reservedControllers);
    pitchBends.clear();
    pitchBends.reserve(reservedPitchBends);
    startSeconds = startSeconds_;
    startSongSeconds = startSong;
    releasedUnderSustain.fill(false);
    sustainDown = false;
    overflowed = false;
    open = true;
}

void MidiTakeAssembly::noteOn(int pitch, int velocity, double seconds)
{
    if (!isPitch(pitch) || !std::isfinite(seconds))
        return;
    // Velocity 0 or below is treated as a key release.
    if (velocity <= 0)
    {
        noteOff(pitch, seconds);
        return;
    }
    const std::lock_guard lock(mutex);
    if (!accepts(seconds))
        return;
    // A repeated key ends the note it is still sounding.
    closeNote(pitch, seconds);
    // The fresh press is not released, so any pedal hold left from the old note is cleared.
    releasedUnderSustain[static_cast<std::size_t>(pitch)] = false;
    // At the note limit the press is dropped and overflow is noted.
    if (closedNotes.size() >= maximumNotes)
    {
        overflowed = true;
        return;
    }
    const auto tick = tickAt(seconds);
    // A press at or after the song's end opens nothing; velocity is capped at 127.
    if (tick < songEnd())
        openNotes[static_cast<std::size_t>(pitch)] = makeNote(tick, pitch, std::min(velocity, 127));
}

void MidiTakeAssembly::noteOff(int pitch, double seconds)
{
    if (!isPitch(pitch) || !std::isfinite(seconds))
        return;
    const std::lock_guard lock(mutex);
    noteOffLocked(pitch, seconds);
}

void MidiTakeAssembly::controller(int number, int value, double seconds)
{
    // Out-of-range numbers, values or times are dropped without notice.
    if (!isDataByte(number) || !isDataByte(value) || !std::isfinite(seconds))
        return;
    const std::lock_guard lock(mutex);
    switch (number)
    {
        case sustainController:
            // Values of 64 and above mean pedal down.
            setSustainLocked(value >= 64, seconds);
            break;
        case allSoundOffController:
        case allNotesOffController:
            // The pedal is lifted first, so that every key, held or released under it, closes at
            // this time.
            setSustainLocked(false, seconds);
            for (int pitch = 0; pitch < pitchCount; ++pitch)
                noteOffLocked(pitch, seconds);
            break;
        case resetAllControllersController:
            // Reset lifts the pedal and recentres the bend but leaves open notes sounding.
            setSustainLocked(false, seconds);
            pitchBendLocked(bendCentre, seconds);
            break;
        default:
            break;
    }
    // Every accepted controller, including the pedal and the mode messages, is also stored as
    // played, after its effect is applied.
    storeController(number, value, seconds);
}

void MidiTakeAssembly::pitchBend(int value, double seconds)
{
    if (value < 0 || value > maximumBend || !std::isfinite(seconds))
        return;
    const std::lock_guard lock(mutex);
    pitchBendLocked(value, seconds);
}

CapturedMidi MidiTakeAssembly::finishPass(double endSeconds)
{
    if (!std::isfinite(endSeconds))
        throw std::invalid_argument("Recording end time is invalid.");
    const std::lock_guard lock(mutex);
    // A closed pass yields empty lists, so a second finish returns nothing.
    if (!open)
        return {};

    // Clamped into the song: a time past the end lands on the last tick (end 3840 gives 3839), so
    // the closing pedal and bend events stay inside the song.
    const auto endTick = std::min(std::max<std::int64_t>(tickAt(endSeconds), 0), songEnd() - 1);
    // The take must not leave the pedal down or the bend off centre where it is played back.
    if (sustainDown && controllerEntries() < maximumControllerEntries)
        controllers.push_back(makeController(endTick, sustainController, 0));
    if (!pitchBends.empty() && pitchBends.back().value != static_cast<double>(bendCentre) &&
        controllerEntries() < maximumControllerEntries)
        pitchBends.push_back(makeBendPoint(endTick, bendCentre));
    for (int pitch = 0; pitch < pitchCount; ++pitch)
        closeNote(pitch, endSeconds);
    open = false;

    sortStablyBy(closedNotes, [](const Note& note) { return std::pair { note.start, note.pitch }; });
    // A note never overlaps the next one of its pitch; of two on one tick and pitch the
    // later-closed one (sorted after) survives.
    std::array<std::optional<std::size_t>, pitchCount> latest;
    // Each note is cut to end where the next note of its pitch starts. Notes at 100 (length 50)
    // and 120 give the first one length 20; two notes on tick 100 give the first length 0, and it
    // is erased below.
    for (std::size_t index = 0; index < closedNotes.size(); ++index)
    {
        auto& note = closedNotes[index];
        auto& previous = latest[static_cast<std::size_t>(note.pitch)];
        if (previous)
        {
            auto& earlier = closedNotes[*previous];
            earlier.length = std::min(earlier.length, note.start - earlier.start);
        }
        previous = index;
    }
    std::erase_if(closedNotes, [](const Note& note) { return note.length <= 0; });

    // Events on one tick keep their arrival order.
    sortStablyBy(controllers, [](const ControllerEvent& event) { return event.tick; });
    sortStablyBy(pitchBends, [](const AutomationPoint& point) { return point.tick; });

    CapturedMidi result;
    // exchange leaves the members empty for the next pass.
    result.notes = std::exchange(closedNotes, {});
    result.controllers = std::exchange(controllers, {});
    result.pitchBends = std::exchange(pitchBends, {});
    return result;
}

MidiTakeSnapshot MidiTakeAssembly::snapshot(double nowSeconds, std::uint64_t noteLimit) const
{
    MidiTakeSnapshot result;
    if (!std::isfinite(nowSeconds))
        return result;
    const std::lock_guard lock(mutex);
    if (!open)
        return result;

    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(noteLimit, maximumSnapshotNotes));
    // Times before the start count as the start, so open notes cannot get a negative length.
    const auto nowTick = tickAt(std::max(nowSeconds, startSeconds));
    for (std::size_t pitch = 0; pitch < openNotes.size(); ++pitch)
    {
        if (!openNotes[pitch])
            continue;
        if (result.notes.size() >= limit)
        {
            result.truncated = true;
            continue;
        }
        Note note = *openNotes[pitch];
        // A key released under the pedal is shown up to its release, and a held one up to now.
        // Length is at least one tick and stops at the song end: start 100 at now-tick 100 gives
        // length 1.
        const auto end = releasedUnderSustain[pitch] ? releaseTick[pitch] : nowTick;
        note.length = std::min(std::max(note.start + 1, end), songEnd()) - note.start;
        result.notes.push_back(std::move(note));
        if (!releasedUnderSustain[pitch])
            result.heldPitches.push_back(static_cast<int>(pitch));
    }
    // Open notes take the room first, and what is left goes to the most recently closed notes: the
    // tail of closedNotes, which stays in closing order until finishPass sorts it.
    const auto recent = std::min(closedNotes.size(), limit - result.notes.size());
    if (recent < closedNotes.size())
        result.truncated = true;
    result.notes.insert(result.notes.end(), closedNotes.end() - static_cast<std::ptrdiff_t>(recent),
                        closedNotes.end());
    // Ordered by start, then pitch, as finishPass orders the final notes.
    std::sort(result.notes.begin(), result.notes.end(),
              [](const Note& a, const Note& b)
              { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    return result;
}

void MidiTakeAssembly::reset()
{
    const std::lock_guard lock(mutex);
    // Sustain and release flags are left for the next begin, which resets them.
    open = false;
    overflowed = false;
    for (auto& slot : openNotes)
        slot.reset();
    closedNotes.clear();
    controllers.clear();
    pitchBends.clear();
}

bool MidiTakeAssembly::isOpen() const
{
    const std::lock_guard lock(mutex);
    return open;
}

bool MidiTakeAssembly::limitReached() const
{
    const std::lock_guard lock(mutex);
    return overflowed;
}

std::int64_t MidiTakeAssembly::tickAt(double seconds) const
{
    // Seconds are measured from the take's start and moved onto the song's clock. With a start at
    // 10.0 s that is song second 2.0, an input at 11.5 s maps to song second 3.5; earlier times
    // clamp to the start.
    return songContext.tickAtSeconds(std::max(seconds - startSeconds, 0.0) + startSongSeconds);
}

std::int64_t MidiTakeAssembly::songEnd() const
{
    return songEndTick;
}

bool MidiTakeAssembly::accepts(double seconds) const
{
    return open && seconds >= startSeconds;
}

void MidiTakeAssembly::closeNote(int pitch, double seconds)
{
    const auto index = static_cast<std::size_t>(pitch);
    auto& slot = openNotes[index];
    if (!slot)
        return;
    // The slot is emptied before any early return, so a dropped note does not stay sounding.
    Note note = std::move(*slot);
    slot.reset();
    const auto end = std::min(std::max(note.start + 1, tickAt(seconds)), songEnd());
    const auto length = end - note.start;
    if (length <= 0)
        return;
    // A note that would pass the limit is dropped and overflow is noted.
    if (closedNotes.size() >= maximumNotes)
    {
        overflowed = true;
        return;
    }
    // A key released while the pedal held it keeps the length it was pressed for.
    note.length = releasedUnderSustain[index]
                      ? std::max<std::int64_t>(1, std::min(length, releaseTick[index] - note.start))
                      : length;
    closedNotes.push_back(std::move(note));
}

void MidiTakeAssembly::noteOffLocked(int pitch, double seconds)
{
    if (!accepts(seconds))
        return;
    const auto index = static_cast<std::size_t>(pitch);
    if (!sustainDown)
    {
        closeNote(pitch, seconds);
        return;
    }
    // Only the first release tick is kept, so a repeated note-off under the pedal does not
    // lengthen the note.
    if (!releasedUnderSustain[index])
        releaseTick[index] = tickAt(seconds);
    releasedUnderSustain[index] = true;
}

void MidiTakeAssembly::setSustainLocked(bool down, double seconds)
{
    if (!accepts(seconds))
        return;
    // Pressing the pedal only records it; lifting it closes each key that was released while it
    // was down.
    sustainDown = down;
    if (down)
        return;
    for (int pitch = 0; pitch < pitchCount; ++pitch)
        if (releasedUnderSustain[static_cast<std::size_t>(pitch)])
            closeNote(pitch, seconds);
}

void MidiTakeAssembly::pitchBendLocked(int value, double seconds)
{
    if (!accepts(seconds))
        return;
    const auto tick = tickAt(seconds);
    if (tick >= songEnd())
        return;
    // A take starts with the bend centred, as it ends: a centred bend before any other (the
    // centring a take start sends, or the chase of it) adds nothing that was played.
    if (pitchBends.empty() && value == bendCentre)
        return;
    if (controllerEntries() >= maximumControllerEntries)
    {
        overflowed = true;
        return;
    }
    // Two bends on one tick collapse into the later value.
    if (!pitchBends.empty() && pitchBends.back().tick == tick)
        pitchBends.back().value = static_cast<double>(value);
    else
        pitchBends.push_back(makeBendPoint(tick, value));
}

void MidiTakeAssembly::storeController(int number, int value, double seconds)
{
    if (!accepts(seconds))
        return;
    const auto tick = tickAt(seconds);
    if (tick >= songEnd())
        return;
    if (controllerEntries() >= maximumControllerEntries)
    {
        overflowed = true;
        return;
    }
    // Data increment and decrement count presses, so each one is kept.
    const bool merges = number != dataIncrementController && number != dataDecrementController;
    // Same-tick values merge only when the last stored event is the same controller; an
    // interleaved controller keeps both entries.
    if (merges && !controllers.empty() && controllers.back().tick == tick &&
        controllers.back().controller == number)
        controllers.back().value = value;
    else
        controllers.push_back(makeController(tick, number, value));
}

std::size_t MidiTakeAssembly::controllerEntries() const noexcept
{
    // Controllers and bends share one limit.
    return controllers.size() + pitchBends.size();
}

} // namespace quillvane
