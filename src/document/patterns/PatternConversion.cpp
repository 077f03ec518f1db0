/*
 * Turns MIDI kept directly on tracks into patterns placed by clips. convertTrackToPatterns works
 * on a copy of the song. It first gathers the pattern and clip ids already taken. For each
 * eligible track it builds one pattern per region from trackMidiRegions through patternOfRegion,
 * and adds a clip at the region's position and length. It then validates the patterns and renders
 * the performances again. Only then does the copy replace the song, so any throw leaves it
 * unchanged.
 */
#include "document/patterns/PatternConversion.h"

#include "document/edits/MidiRegions.h"
#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternLookups.h"
#include "document/patterns/PatternValidation.h"

#include <string>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// The id itself, else the id followed by "-2", "-3" ... whichever is free first; it is taken.
std::string takeUniqueId(std::unordered_set<std::string>& taken, const std::string& id)
{
    // Example: with "r1" and "r1-2" taken, "r1" becomes "r1-3".
    auto candidate = id;
    for (std::uint64_t suffix = 2; taken.contains(candidate); ++suffix)
        candidate = id + "-" + std::to_string(suffix);
    taken.insert(candidate);
    return candidate;
}

bool isConvertible(const Track& track) noexcept
{
    // A track that already has clips is skipped, so a second conversion of the same track does
    // nothing.
    return track.trackKind == 0 && !track.sharedKit && track.midiClips.empty();
}

MidiPattern patternOfRegion(const Song& song, std::int32_t trackIndex, const MidiRegion& region,
                            bool fixSeeds, std::unordered_set<std::string>& patternIds)
{
    // trackIndex is not range-checked here; callers pass an index of a track in `song`.
    const auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    MidiPattern pattern;
    pattern.id = takeUniqueId(patternIds, "pattern-" + track.id + "-" + region.id);
    pattern.name = region.name.empty() ? track.name + " pattern" : region.name;
    pattern.length = region.length;
    pattern.revision = 0;
    // The pattern takes the song's meters at the region's start.
    pattern.meters = patternMetersFor(song, region.start, region.length);

    pattern.notes.reserve(region.noteIndexes.size());
    for (const auto index : region.noteIndexes)
    {
        const auto& source = track.notes[static_cast<std::size_t>(index)];
        auto& note = pattern.notes.emplace_back(source);
        note.start = source.start - region.start;
        note.regionId.clear();
        // Only a note with no stored seed gets one. The seed is hashed from the note as it still
        // sits on its track.
        if (fixSeeds && source.variationSeed == 0)
            note.variationSeed = noteSeed(song, track, source);
        // A placeholder numbered by position (the third note becomes "note-3") until
        // normalizePatternIds runs.
        if (note.id.empty())
            note.id = "note-" + std::to_string(pattern.notes.size());
    }
    pattern.controllers.reserve(region.controllerIndexes.size());
    for (const auto index : region.controllerIndexes)
    {
        auto& event = pattern.controllers.emplace_back(track.controllers[static_cast<std::size_t>(index)]);
        event.tick -= region.start;
        event.regionId.clear();
        if (event.id.empty())
            event.id = "cc-" + std::to_string(pattern.controllers.size());
    }
    normalizePatternIds(pattern);
    return pattern;
}

} // namespace

void convertTrackToPatterns(Song& song, std::int32_t trackIndex)
{
    // Gathering the taken ids from the copy means new ids never clash with existing patterns or
    // with clips of any track.
    auto copy = song;
    std::unordered_set<std::string> patternIds;
    for (const auto& pattern : copy.patterns)
        patternIds.insert(pattern.id);
    std::unordered_set<std::string> clipIds;
    for (const auto& track : copy.tracks)
        for (const auto& clip : track.midiClips)
            clipIds.insert(clip.id);

    // Seeds are stored only when converting one track; -1 leaves them as they are.
    const bool fixSeeds = trackIndex >= 0;
    for (std::size_t index = 0; index < copy.tracks.size(); ++index)
    {
        const auto i = static_cast<std::int32_t>(index);
        if ((trackIndex >= 0 && i != trackIndex) || !isConvertible(copy.tracks[index]))
            continue;
        // The regions index the track's own notes and events, which the conversion of this
        // track leaves in place until the final expansion; seeds are taken from the song as
        // it was before the change.
        const auto regions = trackMidiRegions(copy, i);
        for (const auto& region : regions)
        {
            // Reads the unchanged `song`, so seeds and source notes come from the song before the
            // change; the indexes match because the copy's tracks are in the same order.
            auto pattern = patternOfRegion(song, i, region, fixSeeds, patternIds);
            MidiClip clip;
            clip.id = takeUniqueId(clipIds, region.id);
            clip.patternId = pattern.id;
            clip.start = region.start;
            clip.length = region.length;
            copy.tracks[index].midiClips.push_back(std::move(clip));
            copy.patterns.push_back(std::move(pattern));
        }
    }

    validatePatterns(copy);
    // The clips just added make the track's direct notes a rendering of its patterns.
    expandPatternPlacements(copy);
    song = std::move(copy);
}

} // namespace quillvane
