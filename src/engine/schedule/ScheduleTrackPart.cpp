/*
 * Decides whether a node of an earlier schedule can lend its prepared material to the node now
 * being prepared, and hands that material over. scheduleTiming and scheduleTrackInputs gather the
 * song-wide and per-node inputs, and partNamed finds the earlier part for the same track id.
 * partFits compares every input in the part's key, adaptedPart swaps in the song's own lists and
 * renumbers note identities, and takePart gives the node the part's tables. When nothing fits, the
 * node is prepared again, and keepPart seals its tables and stores them with their key.
 */
#include "engine/schedule/ScheduleTrackPart.h"

#include "engine/schedule/ScheduleTrack.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"

#include <algorithm>
#include <utility>

namespace quillvane
{
namespace
{

// Only controller and pitch-bend lanes aimed at this track id are part of the key; other lanes are
// not.
bool rendersAsMidi(const AutomationLane& lane, const std::string& trackId)
{
    return lane.targetId == trackId &&
           (lane.target == AutomationTarget::midiController || lane.target == AutomationTarget::pitchBend);
}

bool sameMidiLanes(const std::vector<AutomationLane>& kept, const Song& song, const std::string& trackId)
{
    // Walks the song's lanes in order, matching each MIDI lane to the kept lane at the same place.
    // A lane that is added, removed, reordered or changed gives false, and the final check catches
    // kept lanes that the song no longer has.
    std::size_t next = 0;
    for (const auto& lane : song.automationLanes)
    {
        if (!rendersAsMidi(lane, trackId))
            continue;
        if (next == kept.size() || !(kept[next] == lane))
            return false;
        ++next;
    }
    return next == kept.size();
}

// Equal clips that play the very same asset objects: an equal asset in another object may stream
// from elsewhere, and a region plays the asset of the clip it was made from.
bool sameClips(const SharedVector<AudioClip>& kept, const SharedVector<AudioClip>& now)
{
    // A shared buffer means the very same clip objects, so no item needs checking.
    if (kept.sharesBufferWith(now))
        return true;
    return std::equal(kept.begin(), kept.end(), now.begin(), now.end(),
                      [](const AudioClip& a, const AudioClip& b) { return a.asset == b.asset && a == b; });
}

// A node and its part hold the same tables; copying a handle shares its buffer.
template <typename To, typename From>
void shareTables(To& to, const From& from)
{
    // Works in both directions, node to part in keepPart and part to node in takePart, because
    // both types name the tables alike.
    to.events = from.events;
    to.noteSeeds = from.noteSeeds;
    to.noteStartSamples = from.noteStartSamples;
    to.noteIdentities = from.noteIdentities;
    to.chaseSnapshots = from.chaseSnapshots;
    to.audioRegions = from.audioRegions;
}

// The key holds the track's own lists, which keeps them alive for as long as it may match.
void holdLists(ScheduleTrackPart& part, const Track& track)
{
    part.notes = track.notes;
    part.controllers = track.controllers;
    part.audioClips = track.audioClips;
    part.midiClips = track.midiClips;
}

// Gives the part's notes new identities. Note offs find their note on by identity, so the chase
// snapshots play the same way under any one-to-one renumbering; anything else is refused.
bool renumber(ScheduleTrackPart& part, const SharedVector<std::int32_t>& identities)
{
    const auto& from = part.noteIdentities.asVector();
    const auto& to = identities.asVector();
    if (from.size() != to.size())
        return false;
    // Pairs each old identity with its new one by note index; once sorted by old identity, the
    // pairs serve as a lookup table.
    std::vector<std::pair<std::int32_t, std::int32_t>> renamed;
    renamed.reserve(from.size());
    for (std::size_t index = 0; index < from.size(); ++index)
        renamed.emplace_back(from[index], to[index]);
    std::vector<std::int32_t> targets(to.begin(), to.end());
    std::sort(targets.begin(), targets.end());
    std::sort(renamed.begin(), renamed.end());
    const auto sameSource = [](const auto& a, const auto& b) { return a.first == b.first; };
    // Two notes with one old identity, or two with one new identity, make the mapping not one to
    // one. For example, old {5,7} to new {9,3} is accepted, but old {5,7} to new {9,9} is refused.
    if (std::adjacent_find(renamed.begin(), renamed.end(), sameSource) != renamed.end() ||
        std::adjacent_find(targets.begin(), targets.end()) != targets.end())
        return false;

    // Rewrites the identity of every note that each snapshot holds; with the pairing above, 7
    // becomes 3.
    auto& snapshots = part.chaseSnapshots.mutableVector();
    for (auto& snapshot : snapshots)
        for (std::int32_t entry = 0; entry < snapshot.noteCount; ++entry)
        {
            auto& note = snapshot.note(entry);
            const auto found = std::lower_bound(
                renamed.begin(), renamed.end(), std::pair<std::int32_t, std::int32_t> { note.identity, 0 },
                [](const auto& a, const auto& b) { return a.first < b.first; });
            // A snapshot note whose identity is not among the part's notes cannot be renamed. On
            // false the caller drops this copy, so the entries already rewritten are never used.
            if (found == renamed.end() || found->first != note.identity)
                return false;
            note.identity = found->second;
        }
    part.chaseSnapshots.seal();
    part.noteIdentities = identities;
    return true;
}

} // namespace

ScheduleTrackInputs scheduleTrackInputs(const Song& engineSong, const Track& track)
{
    ScheduleTrackInputs inputs { track };
    inputs.audibleRows = audibleStepRows(engineSong, track);
    const Track* named = engineSong.findTrack(track.id);
    inputs.takesMidiAutomation = named != nullptr && named->trackKind != 1;
    // Takes the longest release tail among the frozen links that target this track, or 0 when no
    // link does.
    for (const auto& link : engineSong.frozenTracks)
        if (link.audioTrackId == track.id)
            inputs.frozenReleaseFrames = std::max(inputs.frozenReleaseFrames, link.releaseTailFrames);
    return inputs;
}

std::shared_ptr<const ScheduleTrackPart::Timing> scheduleTiming(const Song& engineSong, double sampleRate,
                                                                const std::vector<ScheduleTrack>* earlier)
{
    ScheduleTrackPart::Timing timing;
    timing.sampleRate = sampleRate;
    timing.arrangementEndTick = arrangementEndTick(engineSong);
    timing.tempos = engineSong.tempos;
    timing.projectTempo = engineSong.settings.tempo;
    timing.tempoMode = engineSong.tempoMode;
    timing.songSeed = engineSong.settings.seed;
    // Returning an earlier schedule's own object lets partFits match by address instead of
    // comparing tempo lists.
    if (earlier != nullptr)
    {
        // Remembers the last timing found unequal, so a run of nodes that share it is compared
        // only once.
        const ScheduleTrackPart::Timing* differs = nullptr;
        for (const auto& node : *earlier)
        {
            if (node.part == nullptr || node.part->timing == nullptr || node.part->timing.get() == differs)
                continue;
            if (*node.part->timing == timing)
                return node.part->timing;
            differs = node.part->timing.get();
        }
    }
    return std::make_shared<const ScheduleTrackPart::Timing>(std::move(timing));
}

std::shared_ptr<const ScheduleTrackPart> partNamed(const std::vector<ScheduleTrack>& earlier,
                                                   std::size_t index, const std::string& trackId)
{
    // The node at the same index is tried first; otherwise a linear scan returns the first node
    // with this id.
    if (index < earlier.size() && earlier[index].part != nullptr && earlier[index].part->trackId == trackId)
        return earlier[index].part;
    for (const auto& node : earlier)
        if (node.part != nullptr && node.part->trackId == trackId)
            return node.part;
    return nullptr;
}

bool partFits(const ScheduleTrackPart& part, const Song& engineSong, const ScheduleTrackPart::Timing& timing,
              const ScheduleTrackInputs& inputs)
{
    const Track& track = inputs.track;
    // Address equality of the timing skips the value comparison. Every other input in the key must
    // equal the current one, and any difference means the node is prepared again.
    return part.timing != nullptr && (part.timing.get() == &timing || *part.timing == timing) &&
           part.trackId == track.id && part.notes == track.notes && part.controllers == track.controllers &&
           part.midiClips == track.midiClips && sameClips(part.audioClips, track.audioClips) &&
           part.audibleRows == inputs.audibleRows && part.takesMidiAutomation == inputs.takesMidiAutomation &&
           part.frozenReleaseFrames == inputs.frozenReleaseFrames &&
           sameMidiLanes(part.midiLanes, engineSong, track.id);
}

bool sameNoteSeeds(const ScheduleTrackPart& part, const ScheduleTrackPart::Timing& timing, const Track& track)
{
    // Compares fewer inputs than partFits does, so tempo, sample rate, lanes and audio clips may
    // differ while the seeds still hold.
    return part.timing != nullptr && part.timing->songSeed == timing.songSeed && part.trackId == track.id &&
           part.notes == track.notes && part.midiClips == track.midiClips;
}

std::shared_ptr<const ScheduleTrackPart> adaptedPart(std::shared_ptr<const ScheduleTrackPart> part,
                                                     const Track& track,
                                                     const SharedVector<std::int32_t>& identities)
{
    if (part == nullptr)
        return nullptr;
    // Uses buffer identity here, not value equality: a list that is equal by value but sits in
    // another buffer still gets a copy that holds the song's own lists.
    const bool sameLists = part->notes.sharesBufferWith(track.notes) &&
                           part->controllers.sharesBufferWith(track.controllers) &&
                           part->audioClips.sharesBufferWith(track.audioClips) &&
                           part->midiClips.sharesBufferWith(track.midiClips);
    const bool sameIdentities = part->noteIdentities == identities;
    if (sameLists && sameIdentities)
        return part;

    // Equal lists in other buffers: the key takes the song's own, so that the buffers it was made
    // from can go.
    auto adapted = std::make_shared<ScheduleTrackPart>(*part);
    holdLists(*adapted, track);
    // Renumbering runs only when the identities differ; if it fails, the copy is discarded and the
    // caller gets null.
    if (!sameIdentities && !renumber(*adapted, identities))
        return nullptr;
    return adapted;
}

void keepPart(std::shared_ptr<const ScheduleTrackPart::Timing> timing, const Song& engineSong,
              const ScheduleTrackInputs& inputs, ScheduleTrack& prepared)
{
    // Sealed before shareTables, so the node and its part end up holding the same sealed buffers.
    prepared.events.seal();
    prepared.noteSeeds.seal();
    prepared.noteStartSamples.seal();
    prepared.noteIdentities.seal();
    prepared.chaseSnapshots.seal();
    prepared.audioRegions.seal();

    const Track& track = inputs.track;
    auto part = std::make_shared<ScheduleTrackPart>();
    part->timing = std::move(timing);
    part->trackId = track.id;
    holdLists(*part, track);
    part->audibleRows = inputs.audibleRows;
    part->takesMidiAutomation = inputs.takesMidiAutomation;
    // Copies the MIDI lanes in song order, which is the order sameMidiLanes later walks.
    for (const auto& lane : engineSong.automationLanes)
        if (rendersAsMidi(lane, track.id))
            part->midiLanes.push_back(lane);
    part->frozenReleaseFrames = inputs.frozenReleaseFrames;
    shareTables(*part, prepared);
    prepared.part = std::move(part);
}

void takePart(ScheduleTrack& node, std::shared_ptr<const ScheduleTrackPart> part)
{
    // The tables are copied before the move, because the move leaves part null.
    shareTables(node, *part);
    node.part = std::move(part);
}

} // namespace quillvane
