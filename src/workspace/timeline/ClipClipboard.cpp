/*
 * Copies selected clips of one track into a ClipClipboard and pastes them into the same song or
 * another one; it also deletes clips. A copy records each clip's offset from the earliest copied
 * start. MIDI copies also carry every pattern their placements play, and audio copies keep the
 * offset of any absolute time anchor. A paste checks the destination, lengthens the arrangement to
 * fit, and rebuilds the clips on a copy of the Song. That copy replaces the caller's Song only
 * after every clip has been placed and validated. MIDI pastes reuse existing patterns within the
 * same document and otherwise recreate each source pattern once.
 */
#include "workspace/timeline/ClipClipboard.h"

#include "audio/clips/AudioClipPlacementEdits.h"
#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "document/edits/ClipEdits.h"
#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/patterns/PatternConversion.h"
#include "document/patterns/PatternEdits.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternLookups.h"
#include "document/patterns/PatternValidation.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The step, in ticks, by which pasteAudioEntries lengthens the arrangement until a pasted audio
// clip fits.
constexpr std::int64_t barTicks = 3'840;
// How far past the arrangement end a clip may reach before the end moves, in seconds: below
// what a tick is worth at any tempo, so rounding never adds a bar.
constexpr double endTolerance = 1e-9;

bool validTrackIndex(const Song& song, int trackIndex)
{
    // The negative check comes first, so the size_t cast never sees a negative index.
    return trackIndex >= 0 && static_cast<std::size_t>(trackIndex) < song.tracks.size();
}

// The seconds at which a pasted audio clip ends.
double audioEndSeconds(const Song& song, const AudioClip& clip, double startSeconds)
{
    // A tempo-following clip spans a fixed number of ticks, so its end is looked up in the tempo
    // map. Any other clip plays its own audio duration from startSeconds.
    if (clip.tempoFollow.has_value())
        return secondsAtTick(song, clip.start + clip.tempoFollow->lengthTicks);
    return startSeconds + audioClipDurationSeconds(clip);
}

// Throws if the span overlaps any locked section. Spans that only touch a section at an edge pass;
// for example, a clip ending exactly where a locked section starts.
void requireOutsideLockedSections(const Song& song, double startSeconds, double endSeconds)
{
    for (const auto& section : song.sections)
    {
        if (!section.locked)
            continue;
        const double sectionStart = secondsAtTick(song, song.sectionStartTick(section));
        const double sectionEnd = secondsAtTick(song, song.sectionEndTick(section));
        if (sectionEnd > startSeconds && endSeconds > sectionStart)
            throw std::runtime_error("Pasting these audio clips would change a locked section.");
    }
}

// The new id of a group the copies leave: the same old id always gives the same new one.
class GroupRenamer
{
public:
    GroupRenamer(std::string prefix, const char* infix)
        : base(std::move(prefix) + infix)
    {
    }

    // Empty ids mean the clip has no group and stay empty. The new suffix is the map size after
    // insertion. So the first distinct old id becomes prefix-group-0, the second becomes
    // prefix-group-1, and a repeat of the first maps to prefix-group-0 again. Copies stay grouped
    // with each other but not with their originals.
    void rename(std::string& groupId)
    {
        if (groupId.empty())
            return;
        auto [entry, added] = renamed.try_emplace(groupId);
        if (added)
            entry->second = base + std::to_string(renamed.size() - 1);
        groupId = entry->second;
    }

private:
    std::string base;
    std::unordered_map<std::string, std::string> renamed;
};

// Appends each entry to the track as a new clip with the ids prefix-clip-0, prefix-clip-1 and so
// on. It changes the song it is given, which pasteClipClipboard passes as its private copy.
std::vector<std::string> pasteAudioEntries(Song& song, const ClipClipboard& clipboard, int trackIndex,
                                           std::int64_t tick, const std::string& idPrefix)
{
    if (idPrefix.empty())
        throw std::runtime_error("Copied clips require a new identity.");
    GroupRenamer groups(idPrefix, "-group-");
    GroupRenamer timingGroups(idPrefix, "-timing-");
    std::vector<std::string> ids;
    ids.reserve(clipboard.audio.size());
    auto& destination = song.tracks[static_cast<std::size_t>(trackIndex)].audioClips;
    destination.reserve(destination.size() + clipboard.audio.size());
    for (const auto& entry : clipboard.audio)
    {
        AudioClip clip = entry.clip;
        clip.id = idPrefix + "-clip-" + std::to_string(ids.size());
        clip.start = tick + entry.tickOffset;
        // Pasted clips are always unlocked, even when the source clip was locked.
        clip.locked = false;
        if (clip.audioTiming.has_value())
            clip.audioTiming = secondsAtTick(song, clip.start) + entry.anchorOffset;
        groups.rename(clip.groupId);
        timingGroups.rename(clip.timingGroupId);

        const double startSeconds = audioClipStartSeconds(song, clip);
        const double endSeconds = audioEndSeconds(song, clip, startSeconds);
        // Writing !(endSeconds <= maxSongSeconds) also rejects a NaN end.
        if (!std::isfinite(startSeconds) || startSeconds < 0.0 || !(endSeconds <= maxSongSeconds))
            throw std::runtime_error("The pasted audio must fit inside a two-hour arrangement.");
        // The caller extended the arrangement in ticks, which may not cover an end worked out in
        // seconds. The loop adds barTicks until the end fits within endTolerance.
        while (endSeconds > secondsAtTick(song, arrangementEndTick(song)) + endTolerance)
            extendArrangementEnd(song, arrangementEndTick(song) + barTicks);
        // One clip overlapping a locked section aborts the whole paste. The partly filled copy is
        // then dropped, and the caller's song is left untouched.
        requireOutsideLockedSections(song, startSeconds, endSeconds);

        ids.push_back(clip.id);
        destination.push_back(std::move(clip));
    }
    // Validation runs once for all pasted clips rather than once per clip.
    validateAudioClips(song);
    return ids;
}

