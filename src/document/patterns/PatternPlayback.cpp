/*
 * Builds a separate, playback-only song in which one pattern plays from tick 0 over its own
 * length. It first resolves a Reference: the arrangement tick of the pattern's origin, plus a
 * transposition, taken from the picked placement or, on a drum part, from its first placement. It
 * then copies the song, resets the timeline, meters, tempo and loop to that length, and keeps
 * either one copy of the chosen track or the chosen part's whole kit. The steps that follow must
 * run in order: sends to tracks or nodes no longer present are dropped, automation is copied for
 * the remaining destinations over the window at the origin, and the playback song is rendered with
 * expandPatternPlacements.
 */
#include "document/patterns/PatternPlayback.h"

#include "document/mixer/AutomationRangeCopy.h"
#include "document/model/EditIdentifiers.h"
#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternLookups.h"
#include "document/patterns/SharedKitValidation.h"
#include "document/time/MusicalTime.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// This cap counts points summed over every copied lane, not points per lane.
constexpr std::uint64_t maxCopiedAutomationPoints = 1'000'000;

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Where the pattern sits in the arrangement: the tick its tick 0 falls on, and the placement's
// transposition.
struct Reference
{
    std::int64_t origin = 0;
    std::int32_t transpose = 0;
};

Reference referenceOf(const Song& song, const Track& track, const MidiPattern& pattern,
                      const std::string& referenceClipId)
{
    // A named placement must still exist on this track and still place this pattern; otherwise the
    // request is refused rather than falling back.
    if (!referenceClipId.empty())
    {
        const auto* clip = song.findMidiClip(ClipRef { track.id, referenceClipId });
        if (clip == nullptr || clip->patternId != pattern.id)
            refuse(
                "The pattern's automation reference placement changed. Select the pattern placement again.");
        return { pattern.placementOrigin(*clip), clip->transpose };
    }
    // Only a drum part falls back to its first placement of the pattern. Any other track without a
    // named placement gets origin 0 and transposition 0.
    if (!track.sharedKitOwnerID.empty())
        for (const auto& clip : track.midiClips)
            if (clip.patternId == pattern.id)
                return { pattern.placementOrigin(clip), clip.transpose };
    return {};
}

MidiClip wholeClip(std::string id, std::string patternId, std::int64_t length, std::int32_t transpose)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.start = 0;
    clip.length = length;
    clip.transpose = transpose;
    return clip;
}

std::string newId(std::string_view word)
{
    return makeUniqueId(EditIdFamily::patternsAndClips, word);
}

// The kit's controller state over the window: what it had reached before the origin (chased to
// tick 0, highest controller number first), then its events inside the window.
std::vector<ControllerEvent> kitControllerContext(const Song& song, const std::string& ownerId,
                                                  const Reference& reference, std::int64_t length)
{
    // Works on a full copy, so restoring the kit sources and rendering every track leaves the
    // caller's song untouched. The owner is looked up again after rendering instead of reusing the
    // earlier pointer.
    auto scratch = song;
    auto* owner = scratch.findTrack(ownerId);
    restoreKitSources(scratch, *owner);
    expandPatternPlacements(scratch);
    owner = scratch.findTrack(ownerId);

    std::map<std::int32_t, std::int32_t> latest;
    std::vector<ControllerEvent> events;
    for (const auto& rendered : owner->controllers)
    {
        // Events before the origin leave only the last value seen for each controller. Events from
        // the origin through origin + length, that end tick included, move into the window.
        if (rendered.tick < reference.origin)
        {
            latest[rendered.controller] = rendered.value;
        }
        else if (rendered.tick - reference.origin <= length)
        {
            auto& event = events.emplace_back(rendered);
            event.tick -= reference.origin;
            // Ids and the region are cleared so that normalizePatternIds gives the copies fresh
            // ids in the context pattern.
            event.regionId.clear();
            event.id.clear();
        }
    }
    // The map is visited in ascending controller order and each chased value is inserted at the
    // front. For example, values for controllers 7 and 10 end up as [10, 7, window events...].
    for (const auto& [controller, value] : latest)
    {
        ControllerEvent chased;
        chased.tick = 0;
        chased.controller = controller;
        chased.value = value;
        events.insert(events.begin(), std::move(chased));
    }
    return events;
}

