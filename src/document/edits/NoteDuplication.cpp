/*
 * Duplicates selected notes of a clip's pattern just after the selection. It first checks the
 * clip, the pattern's revision and the indices, then measures the group's span and builds the full
 * note list with shifted copies appended. On a copy of the song it then lengthens a clip that
 * shows the whole pattern, and replacePatternContent writes the notes, the unchanged controllers
 * and the new length. Only after that does the copy replace the song.
 */
#include "document/edits/NoteDuplication.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// The latest tick a pattern note or a clip may reach.
constexpr std::int64_t timelineLimitTicks = 115'200'000;

// True when any clip on any track plays this pattern with looping on; growing the pattern is
// refused in that case.
bool patternLoopsAnywhere(const Song& song, const std::string& patternId)
{
    return std::any_of(song.tracks.begin(), song.tracks.end(),
                       [&](const Track& track)
                       {
                           return std::any_of(track.midiClips.begin(), track.midiClips.end(),
                                              [&](const MidiClip& clip)
                                              { return clip.patternId == patternId && clip.loop; });
                       });
}

} // namespace

std::vector<std::string> duplicatePatternNotes(Song& song, const ClipRef& clipRef,
                                               std::uint64_t expectedRevision,
                                               const std::vector<std::size_t>& indices,
                                               const std::string& idBase)
{
    // An empty selection returns before any check, so a stale revision or an empty id base goes
    // unreported then.
    if (indices.empty())
        return {};
    const MidiClip* clip = song.findMidiClip(clipRef);
    const MidiPattern* pattern = clip != nullptr ? song.findPattern(clip->patternId) : nullptr;
    if (pattern == nullptr || pattern->revision != expectedRevision)
        throw std::runtime_error("The selected pattern changed. Select the notes again.");
    if (idBase.empty())
        throw std::invalid_argument("Duplicated notes require a fresh identity.");

    const auto& notes = pattern->notes;
    std::vector<bool> seen(notes.size(), false);
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
    for (const std::size_t index : indices)
    {
        // The seen flags catch an index given twice, which would otherwise make two copies with
        // the same id.
        if (index >= notes.size() || seen[index])
            throw std::invalid_argument("The note selection is no longer valid.");
        seen[index] = true;
        const Note& note = notes[index];
        earliest = std::min(earliest, note.start);
        latest = std::max(latest, note.start + note.length);
    }
    // Example: notes at 480 (length 240) and 960 (length 480) give earliest 480, latest 1440 and
    // span 960, so the copies start at 1440 and 1920 and the last ends at 2400.
    const std::int64_t span = latest - earliest;
    // A span below one tick refuses a group with no extent. The limit test is written as latest >
    // limit - span so that latest + span is never formed past the limit.
    if (span < 1 || latest > timelineLimitTicks - span)
        throw std::runtime_error("Duplicating these notes would exceed the pattern limit.");

    const std::int64_t oldLength = pattern->length;
    // The pattern never shrinks: an old length of 1920 grows to 2400 in the example above, while
    // copies ending inside the pattern keep the old length.
    const std::int64_t newLength = std::max(oldLength, latest + span);
    const bool grows = newLength > oldLength;
    if (grows && patternLoopsAnywhere(song, pattern->id))
        throw std::runtime_error("This pattern has looping clips. Set its length in Pattern settings before "
                                 "duplicating beyond its end.");

    std::vector<Note> result(notes.begin(), notes.end());
    result.reserve(result.size() + indices.size());
    std::vector<std::string> ids;
    ids.reserve(indices.size());
    for (const std::size_t index : indices)
    {
        Note copy = notes[index];
        copy.start += span;
        // Ids come from the original index, so distinct indices give distinct ids within one call.
        copy.id = idBase + "-" + std::to_string(index);
        copy.locked = false;
        copy.regionId.clear();
        ids.push_back(copy.id);
        result.push_back(std::move(copy));
    }

    // Only a clip that starts at the pattern's beginning, does not loop and is exactly as long as
    // the pattern grows with it; every other clip keeps its length.
    const bool showsWholePattern = clip->sourceOffset == 0 && !clip->loop && clip->length == oldLength;
    const std::int64_t clipStart = clip->start;
    const std::string patternId = pattern->id;
    std::vector<ControllerEvent> controllers(pattern->controllers.begin(), pattern->controllers.end());

    Song copy = song;
    if (grows && showsWholePattern)
    {
        // Compares clipStart + newLength with the limit without forming the sum first.
        if (clipStart > timelineLimitTicks - newLength)
            throw std::runtime_error(
                "The duplicated notes would extend this clip beyond the timeline limit.");
        const std::int64_t clipEnd = clipStart + newLength;
        if (arrangementEndTick(copy) < clipEnd)
            copy.explicitEndTick = clipEnd;
        // Only the clip's end moves: its start and offset stay, so its locked notes stay where
        // they are (a trim would refuse them). The content edit below checks the grown span
        // against locks and renders the clip once, with the new notes.
        copy.findMidiClip(clipRef)->length = newLength;
    }
    replacePatternContent(copy, patternId, expectedRevision, std::move(result), std::move(controllers),
                          newLength);
    song = std::move(copy);
    return ids;
}

} // namespace quillvane
