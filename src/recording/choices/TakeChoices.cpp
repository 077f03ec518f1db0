/*
 * Folds detached retained recordings back into a session's recording state so their takes can be
 * chosen again, and checks that identities in the result stay consistent. mergeRetainedRecordings
 * goes through the detached entries in order. An entry whose group is already in the growing state
 * stays detached. Any other entry has its group dematerialized and its destinations compared with
 * the song it was captured against, then its entities and originals are merged into working
 * copies. Those copies replace the running state only after every check passes. Any refusal
 * throws, so no partial result escapes. The merge templates match by identity and refuse a
 * disagreement instead of overwriting.
 */
#include "recording/choices/TakeChoices.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingStateError.h"
#include "document/recordings/RetainedRecordings.h"
#include "recording/RecordingSongValidation.h"
#include "recording/RecordingStateValidation.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// Marked [[noreturn]], so call sites need no return or fallthrough after it.
[[noreturn]] void refuse(const char* message)
{
    throw RecordingStateError(message);
}

// Take identities come from recordingTakeId; this non-template overload wins over the template for
// RecordingTake.
const std::string& entityId(const RecordingTake& take)
{
    return recordingTakeId(take);
}

template <typename Entity>
const std::string& entityId(const Entity& entity)
{
    return entity.id;
}

// Appends each entity of `from` whose identity `into` lacks; an identity already there must
// carry an equal entity.
template <typename Entity>
void mergeEntities(std::vector<Entity>& into, const std::vector<Entity>& from)
{
    std::unordered_map<std::string_view, std::size_t> indexById;
    indexById.reserve(into.size() + from.size());
    for (std::size_t i = 0; i < into.size(); ++i)
        indexById.emplace(entityId(into[i]), i);
    into.reserve(into.size() + from.size());
    for (const auto& entity : from)
    {
        if (const auto found = indexById.find(entityId(entity)); found != indexById.end())
        {
            // An equal duplicate is skipped without complaint, so merging the same entity twice is
            // harmless.
            if (!(into[found->second] == entity))
                refuse("Retained recordings contain conflicting identities. Their originals remain available "
                       "for "
                       "recovery.");
            continue;
        }
        into.push_back(entity);
        // Registering the appended entity means a later duplicate within `from` is compared
        // against this first copy.
        indexById.emplace(entityId(into.back()), into.size() - 1);
    }
}

// Adds the entries `from` has and `into` lacks; an entry both have must hold the same object or
// an equal value.
template <typename Value>
void mergeOriginals(std::map<std::string, std::shared_ptr<const Value>>& into,
                    const std::map<std::string, std::shared_ptr<const Value>>& from)
{
    for (const auto& [id, value] : from)
    {
        // emplace never overwrites; an existing entry stays and is compared below, first by
        // pointer identity, which also lets two null values match.
        const auto [found, added] = into.emplace(id, value);
        if (added || found->second == value)
            continue;
        // When exactly one side is null, or the pointed-to values differ, the merge is refused.
        if (found->second == nullptr || value == nullptr || !(*found->second == *value))
            refuse("Retained recordings contain conflicting original media.");
    }
}

bool sameRecordedTrack(const Track& recorded, const Track& current)
{
    // Only these placement fields are compared; a renamed track or one with edited clips still
    // matches.
    return recorded.trackKind == current.trackKind && recorded.sharedKit == current.sharedKit &&
           recorded.sharedKitOwnerID == current.sharedKitOwnerID && recorded.padNote == current.padNote &&
           recorded.auxiliaryOwner == current.auxiliaryOwner;
}

const Track* findTrack(const Song& song, const std::string& id)
{
    const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&](const Track& track) { return track.id == id; });
    // Returns the first track with the id, or null.
    return found == song.tracks.end() ? nullptr : &*found;
}

void requireDestinationsUnchanged(const RecordingGroup& group, const Song& origin, const Song& song)
{
    for (const auto& trackId : group.destinationTrackIds)
    {
        const Track* recorded = findTrack(origin, trackId);
        const Track* current = findTrack(song, trackId);
        if (recorded == nullptr || current == nullptr || !sameRecordedTrack(*recorded, *current))
            refuse("Restore the original recorded track before applying its retained takes.");
    }
}

} // namespace

