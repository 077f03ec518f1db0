/*
 * Places comp material on a destination track as patterns and the clips that play them.
 * clearCompRange first has convertTrackToCompPatterns turn direct MIDI into one pattern per
 * region. It then drops the clips that overlap the range and rebuilds their outside parts through
 * placeCompPattern. placeCompPattern shifts events to pattern ticks, numbers them, and adds a
 * pattern and a clip, taking its meters from compPatternMeters. Every new identity comes from the
 * shared ids set through uniqueRecordedId.
 */
#include "recording/comps/CompPlacement.h"

#include "document/edits/MidiRegions.h"
#include "document/model/MidiEvents.h"
#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternExpansion.h"
#include "document/time/MeterMap.h"
#include "recording/comps/CompExpression.h"
#include "recording/comps/CompSourceNotes.h"
#include "recording/takes/RecordedTakeIds.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

constexpr const char* missingTrackText =
    "The armed MIDI track no longer exists. The take is retained for recovery.";

Track& requireTrack(Song& song, std::string_view trackId)
{
    Track* track = song.findTrack(trackId);
    if (track == nullptr)
        throw std::invalid_argument(missingTrackText);
    return *track;
}

std::int32_t trackIndexOf(const Song& song, const Track& track)
{
    // This pointer difference needs the track to be an element of song.tracks, as the one
    // requireTrack returns.
    return static_cast<std::int32_t>(&track - song.tracks.data());
}

// A part of an overlapping clip that lies outside the cleared range; clipIndex points into the
// clip list copied before clearing.
struct Remnant
{
    std::size_t clipIndex = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

} // namespace

std::vector<MeterPoint> compPatternMeters(const Song& song, std::int64_t start, std::int64_t length)
{
    const MeterMap map = buildMeterMap(song.meters);
    // For example, start 960 and length 1920 with a change at 1920 give the meter at 960 moved to
    // 0, then the change moved to 960. A change exactly at start or at start + length is not added
    // as a separate point.
    std::vector<MeterPoint> meters { map.pointAt(start) };
    meters.front().tick = 0;
    for (const MeterPoint& point : map.points())
        if (point.tick > start && point.tick < start + length)
        {
            meters.push_back(point);
            meters.back().tick -= start;
        }
    return meters;
}

MidiClip placeCompPattern(Song& song, std::string_view trackId, std::int64_t start, std::int64_t length,
                          const std::string& name, std::vector<Note> notes,
                          std::vector<ControllerEvent> controllers, std::set<std::string>& ids)
{
    MidiPattern pattern;
    pattern.id = uniqueRecordedId("comp-pattern-", ids);
    pattern.name = name;
    pattern.length = length;
    pattern.revision = 0;
    pattern.meters = compPatternMeters(song, start, length);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].start -= start;
        notes[i].regionId.clear();
        // Ids follow the input position before sorting, so "note-1" is the first note given, not
        // the first by time.
        notes[i].id = "note-" + std::to_string(i + 1);
    }
    // Notes sort by start, then pitch; the sort is stable, so exact ties keep their input order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b)
                     { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    for (std::size_t i = 0; i < controllers.size(); ++i)
    {
        controllers[i].tick -= start;
        controllers[i].regionId.clear();
        controllers[i].id = "cc-" + std::to_string(i + 1);
    }
    // Controllers sort by tick only, so events at one tick keep their input order.
    std::stable_sort(controllers.begin(), controllers.end(),
                     [](const ControllerEvent& a, const ControllerEvent& b) { return a.tick < b.tick; });
    pattern.notes = std::move(notes);
    pattern.controllers = std::move(controllers);

    MidiClip clip;
    clip.id = uniqueRecordedId("comp-clip-", ids);
    clip.patternId = pattern.id;
    clip.start = start;
    clip.length = length;
    // The clip plays its pattern once from the pattern start, untransposed, over the pattern's
    // full length.
    clip.sourceOffset = 0;
    clip.loop = false;
    clip.transpose = 0;
    clip.muted = false;
    clip.locked = false;
    clip.name = name;

    // The pattern joins the song before the clip is placed; the caller gets a copy of the clip.
    song.patterns.push_back(std::move(pattern));
    requireTrack(song, trackId).midiClips.mutableVector().push_back(clip);
    return clip;
}

