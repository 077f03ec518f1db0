/*
 * Derives a MIDI track's regions, the spans that group its notes and controller events by index. A
 * track with clips gets one region per clip, and events join clips by regionId. A track without
 * clips goes through MidiRegionBuilder, where explicit region ids, phrases and four-bar automatic
 * blocks give regions. directRegions grows these regions to cover their events and keeps a held
 * pedal's later events in the region of its press. Both paths sort regions by start, then id, and
 * malformed input throws std::runtime_error with the user's text.
 */
#include "document/edits/MidiRegions.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/time/MeterMap.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace quillvane
{
namespace
{

constexpr const char* automaticRegionName = "MIDI region";
constexpr std::int32_t barsPerAutomaticRegion = 4;

// Grows the region to reach from `from` to `to` (a point when they are equal).
void cover(MidiRegion& region, std::int64_t from, std::int64_t to) noexcept
{
    // Example: a region at 10 of length 5, covered from 12 to 20, becomes start 10, length 10. The
    // region never shrinks.
    const auto start = std::min(region.start, from);
    const auto end = std::max(region.start + region.length, to);
    region.start = start;
    region.length = end - start;
}

bool isPedal(std::int32_t controller) noexcept
{
    // Controller events with these numbers are tracked as pedals in directRegions: a value of 64
    // or more holds the pedal, and below 64 releases it.
    return controller == 64 || controller == 66 || controller == 69;
}

void sortRegions(std::vector<MidiRegion>& regions)
{
    // std::string compares bytes as unsigned char, so ids sort byte-wise.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const MidiRegion& a, const MidiRegion& b)
                     { return a.start != b.start ? a.start < b.start : a.id < b.id; });
}

std::vector<MidiRegion> clipRegions(const Song& song, const Track& track)
{
    std::unordered_map<std::string, const MidiPattern*> patterns;
    patterns.reserve(song.patterns.size());
    // If ids repeat, the first pattern with a given id wins, as try_emplace keeps the earlier
    // entry.
    for (const auto& pattern : song.patterns)
        patterns.try_emplace(pattern.id, &pattern);

    std::vector<MidiRegion> regions;
    regions.reserve(track.midiClips.size());
    std::unordered_map<std::string, std::size_t> regionByClip;
    for (const auto& clip : track.midiClips)
    {
        const auto pattern = patterns.find(clip.patternId);
        if (pattern == patterns.end())
            throw std::runtime_error("This MIDI clip references a missing pattern.");
        if (!regionByClip.try_emplace(clip.id, regions.size()).second)
            throw std::runtime_error("This track contains duplicate MIDI clip IDs.");
        MidiRegion region;
        // A clip region spans exactly the clip and is not grown to its events; its name falls back
        // to the pattern's name.
        region.start = clip.start;
        region.length = clip.length;
        region.name = clip.name.empty() ? pattern->second->name : clip.name;
        region.id = clip.id;
        regions.push_back(std::move(region));
    }
    // Events are assigned by regionId against clip ids, and one naming no clip belongs to no
    // region. Indexes are stored before sorting and travel with their regions.
    for (std::size_t i = 0; i < track.notes.size(); ++i)
        if (const auto found = regionByClip.find(track.notes[i].regionId); found != regionByClip.end())
            regions[found->second].noteIndexes.push_back(i);
    for (std::size_t i = 0; i < track.controllers.size(); ++i)
        if (const auto found = regionByClip.find(track.controllers[i].regionId); found != regionByClip.end())
            regions[found->second].controllerIndexes.push_back(i);
    sortRegions(regions);
    return regions;
}

// The working state of one call for a track whose MIDI lies directly on it.
class MidiRegionBuilder
{
public:
    MidiRegionBuilder(const Song& owner, const Track& track)
        : song(owner)
        , arrangementEnd(arrangementEndTick(owner))
    {
        // All region ids already on phrases, notes and controllers are reserved first, so
        // generated ids cannot collide with them. Only phrase ids must be unique; notes and
        // controllers repeat an id to join one region.
        for (const auto& phrase : track.phrases)
            if (!phrase.regionId.empty() && !idsInUse.insert(phrase.regionId).second)
                throw std::runtime_error("This track contains duplicate MIDI region IDs.");
        for (const auto& note : track.notes)
            if (!note.regionId.empty())
                idsInUse.insert(note.regionId);
        for (const auto& controller : track.controllers)
            if (!controller.regionId.empty())
                idsInUse.insert(controller.regionId);

        for (const auto& phrase : track.phrases)
        {
            // Phrases must start inside [0, end) and be at least one tick long. The length test is
            // written as a difference so start + length cannot overflow.
            if (phrase.start < 0 || phrase.start >= arrangementEnd || phrase.length < 1 ||
                phrase.length > arrangementEnd - phrase.start)
                throw std::runtime_error("Invalid MIDI region bounds.");
            MidiRegion region;
            region.start = phrase.start;
            region.length = phrase.length;
            region.name = phrase.label;
            region.id = phrase.regionId.empty() ? makeRegionId(idsInUse, idCounter) : phrase.regionId;
            indexById.emplace(region.id, regions.size());
            regions.push_back(std::move(region));
        }
        // Coverage is built here, before any other region exists, so it describes phrases only;
        // regions added later by regionFor never enter it.
        buildPhraseCoverage();
    }

    [[nodiscard]] std::int64_t end() const noexcept { return arrangementEnd; }
    [[nodiscard]] MidiRegion& region(std::size_t index) noexcept { return regions[index]; }
    [[nodiscard]] std::vector<MidiRegion> take() && { return std::move(regions); }

    std::size_t regionFor(std::int64_t tick, const std::string& regionId)
    {
        // An event exactly on the arrangement end is accepted here, though notes are refused there
        // by directRegions.
        if (tick < 0 || tick > arrangementEnd)
            throw std::runtime_error("A MIDI event lies outside the arrangement.");
        if (!regionId.empty())
        {
            if (const auto found = indexById.find(regionId); found != indexById.end())
                return found->second;
            // One tick long, so that an event on the arrangement end still lies inside it.
            return addRegion(std::min(arrangementEnd - 1, tick), 1, regionId);
        }
        // upper_bound then prev finds the last boundary at or before the tick. Its entry is the
        // winning phrase there, or -1, which falls through to the automatic blocks.
        if (auto boundary = coverage.upper_bound(tick); boundary != coverage.begin())
            if (const auto phrase = std::prev(boundary)->second; phrase >= 0)
                return static_cast<std::size_t>(phrase);
        return automaticRegion(tick);
    }

private:
    std::size_t addRegion(std::int64_t start, std::int64_t length, std::string id)
    {
        MidiRegion region;
        region.start = start;
        region.length = length;
        region.name = automaticRegionName;
        region.id = std::move(id);
        indexById.emplace(region.id, regions.size());
        regions.push_back(std::move(region));
        return regions.size() - 1;
    }

    // Where phrases overlap, the one starting later wins; at equal starts the later phrase.
    void buildPhraseCoverage()
    {
        // Boundaries are sorted by tick, with ends before starts at one tick, then by region
        // index. The active set is ordered by (start, index), so its last entry is the winning
        // phrase. Example: phrase 0 on [0,100) and phrase 1 on [50,80) give coverage 0→0, 50→1,
        // 80→0, 100→-1.
        struct Boundary
        {
            std::int64_t tick;
            bool isStart;
            std::size_t region;
        };
        std::vector<Boundary> boundaries;
        boundaries.reserve(regions.size() * 2);
        for (std::size_t i = 0; i < regions.size(); ++i)
        {
            boundaries.push_back({ regions[i].start, true, i });
            boundaries.push_back({ regions[i].start + regions[i].length, false, i });
        }
        std::sort(boundaries.begin(), boundaries.end(),
                  [](const Boundary& a, const Boundary& b)
                  {
                      if (a.tick != b.tick)
                          return a.tick < b.tick;
                      if (a.isStart != b.isStart)
                          return !a.isStart;
                      return a.region < b.region;
                  });
        std::set<std::pair<std::int64_t, std::size_t>> active;
        for (std::size_t i = 0; i < boundaries.size(); ++i)
        {
            const auto& boundary = boundaries[i];
            const std::pair key { regions[boundary.region].start, boundary.region };
            if (boundary.isStart)
                active.insert(key);
            else
                active.erase(key);
            // Coverage is written once per tick, after every boundary at that tick is applied, so
            // a tick where one phrase ends and another starts maps to the new one only.
            if (i + 1 < boundaries.size() && boundaries[i + 1].tick == boundary.tick)
                continue;
            coverage[boundary.tick] =
                active.empty() ? -1 : static_cast<std::ptrdiff_t>(active.rbegin()->second);
        }
    }

    // Four-bar blocks of the song's meter, from bar 0; the last one ends at the arrangement end.
    std::size_t automaticRegion(std::int64_t tick)
    {
        // The meter map is built only when a tick misses every phrase and region id.
        if (meters == nullptr)
            meters = song.meterMap();
        // The tick is clamped so one on the arrangement end falls in the last block. The bar is
        // rounded down to a multiple of four, so bar 6 belongs to the block starting at bar 4.
        std::int64_t bar = meters->barAtTick(std::min(arrangementEnd - 1, tick));
        bar -= bar % barsPerAutomaticRegion;
        const auto start = meters->tickAtBar(static_cast<std::int32_t>(bar));
        // Blocks are cached by start tick, so every event in a block shares one region.
        if (const auto found = automatic.find(start); found != automatic.end())
            return found->second;
        // The next block's bar is clamped to the int32 range before the cast, and the block is cut
        // at the arrangement end.
        const auto nextBlock = static_cast<std::int32_t>(
            std::min<std::int64_t>(bar + barsPerAutomaticRegion, std::numeric_limits<std::int32_t>::max()));
        const auto end = std::min(arrangementEnd, meters->tickAtBar(nextBlock));
        const auto index = addRegion(start, end - start, makeRegionId(idsInUse, idCounter));
        automatic.emplace(start, index);
        return index;
    }

    const Song& song;
    const std::int64_t arrangementEnd;
    std::shared_ptr<const MeterMap> meters; // built when the first automatic region is needed
    std::unordered_map<std::string, std::size_t> indexById;
    std::vector<MidiRegion> regions;
    std::map<std::int64_t, std::ptrdiff_t> coverage; // boundary tick -> phrase region, -1 none
    std::map<std::int64_t, std::size_t> automatic;   // block start -> region
    std::unordered_set<std::string> idsInUse;
    // Passed to makeRegionId, which advances it past taken ids, so generated ids run region-1,
    // region-2 and so on, skipping any already used.
    std::uint64_t idCounter = 1;
};

std::vector<MidiRegion> directRegions(const Song& song, const Track& track)
{
    MidiRegionBuilder builder(song, track);
    const auto end = builder.end();

    for (std::size_t i = 0; i < track.notes.size(); ++i)
    {
        const auto& note = track.notes[i];
        // Notes need a length of at least one tick and must end by the arrangement end. The test
        // avoids computing start + length, so it cannot overflow.
        if (note.length < 1 || note.start < 0 || note.start >= end || note.length > end - note.start)
            throw std::runtime_error("A MIDI note lies outside the arrangement.");
        // The region is grown to include the whole note, so a note crossing a block or phrase edge
        // stretches its region.
        auto& region = builder.region(builder.regionFor(note.start, note.regionId));
        cover(region, note.start, note.start + note.length);
        region.noteIndexes.push_back(i);
    }

    // Controllers are visited in tick order, keeping stored order at equal ticks, so a pedal's
    // press is seen before its release. controllerIndexes therefore lists them by tick, not by
    // storage position.
    std::vector<std::size_t> order(track.controllers.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b)
                     { return track.controllers[a].tick < track.controllers[b].tick; });
    std::map<std::int32_t, std::size_t> heldPedals; // pedal number -> region of its press
    for (const auto i : order)
    {
        const auto& controller = track.controllers[i];
        const bool pedal = isPedal(controller.controller);
        // A pedal event without its own region id, while that pedal is held, joins the press's
        // region, keeping a press and its release together across block or phrase edges.
        const auto held =
            pedal && controller.regionId.empty() ? heldPedals.find(controller.controller) : heldPedals.end();
        const auto index =
            held != heldPedals.end() ? held->second : builder.regionFor(controller.tick, controller.regionId);
        // Held-pedal events skip regionFor and its range test, so the range is checked here for
        // every controller.
        if (controller.tick < 0 || controller.tick > end)
            throw std::runtime_error("A MIDI controller lies outside the arrangement.");
        auto& region = builder.region(index);
        cover(region, controller.tick, controller.tick);
        region.controllerIndexes.push_back(i);
        if (pedal)
        {
            // A value below 64 ends the hold; 64 or more starts it or moves it to this event's
            // region.
            if (controller.value < 64)
                heldPedals.erase(controller.controller);
            else
                heldPedals[controller.controller] = index;
        }
    }

    auto regions = std::move(builder).take();
    sortRegions(regions);
    return regions;
}

} // namespace