std::shared_ptr<const RecordingSessionState>
mergeRetainedRecordings(const std::shared_ptr<const RecordingSessionState>& input, const Song& song)
{
    // Returns the same pointer, which callers can compare to learn that nothing changed.
    if (input == nullptr || input->detached.empty())
        return input;

    // The state grows on a working copy; the originals of all absorbed entries go into one new
    // set of maps. Both are dropped unless something was absorbed.
    std::optional<RecordingState> state = input->state;
    // Without resources the merge starts from empty original maps.
    RecordingSessionResources sources;
    if (input->resources != nullptr)
        sources = *input->resources;
    std::vector<RetainedRecording> kept;
    bool changed = false;

    for (const auto& retained : input->detached)
    {
        // A detached entry must carry exactly one group and the song it was captured against.
        if (retained.state.groups.size() != 1 || retained.capturedSong == nullptr)
            refuse("A retained recording has no original destination context.");
        // Each entry is validated on its own before any merging.
        validateRecordingState(retained.state);
        const auto& groupId = retained.state.groups.front().id;
        // A group already in the state is neither merged nor refused. For example, a second
        // detached entry with the same group id as one absorbed earlier stays detached.
        if (state && std::any_of(state->groups.begin(), state->groups.end(),
                                 [&](const RecordingGroup& group) { return group.id == groupId; }))
        {
            kept.push_back(retained);
            continue;
        }

        RecordingState candidate = retained.state;
        // Folded back in, the group is a choice again, not what the song plays.
        dematerializeGroup(candidate, groupId);
        requireDestinationsUnchanged(candidate.groups.front(), *retained.capturedSong, song);
        validateRecordingStateForSong(candidate, song, capsuleSongsById(retained.resources));

        // When the session has no state yet, the candidate becomes the state outright.
        RecordingState merged = state ? *state : candidate;
        if (state)
        {
            mergeEntities(merged.groups, candidate.groups);
            mergeEntities(merged.comps, candidate.comps);
            mergeEntities(merged.lanes, candidate.lanes);
            mergeEntities(merged.takes, candidate.takes);
            mergeEntities(merged.audioSources, candidate.audioSources);
            mergeEntities(merged.midiSources, candidate.midiSources);
        }
        // Merged on a copy, so a refusal further down leaves `sources` as it was.
        RecordingSessionResources mergedSources = sources;
        if (retained.resources != nullptr)
        {
            mergeOriginals(mergedSources.audioOriginals, retained.resources->audioOriginals);
            mergeOriginals(mergedSources.midiCapsuleSongs, retained.resources->midiCapsuleSongs);
            // insert keeps owners that are already present, so the first owner recorded for a key
            // remains.
            mergedSources.midiCapsuleOwners.insert(retained.resources->midiCapsuleOwners.begin(),
                                                   retained.resources->midiCapsuleOwners.end());
        }
        // This checks identities across entity kinds on the whole merged state, which the per-kind
        // merges cannot see.
        checkRetainedIdentities(merged);
        validateRecordingState(merged);

        // Committed only after both checks on the merged state have passed.
        state = std::move(merged);
        sources = std::move(mergedSources);
        changed = true;
    }

    if (!changed)
        return input;
    // A fresh session object is built, so `input` and whatever it shares stay unchanged.
    auto result = std::make_shared<RecordingSessionState>();
    result->state = std::move(state);
    result->resources = std::make_shared<const RecordingSessionResources>(std::move(sources));
    // Only the entries skipped because their group was already present remain detached.
    result->detached = std::move(kept);
    validateRecordingState(*result->state);
    return result;
}

void checkRetainedIdentities(const RecordingState& state)
{
    // The views point into `state`, which is const and outlives the set.
    std::unordered_set<std::string_view> identities;
    const auto claim = [&](const std::string& id)
    {
        if (!identities.insert(id).second)
            refuse("Retained recordings contain conflicting identities across entity kinds.");
    };
    // The document and generation ids share one namespace with every entity id.
    claim(state.documentId);
    claim(state.generationId);
    for (const auto& source : state.audioSources)
        claim(source.id);
    for (const auto& source : state.midiSources)
        claim(source.id);
    for (const auto& take : state.takes)
        claim(recordingTakeId(take));
    for (const auto& group : state.groups)
    {
        claim(group.id);
        for (const auto& pass : group.passes)
            claim(pass.id);
    }
    for (const auto& lane : state.lanes)
        claim(lane.id);
    for (const auto& comp : state.comps)
    {
        claim(comp.id);
        for (const auto& segment : comp.segments)
            claim(segment.id);
        for (const auto& transition : comp.transitions)
            claim(transition.id);
    }

    // This runs after every claim, so a capture id is tested against all identities. Capture ids
    // are not claimed themselves, so two passes may share one.
    for (const auto& group : state.groups)
        for (const auto& pass : group.passes)
            if (identities.contains(pass.captureId))
                refuse("Retained capture provenance conflicts with another recording identity.");

    // The first source seen for an asset becomes the reference that later sources of that asset
    // must match.
    std::unordered_map<std::string_view, const RecordingAudioSource*> byAsset;
    for (const auto& source : state.audioSources)
    {
        const auto [found, added] = byAsset.emplace(source.assetId, &source);
        if (added)
            continue;
        const auto& first = *found->second;
        if (first.sha256 != source.sha256 || first.sampleFormat != source.sampleFormat ||
            first.sampleRate != source.sampleRate || first.channels != source.channels ||
            first.frameCount != source.frameCount || first.byteCount != source.byteCount)
            refuse("Retained recordings contain conflicting original asset identities.");
    }
}

std::map<std::string, std::string> trackNamesById(const Song& song)
{
    std::map<std::string, std::string> names;
    // emplace keeps the first name when two tracks share an id.
    for (const auto& track : song.tracks)
        names.emplace(track.id, track.name);
    return names;
}

} // namespace quillvane
