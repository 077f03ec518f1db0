/*
 * Edits the MIDI clips and patterns of a song. Each public function copies the song, checks and
 * changes the copy, and only then gives it to applyPatternEdit. A refusal therefore throws before
 * the song changes. Edits that leave the song unchanged return before applyPatternEdit. Tracks
 * that still keep notes, controllers or phrases directly are converted to patterns before a clip
 * is added to them. Clips that are added or split get fresh ids from makeUniqueId.
 */
#include "document/edits/ClipEdits.h"

#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/patterns/PatternConversion.h"
#include "document/patterns/PatternEdits.h"
#include "document/patterns/PatternLookups.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace quillvane
{
namespace
{

std::string newClipId()
{
    return makeUniqueId(EditIdFamily::patternsAndClips, "clip");
}

// True only when a track has no clips but still holds direct notes, controllers or phrases. A
// track with neither is not converted.
bool keepsMidiDirectly(const Track& track) noexcept
{
    return track.midiClips.empty() &&
           (!track.notes.empty() || !track.controllers.empty() || !track.phrases.empty());
}

// Converts the track when it still keeps its MIDI directly, so a clip can be added to it.
void convertIfDirect(Song& song, std::int32_t trackIndex)
{
    if (keepsMidiDirectly(song.tracks[static_cast<std::size_t>(trackIndex)]))
        convertTrackToPatterns(song, trackIndex);
}

bool fitsArrangement(const Song& song, std::int64_t start, std::int64_t length)
{
    const auto end = arrangementEndTick(song);
    // Compares end - start against length instead of computing start + length. For example, with
    // end 3840, start 3000 and length 960, 840 < 960 is refused.
    return start >= 0 && start < end && length > 0 && end - start >= length;
}

// Every locked note of the pattern must be among the new notes, equal in every field. The new
// notes are indexed by position so that many locked notes stay cheap to look up.
void requireLockedNotesKept(const MidiPattern& pattern, const std::vector<Note>& notes)
{
    // Equal notes always get equal keys, so a collision between different positions only costs a
    // full comparison, because every match is checked with ==.
    const auto key = [](const Note& note)
    { return (static_cast<std::uint64_t>(note.start) << 8) ^ static_cast<std::uint64_t>(note.pitch); };
    std::unordered_multimap<std::uint64_t, const Note*> byPosition;
    for (const auto& source : pattern.notes)
    {
        if (!source.locked)
            continue;
        // The index is built only when the first locked note appears, so patterns with no locked
        // notes never build it.
        if (byPosition.empty())
        {
            byPosition.reserve(notes.size());
            for (const auto& note : notes)
                byPosition.emplace(key(note), &note);
        }
        const auto [first, last] = byPosition.equal_range(key(source));
        if (std::none_of(first, last, [&](const auto& entry) { return *entry.second == source; }))
            throw std::runtime_error("This edit would change a locked source note.");
    }
}

} // namespace

ClipRef placePattern(Song& song, std::int32_t trackIndex, const std::string& patternId, std::int64_t start,
                     std::int64_t length, bool loop)
{
    auto copy = song;
    (void)requirePatternTrack(copy, trackIndex);
    convertIfDirect(copy, trackIndex);
    // The track is fetched again after conversion, so the reference matches the converted track.
    auto& track = requirePatternTrack(copy, trackIndex);
    const auto& pattern = requirePattern(copy, patternId);
    // A negative length means the pattern's own length.
    if (length < 0)
        length = pattern.length;
    if (!fitsArrangement(copy, start, length))
        throw std::runtime_error("Place the pattern inside the arrangement.");
    requireTrackRangeEditable(copy, track, start, start + length);

    MidiClip clip;
    clip.id = newClipId();
    clip.patternId = patternId;
    clip.start = start;
    clip.length = length;
    clip.loop = loop;
    // The result is built before the clip is moved into the track, while clip.id can still be
    // read.
    ClipRef result { track.id, clip.id };
    track.midiClips.push_back(std::move(clip));
    applyPatternEdit(song, std::move(copy));
    return result;
}

ClipRef moveOrCopyMidiClip(Song& song, const ClipRef& ref, std::int64_t start, bool copyClip,
                           std::int32_t destinationTrackIndex)
{
    auto copy = song;
    // The clip is copied by value, so erasing it from the source track below does not invalidate
    // it.
    auto clip = requireMidiClip(copy, ref);
    const auto sourceIndex = trackIndexOfClipRef(copy, ref);
    const auto destinationIndex = destinationTrackIndex < 0 ? sourceIndex : destinationTrackIndex;
    (void)requirePatternTrack(copy, destinationIndex);
    convertIfDirect(copy, destinationIndex);
    auto& source = requirePatternTrack(copy, sourceIndex);
    auto& destination = requirePatternTrack(copy, destinationIndex);

    // Moving a clip to the place it already occupies returns the reference unchanged and leaves
    // the song untouched.
    if (!copyClip && destinationIndex == sourceIndex && start == clip.start)
        return ref;
    if (!fitsArrangement(copy, start, clip.length))
        throw std::runtime_error("Place the pattern inside the arrangement.");
    requireClipEditable(copy, source, clip, true);
    requireTrackRangeEditable(copy, destination, start, start + clip.length);

    // A copy gets a new id. A move keeps the id and removes the old entry from the source.
    if (copyClip)
        clip.id = newClipId();
    else
        erase_if(source.midiClips, [&](const MidiClip& candidate) { return candidate.id == ref.clipId; });
    clip.start = start;
    ClipRef result { destination.id, clip.id };
    destination.midiClips.push_back(std::move(clip));
    // When a move empties another track, that track's direct notes, controllers and phrases are
    // cleared too, so keepsMidiDirectly cannot treat it as a direct-MIDI track later.
    if (destinationIndex != sourceIndex && source.midiClips.empty())
    {
        source.notes.clear();
        source.controllers.clear();
        source.phrases.clear();
    }
    applyPatternEdit(song, std::move(copy));
    return result;
}

void trimMidiClip(Song& song, const ClipRef& ref, std::int64_t start, std::int64_t end)
{
    auto copy = song;
    auto& clip = requireMidiClip(copy, ref);
    const auto& track = requirePatternTrack(copy, trackIndexOfClipRef(copy, ref));
    // Trimming to the current bounds is a no-op.
    if (start == clip.start && end == clip.start + clip.length)
        return;
    if (start < 0 || start >= end || end > arrangementEndTick(copy))
        throw std::runtime_error("Trim inside the arrangement.");
    requireClipEditable(copy, track, clip, true);
    requireTrackRangeEditable(copy, track, start, end);
    // The source offset moves with the start. For example, a clip at 960 with offset 0 trimmed to
    // start 1200 gets offset 240.
    clip.sourceOffset += start - clip.start;
    clip.start = start;
    clip.length = end - start;
    applyPatternEdit(song, std::move(copy));
}

ClipRef splitMidiClip(Song& song, const ClipRef& ref, std::int64_t tick)
{
    auto copy = song;
    auto& clip = requireMidiClip(copy, ref);
    auto& track = requirePatternTrack(copy, trackIndexOfClipRef(copy, ref));
    // The split tick must lie strictly inside the clip, so both parts have positive length.
    if (tick <= clip.start || tick >= clip.start + clip.length)
        throw std::runtime_error("Split inside the MIDI clip, away from its edges.");
    requireClipEditable(copy, track, clip, true);

    // The right part is copied before `clip` is shortened, so it is computed from the original
    // bounds.
    auto right = clip;
    right.id = newClipId();
    right.start = tick;
    right.length = clip.start + clip.length - tick;
    // For example, a clip at 0, 1920 long with offset 0, split at 480, gives a left part 480 long
    // and a right part at 480, 1440 long with offset 480.
    right.sourceOffset = clip.sourceOffset + (tick - clip.start);
    clip.length = tick - clip.start;
    ClipRef result { ref.trackId, right.id };
    // The push comes after `clip` is changed, because the push may reallocate midiClips and make
    // the `clip` reference invalid.
    track.midiClips.push_back(std::move(right));
    applyPatternEdit(song, std::move(copy));
    return result;
}

void replacePatternContent(Song& song, const std::string& patternId, std::uint64_t expectedRevision,
                           std::vector<Note> notes, std::vector<ControllerEvent> controllers,
                           std::int64_t length)
{
    auto copy = song;
    auto& pattern = requirePattern(copy, patternId);
    // The revision check refuses content prepared against an older state of the pattern.
    if (pattern.revision != expectedRevision)
        throw std::runtime_error("The MIDI pattern changed while this edit was being prepared. Try again.");
    requirePatternPlacementsEditable(copy, patternId);
    // Runs before `notes` is moved out, against the pattern's current notes.
    requireLockedNotesKept(pattern, notes);
    if (length < 0)
        length = pattern.length;

    MidiPattern candidate;
    candidate.id = pattern.id;
    candidate.name = pattern.name;
    candidate.revision = pattern.revision;
    candidate.length = length;
    candidate.notes = std::move(notes);
    candidate.controllers = std::move(controllers);
    // Meter points at or past the new length are dropped.
    for (const auto& meter : pattern.meters)
        if (meter.tick < length)
            candidate.meters.push_back(meter);
    normalizePatternIds(candidate);
    // The comparison uses the old revision, so content that normalizes to the same pattern changes
    // nothing and does not raise the revision.
    if (candidate == pattern)
        return;
    // Refuses rather than wrapping, because a wrapped revision could match a stale
    // expectedRevision.
    if (pattern.revision == std::numeric_limits<std::uint64_t>::max())
        throw std::runtime_error("Pattern revision limit reached.");
    ++candidate.revision;
    pattern = std::move(candidate);
    applyPatternEdit(song, std::move(copy));
}

} // namespace quillvane