// The copies have their event ids cleared, so the recreated pattern's events do not carry the
// source pattern's ids.
std::vector<Note> withoutEventIds(const std::vector<Note>& notes)
{
    auto copies = notes;
    for (auto& note : copies)
        note.id.clear();
    return copies;
}

std::vector<ControllerEvent> withoutEventIds(const std::vector<ControllerEvent>& events)
{
    auto copies = events;
    for (auto& event : copies)
        event.id.clear();
    return copies;
}

// A new pattern in `song` with the copied pattern's name, length, meters and content.
std::string recreatePattern(Song& song, const MidiPattern& copied)
{
    const auto id = addPattern(song, copied.name, copied.length);
    // The revision is read after addPattern, so replacePatternContent receives the new pattern's
    // current revision.
    auto* pattern = song.findPattern(id);
    if (pattern == nullptr)
        throw std::runtime_error("The new pattern could not be resolved.");
    pattern->meters = copied.meters;
    replacePatternContent(song, id, pattern->revision, withoutEventIds(copied.notes),
                          withoutEventIds(copied.controllers), -1);
    return id;
}

// placePattern's checks and its new clip, without rendering every track again for each of many
// placements: the paste renders and validates once, after the last one.
ClipRef placeCopiedPattern(Song& song, std::int32_t trackIndex, const std::string& patternId,
                           std::int64_t start, std::int64_t length)
{
    {
        // This block drops the first reference before convertTrackToPatterns can change the track.
        // The track is then looked up again below.
        const Track& track = requirePatternTrack(song, trackIndex);
        // A track that still keeps its MIDI directly takes patterns first.
        if (track.midiClips.empty() &&
            (!track.notes.empty() || !track.controllers.empty() || !track.phrases.empty()))
            convertTrackToPatterns(song, trackIndex);
    }
    Track& track = requirePatternTrack(song, trackIndex);
    (void)requirePattern(song, patternId);
    const auto end = arrangementEndTick(song);
    // Checking end - start < length avoids overflow in start + length. With an end of 7680 and a
    // start of 3840, a length of 3840 fits exactly and a length of 3841 throws.
    if (start < 0 || start >= end || length <= 0 || end - start < length)
        throw std::runtime_error("Place the pattern inside the arrangement.");
    requireTrackRangeEditable(song, track, start, start + length);

    MidiClip clip;
    // The clip gets a fresh unique id. pasteMidiPlacements later copies the rest of the source
    // clip's fields over this clip.
    clip.id = makeUniqueId(EditIdFamily::patternsAndClips, "clip");
    clip.patternId = patternId;
    clip.start = start;
    clip.length = length;
    ClipRef ref { track.id, clip.id };
    track.midiClips.push_back(std::move(clip));
    return ref;
}

} // namespace

