/*
 * Builds a recorded MIDI take into a song. It checks the take against the arrangement and project
 * limits, then sizes its pattern to end on a bar line. It creates a pattern, a clip and, when
 * bends were recorded, a pitch-bend lane, all with fresh ids. The clip goes either onto the armed
 * track or onto a stripped copy of it appended to the song. All work happens on a copy that is
 * expanded and serialization-checked before it replaces the caller's song, so any refusal leaves
 * that song unchanged.
 */
#include "recording/takes/RecordedMidiPlacement.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/time/MeterMap.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/takes/RecordedTakeIds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

void checkTake(const Song& song, const Track& source, const std::vector<Note>& notes,
               const std::vector<ControllerEvent>& controllers,
               const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick,
               TakeDestination destination, std::int64_t end)
{
    if (source.trackKind != 0)
        refuse("A MIDI take needs a MIDI instrument source.");
    // Same-track needs the index of an existing track; a new track needs the track count below the
    // limit.
    const bool fits = destination.sameTrack
                          ? destination.trackIndex >= 0 &&
                                static_cast<std::size_t>(destination.trackIndex) < song.tracks.size()
                          : song.tracks.size() < recordedTakeTrackLimit;
    if (!fits)
        refuse("The take is retained. Remove an unused track before keeping it on a new channel.");
    // The take must start at 0 or later and strictly before the arrangement end.
    if (startTick < 0 || startTick >= end)
        refuse("The MIDI take must start inside its arrangement.");
    if (notes.empty() && controllers.empty() && pitchBends.empty())
        refuse("The MIDI take contains no recorded events.");
    // The second bound is a subtraction made after the first has capped notes.size(), so notes
    // plus controllers never overflows size_t while checking the shared limit.
    if (notes.size() > recordedTakeEventLimit || controllers.size() > recordedTakeEventLimit - notes.size())
        refuse("The MIDI take exceeds the project event limit.");
    if (pitchBends.size() > recordedTakeBendLimit)
        refuse("The MIDI take exceeds the pitch-bend event limit.");
    // Each note must start in [startTick, end) and have a length of at least 1 that ends no later
    // than end.
    for (const auto& note : notes)
        if (note.start < startTick || note.start >= end || note.length < 1 || note.length > end - note.start)
            refuse("A recorded note lies outside the take's arrangement.");
    // Controllers and bends may sit exactly on end, unlike note starts.
    for (const auto& event : controllers)
        if (event.tick < startTick || event.tick > end)
            refuse("A recorded controller lies outside the take's arrangement.");
    // Bends are raw values that must be finite whole numbers from 0 to recordedBendMaximum.
    for (const auto& bend : pitchBends)
        if (bend.tick < startTick || bend.tick > end || !std::isfinite(bend.value) || bend.value < 0.0 ||
            bend.value > recordedBendMaximum || bend.value != std::floor(bend.value))
            refuse("A recorded pitch bend is outside the valid take range.");
}

// The take's pattern ends at the bar line after its last sounding tick, or at the arrangement
// end when that comes first.
std::int64_t patternLength(const Song& song, const std::vector<Note>& notes,
                           const std::vector<ControllerEvent>& controllers,
                           const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick,
                           std::int64_t end)
{
    // Starting at startTick + 1 gives even a single event at startTick one sounding tick.
    auto contentEnd = startTick + 1;
    for (const auto& note : notes)
        contentEnd = std::max(contentEnd, note.start + note.length);
    for (const auto& event : controllers)
        contentEnd = std::max(contentEnd, std::min(event.tick + 1, end));
    for (const auto& bend : pitchBends)
        contentEnd = std::max(contentEnd, std::min(bend.tick + 1, end));
    // Takes the bar after the last sounding tick, clamped to end. With bars every 3840 ticks and a
    // later arrangement end, a take from 1000 whose last note ends at 5000 runs to 7680, a length
    // of 6680.
    const auto barEnd = song.meterMap()->nextBarStart(std::max(startTick, contentEnd - 1));
    return std::min(barEnd, end) - startTick;
}

