/*
 * Builds a checked, self-contained bounce plan from a request and a song that it only reads. A
 * source-local note selection is planned against a pattern playback song and then mapped back into
 * the arrangement. Otherwise, unless mute and solo are honoured, planning restarts on a copy with
 * the selected muted MIDI clips unmuted. It then requires exactly one way of naming sources and
 * gathers their ids, content and bounds. From those it derives the range in ticks, seconds and
 * frames, builds stems in song order, and validates the result; every refusal throws with a
 * user-facing message.
 */
#include "delivery/bounce/BouncePlanner.h"

#include "audio/clips/AudioClipTime.h"
#include "delivery/bounce/BounceLookups.h"
#include "delivery/bounce/BounceTiming.h"
#include "delivery/bounce/MidiRegionItems.h"
#include "document/edits/MidiRegions.h"
#include "document/mixer/RoutingGraph.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/patterns/PatternPlayback.h"
#include "project/packages/RuntimeErrors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{

namespace
{

// Two hours, the longest song a bounce accepts.
constexpr double maximumSongSeconds = 7200.0;
constexpr double exactEdgeAllowanceSeconds = 0.000125; // one frame at 8 kHz
constexpr std::uint64_t maximumAiffFrames = 715827874;

// Rounds to the nearest frame. Each caller passes a product already checked finite and
// non-negative, so llround stays defined.
std::uint64_t roundedFrames(double value)
{
    return static_cast<std::uint64_t>(std::llround(value));
}

// A track that is the source of a freeze is heard through the link's audioTrackId; the first link
// naming it is taken.
const FrozenTrackLink* frozenLinkOfSource(const Song& song, const std::string& trackId) noexcept
{
    for (const auto& link : song.frozenTracks)
        if (link.sourceTrackId == trackId)
            return &link;
    return nullptr;
}

bool hasMaterial(const Track& track) noexcept
{
    return !track.notes.empty() || !track.audioClips.empty();
}

// What step 8 gathers from the sources, whichever way they are named.
struct Sources
{
    // Track ids, or routing node ids on the bus path, that become stem members.
    std::set<std::string> ids;
    // Whether anything audible was found; planning refuses a selection without it.
    bool content = false;
    // Tick bounds, used as the range when the request gives none; each gathering path sets its own
    // starting values.
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    // Seconds bounds start at infinity and zero so the first min and max take a clip's values.
    double secondsLo = std::numeric_limits<double>::infinity();
    double secondsHi = 0.0;
};

// ---- Source-local notes -------------------------------------------------------------------

std::shared_ptr<const MidiBouncePlan> planSourceLocalNotes(const Song& song, const MidiBounceRequest& request)
{
    const auto& selection = request.selection;
    const MidiBounceNoteSelection& notes = *selection.notes;
    // A note selection excludes every other way of naming sources.
    requireOrThrow(selection.midiClips.empty() && selection.audioClips.empty() &&
                       request.midiRegions.empty() && request.trackIds.empty() &&
                       request.routingNodeIds.empty(),
                   "Choose source-local notes or arrangement clips for one delivery.");
    const std::int32_t trackIndex = bounceTrackIndex(song, notes.trackId);
    requireOrThrow(frozenLinkOfSource(song, notes.trackId) == nullptr,
                   "Unfreeze this instrument before delivering its source pattern.");
    const MidiPattern* pattern = song.findPattern(notes.patternId);
    requireOrThrow(pattern != nullptr, "The selected source pattern no longer exists.");

    Song playback = patternPlaybackSong(song, trackIndex, notes.patternId, notes.clipId);

    // Whole pattern: the range runs over the pattern's own ticks, 0 to its length.
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = pattern->length;
    if (!notes.wholePattern)
    {
        requireOrThrow(!notes.noteIndices.empty(), "Select notes in Piano or Steps first.");
        // The set refuses an index that is out of range or given twice, and it also orders the
        // copied notes by index.
        std::set<std::uint64_t> seen;
        for (const auto index : notes.noteIndices)
            requireOrThrow(index < pattern->notes.size() && seen.insert(index).second,
                           "The captured note selection is stale or duplicated.");
        std::vector<Note> copied;
        copied.reserve(seen.size());
        // Sentinels that the first note replaces, so the range runs from the earliest start to the
        // latest end: notes at 96 (length 48) and 0 (length 24) give 0 to 144.
        rangeStart = std::numeric_limits<std::int64_t>::max();
        rangeEnd = std::numeric_limits<std::int64_t>::min();
        for (const auto index : seen)
        {
            const Note& note = pattern->notes[static_cast<std::size_t>(index)];
            copied.push_back(note);
            rangeStart = std::min(rangeStart, note.start);
            rangeEnd = std::max(rangeEnd, note.start + note.length);
        }
        // Only the selected notes stay in the playback copy's pattern, and placements are expanded
        // again on that copy.
        MidiPattern* played = playback.findPattern(notes.patternId);
        requireOrThrow(played != nullptr, "The selected source pattern no longer exists.");
        played->notes = std::move(copied);
        expandPatternPlacements(playback);
    }

    // The inner request names the one track with explicit bounds and an empty selection. The
    // recursive call therefore takes the complete-track path instead of coming back here. Explicit
    // request bounds win over the note range.
    MidiBounceRequest inner = request;
    inner.selection = {};
    inner.trackIds = { notes.trackId };
    inner.startTick = request.startTick.value_or(rangeStart);
    inner.endTick = request.endTick.value_or(rangeEnd);
    const auto innerPlan = planMidiBounce(playback, inner);

    // The inner plan is copied and marked source-local with the original selection, a snapshot of
    // the arrangement song and the named clip's placement origin. The origin stays 0 when no clip
    // is named or found. arrangementStartTick is that origin plus the pattern start, e.g. 1920 +
    // 96 = 2016.
    auto plan = std::make_shared<MidiBouncePlan>(*innerPlan);
    plan->selection = selection;
    plan->arrangementSong = std::make_shared<const Song>(song);
    if (!notes.clipId.empty())
        if (const MidiClip* clip = song.findMidiClip({ notes.trackId, notes.clipId }))
            plan->placementOriginTick = pattern->placementOrigin(*clip);
    plan->arrangementStartTick = plan->placementOriginTick + plan->startTick;
    return plan;
}

// ---- Clip mute ----------------------------------------------------------------------------

// A copy of the song in which the muted MIDI clips among `clips` play, or nothing when none is
// muted.
std::optional<Song> withSelectedClipsUnmuted(const Song& song, const std::vector<ClipRef>& clips)
{
    // The copy is made only when the first muted selected clip is found, so an unchanged song is
    // not copied. Returning nothing also ends planMidiBounce's recursion, because the copy it
    // recurses with has no muted selected clip left.
    std::optional<Song> copy;
    for (const auto& ref : clips)
    {
        const MidiClip* clip = song.findMidiClip(ref);
        if (clip == nullptr || !clip->muted)
            continue;
        if (!copy.has_value())
            copy = song;
        for (auto& track : copy->tracks)
        {
            if (track.id != ref.trackId)
                continue;
            // A track is edited only when it holds a muted clip with this id; every clip with that
            // id on it is then unmuted.
            const auto& placed = track.midiClips.asVector();
            const bool anyMuted =
                std::any_of(placed.begin(), placed.end(),
                            [&](const MidiClip& each) { return each.id == ref.clipId && each.muted; });
            if (!anyMuted)
                continue;
            for (auto& each : track.midiClips.mutableVector())
                if (each.id == ref.clipId)
                    each.muted = false;
        }
    }
    // Placements are expanded once, after all clips are unmuted.
    if (copy.has_value())
        expandPatternPlacements(*copy);
    return copy;
}

// ---- Sources ------------------------------------------------------------------------------

void gatherMidiRegions(const MidiBouncePlan& plan, Sources& sources,
                       std::set<std::pair<std::string, std::string>>& seen)
{
    const Song& song = *plan.song;
    // Duplicates are refused first. The pairs stay in `seen`, both for the bounds test below and
    // for the audio pass.
    for (const auto& ref : plan.midiRegions)
        requireOrThrow(seen.emplace(ref.trackId, ref.clipId).second,
                       "The captured MIDI clip selection contains a duplicate.");
    for (const auto& ref : plan.midiRegions)
        requireOrThrow(frozenLinkOfSource(song, ref.trackId) == nullptr,
                       "Unfreeze this instrument before bouncing its source MIDI regions.");

    // Each track with selected regions becomes a source, but it counts as content only when its
    // selected items include notes.
    for (const auto& [trackId, items] : selectedMidiRegionItems(plan))
    {
        sources.ids.insert(trackId);
        if (!items.notes.empty())
            sources.content = true;
        // Tick bounds widen over those of the track's regions whose ids were selected.
        for (const auto& region : trackMidiRegions(song, bounceTrackIndex(song, trackId)))
        {
            if (seen.count({ trackId, region.id }) == 0)
                continue;
            sources.lo = std::min(sources.lo, region.start);
            sources.hi = std::max(sources.hi, region.start + region.length);
        }
    }
}

void gatherAudioClips(const Song& song, const std::vector<ClipRef>& clips, Sources& sources,
                      std::set<std::pair<std::string, std::string>>& seen)
{
    // With no audio clips, content and bounds stay as the MIDI pass left them.
    if (clips.empty())
        return;
    sources.content = true;
    const std::int64_t songEndTick = arrangementEndTick(song);
    for (const auto& ref : clips)
    {
        requireOrThrow(seen.emplace(ref.trackId, ref.clipId).second,
                       "The captured audio clip selection contains a duplicate.");
        const Track& track = findBounceTrack(song, ref.trackId);
        // Kind 1 is the audio track kind, per the message; a track that changed kind is refused.
        requireOrThrow(track.trackKind == 1, "The selected audio track changed type.");
        const auto& placed = track.audioClips.asVector();
        const auto found = std::find_if(placed.begin(), placed.end(),
                                        [&](const AudioClip& clip) { return clip.id == ref.clipId; });
        requireOrThrow(found != placed.end() && found->asset != nullptr,
                       "A selected audio clip no longer exists.");
        const AudioClip& clip = *found;

        const double startSeconds = audioClipStartSeconds(song, clip);
        // A clip pinned to an exact time starts at the tick at or before that time; otherwise it
        // starts at its own tick.
        const std::int64_t startTick =
            clip.audioTiming.has_value() ? tickAtOrBeforeSeconds(song, startSeconds) : clip.start;
        sources.ids.insert(ref.trackId);
        const std::int64_t clipEndTick = audioClipEndTick(song, clip);
        // The end tick is at least one past the start, so a clip shorter than a tick still gives a
        // nonempty range, and it never passes the song end. A start of 480 with a clip end of 480
        // gives 481.
        const std::int64_t endTick = std::min(std::max(clipEndTick, startTick + 1), songEndTick);
        // A tempo-following clip ends at its end tick's time; any other clip ends at its start
        // plus its duration in seconds.
        const double endSeconds = clip.tempoFollow.has_value()
                                      ? secondsAtTick(song, clipEndTick)
                                      : startSeconds + audioClipDurationSeconds(clip);
        sources.lo = std::min(sources.lo, startTick);
        sources.hi = std::max(sources.hi, endTick);
        sources.secondsLo = std::min(sources.secondsLo, startSeconds);
        sources.secondsHi = std::max(sources.secondsHi, endSeconds);
    }
}

Sources clipSources(const MidiBouncePlan& plan)
{
    const Song& song = *plan.song;
    Sources sources;
    // Bounds start inverted, lo at the song end and hi at zero, so the first region or clip sets
    // both.
    sources.lo = arrangementEndTick(song);
    sources.hi = 0;
    // One set of (track, clip) pairs for MIDI and audio clips alike.
    std::set<std::pair<std::string, std::string>> seen;
    gatherMidiRegions(plan, sources, seen);
    // hi moves past zero only when a MIDI region was found. Only then are the seconds bounds taken
    // from the ticks; otherwise they keep their sentinels for the audio pass.
    if (sources.hi >= 1)
    {
        sources.secondsLo = secondsAtTick(song, sources.lo);
        sources.secondsHi = secondsAtTick(song, sources.hi);
    }
    gatherAudioClips(song, plan.selection.audioClips, sources, seen);
    return sources;
}

Sources completeTrackSources(const Song& song, const std::vector<std::string>& trackIds)
{
    Sources sources;
    for (const auto& requested : trackIds)
    {
        // A frozen instrument is heard through its rendered audio track.
        const FrozenTrackLink* link = frozenLinkOfSource(song, requested);
        const std::string& id = link != nullptr ? link->audioTrackId : requested;
        const Track& track = findBounceTrack(song, id);
        sources.ids.insert(id);
        // A shared kit without material of its own counts when some part it owns has notes.
        if (hasMaterial(track))
            sources.content = true;
        else if (track.sharedKit)
            for (const auto& part : song.tracks)
                if (part.sharedKitOwnerID == id && !part.notes.empty())
                    sources.content = true;
    }
    // Complete tracks default to the whole song: lo stays 0 and hi is the song end.
    sources.hi = arrangementEndTick(song);
    return sources;
}

// Grows `ids` along the non-sidechain connections: towards their sources, or their destinations.
void growAlongAudio(std::set<std::string>& ids, const RoutingGraph& graph, bool upstream)
{
    // Repeats whole passes over the edges until a pass adds nothing; ids only ever grow within the
    // graph, so the loop ends. Going upstream, an edge into a member adds its source; going
    // downstream, an edge out of a member adds its destination.
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& edge : graph.edges)
        {
            if (edge.sidechain)
                continue;
            const std::string& from = upstream ? edge.destinationId : edge.sourceId;
            const std::string& to = upstream ? edge.sourceId : edge.destinationId;
            if (ids.count(from) != 0 && ids.insert(to).second)
                grew = true;
        }
    }
}

