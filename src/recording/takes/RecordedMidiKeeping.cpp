/*
 * Decides whether a recorded MIDI take may be kept and, if so, produces the song with it placed.
 * keepRecordedMidiTake runs the project save check on the base song and, when it differs, on the
 * target. It confirms the armed track exists in both and picks the reference track whose music the
 * take sounds against. It then places the take into a copy through placeRecordedMidiTake and runs
 * the locked-section check. In the same-track mode it also runs the passage, pitch-bend and
 * controller merge checks against that placed copy. Every rule refuses by throwing
 * std::invalid_argument with user text, and the caller's song is replaced only after all of them
 * pass.
 */
#include "recording/takes/RecordedMidiKeeping.h"

#include "document/edits/LockedSectionSpans.h"
#include "document/mixer/SharedKitMix.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/takes/TakeContextChecks.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Controller numbers that isPedal and pedalMaySustainInto treat as pedals.
constexpr std::array<std::int32_t, 3> pedalControllers { 64, 66, 69 }; // sustain, sostenuto, hold 2
// A pedal controller value of 64 or more counts as down, and 63 or less as up.
constexpr std::int32_t pedalDownAbove = 63;
// Lane values at or above this count as pedal down when reading automation lanes.
constexpr double pedalLaneDown = 63.5;
// In readLaneControls, controllers from this number up match any Read MIDI-controller or
// pitch-bend lane, not only a lane for that exact number.
constexpr std::int32_t channelModeControllers = 120; // 120 and up reset or silence the channel