const Track& Song::requireMidiRegionTrack(std::int32_t trackIndex) const
{
    // The signed test comes first, so a negative index is refused before the unsigned comparison.
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= tracks.size())
        throw std::runtime_error("Select an existing MIDI track.");
    const auto& track = tracks[static_cast<std::size_t>(trackIndex)];
    // Only track kind 0 is accepted, the MIDI instrument track named in the refusal text.
    if (track.trackKind != 0)
        throw std::runtime_error("MIDI regions need a MIDI instrument track.");
    return track;
}

std::string makeRegionId(std::unordered_set<std::string>& idsInUse, std::uint64_t& counter)
{
    // The counter is shared through the reference and is not advanced past the returned id, so the
    // next call first retries it, finds it taken and moves on.
    for (;; ++counter)
    {
        auto id = "region-" + std::to_string(counter);
        if (idsInUse.insert(id).second)
            return id;
    }
}

std::vector<MidiRegion> validateTrackMidi(const Song& song, std::int32_t trackIndex)
{
    const auto& track = song.requireMidiRegionTrack(trackIndex);
    // Any clip switches to the clip path, where phrases are not read and events join regions only
    // by regionId.
    return track.midiClips.empty() ? directRegions(song, track) : clipRegions(song, track);
}

std::vector<MidiRegion> trackMidiRegions(const Song& song, std::int32_t trackIndex)
{
    // Returns the same regions, and any failure throws from the same checks.
    return validateTrackMidi(song, trackIndex);
}

} // namespace quillvane