Sources routingNodeSources(const Song& song, const MidiBounceRequest& request)
{
    Sources sources;
    for (const auto& id : request.routingNodeIds)
    {
        (void)findBounceRoutingNode(song, id);
        sources.ids.insert(id);
    }
    const RoutingGraph graph = buildRoutingGraph(song);
    // Content is judged on the tracks that feed the selected nodes, directly or through other
    // nodes.
    std::set<std::string> upstream = sources.ids;
    growAlongAudio(upstream, graph, true);
    for (const auto& id : upstream)
        if (const Track* track = song.findTrack(id); track != nullptr && hasMaterial(*track))
            sources.content = true;

    // Combining a bus with one it feeds would render the shared audio twice; a sidechain feed
    // carries no audio into the mix and is no nesting.
    if (!request.separateStems && sources.ids.size() > 1)
        for (const auto& id : sources.ids)
        {
            // Example: bus A sends into bus B and both are selected for one stem. B is then
            // downstream of A, so the request is refused.
            std::set<std::string> downstream = { id };
            growAlongAudio(downstream, graph, false);
            for (const auto& other : sources.ids)
                requireOrThrow(
                    other == id || downstream.count(other) == 0,
                    "Nested buses cannot be combined without counting their shared audio twice. Export "
                    "separate node stems.");
        }
    sources.hi = arrangementEndTick(song);
    return sources;
}