// Every rule in this file refuses through here, so a rule refusal is always std::invalid_argument,
// which the commit code catches to try the new-track mode.
[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

bool isPedal(std::int32_t controller) noexcept
{
    return std::find(pedalControllers.begin(), pedalControllers.end(), controller) != pedalControllers.end();
}

// Half-open test of [start, start + length) against [from, to). A note at 10 of length 5 ends
// before 15, so it does not overlap a take that starts at 15.
bool overlaps(std::int64_t start, std::int64_t length, std::int64_t from, std::int64_t to) noexcept
{
    return start < to && from < start + length;
}

// The track must be an element of song.tracks; its index is its offset from the vector's first
// element.
std::int32_t trackIndex(const Song& song, const Track& track)
{
    return static_cast<std::int32_t>(&track - song.tracks.data());
}

// Refuses non-MIDI, auxiliary, frozen, locked and shared-kit tracks. A drum pad (non-empty owner
// id) must use the same-track mode. When the take carries controllers or bend, every track of the
// pad's kit and every clip on them must also be unlocked.
void requireEditableDestination(const Song& target, const Track& baseTrack, const Track& armed,
                                bool hasExpression, RecordedTakeMode mode)
{
    // The kind is read from the base song, so the track is judged by the kind it had when
    // recording began.
    if (baseTrack.trackKind != 0 || armed.auxiliaryOwner)
        refuse("Keep this take on an editable MIDI instrument track.");
    for (const auto& link : target.frozenTracks)
        if (link.sourceTrackId == armed.id || link.audioTrackId == armed.id)
            refuse("Unfreeze the armed instrument before keeping this take. The take is retained.");
    if (armed.locked)
        refuse("Unlock the armed MIDI track before keeping the retained take.");
    if (armed.sharedKit)
        refuse("Record on a named drum part or restore the kit's original MIDI first. The take is retained.");
    if (armed.sharedKitOwnerID.empty())
        return;
    if (mode == RecordedTakeMode::newTrack)
        refuse("A shared pad take belongs on its named pad. Save an independent recovery project to preserve "
               "the shared kit and expression.");
    if (!hasExpression)
        return;
    // Controllers and bend of one pad reach the whole kit.
    for (const auto& track : target.tracks)
    {
        // Selects the kit owner and every pad sharing its owner id, the armed pad included.
        if (track.id != armed.sharedKitOwnerID && track.sharedKitOwnerID != armed.sharedKitOwnerID)
            continue;
        if (track.locked)
            refuse("Unlock the shared kit and all pad tracks before recording kit-wide controllers. The take "
                   "is retained.");
        for (const auto& clip : track.midiClips)
            if (clip.locked)
                refuse("Unlock shared-kit placements before recording kit-wide controllers. The take is "
                       "retained.");
    }
}

// Checks the take's span for locked clips on the armed track. Against the reference notes, it
// checks for locked notes, for notes that recorded expression would reach, and for pedals that
// could carry earlier notes into the take.
void requireClearPassage(const Song& target, const Track& armed, const Track& reference, bool hasExpression,
                         std::int64_t takeStart, std::int64_t takeEnd)
{
    for (const auto& clip : armed.midiClips)
        if (clip.locked && overlaps(clip.start, clip.length, takeStart, takeEnd))
            refuse("The take overlaps a locked MIDI placement. The take is retained.");

    // Counts notes starting before the take ends, including those inside it; lockedBefore records
    // whether any of them is locked.
    bool lockedBefore = false;
    bool anyBefore = false;
    for (const auto& note : reference.notes)
    {
        if (overlaps(note.start, note.length, takeStart, takeEnd))
        {
            if (note.locked)
                refuse("The take overlaps a locked MIDI note. The take is retained.");
            if (hasExpression)
                refuse("Recorded controllers or pitch bend would affect existing notes in this passage. Keep "
                       "the take in a clear passage or as an independent recovery take.");
        }
        if (note.start < takeEnd)
        {
            anyBefore = true;
            lockedBefore = lockedBefore || note.locked;
        }
    }

    // A pedal matters only when something could be held into the take: a locked earlier note, or
    // any earlier note when the take adds controllers or bend.
    if ((lockedBefore || (anyBefore && hasExpression)) &&
        pedalMaySustainInto(target, reference, takeStart, takeEnd))
    {
        if (lockedBefore)
            refuse("Existing pedal data may sustain a locked MIDI note into this take. The take is retained "
                   "without changing the locked passage.");
        refuse("Existing pedal data may sustain earlier notes into this take. Recorded controllers or pitch "
               "bend cannot be merged safely; the take is retained for independent recovery.");
    }
}

// Same-track bend is merged only when no lane already bends the reference track and the take's own
// lane ends at the centre value.
void requireMergeablePitchBend(const Song& target, const Song& placed, const Track& reference)
{
    for (const auto& lane : target.automationLanes)
        if (lane.target == AutomationTarget::pitchBend && lane.targetId == reference.id)
            refuse("Existing pitch-bend automation belongs to this track. The take is retained; keep it "
                   "separately or resolve that lane before recording again.");
    // placeRecordedMidiTake appends the take's bend lane last, so back() of the placed song is
    // that lane; the existing lanes above are read from target, which lacks it.
    const auto& points = placed.automationLanes.back().points;
    if (points.empty() || !isPitchBendCentre(points.back().value))
        refuse("This take has no recorded final pitch-bend reset. The take is retained without adding a "
               "guessed reset or changing existing music.");
}

// True when a Read lane with points would drive this controller: a lane for the same number or,
// for a channel-mode controller, any MIDI-controller or pitch-bend lane.
bool readLaneControls(const AutomationLane& lane, std::int32_t controller) noexcept
{
    if (lane.readMode != AutomationReadMode::read || lane.points.empty())
        return false;
    if (lane.target == AutomationTarget::midiController && lane.controllerNumber == controller)
        return true;
    return controller >= channelModeControllers &&
           (lane.target == AutomationTarget::midiController || lane.target == AutomationTarget::pitchBend);
}

// Checks each controller number the take records, using its last value, against the reference
// track's lanes and controller data.
void requireMergeableControllers(const Song& target, const MidiPattern& pattern, const Track& reference)
{
    // Pattern controllers are sorted by tick, so the map keeps each controller's final value; CC64
    // at 127 and then at 0 stores 0.
    std::map<std::int32_t, std::int32_t> finalValues;
    for (const auto& event : pattern.controllers)
        finalValues[event.controller] = event.value;
    std::set<std::int32_t> existing;
    for (const auto& event : reference.controllers)
        existing.insert(event.controller);

    for (const auto& [controller, value] : finalValues)
    {
        for (const auto& lane : target.automationLanes)
            if (lane.targetId == reference.id && readLaneControls(lane, controller))
                refuse("Existing Read MIDI-controller automation controls a recorded CC. Turn that lane Off "
                       "before recording again; this take is retained.");
        if (existing.contains(controller))
            refuse("Existing MIDI controller data shares a recorded CC and cannot be merged safely. The take "
                   "is retained for an independent recovery take.");
        // A pedal may join existing notes only if it is released at the end; any other controller
        // is allowed only on a track with no notes.
        if (isPedal(controller))
        {
            if (value > pedalDownAbove)
                refuse("The captured pedal remains held at the end. The take is retained without guessing a "
                       "release time.");
        }
        else if (!reference.notes.empty())
            refuse("This recorded controller can change notes outside its take. Keep it on an empty "
                   "instrument track or recover it independently; existing music is preserved.");
    }
}

} // namespace