ClipClipboard buildClipClipboard(const Song& song, int trackIndex, const std::vector<std::string>& clipIds,
                                 std::uint64_t documentIdentity)
{
    // Any trackKind other than 1 takes the MIDI path through copyMidiPlacements.
    if (!validTrackIndex(song, trackIndex) || clipIds.empty())
        throw std::runtime_error("Select clips on an existing track before copying.");
    {
        // The string_views point into clipIds, which outlives this block. A duplicate is rejected
        // so that no clip is copied twice.
        std::unordered_set<std::string_view> seen;
        for (const auto& id : clipIds)
            if (!seen.insert(id).second)
                throw std::runtime_error("The clip selection contains a duplicate.");
    }

    const auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    ClipClipboard clipboard;
    clipboard.kind = track.trackKind;
    if (track.trackKind != 1)
    {
        std::vector<ClipRef> refs;
        refs.reserve(clipIds.size());
        for (const auto& id : clipIds)
            refs.push_back({ track.id, id });
        clipboard.midi = copyMidiPlacements(song, refs, documentIdentity);
        clipboard.start = clipboard.midi.start;
        clipboard.length = clipboard.midi.length;
        return clipboard;
    }

    // start begins at the arrangement end and end begins at 0, so the min and max folds find the
    // extremes. Clips at 960–1920 and 3840–4800 give a start of 960 and a length of 3840.
    std::int64_t start = arrangementEndTick(song);
    std::int64_t end = 0;
    const std::vector<AudioClip>& clips = track.audioClips;
    clipboard.audio.reserve(clipIds.size());
    for (const auto& id : clipIds)
    {
        const auto found =
            std::find_if(clips.begin(), clips.end(), [&](const AudioClip& clip) { return clip.id == id; });
        if (found == clips.end())
            throw std::runtime_error("A copied audio clip no longer exists.");
        start = std::min(start, found->start);
        end = std::max(end, audioClipEndTick(song, *found));
        ClipClipboard::AudioEntry entry;
        entry.clip = *found;
        // Only anchored clips store an anchorOffset. An anchor at 12.5 s on a start tick that
        // falls at 12.0 s stores 0.5.
        if (found->audioTiming.has_value())
            entry.anchorOffset = *found->audioTiming - secondsAtTick(song, found->start);
        clipboard.audio.push_back(std::move(entry));
    }
    // Offsets are set after the loop because the earliest start is known only once every clip has
    // been seen.
    for (auto& entry : clipboard.audio)
        entry.tickOffset = entry.clip.start - start;
    clipboard.start = start;
    clipboard.length = std::max<std::int64_t>(end - start, 0);
    return clipboard;
}

ClipClipboard::MidiSection copyMidiPlacements(const Song& song, const std::vector<ClipRef>& refs,
                                              std::uint64_t documentIdentity)
{
    ClipClipboard::MidiSection section;
    std::int64_t start = arrangementEndTick(song);
    std::int64_t end = 0;
    // lowestTrack starts past the last track index, so the first placement always lowers it.
    auto lowestTrack = static_cast<std::int64_t>(song.tracks.size());
    section.placements.reserve(refs.size());
    for (const auto& ref : refs)
    {
        const auto* clip = song.findMidiClip(ref);
        if (clip == nullptr)
            throw std::runtime_error("A copied placement no longer exists.");
        const auto track = std::find_if(song.tracks.begin(), song.tracks.end(),
                                        [&](const Track& candidate) { return candidate.id == ref.trackId; });
        const auto trackIndex = static_cast<std::int64_t>(track - song.tracks.begin());
        lowestTrack = std::min(lowestTrack, trackIndex);
        start = std::min(start, clip->start);
        end = std::max(end, clip->start + clip->length);
        section.placements.push_back({ trackIndex, *clip });
        // Each pattern is stored once, even when several placements play it.
        if (!section.patterns.contains(clip->patternId))
        {
            const auto* pattern = song.findPattern(clip->patternId);
            if (pattern == nullptr)
                throw std::runtime_error("A copied pattern is missing.");
            section.patterns.emplace(clip->patternId, *pattern);
        }
    }
    // Offsets are rebased so the lowest copied track is 0. Clips on tracks 3 and 5 become offsets
    // 0 and 2, and pasting onto track 1 then targets tracks 1 and 3.
    for (auto& placement : section.placements)
        placement.trackOffset -= lowestTrack;
    section.start = start;
    section.length = std::max<std::int64_t>(end - start, 0);
    section.sourceIdentity = documentIdentity;
    return section;
}

std::vector<std::string> pasteClipClipboard(Song& song, const ClipClipboard& clipboard, int trackIndex,
                                            std::int64_t tick, std::uint64_t documentIdentity,
                                            const std::string& idPrefix)
{
    // An empty clipboard returns no ids and leaves the song unchanged.
    if (clipboard.empty())
        return {};
    if (!validTrackIndex(song, trackIndex) ||
        song.tracks[static_cast<std::size_t>(trackIndex)].trackKind != clipboard.kind)
        throw std::runtime_error(clipboard.kind == 1 ? "Select an audio track to paste these clips."
                                                     : "Select a MIDI track to paste these clips.");
    if (song.tracks[static_cast<std::size_t>(trackIndex)].locked)
        throw std::runtime_error("Unlock the destination track before pasting clips.");
    // Written as a subtraction so that tick + length is never computed and cannot overflow.
    if (tick > maxArrangementTicks || clipboard.length > maxArrangementTicks - tick)
        throw std::runtime_error("The pasted clips would exceed the arrangement limit.");

    Song copy = song;
    // The arrangement is extended to the end of the copied span before placing, so MIDI placements
    // inside that span pass placeCopiedPattern's range check.
    extendArrangementEnd(copy, tick + clipboard.length);
    std::vector<std::string> ids;
    if (clipboard.kind != 1)
    {
        const auto refs = pasteMidiPlacements(copy, clipboard.midi, trackIndex, tick, documentIdentity);
        ids.reserve(refs.size());
        for (const auto& ref : refs)
            ids.push_back(ref.clipId);
    }
    else
    {
        ids = pasteAudioEntries(copy, clipboard, trackIndex, tick, idPrefix);
    }
    // Reached only when every step has succeeded. Any exception above leaves the caller's song as
    // it was.
    song = std::move(copy);
    return ids;
}