// ---- Stems --------------------------------------------------------------------------------

std::vector<MidiBounceStem> makeStems(const Song& song, const std::set<std::string>& ids, bool nodes,
                                      bool separateStems)
{
    // The ids in song order, each once.
    std::vector<std::pair<std::string, std::string>> ordered; // id, name
    std::set<std::string> taken;
    // Keeps the first occurrence of each selected id in song order; ids not found in the song are
    // dropped.
    auto keep = [&](const std::string& id, const std::string& name)
    {
        if (ids.count(id) != 0 && taken.insert(id).second)
            ordered.emplace_back(id, name);
    };
    if (nodes)
        for (const auto& node : song.routingNodes)
            keep(node.id, node.name);
    else
        for (const auto& track : song.tracks)
            keep(track.id, track.name);

    // Members go to nodeIds or trackIds, never both.
    auto stemOf = [&](std::string name, std::vector<std::string> members)
    {
        MidiBounceStem stem;
        stem.name = std::move(name);
        (nodes ? stem.nodeIds : stem.trackIds) = std::move(members);
        return stem;
    };
    std::vector<MidiBounceStem> stems;
    // Gives one stem per id, named from the trimmed source name plus " bounce". Otherwise a single
    // stem holds every member in song order.
    if (separateStems || ordered.size() == 1)
    {
        for (const auto& [id, name] : ordered)
            stems.push_back(stemOf(bounceStemName(name) + " bounce", { id }));
        return stems;
    }
    std::vector<std::string> members;
    for (const auto& entry : ordered)
        members.push_back(entry.first);
    stems.push_back(stemOf(nodes ? "Selected buses bounce" : "Selected mix bounce", std::move(members)));
    return stems;
}

} // namespace