// What a part plays over the window, cut to it and moved to start at tick 0, each note keeping
// the chance decisions it has in the document.
std::vector<Note> auditionNotes(const Song& song, const Track& part, const Reference& reference,
                                std::int64_t length)
{
    const auto from = reference.origin;
    const auto to = reference.origin + length;
    std::vector<Note> notes;
    for (const auto& rendered : part.notes)
    {
        // Keeps notes that overlap [from, to) and trims them to it. For example, origin 1920,
        // length 3840 and a note at 1800 lasting 480 (ending at 2280) give start max(1800, 1920) -
        // 1920 = 0 and length min(2280, 5760) - 1920 - 0 = 360.
        const auto end = rendered.start + rendered.length;
        if (rendered.start >= to || end <= from)
            continue;
        auto& note = notes.emplace_back(rendered);
        note.start = std::max(rendered.start, from) - from;
        note.length = std::min(end, to) - from - note.start;
        // The seed is computed from the uncut rendered note on its own track, before its start,
        // length and ids change.
        note.variationSeed = noteSeed(song, part, rendered);
        note.regionId.clear();
        note.id.clear();
    }
    return notes;
}

MidiPattern derivedPattern(std::string id, std::string name, const MidiPattern& chosen)
{
    // Only length and meters come from the chosen pattern. Notes and controllers start empty for
    // the caller to fill, and the revision starts at 0.
    MidiPattern pattern;
    pattern.id = std::move(id);
    pattern.name = std::move(name);
    pattern.length = chosen.length;
    pattern.revision = 0;
    pattern.meters = chosen.meters;
    return pattern;
}

// The chosen drum part with its whole kit: the owner, the part, and the other parts muted.
void replaceWithKit(const Song& song, Song& result, const Track& chosen, const MidiPattern& pattern,
                    const Reference& reference)
{
    const auto& ownerId = chosen.sharedKitOwnerID;
    const auto length = pattern.length;
    result.tracks.clear();
    // Every pattern is kept because the chosen part's clip refers to the original pattern id; the
    // derived patterns are appended.
    result.patterns = song.patterns;
    for (const auto& track : song.tracks)
    {
        // Keeps the kit owner and every part that names it as owner, in their song order, and
        // drops every other track.
        if (track.id != ownerId && track.sharedKitOwnerID != ownerId)
            continue;
        auto& copy = result.tracks.emplace_back(track);
        copy.solo = false;
        copy.audioClips.clear();
        if (track.id == ownerId)
        {
            copy.mute = false;
            // The owner's performance is cleared, and a single kit-source clip of the context
            // pattern supplies its controller state over the window.
            copy.notes.clear();
            copy.controllers.clear();
            copy.phrases.clear();
            auto context = derivedPattern(newId("kit-controls"), "Kit controller context", pattern);
            context.controllers = kitControllerContext(song, ownerId, reference, length);
            normalizePatternIds(context);
            copy.sharedKitSources = { wholeClip(newId("kit-control-clip"), context.id, length, 0) };
            result.patterns.push_back(std::move(context));
        }
        else if (track.id == chosen.id)
        {
            copy.mute = false;
            // Only this part takes the reference's transposition. The non-kit path in
            // patternPlaybackSong always places the pattern untransposed.
            copy.midiClips = { wholeClip("pattern-playback", pattern.id, length, reference.transpose) };
        }
        else
        {
            copy.mute = true;
            auto audition = derivedPattern(newId("pattern-audition"), track.name, pattern);
            audition.notes = auditionNotes(song, track, reference, length);
            normalizePatternIds(audition);
            copy.midiClips = { wholeClip(newId("clip-audition"), audition.id, length, 0) };
            result.patterns.push_back(std::move(audition));
        }
    }
}

// Sends to anything the playback song does not hold are dropped; returns what it holds.
std::unordered_set<std::string> dropMissingSendTargets(Song& result)
{
    // The empty id is a destination from the start, so sends with an empty target survive, and so
    // do automation lanes with an empty target id later.
    std::unordered_set<std::string> destinations { std::string {} };
    for (const auto& track : result.tracks)
        destinations.insert(track.id);
    for (const auto& node : result.routingNodes)
        destinations.insert(node.id);
    const auto missing = [&](const Send& send) { return !destinations.contains(send.targetId); };
    for (auto& track : result.tracks)
        std::erase_if(track.sends, missing);
    for (auto& node : result.routingNodes)
        std::erase_if(node.sends, missing);
    return destinations;
}

