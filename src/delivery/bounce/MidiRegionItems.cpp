/*
 * Collects, per track, the note and controller indices that the plan's MIDI regions select. Each
 * entry is looked up by region id among its track's computed regions, and every match is merged
 * into one pair of sets per track. Regions selected twice or overlapping therefore add each index
 * only once.
 */
#include "delivery/bounce/MidiRegionItems.h"

#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BouncePlan.h"
#include "document/edits/MidiRegions.h"
#include "document/model/Song.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quillvane
{

std::map<std::string, MidiRegionItems> selectedMidiRegionItems(const MidiBouncePlan& plan)
{
    std::map<std::string, MidiRegionItems> items;
    // With no regions selected the result is an empty map, and plan.song is never read.
    if (plan.midiRegions.empty())
        return items;
    const auto& song = *plan.song;
    // Each track's regions are worked out once, however many entries name them.
    std::map<std::string, std::vector<MidiRegion>> regionsByTrack;
    for (const auto& entry : plan.midiRegions)
    {
        auto found = regionsByTrack.find(entry.trackId);
        if (found == regionsByTrack.end())
        {
            const auto index = bounceTrackIndex(song, entry.trackId);
            // The track index lookup runs before the region list is built, so its refusals surface
            // here, on the first entry naming the track.
            found = regionsByTrack.emplace(entry.trackId, trackMidiRegions(song, index)).first;
        }
        const auto& regions = found->second;
        const auto region =
            std::find_if(regions.begin(), regions.end(),
                         [&](const MidiRegion& candidate) { return candidate.id == entry.clipId; });
        if (region == regions.end())
            throw std::runtime_error("A selected MIDI region no longer exists.");
        auto& selected = items[entry.trackId];
        selected.notes.insert(region->noteIndexes.begin(), region->noteIndexes.end());
        selected.controllers.insert(region->controllerIndexes.begin(), region->controllerIndexes.end());
    }
    return items;
}

} // namespace quillvane