// Ids in use, split in two: send ids are compared only with sends, and all other ids with one
// shared set.
struct TakeIds
{
    std::set<std::string> items; // tracks, clips, buses and returns, patterns, lanes
    std::set<std::string> sends;
};

// Unlike collectSongIdentities, also gathers routing nodes and sends.
TakeIds collectTakeIds(const Song& song)
{
    TakeIds ids;
    for (const auto& track : song.tracks)
    {
        ids.items.insert(track.id);
        for (const auto& clip : track.midiClips)
            ids.items.insert(clip.id);
        // A kit owner's kept-aside placements come back as clips when the kit is restored.
        for (const auto& clip : track.sharedKitSources)
            ids.items.insert(clip.id);
        for (const auto& send : track.sends)
            ids.sends.insert(send.id);
    }
    for (const auto& node : song.routingNodes)
    {
        ids.items.insert(node.id);
        for (const auto& send : node.sends)
            ids.sends.insert(send.id);
    }
    for (const auto& pattern : song.patterns)
        ids.items.insert(pattern.id);
    for (const auto& lane : song.automationLanes)
        ids.items.insert(lane.id);
    return ids;
}

// The meter in effect at startTick becomes the pattern's meter at tick 0; later changes strictly
// inside the pattern follow, shifted to pattern ticks.
std::vector<MeterPoint> patternMeters(const Song& song, std::int64_t startTick, std::int64_t length)
{
    const auto map = song.meterMap();
    std::vector<MeterPoint> meters { map->pointAt(startTick) };
    meters.front().tick = 0;
    for (const auto& point : map->points())
        if (point.tick > startTick && point.tick - startTick < length)
        {
            auto& copy = meters.emplace_back(point);
            copy.tick -= startTick;
        }
    return meters;
}

// Rebases notes and controllers to pattern ticks, drops their region links and gives them new ids.
// Bends are not part of the pattern; they go to a lane.
MidiPattern takePattern(const Song& song, std::string id, std::string name, const std::vector<Note>& notes,
                        const std::vector<ControllerEvent>& controllers, std::int64_t startTick,
                        std::int64_t length)
{
    MidiPattern pattern;
    pattern.id = std::move(id);
    pattern.name = std::move(name);
    pattern.length = length;
    pattern.meters = patternMeters(song, startTick, length);

    std::vector<Note> patternNotes;
    patternNotes.reserve(notes.size());
    for (const auto& note : notes)
    {
        auto& copy = patternNotes.emplace_back(note);
        copy.start -= startTick;
        copy.regionId.clear();
        // Ids are numbered 1, 2, ... in capture order before sorting, so after the sort they need
        // not be in sequence.
        copy.id = "recorded-note-" + std::to_string(patternNotes.size());
    }
    // Stable, so notes with the same start and pitch keep their capture order.
    std::stable_sort(patternNotes.begin(), patternNotes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });

    std::vector<ControllerEvent> patternControllers;
    patternControllers.reserve(controllers.size());
    for (const auto& event : controllers)
    {
        auto& copy = patternControllers.emplace_back(event);
        copy.tick -= startTick;
        copy.regionId.clear();
        copy.id = "recorded-cc-" + std::to_string(patternControllers.size());
    }
    std::stable_sort(patternControllers.begin(), patternControllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });

    pattern.notes = std::move(patternNotes);
    pattern.controllers = std::move(patternControllers);
    return pattern;
}

// The lane's points in song ticks; of several bends at one tick the last one played stays.
std::vector<AutomationPoint> bendPoints(const std::vector<AutomationPoint>& pitchBends)
{
    // The stable sort keeps the play order of bends at one tick, so the replace below keeps the
    // one played last.
    auto sorted = pitchBends;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.tick < b.tick; });
    std::vector<AutomationPoint> points;
    points.reserve(sorted.size());
    for (const auto& bend : sorted)
    {
        AutomationPoint point;
        point.tick = bend.tick;
        point.value = pitchBendLaneValue(bend.value);
        point.curve = AutomationCurve::hold;
        if (!points.empty() && points.back().tick == point.tick)
            points.back() = std::move(point);
        else
            points.push_back(std::move(point));
    }
    return points;
}

} // namespace

