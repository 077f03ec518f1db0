/*
 * Whole-pattern and clip commands: adding a pattern, deleting a clip, converting tracks, joining
 * clips, and giving a clip its own pattern copy. Each command copies the song, edits the copy, and
 * passes it to applyPatternEdit. That function validates the patterns, renders every track's
 * performance again, and refuses composition errors the edit added. It then moves the copy into
 * the caller's song. Pattern and clip ids come from one shared id family.
 */
#include "document/patterns/PatternEdits.h"

#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternConversion.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternLookups.h"
#include "document/patterns/PatternValidation.h"
#include "document/time/MusicalTime.h"
#include "document/validation/CompositionValidation.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// Upper bound on how many clips one join may take.
constexpr std::size_t maxJoinedClips = 256;

std::string newPatternId()
{
    return makeUniqueId(EditIdFamily::patternsAndClips, "pattern");
}

void clearPerformance(Track& track)
{
    track.notes.clear();
    track.controllers.clear();
    track.phrases.clear();
}

// Throws rather than let the revision wrap to 0.
void raiseTrackRevision(Track& track)
{
    if (track.revision == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("The track revision limit was reached.");
    ++track.revision;
}

// Compares only tick, controller and value, in order, so ids and region ids do not count;
// different lengths compare unequal.
bool sameControllerOrder(const std::vector<ControllerEvent>& a, const std::vector<ControllerEvent>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ControllerEvent& x, const ControllerEvent& y)
                      { return x.tick == y.tick && x.controller == y.controller && x.value == y.value; });
}

} // namespace

void applyPatternEdit(Song& target, Song edited)
{
    validatePatterns(edited);
    expandPatternPlacements(edited);

    // Counts each error text the current song has. Example: "X" twice there and three times in the
    // edited song refuses at the third.
    std::unordered_map<std::string, std::int64_t> existing;
    for (auto& message : validateComposition(target))
        if (message.isError)
            ++existing[std::move(message.text)];
    for (const auto& message : validateComposition(edited))
    {
        if (!message.isError)
            continue;
        auto& remaining = existing[message.text];
        if (remaining <= 0)
            throw std::runtime_error("The pattern edit was not applied: " + message.text);
        --remaining;
    }
    target = std::move(edited);
}

std::string addPattern(Song& song, const std::string& name, std::int64_t length)
{
    auto copy = song;
    MidiPattern pattern;
    pattern.id = newPatternId();
    pattern.name = name.empty() ? "New pattern" : name;
    pattern.length = length;
    pattern.revision = 0;
    pattern.meters = patternMetersFor(song, 0, length);
    auto id = pattern.id;
    copy.patterns.push_back(std::move(pattern));
    applyPatternEdit(song, std::move(copy));
    return id;
}

void deleteMidiClip(Song& song, const ClipRef& ref)
{
    auto copy = song;
    const auto& clip = requireMidiClip(copy, ref);
    auto& track = copy.tracks[static_cast<std::size_t>(trackIndexOfClipRef(copy, ref))];
    requireClipEditable(copy, track, clip, true);
    erase_if(track.midiClips, [&](const MidiClip& candidate) { return candidate.id == ref.clipId; });
    // Expansion leaves a track without clips untouched, so without this the deleted clip's
    // rendered notes would remain as directly kept MIDI.
    if (track.midiClips.empty())
        clearPerformance(track);
    applyPatternEdit(song, std::move(copy));
}

void convertAllTracksToPatterns(Song& song)
{
    convertTrackToPatterns(song, -1);
}

