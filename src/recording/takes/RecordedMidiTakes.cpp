/*
 * Turns a set of captured MIDI takes, one per destination track, into song content, either as a
 * standalone recovery song or placed in the open song. Both entry points first check destinations,
 * then run mergeSharedKitTakes so that pads of one shared kit keep a kit-wide controller or bend
 * stream only once, then hand each non-empty take to placeRecordedMidiTake through placeTakes. The
 * merge visits takes sorted by track id, so the pad with the lowest id keeps a shared stream and
 * later identical copies are stripped. All building happens on copies, and the project save check
 * runs on the result before it is returned or moved into the caller's song.
 */
#include "recording/takes/RecordedMidiTakes.h"

#include "document/model/Song.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/takes/RecordedMidiKeeping.h"
#include "recording/takes/TakeContextChecks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace quillvane
{
namespace
{

// Every refusal in this file goes through here, so callers always see std::invalid_argument with
// the user-facing message as its what() text.
[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// A take counts as empty only when notes, controller events and pitch bends are all absent; empty
// takes are skipped everywhere except the destination check.
bool isEmpty(const CapturedMidiPass& take)
{
    return take.midi.notes.empty() && take.midi.controllers.empty() && take.midi.pitchBends.empty();
}

// An empty id refuses without a lookup, so findTrack is never asked for the empty id.
const Track& requireTrack(const Song& song, const std::string& trackId)
{
    const Track* track = trackId.empty() ? nullptr : song.findTrack(trackId);
    if (track == nullptr)
        refuse("The armed MIDI track no longer exists. The take is retained for recovery.");
    return *track;
}

// Controller numbers whose meaning depends on the messages around them: bank select, data entry,
// data increment and decrement, NRPN and RPN numbers, and the channel-mode messages.
bool isOrderedControllerNumber(std::int32_t number)
{
    // For example 99 and 121 count as ordered, while 7 or 64 do not.
    return number == 0 || number == 32 || number == 6 || number == 38 || (number >= 96 && number <= 101) ||
           (number >= 120 && number <= 127);
}

template <typename Event>
std::vector<Event> sortedByTick(std::vector<Event> events)
{
    // Stable, so events sharing a tick keep their captured order, which matters when two ordered
    // controllers land on one tick.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    return events;
}

using ControllerStream = std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t>>;
using ValueStream = std::vector<std::pair<std::int64_t, std::int32_t>>;

// Flattens a take's controllers to (tick, number, value) triples in tick order, so two pads' whole
// streams compare with ==, including their order at equal ticks.
ControllerStream controllerStream(const CapturedMidiPass& take)
{
    ControllerStream stream;
    for (const auto& event : sortedByTick(take.midi.controllers))
        stream.emplace_back(event.tick, event.controller, event.value);
    return stream;
}

// Equal bends at equal ticks; a NaN never matches.
bool sameBends(const std::vector<AutomationPoint>& a, const std::vector<AutomationPoint>& b)
{
    // Both lists must already be sorted by tick; the comparison is positional.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const auto& x, const auto& y) { return x.tick == y.tick && x.value == y.value; });
}

// The indices of the non-empty takes by track id.
std::vector<std::size_t> nonEmptyByTrackId(const std::vector<CapturedMidiPass>& takes)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < takes.size(); ++i)
        if (!isEmpty(takes[i]))
            order.push_back(i);
    // With unique track ids, which checkTakeDestinations requires, this sort has no ties, so the
    // first pad of a kit is fixed by id and not by take order.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return takes[a].trackId < takes[b].trackId; });
    return order;
}

void requireSameOrderedStreams(const Song& song, const std::vector<CapturedMidiPass>& takes,
                               const std::vector<std::size_t>& order)
{
    // Only pads that have a kit owner and at least one controller event are grouped; pads with
    // only notes and bends take no part in this check.
    std::map<std::string, std::vector<std::size_t>> byKit;
    for (const auto i : order)
    {
        const Track& track = requireTrack(song, takes[i].trackId);
        if (!track.sharedKitOwnerID.empty() && !takes[i].midi.controllers.empty())
            byKit[track.sharedKitOwnerID].push_back(i);
    }
    for (const auto& [owner, members] : byKit)
    {
        // A kit with a single controller-playing pad has nothing to compare against.
        if (members.size() < 2)
            continue;
        // The strict whole-stream comparison applies only when some member played an ordered
        // controller; otherwise the per-number comparison in mergeSharedKitTakes decides.
        const bool ordered =
            std::any_of(members.begin(), members.end(),
                        [&](std::size_t i)
                        {
                            const auto& controllers = takes[i].midi.controllers;
                            return std::any_of(controllers.begin(), controllers.end(),
                                               [](const ControllerEvent& event)
                                               { return isOrderedControllerNumber(event.controller); });
                        });
        if (!ordered)
            continue;
        // Every member's full stream, all numbers together, must equal the first member's. For
        // example, pad A with CC0=1 then CC32=2 and pad B with the same events plus CC7=100
        // refuses here, even though CC7 alone would merge.
        const auto first = controllerStream(takes[members.front()]);
        for (const auto i : members)
            if (controllerStream(takes[i]) != first)
                refuse(
                    "Armed pads recorded conflicting ordered shared-kit controller streams. Bank select, "
                    "RPN/NRPN, data entry and reset messages cannot be reordered or merged between inputs. "
                    "All takes are retained for separate recovery.");
    }
}

// Runs on the merged takes, so a pad whose duplicate expression was all stripped no longer counts
// as expressive.
void requireNoResetBesideOtherExpression(const Song& song, const std::vector<CapturedMidiPass>& takes)
{
    std::map<std::string, std::set<std::string>> expressive;
    std::map<std::string, std::set<std::string>> resetting;
    for (const auto& take : takes)
    {
        if (isEmpty(take))
            continue;
        const Track& track = requireTrack(song, take.trackId);
        if (track.sharedKitOwnerID.empty())
            continue;
        if (!take.midi.controllers.empty() || !take.midi.pitchBends.empty())
            expressive[track.sharedKitOwnerID].insert(track.id);
        // Controller numbers 120 to 127 count as resets.
        if (std::any_of(take.midi.controllers.begin(), take.midi.controllers.end(),
                        [](const ControllerEvent& event) { return event.controller > 119; }))
            resetting[track.sharedKitOwnerID].insert(track.id);
    }
    // A kit refuses when one of its pads reset and more than one pad still carries controllers or
    // bends. The resetting pad is itself expressive, so a reset on a pad that is alone with
    // expression passes.
    for (const auto& [owner, pads] : resetting)
        if (expressive[owner].size() > 1)
            refuse("A shared-kit reset conflicts with another armed pad's expression. All takes are retained "
                   "for "
                   "separate recovery.");
}

// Places every non-empty take on its track of `song`, in take order.
std::vector<RecordedMidiPlacement> placeTakes(Song& song, const std::vector<CapturedMidiPass>& takes,
                                              std::int64_t startTick)
{
    std::vector<RecordedMidiPlacement> placements;
    for (const auto& take : takes)
    {
        if (isEmpty(take))
            continue;
        // Searches song.tracks directly instead of calling requireTrack, because the position is
        // needed for TakeDestination.
        const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                        [&](const Track& track) { return track.id == take.trackId; });
        if (take.trackId.empty() || found == song.tracks.end())
            refuse("A recorded MIDI destination is missing. All takes are retained.");
        // Copied before placement, because placeRecordedMidiTake takes the song by mutable
        // reference, and a reference into song.tracks is not guaranteed to stay valid or
        // unchanged.
        const Track destination = *found;
        const auto index = static_cast<std::int32_t>(found - song.tracks.begin());
        // sameTrack is true, so each take lands on its own track at `index` and no new track is
        // made.
        placements.push_back(placeRecordedMidiTake(song, destination, take.midi.notes, take.midi.controllers,
                                                   take.midi.pitchBends, startTick,
                                                   TakeDestination { index, true }));
    }
    return placements;
}

} // namespace

