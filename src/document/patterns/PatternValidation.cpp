/*
 * Checks in two passes. The first pass walks the patterns. It checks each id, meter list, length,
 * note and controller event, keeps a running item total, and records each pattern's lowest and
 * highest pitch under its id. The second pass walks every track's clips. It checks that each clip
 * id is unique across tracks, that the named pattern exists, that the clip fits the arrangement,
 * and that its offset and transpose are in bounds. It then applies the pitch rule using the
 * recorded range, so most clips never walk their notes. The map holds views of pattern ids and
 * pointers into song.patterns, which stay valid because the song is const.
 */
#include "document/patterns/PatternValidation.h"

#include "document/model/Song.h"
#include "document/time/MeterMap.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillvane
{
namespace
{

// lowest starts at 128 and highest at -1, so a pattern with no notes leaves an inverted range;
// validateClipPitches returns before reading it in that case.
struct PitchRange
{
    const MidiPattern* pattern = nullptr;
    std::int32_t lowest = 128;
    std::int32_t highest = -1;
};

// Every broken rule is reported as std::runtime_error carrying the text shown to the user.
[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// The unsigned cast turns any negative value into a huge one, so one compare covers 0 to 127: -1
// becomes 4294967295 and fails.
bool isMidiByte(std::int32_t value) noexcept
{
    return static_cast<std::uint32_t>(value) <= 127u;
}

void validatePatternNotes(const MidiPattern& pattern, PitchRange& range)
{
    // Hashed: every edit of a pattern checks all its ids, and a pattern may hold 100,000 notes.
    std::unordered_set<std::string_view> ids;
    ids.reserve(pattern.notes.size());
    for (const auto& note : pattern.notes)
    {
        // The end test subtracts rather than adds, so start + length cannot overflow. It follows
        // start < length, so the difference is positive. Example: pattern length 960, start 900
        // and note length 100 give 60 < 100, which is refused.
        if (note.start < 0 || note.start >= pattern.length || note.length < 1 ||
            pattern.length - note.start < note.length || !isMidiByte(note.pitch) || note.velocity < 1 ||
            note.velocity > 127)
            refuse("Pattern notes must fit the source and valid MIDI ranges.");
        if (!std::isfinite(note.probability) || note.probability < 0.0f || note.probability > 1.0f ||
            note.ratchets < 1 || note.ratchets > 16)
            refuse("Pattern probability must be0\u20131 and ratchets1\u201316.");
        if (!note.regionId.empty())
            refuse("A source note cannot belong to an arrangement clip.");
        // Empty ids are allowed and may repeat; only nonempty ids must be unique. The set holds
        // views into the pattern's own strings.
        if (!note.id.empty() && !ids.insert(note.id).second)
            refuse("Pattern note IDs must be unique.");
        range.lowest = std::min(range.lowest, note.pitch);
        range.highest = std::max(range.highest, note.pitch);
    }
}

void validatePatternControllers(const MidiPattern& pattern)
{
    std::unordered_set<std::string_view> ids;
    ids.reserve(pattern.controllers.size());
    for (const auto& event : pattern.controllers)
    {
        // Unlike a note start, an event tick may equal the pattern length, so an event at the very
        // end is accepted.
        if (event.tick < 0 || event.tick > pattern.length || !isMidiByte(event.controller) ||
            !isMidiByte(event.value))
            refuse("Pattern controllers must fit the source and valid MIDI ranges.");
        if (!event.regionId.empty())
            refuse("A source controller cannot belong to an arrangement clip.");
        if (!event.id.empty() && !ids.insert(event.id).second)
            refuse("Pattern controller IDs must be unique.");
    }
}

// The pitch rule of one placement; the per-note walk runs only when the pattern's pitch range
// fails the quick test.
void validateClipPitches(const Track& track, const MidiClip& clip, const PitchRange& range)
{
    // An empty pattern has nothing to transpose, and its sentinel range would fail the quick test.
    if (range.pattern->notes.empty())
        return;
    const bool drumPart = !track.sharedKitOwnerID.empty();
    const auto low = range.lowest + clip.transpose;
    const auto high = range.highest + clip.transpose;
    // If the transposed extremes are in range, every note is. On a drum part, low and high both
    // equal to the pad note means every note is that note. Example: pitches 36–38, transpose 2 and
    // pad 38 fail the quick test. The walk then passes 36 (now 38) and refuses 38 (now 40).
    if (low >= 0 && high <= 127 && (!drumPart || (low == track.padNote && high == track.padNote)))
        return;
    for (const auto& note : range.pattern->notes)
    {
        const auto pitch = note.pitch + clip.transpose;
        if (pitch < 0 || pitch > 127)
            refuse("Clip transposition would move source notes outside MIDI pitches 0\u2013127.");
        if (drumPart && pitch != track.padNote)
            refuse("This drum part accepts its named pad note only.");
    }
}

} // namespace

void validatePatterns(const Song& song)
{
    // The pattern count is checked before any per-pattern work.
    if (song.patterns.size() > maxPatterns)
        refuse("The project exceeds the 4096-pattern limit.");

    std::unordered_map<std::string_view, PitchRange> patterns;
    patterns.reserve(song.patterns.size());
    std::uint64_t items = 0;
    for (const auto& pattern : song.patterns)
    {
        if (pattern.id.empty() || patterns.contains(pattern.id))
            refuse("Pattern IDs must be nonempty and unique.");
        (void)buildMeterMap(pattern.meters);
        // This runs before the length check, so a pattern with length below one and any meter
        // point reports the signature error first.
        for (const auto& meter : pattern.meters)
            if (meter.tick < 0 || meter.tick >= pattern.length)
                refuse("A pattern signature lies outside its length.");
        if (pattern.length < 1 || pattern.length > maxArrangementTicks)
            refuse("Pattern length must be between one tick and 120,000 quarter notes.");
        PitchRange range;
        range.pattern = &pattern;
        validatePatternNotes(pattern, range);
        validatePatternControllers(pattern);
        // The total is summed over all patterns in 64 bits and tested after each pattern, so the
        // first pattern that crosses the limit is the one refused.
        items += pattern.notes.size() + pattern.controllers.size();
        if (items > maxPatternItems)
            refuse("Pattern sources exceed the one-million item limit.");
        patterns.emplace(pattern.id, range);
    }

    const auto end = arrangementEndTick(song);
    std::set<std::string_view> clipIds;
    std::size_t clips = 0;
    for (const auto& track : song.tracks)
    {
        // Only tracks with trackKind 0 may hold MIDI clips; a track of any other kind must have
        // none.
        if (track.trackKind != 0 && !track.midiClips.empty())
            refuse("Audio tracks cannot contain MIDI pattern placements.");
        for (const auto& clip : track.midiClips)
        {
            if (clip.id.empty() || !clipIds.insert(clip.id).second)
                refuse("MIDI clip IDs must be nonempty and unique across tracks.");
            const auto found = patterns.find(clip.patternId);
            if (found == patterns.end())
                refuse("A MIDI clip references a missing pattern.");
            // The subtraction keeps start + length from overflowing. The clip must lie within [0,
            // end).
            if (clip.start < 0 || clip.start >= end || clip.length < 1 || end - clip.start < clip.length)
                refuse("A MIDI pattern placement must fit inside the arrangement.");
            // Offset and transpose are bounded before validateClipPitches adds transpose to
            // pitches, so those sums stay small.
            if (clip.sourceOffset < -maxArrangementTicks || clip.sourceOffset > maxArrangementTicks ||
                clip.transpose < -maxClipTranspose || clip.transpose > maxClipTranspose)
                refuse("A MIDI clip has invalid source offset or transpose.");
            validateClipPitches(track, clip, found->second);
            // The clip count is raised only after a clip passes all its checks.
            if (++clips > maxMidiClips)
                refuse("The project exceeds the 16384 MIDI-clip limit.");
        }
    }
}

} // namespace quillvane