ClipRef joinMidiClips(Song& song, const std::vector<ClipRef>& refs)
{
    if (refs.size() < 2 || refs.size() > maxJoinedClips)
        throw std::runtime_error("Select between two and 256 MIDI clips on one track to join.");

    auto copy = song;
    const auto trackIndex = trackIndexOfClipRef(copy, refs.front());
    // Any directly kept MIDI on the track becomes clips first; a track that already has clips is
    // left as it is.
    convertTrackToPatterns(copy, trackIndex);
    expandPatternPlacements(copy);
    auto& track = requirePatternTrack(copy, trackIndex);
    // Snapshot of the rendered controller order, checked again after the join.
    const auto controllersBefore = track.controllers;

    std::unordered_set<std::string_view> joined;
    // first starts at the arrangement end and last at 0, so the loop narrows them to the selected
    // clips' span.
    std::int64_t first = arrangementEndTick(copy);
    std::int64_t last = 0;
    for (const auto& ref : refs)
    {
        if (ref.trackId != track.id)
            throw std::runtime_error(
                "Join MIDI clips on the same instrument track. Combine tracks to audio for a layered stem.");
        if (!joined.insert(ref.clipId).second)
            throw std::runtime_error("The join selection contains a duplicate clip.");
        const auto& clip = requireMidiClip(copy, ref);
        requireClipEditable(copy, track, clip, true);
        first = std::min(first, clip.start);
        last = std::max(last, clip.start + clip.length);
    }
    // An empty span (first equal to last) is refused, as is one longer than the arrangement limit.
    if (first >= last || last - first > maxArrangementTicks)
        throw std::runtime_error("The joined source exceeds the pattern length limit.");

    // The pattern holds the material as the clips rendered it, so the joined clip plays what
    // they played; seeds are fixed while the notes still belong to their clips.
    MidiPattern pattern;
    pattern.id = newPatternId();
    pattern.name = track.name + " joined";
    pattern.length = last - first;
    pattern.revision = 0;
    pattern.meters = patternMetersFor(song, first, pattern.length);
    for (const auto& rendered : track.notes)
    {
        // Rendering tags each item with its clip's id, which picks out what the joined clips
        // played.
        if (!joined.contains(rendered.regionId))
            continue;
        auto& note = pattern.notes.emplace_back(rendered);
        note.start -= first;
        // Computed against `copy` while the rendered note still belongs to its clip; noteSeed
        // returns a stored seed unchanged.
        note.variationSeed = noteSeed(copy, track, rendered);
        note.regionId.clear();
        note.id.clear();
    }
    for (const auto& rendered : track.controllers)
    {
        if (!joined.contains(rendered.regionId))
            continue;
        auto& event = pattern.controllers.emplace_back(rendered);
        event.tick -= first;
        event.regionId.clear();
        event.id.clear();
    }
    normalizePatternIds(pattern);

    MidiClip clip;
    clip.id = makeUniqueId(EditIdFamily::patternsAndClips, "clip");
    clip.patternId = pattern.id;
    clip.start = first;
    clip.length = pattern.length;
    ClipRef result { track.id, clip.id };

    // `joined` holds views into `refs`, which outlive this use.
    erase_if(track.midiClips, [&](const MidiClip& candidate) { return joined.contains(candidate.id); });
    track.midiClips.push_back(std::move(clip));
    raiseTrackRevision(track);
    copy.patterns.push_back(std::move(pattern));

    expandPatternPlacements(copy);
    // Re-rendering puts the joined clip's controllers among those of clips left out. A tie on a
    // tick that now sorts differently shows up as a changed order against the snapshot.
    if (!sameControllerOrder(copy.tracks[static_cast<std::size_t>(trackIndex)].controllers,
                             controllersBefore))
        throw std::runtime_error(
            "Joining these clips would reorder MIDI controllers against an overlapping clip. "
            "Select the overlapping clips too, then join.");
    applyPatternEdit(song, std::move(copy));
    return result;
}

std::string makePatternVariation(Song& song, const ClipRef& ref)
{
    auto copy = song;
    auto& clip = requireMidiClip(copy, ref);
    const auto& track = copy.tracks[static_cast<std::size_t>(trackIndexOfClipRef(copy, ref))];
    requireClipEditable(copy, track, clip, false);
    // Copied by value, so the original pattern stays with its other placements.
    auto variation = requirePattern(copy, clip.patternId);
    variation.id = newPatternId();
    variation.name += " variation";
    // The variation starts a fresh revision count, independent of the original.
    variation.revision = 0;
    clip.patternId = variation.id;
    auto id = variation.id;
    copy.patterns.push_back(std::move(variation));
    applyPatternEdit(song, std::move(copy));
    return id;
}

} // namespace quillvane