std::shared_ptr<const MidiBouncePlan> planMidiBounce(const Song& song, const MidiBounceRequest& request)
{
    const MidiBounceSelection& selection = request.selection;
    if (selection.notes.has_value())
        return planSourceLocalNotes(song, request);

    // Unless mute and solo are honoured, planning restarts on a copy with the selected muted MIDI
    // clips unmuted. The list is the selection's MIDI clips, or the request's regions when the
    // selection is empty.
    if (!request.honorMuteSolo)
        if (auto unmuted =
                withSelectedClipsUnmuted(song, selection.empty() ? request.midiRegions : selection.midiClips))
            return planMidiBounce(*unmuted, request);

    // The note branch has already returned, so the four remaining ways are counted and exactly one
    // must be used.
    const int ways = static_cast<int>(!selection.empty()) + static_cast<int>(!request.trackIds.empty()) +
                     static_cast<int>(!request.midiRegions.empty()) +
                     static_cast<int>(!request.routingNodeIds.empty());
    requireOrThrow(ways == 1,
                   "Choose MIDI regions, complete tracks, or buses/returns for one bounce request.");
    const std::int64_t songEndTick = arrangementEndTick(song);
    const double songEnd = songEndSeconds(song);
    requireOrThrow(songEndTick >= 1 && songEnd <= maximumSongSeconds,
                   "Bounce requires a valid song of at most two hours.");

    auto plan = std::make_shared<MidiBouncePlan>();
    plan->song = std::make_shared<const Song>(song);
    plan->midiRegions = selection.empty() ? request.midiRegions : selection.midiClips;
    plan->selection = selection;
    plan->sampleRate = request.sampleRate;
    plan->tailSeconds = request.tailSeconds;
    plan->includeSourceEffects = request.includeSourceEffects;
    plan->includeSharedReturns = request.includeSharedReturns;
    plan->keepSidechainDetectors = request.keepSidechainDetectors;
    plan->fileFormat = request.fileFormat;
    plan->mp3BitrateKbps = request.mp3BitrateKbps;
    plan->encoding = request.encoding;
    plan->honorMuteSolo = request.honorMuteSolo;
    plan->includeMasterProcessing = request.includeMasterProcessing;

    // Rate and tail are checked here, before they feed the frame arithmetic below, although
    // validate checks them again.
    const double rate = request.sampleRate;
    requireOrThrow(std::isfinite(rate) && rate >= 8000.0 && rate <= 192000.0 && rate == std::floor(rate),
                   "Bounce sample rate must be an integer from 8,000 to 192,000 Hz.");
    requireOrThrow(std::isfinite(request.tailSeconds) && request.tailSeconds >= 0.0 &&
                       request.tailSeconds <= 10.0,
                   "Bounce tail must be between 0 and 10 seconds.");

    // A clip selection or MIDI regions take the clip path. The ways check above ensures only one
    // kind of source is named.
    const bool clipsNamed = !plan->midiRegions.empty() || !selection.empty();
    const Sources sources = clipsNamed                  ? clipSources(*plan)
                            : !request.trackIds.empty() ? completeTrackSources(song, request.trackIds)
                                                        : routingNodeSources(song, request);
    requireOrThrow(sources.content, "The selected sources contain no notes or audio clips to bounce.");
    requireOrThrow(sources.ids.size() <= maximumBounceStems, "Bounce at most 64 tracks at a time.");

    plan->startTick = request.startTick.value_or(sources.lo);
    plan->endTick = request.endTick.value_or(sources.hi);
    requireOrThrow(plan->startTick >= 0 && plan->startTick < plan->endTick && plan->endTick <= songEndTick,
                   "Choose a nonempty bounce range inside the song.");

    // Seconds are exact when given directly, or when a selection of audio clips carries no tick
    // bounds, so the range follows the clips' own times.
    const bool noTickBounds = !request.startTick.has_value() && !request.endTick.has_value();
    plan->exactSeconds = request.exactStartSeconds.has_value() || request.exactEndSeconds.has_value() ||
                         (!selection.empty() && !selection.audioClips.empty() && noTickBounds);
    // Exact seconds named on the request itself are allowed only for audio tracks; buses, regions
    // and MIDI tracks need tick bounds.
    if (plan->exactSeconds && selection.empty())
    {
        requireOrThrow(request.routingNodeIds.empty(), "Use musical tick bounds for buses and returns.");
        requireOrThrow(request.midiRegions.empty(), "Exact-second bounds apply to audio-track selections.");
        for (const auto& id : sources.ids)
            requireOrThrow(findBounceTrack(song, id).trackKind == 1,
                           "Use musical tick bounds when bouncing MIDI tracks.");
    }

    // With a clip selection and no tick bound, each edge takes the clips' seconds bound; otherwise
    // it takes the time of its tick. Explicit exact seconds override both.
    const bool fromClipSeconds = plan->exactSeconds && !selection.empty();
    plan->startSeconds = fromClipSeconds && !request.startTick.has_value()
                             ? sources.secondsLo
                             : secondsAtTick(song, plan->startTick);
    plan->startSeconds = request.exactStartSeconds.value_or(plan->startSeconds);
    plan->endSeconds = fromClipSeconds && !request.endTick.has_value() ? sources.secondsHi
                                                                       : secondsAtTick(song, plan->endTick);
    plan->endSeconds = request.exactEndSeconds.value_or(plan->endSeconds);
    // The same window as validateExactEdges: inside the song, except for an end up to one 8 kHz
    // frame past it.
    requireOrThrow(std::isfinite(plan->startSeconds) && std::isfinite(plan->endSeconds) &&
                       plan->startSeconds >= 0.0 && plan->startSeconds < songEnd &&
                       plan->startSeconds < plan->endSeconds &&
                       plan->endSeconds <= songEnd + exactEdgeAllowanceSeconds + 1e-9,
                   "Choose exact audio edges inside the song.");

    // Example at 48000 Hz: a start of 1.25 s and an end of 3.5 s give startFrame 60000 and
    // endFrame 168000 either way, and a 2 s tail adds 96000 for a total of 204000. In exact mode
    // the rounded length is added to the start frame, so the count follows the requested duration
    // rather than where the end rounds.
    plan->startFrame = roundedFrames(plan->startSeconds * rate);
    plan->endFrame = plan->exactSeconds
                         ? plan->startFrame + roundedFrames((plan->endSeconds - plan->startSeconds) * rate)
                         : roundedFrames(plan->endSeconds * rate);
    plan->tailFrames = roundedFrames(plan->tailSeconds * rate);
    plan->totalFrames = plan->tailFrames + plan->endFrame - plan->startFrame;

    plan->stems = makeStems(song, sources.ids, !request.routingNodeIds.empty(), request.separateStems);

    // validate re-checks the whole plan, including the exact-edge rule for an end past the song
    // end.
    plan->validate();
    requireOrThrow(plan->fileFormat != 1 || plan->totalFrames <= maximumAiffFrames,
                   "This AIFF exceeds4GiB. Choose WAV for automatic RF64 output.");
    return plan;
}

} // namespace quillvane