// The automation that sounds over the window, moved so that the origin falls on tick 0.
void copyWindowAutomation(const Song& song, Song& result, const std::unordered_set<std::string>& destinations,
                          const Reference& reference, std::int64_t length)
{
    // The origin can be negative, since a placement's offset may put tick 0 before the timeline,
    // so the copy starts at 0 and the points are shifted by the difference. For example, origin
    // -480 and length 1920 copy [0, 1440) and move a point at 0 to 480.
    const auto from = std::max<std::int64_t>(reference.origin, 0);
    const auto to = reference.origin + length;
    std::uint64_t copied = 0;
    for (const auto& lane : song.automationLanes)
    {
        if (!destinations.contains(lane.targetId))
            continue;
        auto& copy = result.automationLanes.emplace_back(lane);
        copy.points.clear();
        // When origin + length <= 0, nothing in the timeline is in the window, so the lane is kept
        // with no points.
        if (from < to)
            copy.points = copyAutomationRange(lane, from, to);
        for (auto& point : copy.points)
            point.tick += from - reference.origin;
        copied += copy.points.size();
        // Checked after each lane, so the refusal comes as soon as the running total passes the
        // cap.
        if (copied > maxCopiedAutomationPoints)
            refuse(
                "Pattern automation exceeds one million points. Shorten the source or simplify its curves.");
    }
}

} // namespace

Song patternPlaybackSong(const Song& song, std::int32_t trackIndex, const std::string& patternId,
                         const std::string& referenceClipId)
{
    // Only tracks of kind 1 are refused here. This is a looser test than requirePatternTrack,
    // which requires kind 0.
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size() ||
        song.tracks[static_cast<std::size_t>(trackIndex)].trackKind == 1)
        refuse("Select a MIDI instrument for pattern playback.");
    const auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    const auto* pattern = song.findPattern(patternId);
    if (pattern == nullptr)
        refuse("The MIDI pattern no longer exists.");
    const auto length = pattern->length;
    if (length < 1 || length > maxArrangementTicks)
        refuse("The pattern has an invalid source length.");
    // All refusals come before the song is copied.
    const auto reference = referenceOf(song, track, *pattern, referenceClipId);

    auto result = song;
    result.meters = pattern->meters;
    result.explicitEndTick = length;
    // Rounds up to whole notes. For example, one and a half whole notes of pattern give two bars.
    result.arrangementBars = static_cast<std::int32_t>((length + ticksPerWholeNote - 1) / ticksPerWholeNote);
    result.sections.clear();
    result.chords.clear();
    result.markers.clear();

    // The tempo at the origin is held for the whole pattern as a single step point at tick 0 with
    // no ramp, so tempo changes inside the window do not play.
    const auto bpm = song.bpmAtTick(reference.origin);
    result.settings.tempo = bpm;
    result.tempoMode = TempoMode::fixed;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = bpm;
    tempo.curve = TempoCurve::step;
    tempo.rampStartBpm = bpm;
    tempo.rampEndBpm = bpm;
    tempo.hasRamp = false;
    result.tempos = { tempo };
    result.loopRange = TimelineLoopRange { 0, length };

    // The copied lanes are rebuilt by copyWindowAutomation below; frozen tracks are not carried
    // over.
    result.automationLanes.clear();
    result.frozenTracks.clear();
    if (track.sharedKitOwnerID.empty())
    {
        auto copy = track;
        copy.mute = false;
        copy.solo = false;
        copy.audioClips.clear();
        copy.midiClips = { wholeClip("pattern-playback", pattern->id, length, 0) };
        result.tracks = { std::move(copy) };
        result.patterns = { *pattern };
    }
    else
    {
        replaceWithKit(song, result, track, *pattern, reference);
    }

    // Sends are trimmed only after the final track set is known, automation is copied only for
    // what remains, and rendering comes last so that the playback clips become each track's
    // performance.
    const auto destinations = dropMissingSendTargets(result);
    copyWindowAutomation(song, result, destinations, reference, length);
    expandPatternPlacements(result);
    return result;
}

} // namespace quillvane