// Empty takes count here too: two takes for one track refuse even when one of them is empty.
void checkTakeDestinations(const std::vector<CapturedMidiPass>& takes)
{
    std::set<std::string> seen;
    for (const auto& take : takes)
    {
        if (take.trackId.empty())
            refuse("A recorded MIDI destination is missing. All takes are retained.");
        if (!seen.insert(take.trackId).second)
            refuse("A MIDI recording group contains a duplicate destination. All takes are retained.");
    }
}

std::vector<CapturedMidiPass> mergeSharedKitTakes(const Song& song,
                                                  const std::vector<CapturedMidiPass>& takes)
{
    // Works on a copy, so the caller's takes are unchanged when a refusal is thrown partway
    // through.
    std::vector<CapturedMidiPass> result = takes;
    const auto order = nonEmptyByTrackId(takes);
    // Runs on the unmerged takes, before any stripping, so ordered streams are compared whole.
    requireSameOrderedStreams(song, takes, order);

    // The first pad (by track id) that played a kit-wide control keeps it; later pads must have
    // played exactly the same and lose their copy.
    std::map<std::pair<std::string, std::int32_t>, ValueStream> controllerRegistry;
    std::map<std::string, std::vector<AutomationPoint>> bendRegistry;
    // Because `order` is sorted by track id, the first pad of a kit to register a stream is the
    // one with the lowest id.
    for (const auto i : order)
    {
        auto& take = result[i];
        const Track& track = requireTrack(song, take.trackId);
        const auto& owner = track.sharedKitOwnerID;
        if (owner.empty())
            continue;

        // Splits the sorted controllers by number; each number's (tick, value) stream is compared
        // across pads independently.
        std::map<std::int32_t, ValueStream> byNumber;
        for (const auto& event : sortedByTick(take.midi.controllers))
            byNumber[event.controller].emplace_back(event.tick, event.value);
        std::set<std::int32_t> duplicates;
        for (auto& [number, stream] : byNumber)
        {
            // The first pad to play a number on this kit registers its stream, and a later pad
            // must match it exactly or the whole set refuses. Example: A and B both send CC1 10@0,
            // 20@480, so B loses its CC1 events; if B sent 21@480, the set refuses.
            const auto [registered, added] = controllerRegistry.try_emplace({ owner, number }, stream);
            if (added)
                continue;
            if (registered->second != stream)
                refuse(
                    "Armed pads recorded conflicting shared-kit controller streams. All takes are retained; "
                    "recover them separately or resolve the kit-wide control before keeping them together.");
            duplicates.insert(number);
        }
        // Only the numbers found duplicated are removed; numbers this pad alone played stay on it.
        if (!duplicates.empty())
            std::erase_if(take.midi.controllers, [&](const ControllerEvent& event)
                          { return duplicates.contains(event.controller); });

        if (take.midi.pitchBends.empty())
            continue;
        // Sorted so that sameBends compares positionally in tick order.
        auto bends = sortedByTick(take.midi.pitchBends);
        const auto [registered, added] = bendRegistry.try_emplace(owner, bends);
        if (added)
            continue;
        if (!sameBends(registered->second, bends))
            refuse("Armed pads recorded conflicting shared-kit pitch-bend streams. All takes are retained; "
                   "recover "
                   "them separately rather than choosing one pad's expression.");
        // An earlier pad of this kit already holds an identical bend stream, so this pad's copy is
        // dropped entirely.
        take.midi.pitchBends.clear();
    }

    // Checked on the merged result, so that stripped duplicates no longer make a pad count as
    // expressive.
    requireNoResetBesideOtherExpression(song, result);
    return result;
}