double pitchBendLaneValue(double raw) noexcept
{
    // Maps raw 0 to -1 and raw 16383 to 1, so lane values span [-1, 1].
    return raw / 8191.5 - 1.0;
}

bool isPitchBendCentre(double laneValue) noexcept
{
    // Inverts pitchBendLaneValue and rounds. Lane value 0 gives raw 8191.5, which llround takes to
    // 8192, so it counts as the centre.
    const auto raw = (laneValue + 1.0) * 8191.5;
    return std::isfinite(raw) && std::llround(raw) == 8192;
}

RecordedMidiPlacement placeRecordedMidiTake(Song& song, const Track& source, const std::vector<Note>& notes,
                                            const std::vector<ControllerEvent>& controllers,
                                            const std::vector<AutomationPoint>& pitchBends,
                                            std::int64_t startTick, TakeDestination destination)
{
    // The arrangement end bounds the take's start, its events and the pattern length.
    const auto end = arrangementEndTick(song);
    checkTake(song, source, notes, controllers, pitchBends, startTick, destination, end);
    const auto length = patternLength(song, notes, controllers, pitchBends, startTick, end);

    // Works on a copy; song is assigned only after expansion and validation succeed.
    Song placed = song;
    auto ids = collectTakeIds(placed);

    Track track = source;
    const auto takeName = (source.name.empty() ? std::string("MIDI") : source.name) + " take";
    if (destination.sameTrack)
    {
        // Refuses rather than wrapping the revision counter.
        if (track.revision == std::numeric_limits<std::uint64_t>::max())
            refuse("The armed track has reached its revision limit. The take is retained.");
        ++track.revision;
    }
    else
    {
        // The copy keeps the armed track's other settings but drops its music and clips. It gets a
        // new id and name, is unmuted, unsoloed and unlocked, and receives fresh send ids.
        track.notes.clear();
        track.controllers.clear();
        track.phrases.clear();
        track.audioClips.clear();
        track.midiClips.clear();
        track.auxiliaryOwner = false;
        track.id = uniqueRecordedId("recorded-track-", ids.items);
        track.name = takeName;
        track.mute = false;
        track.solo = false;
        track.locked = false;
        track.revision = 0;
        for (auto& send : track.sends)
            send.id = uniqueRecordedId("recorded-send-", ids.sends);
    }

    auto pattern = takePattern(placed, uniqueRecordedId("recorded-pattern-", ids.items), takeName, notes,
                               controllers, startTick, length);

    MidiClip clip;
    clip.id = uniqueRecordedId("recorded-clip-", ids.items);
    clip.patternId = pattern.id;
    clip.start = startTick;
    clip.length = length;
    track.midiClips.push_back(clip);

    RecordedMidiPlacement placement;
    // For a new track, the size before the push below is the index the track will take.
    placement.trackIndex =
        destination.sameTrack ? destination.trackIndex : static_cast<std::int32_t>(placed.tracks.size());
    placement.patternId = pattern.id;
    placement.clipId = clip.id;
    placement.trackId = track.id;

    placed.patterns.push_back(std::move(pattern));
    // A drum pad's bend goes to its kit owner; this is read before track is moved from.
    const auto laneTarget = source.sharedKitOwnerID.empty() ? track.id : source.sharedKitOwnerID;
    if (destination.sameTrack)
        placed.tracks[static_cast<std::size_t>(destination.trackIndex)] = std::move(track);
    else
        placed.tracks.push_back(std::move(track));

    // Only a take with bends gets a lane, and it is appended last, which keepRecordedMidiTake
    // relies on.
    if (!pitchBends.empty())
    {
        AutomationLane lane;
        lane.id = uniqueRecordedId("recorded-bend-", ids.items);
        lane.targetId = laneTarget;
        lane.target = AutomationTarget::pitchBend;
        lane.controllerNumber = 1;
        lane.readMode = AutomationReadMode::read;
        lane.points = bendPoints(pitchBends);
        placed.automationLanes.push_back(std::move(lane));
    }

    // Expansion and the serialization check run on the finished copy, so a throw from either
    // leaves song unchanged.
    expandPatternPlacements(placed);
    validateProjectSerialization(placed);
    song = std::move(placed);
    return placement;
}

} // namespace quillvane
