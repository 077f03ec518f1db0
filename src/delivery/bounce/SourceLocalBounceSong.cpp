/*
 * Builds the song a source-local bounce renders, starting from the plan's playback song in its
 * shared-kit-mix form. When the plan also carries an arrangement song, each arrangement track
 * whose id matches a playback track lends it only its sends and output target. Every other
 * arrangement track is appended as a copy cut to the placement window and shifted so the window's
 * origin becomes tick 0. The window's length is the playback song's own end tick. Routing nodes,
 * kit mix channels and frozen tracks are taken from the arrangement as they are, and its
 * automation is windowed the same way as the tracks.
 */
#include "delivery/bounce/SourceLocalBounceSong.h"

#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "document/mixer/AutomationRangeCopy.h"
#include "document/mixer/SharedKitMix.h"
#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

// Arrangement ticks [origin, origin + length) become pattern ticks [0, length).
struct PlacementWindow
{
    // May be below zero; windowAutomation clamps the start it reads from the arrangement at tick
    // 0.
    std::int64_t origin = 0;
    std::int64_t length = 0;

    [[nodiscard]] std::int64_t end() const noexcept { return origin + length; }
};

// A note is kept only if it overlaps the half-open window, and it is clipped to it. Example: with
// origin 960 and length 1920 (end 2880), a note at 480 lasting 960 becomes start 0 with length
// 480. A note ending exactly at 960 gives start == end and is dropped.
void copyWindowNotes(const Song& arrangement, const Track& source, const PlacementWindow& window, Track& copy)
{
    std::vector<Note> notes;
    for (const auto& note : source.notes)
    {
        const auto start = std::max(note.start, window.origin);
        const auto end = std::min(note.start + note.length, window.end());
        if (start >= end)
            continue;
        auto& clipped = notes.emplace_back(note);
        clipped.start = start - window.origin;
        clipped.length = end - start;
        // The chance decisions stay those of the whole note as the arrangement plays it.
        if (clipped.variationSeed == 0)
            clipped.variationSeed = noteSeed(arrangement, source, note);
    }
    copy.notes = std::move(notes);
}

// Controllers inside the window move to pattern time; a controller that was last set before the
// window keeps that value from tick 0 on.
void copyWindowControllers(const Track& source, const PlacementWindow& window, Track& copy)
{
    // Keyed by controller number, so the latest event in list order before the window wins for
    // each controller.
    std::map<std::int32_t, std::int32_t> valuesBefore;
    std::vector<ControllerEvent> copied;
    for (const auto& event : source.controllers)
    {
        if (event.tick < window.origin)
            valuesBefore[event.controller] = event.value;
        else if (event.tick <= window.end())
        {
            auto& moved = copied.emplace_back(event);
            moved.tick -= window.origin;
        }
    }
    std::vector<ControllerEvent> restated;
    restated.reserve(valuesBefore.size() + copied.size());
    // Walking the map backwards puts the restated tick-0 events in descending controller number
    // (10 before 7). The in-window events follow them, so an event exactly at the origin lands
    // after the restated values.
    for (auto number = valuesBefore.rbegin(); number != valuesBefore.rend(); ++number)
        restated.push_back(ControllerEvent { 0, number->first, number->second, {}, {} });
    restated.insert(restated.end(), std::make_move_iterator(copied.begin()),
                    std::make_move_iterator(copied.end()));
    copy.controllers = std::move(restated);
}

// Keeps every other setting of the source track. Clips, phrases and shared kit sources are
// dropped, so only the windowed notes and controllers sound.
Track windowTrack(const Song& arrangement, const Track& source, const PlacementWindow& window)
{
    auto copy = source;
    copy.midiClips.clear();
    copy.notes.clear();
    copy.controllers.clear();
    copy.phrases.clear();
    copy.sharedKitSources.clear();
    copyWindowNotes(arrangement, source, window, copy);
    copyWindowControllers(source, window, copy);
    return copy;
}

// Every lane is kept, even when it ends up with no points, so lane order and count match the
// arrangement. Example: origin -480 and length 1920 read arrangement ticks [0, 1440), and each
// point moves by +480.
std::vector<AutomationLane> windowAutomation(const Song& arrangement, const PlacementWindow& window)
{
    const auto from = std::max<std::int64_t>(window.origin, 0);
    std::vector<AutomationLane> lanes;
    lanes.reserve(arrangement.automationLanes.size());
    for (const auto& lane : arrangement.automationLanes)
    {
        auto& copy = lanes.emplace_back(lane);
        copy.points.clear();
        // The whole window lies before tick 0, so there is nothing to read.
        if (from >= window.end())
            continue;
        copy.points = copyAutomationRange(lane, from, window.end());
        for (auto& point : copy.points)
            point.tick += from - window.origin;
    }
    return lanes;
}

} // namespace

Song sourceLocalBounceSong(const MidiBouncePlan& plan)
{
    auto result = withSharedKitMix(*plan.song);
    if (plan.arrangementSong == nullptr)
        return result;

    const auto arrangement = withSharedKitMix(*plan.arrangementSong);
    // The window is as long as the playback song itself.
    const PlacementWindow window { plan.placementOriginTick, arrangementEndTick(result) };

    // Only the playback song's own tracks are matched, never the copies added here.
    const auto playedCount = result.tracks.size();
    // The returned pointer is used only before the next push_back, which can move the tracks it
    // points into.
    const auto playedTrack = [&](const std::string& id) -> Track*
    {
        const auto end = result.tracks.begin() + static_cast<std::ptrdiff_t>(playedCount);
        const auto found =
            std::find_if(result.tracks.begin(), end, [&](const Track& track) { return track.id == id; });
        return found != end ? &*found : nullptr;
    };
    for (const auto& track : arrangement.tracks)
    {
        if (auto* played = playedTrack(track.id); played != nullptr)
        {
            // A matched track keeps its own notes and controllers; only its mix routing follows
            // the arrangement.
            played->sends = track.sends;
            played->outputTarget = track.outputTarget;
            continue;
        }
        result.tracks.push_back(windowTrack(arrangement, track, window));
    }
    // These replace the playback song's values outright rather than being merged with them.
    result.routingNodes = arrangement.routingNodes;
    result.kitMixChannels = arrangement.kitMixChannels;
    result.frozenTracks = arrangement.frozenTracks;
    result.automationLanes = windowAutomation(arrangement, window);
    return result;
}

} // namespace quillvane