std::vector<ClipRef> pasteMidiPlacements(Song& song, const ClipClipboard::MidiSection& section,
                                         int trackIndex, std::int64_t tick, std::uint64_t documentIdentity)
{
    if (section.placements.empty())
        return {};
    // Works on its own copy as well, so direct callers get the same all-or-nothing result.
    Song copy = song;
    std::unordered_map<std::string, std::string> destinationPatterns;
    std::vector<ClipRef> result;
    result.reserve(section.placements.size());
    for (const auto& placement : section.placements)
    {
        // Offsets keep the spacing between tracks. Every target track must exist and be of kind 0.
        const auto destinationIndex = static_cast<std::int64_t>(trackIndex) + placement.trackOffset;
        if (destinationIndex < 0 || destinationIndex >= static_cast<std::int64_t>(copy.tracks.size()) ||
            copy.tracks[static_cast<std::size_t>(destinationIndex)].trackKind != 0)
            throw std::runtime_error("Every copied placement needs an existing MIDI destination track.");

        const auto& copied = placement.clip;
        // Keeps positions relative to the section. A clip 960 ticks after the section start is
        // pasted 960 ticks after `tick`.
        const std::int64_t start = tick + copied.start - section.start;
        // This function never extends the arrangement, so the caller must already have lengthened
        // it.
        if (start < 0 || start + copied.length > arrangementEndTick(copy))
            throw std::runtime_error(
                "Pasted placements must fit inside the song. Extend the song length first.");

        auto mapped = destinationPatterns.find(copied.patternId);
        if (mapped == destinationPatterns.end())
        {
            std::string destination;
            // Within the same document, when the pattern still exists, the new placement shares
            // it. Otherwise the stored pattern is recreated, and destinationPatterns makes sure
            // that happens once per source pattern id.
            if (section.sourceIdentity == documentIdentity && copy.findPattern(copied.patternId) != nullptr)
                destination = copied.patternId;
            else
            {
                const auto source = section.patterns.find(copied.patternId);
                if (source == section.patterns.end())
                    throw std::runtime_error("A copied pattern is missing.");
                destination = recreatePattern(copy, source->second);
            }
            mapped = destinationPatterns.emplace(copied.patternId, std::move(destination)).first;
        }

        const auto ref = placeCopiedPattern(copy, static_cast<std::int32_t>(destinationIndex), mapped->second,
                                            start, copied.length);
        auto* added = copy.findMidiClip(ref);
        if (added == nullptr)
            throw std::runtime_error("The new placement could not be resolved.");
        *added = copied;
        // The source clip's fields were copied over the new clip; its new id, mapped pattern and
        // pasted start are restored here, and it is unlocked.
        added->id = ref.clipId;
        added->patternId = mapped->second;
        added->start = start;
        added->locked = false;
        result.push_back(ref);
    }
    // Expansion and validation run once after all placements, because placeCopiedPattern skips
    // them.
    expandPatternPlacements(copy);
    validatePatterns(copy);
    song = std::move(copy);
    return result;
}

void deleteTrackClips(Song& song, int trackIndex, const std::vector<std::string>& clipIds)
{
    if (!validTrackIndex(song, trackIndex))
        throw std::runtime_error("Select an existing track before deleting clips.");
    // If any deletion throws, the caller's song keeps all of its clips, including the ones deleted
    // earlier in the list.
    Song copy = song;
    const bool audio = copy.tracks[static_cast<std::size_t>(trackIndex)].trackKind == 1;
    const std::string trackId = copy.tracks[static_cast<std::size_t>(trackIndex)].id;
    for (const auto& id : clipIds)
    {
        if (audio)
            deleteAudioClip(copy, trackIndex, id);
        else
            deleteMidiClip(copy, { trackId, id });
    }
    song = std::move(copy);
}

void extendArrangementEnd(Song& song, std::int64_t endTick)
{
    song.extendArrangementTo(endTick);
}

} // namespace quillvane::desktop
