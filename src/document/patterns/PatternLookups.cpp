/*
 * Finds tracks, clips and patterns in a song and checks that an edit may touch them, throwing
 * std::runtime_error with the user's text when it may not. Each const and non-const public lookup
 * forwards to one template in the anonymous namespace, so both overloads share one search and each
 * returns a reference or pointer of its own constness. placementOrigin turns a clip's start and
 * source offset into the arrangement tick where the pattern's tick 0 falls. normalizePatternIds
 * gives a pattern's unnamed notes and controller events fresh ids and puts both lists in order.
 */
#include "document/patterns/PatternLookups.h"

#include "document/model/EditIdentifiers.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Checks the track id first and then the clip id, returning the first match in track order; when
// several tracks share the id, all of them are searched.
template <typename SongType>
auto* findClipIn(SongType& song, const ClipRef& ref)
{
    using ClipPointer = decltype(&song.tracks.front().midiClips.front());
    for (auto& track : song.tracks)
    {
        if (track.id != ref.trackId)
            continue;
        for (auto& clip : track.midiClips)
            if (clip.id == ref.clipId)
                return &clip;
    }
    // The cast gives both returns the same pointer type, so auto* deduces to const or non-const to
    // match the song.
    return static_cast<ClipPointer>(nullptr);
}

template <typename SongType>
auto* findPatternIn(SongType& song, const std::string& patternId)
{
    using PatternPointer = decltype(&song.patterns.front());
    for (auto& pattern : song.patterns)
        if (pattern.id == patternId)
            return &pattern;
    return static_cast<PatternPointer>(nullptr);
}

template <typename SongType>
auto& patternTrackIn(SongType& song, std::int32_t trackIndex)
{
    // The checks run in this order, so a bad index is reported before the track kind, and the kind
    // before the shared-kit flag.
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        throw std::runtime_error("Select an existing MIDI track.");
    auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    if (track.trackKind != 0)
        throw std::runtime_error("Patterns require a MIDI instrument track.");
    if (track.sharedKit)
        throw std::runtime_error(
            "Edit the separated drum parts; the kit owner retains the shared instrument and effects.");
    return track;
}

template <typename SongType>
auto& midiClipIn(SongType& song, const ClipRef& ref)
{
    // The track is found by id through trackIndexOfClipRef, which takes only the first track with
    // that id and throws when there is none, before any clip is searched.
    auto& track = patternTrackIn(song, trackIndexOfClipRef(song, ref));
    for (auto& clip : track.midiClips)
        if (clip.id == ref.clipId)
            return clip;
    throw std::runtime_error("The MIDI clip no longer exists.");
}

// Gives every empty id a fresh one, made unique among the ids the items already hold.
template <typename Item>
void fillEmptyIds(std::vector<Item>& items, std::string_view word, const char* duplicateMessage)
{
    // Every existing id is collected before any is assigned, so a duplicate is refused while the
    // items are still unchanged.
    std::set<std::string> taken;
    for (const auto& item : items)
        if (!item.id.empty() && !taken.insert(item.id).second)
            throw std::runtime_error(duplicateMessage);
    for (auto& item : items)
    {
        if (!item.id.empty())
            continue;
        const auto base = makeUniqueId(EditIdFamily::patternsAndClips, word);
        auto id = base;
        // When the generated id is already taken, numbered suffixes are tried from 2 upward. For
        // example, a taken "x" becomes "x-2", or "x-3" when "x-2" is also taken.
        for (std::uint64_t suffix = 2; taken.contains(id); ++suffix)
            id = base + "-" + std::to_string(suffix);
        taken.insert(id);
        item.id = std::move(id);
    }
}

} // namespace

const MidiClip* Song::findMidiClip(const ClipRef& ref) const
{
    return findClipIn(*this, ref);
}

MidiClip* Song::findMidiClip(const ClipRef& ref)
{
    return findClipIn(*this, ref);
}

const MidiPattern* Song::findPattern(const std::string& patternId) const
{
    return findPatternIn(*this, patternId);
}

MidiPattern* Song::findPattern(const std::string& patternId)
{
    return findPatternIn(*this, patternId);
}

std::int64_t MidiPattern::placementOrigin(const MidiClip& clip) const
{
    // Both ranges bound start and sourceOffset by maxArrangementTicks, so start - offset cannot
    // overflow.
    if (length < 1 || length > maxArrangementTicks || clip.patternId != id)
        throw std::runtime_error("The pattern placement has an invalid source.");
    if (clip.start < 0 || clip.start > maxArrangementTicks || clip.sourceOffset < -maxArrangementTicks ||
        clip.sourceOffset > maxArrangementTicks)
        throw std::runtime_error("The pattern placement has an invalid source window.");
    auto offset = clip.sourceOffset;
    // In a looped clip, offsets one pattern length apart play the same, so the offset is folded
    // into [0, length). For example, length 960 and sourceOffset -100 give -100 % 960 = -100, then
    // 860, so the origin is start - 860. Without loop the offset is used as it is, and start -
    // (-100) puts the origin 100 ticks after start.
    if (clip.loop)
    {
        offset %= length;
        if (offset < 0)
            offset += length;
    }
    return clip.start - offset;
}