void convertTrackToCompPatterns(Song& song, std::string_view trackId, std::set<std::string>& ids)
{
    const Track& found = requireTrack(song, trackId);
    // Conversion happens at most once per track: once the track has clips, or has no direct MIDI,
    // this returns without changes.
    if (!found.midiClips.empty() ||
        (found.notes.empty() && found.controllers.empty() && found.phrases.empty()))
        return;
    // Placing patterns appends to the song, so the regions read from an unchanging copy.
    const Track track = found;
    // Regions are computed from the song before any pattern is added.
    const std::vector<MidiRegion> regions = trackMidiRegions(song, trackIndexOf(song, found));
    for (const MidiRegion& region : regions)
    {
        std::vector<Note> notes;
        notes.reserve(region.noteIndexes.size());
        for (const std::uint64_t index : region.noteIndexes)
        {
            Note note = track.notes[index];
            // A zero seed is replaced with what noteSeed gives for the note in its source track.
            if (note.variationSeed == 0)
                note.variationSeed = noteSeed(song, track, note);
            notes.push_back(std::move(note));
        }
        std::vector<ControllerEvent> controllers;
        controllers.reserve(region.controllerIndexes.size());
        for (const std::uint64_t index : region.controllerIndexes)
            controllers.push_back(track.controllers[index]);
        (void)placeCompPattern(song, trackId, region.start, region.length,
                               region.name.empty() ? track.name : region.name, std::move(notes),
                               std::move(controllers), ids);
    }
    // The track is re-rendered from its new clips here, unlike the other functions in this file.
    expandPatternPlacements(song);
}

void clearCompRange(Song& song, std::string_view trackId, std::int64_t from, std::int64_t to,
                    std::set<std::string>& ids)
{
    // After this the track keeps its MIDI only in clips, so the loop below sees every passage.
    convertTrackToCompPatterns(song, trackId, ids);
    // The copy keeps the old notes and controllers readable after the track is emptied below.
    const Track before = requireTrack(song, trackId);

    std::vector<MidiClip> kept;
    std::vector<Remnant> remnants;
    const auto& clips = before.midiClips.asVector();
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const MidiClip& clip = clips[i];
        const std::int64_t clipEnd = clip.start + clip.length;
        if (!rangesOverlap(clip.start, clipEnd, from, to))
        {
            kept.push_back(clip);
            continue;
        }
        requireRecordingState(!clip.locked, "Unlock the MIDI placement before replacing its comp range.");
        // The notes that a clip rendered are matched by their region id, and only a locked note
        // overlapping the range refuses.
        for (const Note& note : before.notes.asVector())
            if (note.locked && note.regionId == clip.id &&
                rangesOverlap(note.start, note.start + note.length, from, to))
                requireRecordingState(false, "Unlock the source note before replacing its comp range.");
        // One clip can leave two remnants. For example, a clip at 0 with length 4000 and a range
        // of [1000, 2000) leave [0, 1000) and [2000, 4000).
        if (clip.start < from)
            remnants.push_back({ i, clip.start, from });
        if (clipEnd > to)
            remnants.push_back({ i, to, clipEnd });
    }

    {
        Track& track = requireTrack(song, trackId);
        // Notes, controllers and phrases are emptied; re-expanding the track is left to the
        // caller.
        track.midiClips = std::move(kept);
        track.notes = std::vector<Note> {};
        track.controllers = std::vector<ControllerEvent> {};
        track.phrases = std::vector<Phrase> {};
    }

    const std::vector<ExpressionEvent> noEvents;
    for (const Remnant& remnant : remnants)
    {
        const MidiClip& clip = clips[remnant.clipIndex];
        if (clip.muted)
        {
            // A muted clip plays nothing to copy, so its remnant is the same placement narrowed,
            // its source offset moved so the pattern stays where it was.
            MidiClip piece = clip;
            piece.id = uniqueRecordedId("comp-outside-", ids);
            // For example, a clip at 1000 with offset 0 and a remnant of [3000, 4000) gives offset
            // 2000, start 3000 and length 1000.
            piece.sourceOffset += remnant.start - clip.start;
            piece.start = remnant.start;
            piece.length = remnant.end - remnant.start;
            requireTrack(song, trackId).midiClips.mutableVector().push_back(std::move(piece));
            continue;
        }
        std::vector<Note> notes;
        // With no events and pedal handling off, notes are not cut at release messages. Source and
        // destination both start at remnant.start, so ticks stay as they were before the pattern
        // shifts them.
        copyCompSourceNotes(song, before, noEvents, remnant.start, remnant.end, remnant.start, notes, clip.id,
                            false);
        // An event exactly at the remnant's end is kept only when that end is the clip's end. A
        // remnant ending at `from` drops its event there, because that event belongs to the
        // cleared range.
        const bool endsWithClip = remnant.end == clip.start + clip.length;
        std::vector<ControllerEvent> controllers;
        for (const ControllerEvent& event : before.controllers.asVector())
            if (event.regionId == clip.id && event.tick >= remnant.start &&
                (event.tick < remnant.end || (endsWithClip && event.tick == remnant.end)))
                controllers.push_back(event);
        (void)placeCompPattern(song, trackId, remnant.start, remnant.end - remnant.start,
                               clip.name.empty() ? std::string("Retained MIDI passage") : clip.name,
                               std::move(notes), std::move(controllers), ids);
    }
}

} // namespace quillvane