Song insertRecordedMidiTakes(const Song& source, const std::vector<CapturedMidiPass>& takes,
                             std::int64_t startTick)
{
    checkTakeDestinations(takes);
    if (std::all_of(takes.begin(), takes.end(), isEmpty))
        refuse("There are no recorded MIDI events to recover.");
    // The source must pass the project save check before anything is built from it.
    validateProjectSerialization(source);

    std::set<std::string> destinations;
    std::set<std::string> kept;
    std::set<std::string> kitGroups;
    for (const auto& take : takes)
    {
        if (isEmpty(take))
            continue;
        const Track& track = requireTrack(source, take.trackId);
        // Only a trackKind 0 track that is neither sharedKit nor auxiliaryOwner may receive a
        // recovered take.
        if (track.trackKind != 0 || track.sharedKit || track.auxiliaryOwner)
            refuse("Recover a MIDI take on its instrument track or named drum part.");
        destinations.insert(track.id);
        kept.insert(track.id);
        // Holds the kit owner for a pad, or the track itself, so that the owner is unmuted below
        // along with the destination.
        kitGroups.insert(track.sharedKitOwnerID.empty() ? track.id : track.sharedKitOwnerID);
    }

    // Everything the destinations sound through comes along: their kits' owner and every other
    // pad, outputs, send targets and the buses and returns those feed in turn.
    for (auto size = std::size_t { 0 }; size != kept.size();)
    {
        // Repeats until a full pass adds no id, so chains of any depth are closed over. Each pass
        // only grows `kept`, so the loop ends.
        size = kept.size();
        for (const auto& track : source.tracks)
        {
            // A track whose kit owner is kept is kept too, which pulls in every sibling pad of a
            // destination's kit.
            if (!track.sharedKitOwnerID.empty() && kept.contains(track.sharedKitOwnerID))
                kept.insert(track.id);
            if (kept.contains(track.id))
                collectSoundPathTargets(track, kept);
        }
        for (const auto& node : source.routingNodes)
        {
            if (!kept.contains(node.id))
                continue;
            if (!node.outputTarget.empty())
                kept.insert(node.outputTarget);
            for (const auto& send : node.sends)
                if (!send.targetId.empty())
                    kept.insert(send.targetId);
        }
    }

    // Merged against the full source, where every destination's kit owner is still present.
    const auto merged = mergeSharedKitTakes(source, takes);

    // Starts from a full copy and removes content; tempos, meters and settings are kept, so the
    // takes keep their timing.
    Song result = source;
    result.title = "Recorded MIDI takes";
    // Stores the source's arrangement bar count on the result before its patterns and clips are
    // emptied.
    result.arrangementBars = source.arrangementBarCount();
    result.patterns.clear();
    result.automationLanes.clear();
    result.frozenTracks.clear();
    result.generationHistory.clear();
    result.chords.clear();
    result.sections.clear();
    result.markers.clear();
    result.harmonyLocked = false;
    result.loopRange.reset();
    // Drops every track and routing node outside the closed set computed above.
    std::erase_if(result.tracks, [&](const Track& track) { return !kept.contains(track.id); });
    std::erase_if(result.routingNodes, [&](const RoutingNode& node) { return !kept.contains(node.id); });
    for (auto& track : result.tracks)
    {
        track.notes.clear();
        track.controllers.clear();
        track.phrases.clear();
        track.midiClips.clear();
        track.audioClips.clear();
        track.sharedKitSources.clear();
        track.auxiliaryOwner = false;
        track.solo = false;
        track.locked = false;
        // Destinations and their kit owners are unmuted; sibling pads, buses and returns keep
        // their mute state.
        if (destinations.contains(track.id) || kitGroups.contains(track.id))
            track.mute = false;
    }

    (void)placeTakes(result, merged, startTick);
    // Checked again after placement; a throw here leaves `source` unchanged, since everything was
    // built on `result`.
    validateProjectSerialization(result);
    return result;
}