// Placement and checks run on copies, and target is assigned only after every check passes, which
// is why a refusal leaves it untouched.
RecordedMidiPlacement keepRecordedMidiTake(Song& target, const Song& base, const std::string& armedTrackId,
                                           const std::vector<Note>& notes,
                                           const std::vector<ControllerEvent>& controllers,
                                           const std::vector<AutomationPoint>& pitchBends,
                                           std::int64_t startTick, RecordedTakeMode mode)
{
    // Refuses values cast into the enum that are neither named mode.
    if (mode != RecordedTakeMode::sameTrack && mode != RecordedTakeMode::newTrack)
        refuse("Choose a supported recorded-take destination.");
    // An empty take returns a default placement without running any check or touching target.
    if (notes.empty() && controllers.empty() && pitchBends.empty())
        return {};

    validateProjectSerialization(base);
    // The same song (the usual case: nothing was edited during the take) is checked once.
    if (!(target == base))
        validateProjectSerialization(target);

    const Track* baseTrack = armedTrackId.empty() ? nullptr : base.findTrack(armedTrackId);
    const Track* armed = armedTrackId.empty() ? nullptr : target.findTrack(armedTrackId);
    if (baseTrack == nullptr || armed == nullptr)
        refuse("The armed MIDI track no longer exists. The take is retained for recovery.");

    requireTakeContextUnchanged(target, base, armedTrackId);

    // Expression means any controller or bend; notes alone do not trigger the stricter kit and
    // passage rules.
    const bool hasExpression = !controllers.empty() || !pitchBends.empty();
    requireEditableDestination(target, *baseTrack, *armed, hasExpression, mode);
    // What existing music the take sounds against: the armed track, or for a drum part the kit
    // owner as the engine plays it, holding every pad's notes and the kit's controllers.
    std::optional<Song> kitView;
    // For a drum pad, reference points into kitView, which must outlive every later use of
    // reference.
    const Track* reference = armed;
    if (!armed->sharedKitOwnerID.empty())
    {
        kitView = withSharedKitMix(target);
        reference = kitView->findTrack(armed->sharedKitOwnerID);
        if (reference == nullptr)
            refuse("The armed MIDI track no longer exists. The take is retained for recovery.");
    }

    Song placed = target;
    expandPatternPlacements(placed);
    // Expansion must leave the current song unchanged. If it changes anything, the stored pattern
    // views differ from what the patterns produce, and the take is refused before placement.
    if (!(placed == target))
        refuse("Refresh the project's MIDI pattern views before keeping this take. Existing music and the "
               "retained take were not changed.");

    TakeDestination destination;
    if (mode == RecordedTakeMode::sameTrack)
    {
        // A track with notes, controllers or phrases but no clips still holds legacy MIDI, which
        // this mode refuses to merge with.
        if (armed->midiClips.empty() &&
            (!armed->notes.empty() || !armed->controllers.empty() || !armed->phrases.empty()))
            refuse("Convert this track's legacy MIDI to patterns before keeping a same-track take. The take "
                   "is retained.");
        // The index also holds in placed, because placed was just shown equal to target.
        destination.trackIndex = trackIndex(target, *armed);
        destination.sameTrack = true;
    }

    // Taken by value so it does not refer into placed while placeRecordedMidiTake edits it.
    const Track source = *placed.findTrack(armedTrackId);
    const auto placement =
        placeRecordedMidiTake(placed, source, notes, controllers, pitchBends, startTick, destination);

    const auto& pattern = *placed.findPattern(placement.patternId);
    const auto takeEnd = startTick + pattern.length;
    // The take spans its pattern length from startTick, checked against the sections locked in
    // target.
    if (LockedSectionSpans(target).touches(startTick, pattern.length))
        refuse(
            "The take overlaps a locked song section. Unlock that passage before keeping the retained take.");

    if (mode == RecordedTakeMode::sameTrack)
    {
        // Only the same-track mode merges with existing music, so only it needs these passage and
        // merge checks.
        requireClearPassage(target, *armed, *reference, hasExpression, startTick, takeEnd);
        if (!pitchBends.empty())
            requireMergeablePitchBend(target, placed, *reference);
        requireMergeableControllers(target, pattern, *reference);
    }

    target = std::move(placed);
    return placement;
}

// Looks first at each pedal's controller events, then at Read lanes on the track, for a down state
// overlapping [from, to).
bool pedalMaySustainInto(const Song& song, const Track& track, std::int64_t from, std::int64_t to)
{
    for (const auto pedal : pedalControllers)
    {
        const ControllerEvent* previous = nullptr;
        for (const auto& event : track.controllers)
        {
            if (event.controller != pedal)
                continue;
            // A down event before the range end, followed by a later event past the range start,
            // was held across part of the range. CC64 at 127 at tick 0, then 0 at 480, holds into
            // [240, 960).
            if (previous != nullptr && previous->value > pedalDownAbove && previous->tick < to &&
                event.tick > from)
                return true;
            previous = &event;
        }
        // A final pedal event that is down and falls before to is never released, so it holds
        // through the rest of the range.
        if (previous != nullptr && previous->value > pedalDownAbove && previous->tick < to)
            return true;
    }

    for (const auto& lane : song.automationLanes)
    {
        if (lane.targetId != track.id || lane.target != AutomationTarget::midiController ||
            !isPedal(lane.controllerNumber) || lane.readMode != AutomationReadMode::read ||
            lane.points.empty())
            continue;
        // The values at the range's first and last tick catch a held state entering or leaving it;
        // the loop below catches a down point inside the range.
        if (lane.valueAt(from, 0.0) >= pedalLaneDown || lane.valueAt(to - 1, 0.0) >= pedalLaneDown)
            return true;
        for (const auto& point : lane.points)
            if (point.tick >= from && point.tick < to && point.value >= pedalLaneDown)
                return true;
    }
    return false;
}

} // namespace quillvane