Track& requirePatternTrack(Song& song, std::int32_t trackIndex)
{
    return patternTrackIn(song, trackIndex);
}

const Track& requirePatternTrack(const Song& song, std::int32_t trackIndex)
{
    return patternTrackIn(song, trackIndex);
}

std::int32_t trackIndexOfClipRef(const Song& song, const ClipRef& ref)
{
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
        if (song.tracks[index].id == ref.trackId)
            return static_cast<std::int32_t>(index);
    throw std::runtime_error("This pattern's track no longer exists.");
}

MidiPattern& requirePattern(Song& song, const std::string& patternId)
{
    if (auto* pattern = song.findPattern(patternId))
        return *pattern;
    throw std::runtime_error("The MIDI pattern no longer exists.");
}

const MidiPattern& requirePattern(const Song& song, const std::string& patternId)
{
    if (const auto* pattern = song.findPattern(patternId))
        return *pattern;
    throw std::runtime_error("The MIDI pattern no longer exists.");
}

MidiClip& requireMidiClip(Song& song, const ClipRef& ref)
{
    return midiClipIn(song, ref);
}

const MidiClip& requireMidiClip(const Song& song, const ClipRef& ref)
{
    return midiClipIn(song, ref);
}

void requireTrackRangeEditable(const Song& song, const Track& track, std::int64_t from, std::int64_t to)
{
    if (track.locked)
        throw std::runtime_error("Unlock this MIDI track before editing its pattern.");
    for (const auto& section : song.sections)
    {
        if (!section.locked)
            continue;
        // Both spans are half-open, so they meet only when each starts before the other ends. A
        // section that ends exactly at `from` does not block the edit.
        if (song.sectionStartTick(section) < to && from < song.sectionEndTick(section))
            throw std::runtime_error("The pattern edit intersects a locked section.");
    }
}

void requireClipEditable(const Song& song, const Track& track, const MidiClip& clip, bool withNotes)
{
    if (clip.locked)
        throw std::runtime_error("Unlock this MIDI clip before editing.");
    std::int64_t end = 0;
    // On overflow the end saturates to the extreme in the direction of the length, so the range
    // test still sees a span reaching to the end of the timeline.
    if (__builtin_add_overflow(clip.start, clip.length, &end))
        end = clip.length > 0 ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
    requireTrackRangeEditable(song, track, clip.start, end);
    if (!withNotes)
        return;
    // Performance notes name their clip in regionId, so this finds the notes rendered from this
    // clip.
    for (const auto& note : track.notes)
        if (note.regionId == clip.id && note.locked)
            throw std::runtime_error("Unlock this clip's notes before editing the clip.");
}

void requirePatternPlacementsEditable(const Song& song, const std::string& patternId)
{
    for (const auto& track : song.tracks)
        for (const auto& clip : track.midiClips)
            if (clip.patternId == patternId)
                requireClipEditable(song, track, clip, false);
}

std::vector<MeterPoint> patternMetersFor(const Song& song, std::int64_t start, std::int64_t length)
{
    const auto map = song.meterMap();
    // The meter in force at `start` becomes tick 0. A point exactly at `start` is skipped below so
    // that it is not added twice.
    const auto& inForce = map->pointAt(start);
    std::vector<MeterPoint> result;
    result.push_back(MeterPoint { 0, inForce.numerator, inForce.denominator, inForce.clickGroups });
    for (const auto& point : map->points())
    {
        std::int64_t offset = 0;
        // Keeps only changes strictly after `start` and before start + length. For example, start
        // 3840 and length 7680 turn a change at 5760 into tick 1920 and drop a change at 11520,
        // since its offset of 7680 is not below the length.
        if (point.tick <= start || __builtin_sub_overflow(point.tick, start, &offset) || offset >= length)
            continue;
        auto relative = point;
        relative.tick = offset;
        result.push_back(std::move(relative));
    }
    return result;
}

void normalizePatternIds(MidiPattern& pattern)
{
    // Ids are filled before sorting, and both sorts are stable, so notes with the same start and
    // pitch, and controller events on the same tick, keep their relative order.
    fillEmptyIds(pattern.notes.mutableVector(), "note", "Pattern note IDs must be unique.");
    fillEmptyIds(pattern.controllers.mutableVector(), "cc", "Pattern controller IDs must be unique.");
    std::stable_sort(pattern.notes.begin(), pattern.notes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    std::stable_sort(pattern.controllers.begin(), pattern.controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
}

} // namespace quillvane