std::vector<RecordedMidiPlacement> placeRecordedMidiTakes(Song& song, const Song& source,
                                                          const std::vector<CapturedMidiPass>& takes,
                                                          std::int64_t startTick)
{
    checkTakeDestinations(takes);
    // A set of only empty takes returns no placements and leaves `song` as it is, while
    // insertRecordedMidiTakes refuses such a set.
    if (std::all_of(takes.begin(), takes.end(), isEmpty))
        return {};

    // Each take alone must be keepable on its own track before any of them is merged.
    for (const auto& take : takes)
    {
        if (isEmpty(take))
            continue;
        // Each trial gets its own fresh copy, so one take's trial cannot affect another's check;
        // the trial songs are discarded.
        Song trial = song;
        (void)keepRecordedMidiTake(trial, source, take.trackId, take.midi.notes, take.midi.controllers,
                                   take.midi.pitchBends, startTick, RecordedTakeMode::sameTrack);
    }

    // Merging happens only after every take passed alone, and it reads kit membership from
    // `source`.
    const auto merged = mergeSharedKitTakes(source, takes);
    Song working = song;
    auto placements = placeTakes(working, merged, startTick);
    validateProjectSerialization(working);
    // `song` is replaced only after the whole set is placed and validated; any throw before this
    // leaves it untouched.
    song = std::move(working);
    return placements;
}

} // namespace quillvane
