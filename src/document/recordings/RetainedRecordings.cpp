/*
 * Keeps a session's retained recordings consistent with its song. Normalisation validates an
 * incoming session state and gives each resources object one private copy, which entries that
 * shared it go on sharing. After an edit, reconciliation decides group by group whether a
 * recording stays attached: a group whose played output changed loses its materialized comps, and
 * a group that no longer validates against the edited song moves to the detached list together
 * with the song from before the edit. restrictToGroups and resourcesForState cut a state and its
 * originals down to chosen groups. checkResourcesMatchDescriptors ties each retained original to
 * its descriptor.
 */
#include "document/recordings/RetainedRecordings.h"

#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/recordings/RecordingStateError.h"

#include <algorithm>
#include <limits>
#include <map>
#include <stdexcept>
#include <variant>

namespace quillvane
{
namespace
{

// True only for a non-null object holding at least one entry.
bool anyEntries(const std::shared_ptr<const RecordingSessionResources>& resources) noexcept
{
    return resources != nullptr && !resources->empty();
}

// Makes one private copy of each resources object a normalisation meets, so entries that
// shared an object go on sharing its copy.
class ResourceSharing
{
public:
    // Null or empty input gives null, so an empty resources object is never kept. The first call
    // for a given object copies it, and later calls with the same pointer return that copy; two
    // detached entries pointing at one object therefore end up sharing one new copy. The limits
    // are checked before any copy is made.
    std::shared_ptr<const RecordingSessionResources>
    share(const std::shared_ptr<const RecordingSessionResources>& original)
    {
        if (original == nullptr || original->empty())
            return nullptr;
        if (original->audioOriginals.size() > maxRecordingResourceEntries ||
            original->midiCapsuleSongs.size() > maxRecordingResourceEntries ||
            original->midiCapsuleOwners.size() > maxRecordingResourceEntries)
            throw RecordingStateError("Recording resource count exceeds version-1 limits.");
        auto& copy = copies[original.get()];
        if (copy == nullptr)
            copy = std::make_shared<const RecordingSessionResources>(*original);
        return copy;
    }

private:
    // Keyed by the original object's address, so sharing follows identity, not equal content.
    std::map<const RecordingSessionResources*, std::shared_ptr<const RecordingSessionResources>> copies;
};

// Linear search that returns the first track with the id, or null when there is none.
const Track* findTrack(const Song& song, std::string_view id) noexcept
{
    const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&](const Track& track) { return track.id == id; });
    return found == song.tracks.end() ? nullptr : &*found;
}

template <typename Records>
const typename Records::value_type* findById(const Records& records, std::string_view id) noexcept
{
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const auto& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

// A destination still means the same track: it exists on both sides with the same kind and
// drum-kit role.
bool trackIdentityHolds(std::string_view trackId, const Song& before, const Song& after) noexcept
{
    const Track* b = findTrack(before, trackId);
    const Track* a = findTrack(after, trackId);
    return b != nullptr && a != nullptr && b->trackKind == a->trackKind && b->sharedKit == a->sharedKit &&
           b->sharedKitOwnerID == a->sharedKitOwnerID && b->padNote == a->padNote;
}

// Clamps an unsigned tick into the signed range; 2^63 becomes 2^63 − 1.
std::int64_t toTick(std::uint64_t value) noexcept
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(value, largest));
}

// Clamps instead of overflowing; with start = max − 5 and length 10 the result is max. A negative
// length clamps at min in the same way.
std::int64_t saturatingEnd(std::int64_t start, std::int64_t length) noexcept
{
    if (length > 0 && start > std::numeric_limits<std::int64_t>::max() - length)
        return std::numeric_limits<std::int64_t>::max();
    if (length < 0 && start < std::numeric_limits<std::int64_t>::min() - length)
        return std::numeric_limits<std::int64_t>::min();
    return start + length;
}

// The notes that overlap [start, end) and the controllers inside it, in order.
bool rangeEventsEqual(const Track& before, const Track& after, std::int64_t start, std::int64_t end)
{
    // A note counts when any part of it lies inside [start, end). With range [100, 200), a note at
    // 90 of length 20 counts because it ends at 110, while a note starting at 200 does not.
    const auto overlaps = [&](const Note& note)
    { return note.start < end && saturatingEnd(note.start, note.length) > start; };
    const auto inside = [&](const ControllerEvent& event) { return event.tick >= start && event.tick < end; };

    std::vector<const Note*> notesBefore;
    std::vector<const Note*> notesAfter;
    for (const auto& note : before.notes)
        if (overlaps(note))
            notesBefore.push_back(&note);
    for (const auto& note : after.notes)
        if (overlaps(note))
            notesAfter.push_back(&note);
    // The four-iterator std::equal also compares counts, and it compares in order, so reordering
    // or adding an overlapping note counts as a change.
    if (!std::equal(notesBefore.begin(), notesBefore.end(), notesAfter.begin(), notesAfter.end(),
                    [](const Note* a, const Note* b) { return *a == *b; }))
        return false;

    std::vector<const ControllerEvent*> eventsBefore;
    std::vector<const ControllerEvent*> eventsAfter;
    for (const auto& event : before.controllers)
        if (inside(event))
            eventsBefore.push_back(&event);
    for (const auto& event : after.controllers)
        if (inside(event))
            eventsAfter.push_back(&event);
    return std::equal(eventsBefore.begin(), eventsBefore.end(), eventsAfter.begin(), eventsAfter.end(),
                      [](const ControllerEvent* a, const ControllerEvent* b) { return *a == *b; });
}

// Only the length, the notes and the controllers are compared, so other changes to the pattern do
// not count.
bool patternContentUnchanged(std::string_view patternId, const Song& before, const Song& after)
{
    const MidiPattern* b = findById(before.patterns, patternId);
    const MidiPattern* a = findById(after.patterns, patternId);
    return b != nullptr && a != nullptr && b->length == a->length && b->notes == a->notes &&
           b->controllers == a->controllers;
}

bool audioClipUnchanged(const Track& before, const Track& after, std::string_view clipId)
{
    const AudioClip* b = findById(before.audioClips, clipId);
    const AudioClip* a = findById(after.audioClips, clipId);
    if (b == nullptr || a == nullptr)
        return false;
    // Naming, colouring and locking a clip do not change what it plays.
    AudioClip comparable = *a;
    comparable.name = b->name;
    comparable.color = b->color;
    comparable.locked = b->locked;
    return comparable == *b;
}

bool midiClipUnchanged(const Song& beforeSong, const Song& afterSong, const Track& before, const Track& after,
                       std::string_view clipId)
{
    const MidiClip* b = findById(before.midiClips, clipId);
    const MidiClip* a = findById(after.midiClips, clipId);
    if (b == nullptr || a == nullptr)
        return false;
    // The name and the lock are ignored, but unlike audio clips a colour change counts. The clip's
    // pattern must also play the same.
    MidiClip comparable = *a;
    comparable.name = b->name;
    comparable.locked = b->locked;
    return comparable == *b && patternContentUnchanged(b->patternId, beforeSong, afterSong);
}

bool automationLaneUnchanged(std::string_view laneId, const Song& before, const Song& after)
{
    const AutomationLane* b = findById(before.automationLanes, laneId);
    const AutomationLane* a = findById(after.automationLanes, laneId);
    if (b == nullptr || a == nullptr)
        return false;
    AutomationLane comparable = *a;
    // The revision is ignored, so a bump that leaves the lane's content equal is not a change.
    comparable.revision = b->revision;
    return comparable == *b;
}

bool referenceUnchanged(const RecordingCompReference& reference, const Song& before, const Song& after)
{
    const Track* b = findTrack(before, reference.trackId);
    const Track* a = findTrack(after, reference.trackId);
    if (b == nullptr || a == nullptr)
        return false;
    // Each artifact kind is compared by its own rule; a kind outside these cases falls through to
    // false.
    switch (reference.kind)
    {
        case RecordingArtifactKind::audioClip:
            return audioClipUnchanged(*b, *a, reference.id);
        case RecordingArtifactKind::midiClip:
            return midiClipUnchanged(before, after, *b, *a, reference.id);
        case RecordingArtifactKind::pattern:
            return patternContentUnchanged(reference.id, before, after);
        case RecordingArtifactKind::automationLane:
            return automationLaneUnchanged(reference.id, before, after);
    }
    return false;
}

// The source catalogue of a state: what each source id means across the attached state and
// every detached entry.
struct CatalogueEntry
{
    bool audio = true;
    RecordingAudioSource audioDescriptor;
    std::shared_ptr<const AudioAsset> asset;
    RecordingMidiSource midiDescriptor;
    std::shared_ptr<const Song> capsuleSong;
};

using SourceCatalogue = std::map<std::string, CatalogueEntry, std::less<>>;

bool sameOrEqualSong(const std::shared_ptr<const Song>& a, const std::shared_ptr<const Song>& b)
{
    return a == b || (a != nullptr && b != nullptr && *a == *b);
}

bool sameAudio(const CatalogueEntry& a, const CatalogueEntry& b)
{
    // Entries of different media never match, so an id used for audio in one place and for MIDI in
    // another is a conflict.
    return a.audio && b.audio && a.audioDescriptor == b.audioDescriptor && equalAudioAssets(a.asset, b.asset);
}

bool sameMidi(const CatalogueEntry& a, const CatalogueEntry& b)
{
    return !a.audio && !b.audio && a.midiDescriptor == b.midiDescriptor &&
           sameOrEqualSong(a.capsuleSong, b.capsuleSong);
}

void enterSources(SourceCatalogue& catalogue, const RecordingState& state,
                  const std::shared_ptr<const RecordingSessionResources>& resources)
{
    for (const auto& source : state.audioSources)
    {
        CatalogueEntry entry;
        entry.audioDescriptor = source;
        // The name is cleared so that renaming a source never counts as describing a different
        // original.
        entry.audioDescriptor.name.clear();
        if (resources != nullptr)
        {
            const auto found = resources->audioOriginals.find(source.id);
            if (found != resources->audioOriginals.end())
                entry.asset = found->second;
        }
        // The first entry for an id is kept, and each later entry with that id must describe the
        // same original, including across the attached state and the detached entries.
        const auto [existing, inserted] = catalogue.emplace(source.id, entry);
        if (!inserted && !sameAudio(existing->second, entry))
            throw RecordingStateError("One recording source identity describes conflicting originals.");
    }
    for (const auto& source : state.midiSources)
    {
        CatalogueEntry entry;
        entry.audio = false;
        entry.midiDescriptor = source;
        entry.midiDescriptor.name.clear();
        if (resources != nullptr)
        {
            const auto found = resources->midiCapsuleSongs.find(source.id);
            if (found != resources->midiCapsuleSongs.end())
                entry.capsuleSong = found->second;
        }
        const auto [existing, inserted] = catalogue.emplace(source.id, entry);
        if (!inserted && !sameMidi(existing->second, entry))
            throw RecordingStateError("One MIDI recording source identity describes conflicting originals.");
    }
}

// A null state gives an empty catalogue, so ids in a state that follows no previous state are
// never checked against anything.
SourceCatalogue catalogueOf(const std::shared_ptr<const RecordingSessionState>& state)
{
    SourceCatalogue catalogue;
    if (state == nullptr)
        return catalogue;
    if (state->state.has_value())
        enterSources(catalogue, *state->state, state->resources);
    for (const auto& entry : state->detached)
        enterSources(catalogue, entry.state, entry.resources);
    return catalogue;
}

} // namespace

std::shared_ptr<const RecordingSessionState>
normalizeRecordingSessionState(const std::shared_ptr<const RecordingSessionState>& input, const Song& song,
                               const DocumentSessionServices& services)
{
    // Null in gives null out. A state with nothing attached and nothing detached also collapses to
    // null, but only when it has no leftover resources.
    if (input == nullptr)
        return nullptr;
    if (!input->state.has_value() && input->detached.empty())
    {
        if (anyEntries(input->resources))
            throw RecordingStateError("Unattached recording sources require explicit recovery ownership.");
        return nullptr;
    }
    // Checked before any copying or validation, so an oversized input costs nothing further.
    if (input->detached.size() > maxDetachedRecordings)
        throw RecordingStateError(
            "This session has reached its limit of 64 retained recording groups from earlier edits. Save the "
            "project successfully to archive them, then close and reopen the saved project before "
            "continuing. If "
            "Save fails, keep this project open to retain its takes.");

    // The input is const, so the checks and the resource sharing work on this copy, and the copy
    // is what is returned.
    auto copy = std::make_shared<RecordingSessionState>(*input);
    ResourceSharing sharing;
    if (copy->state.has_value())
    {
        // The order matters: the descriptors are validated first, then the resources are shared
        // and matched against them, and only then is the state checked against the song with the
        // capsule songs those resources supply.
        services.validateRecordingState(*copy->state);
        copy->resources = sharing.share(copy->resources);
        checkResourcesMatchDescriptors(*copy->state, copy->resources, services);
        services.validateRecordingStateForSong(*copy->state, song, capsuleSongsById(copy->resources));
    }
    else
    {
        // Resources without an attached state are refused, because detached originals belong to
        // their own entries; a null or empty object is normalised to null.
        if (anyEntries(copy->resources))
            throw RecordingStateError("Detached originals must belong to their recovery entries.");
        copy->resources = nullptr;
    }

    for (auto& entry : copy->detached)
    {
        // Each detached entry must hold exactly one group, its captured song, and an explanation
        // that is neither empty nor over the byte limit.
        if (entry.capturedSong == nullptr || entry.state.groups.size() != 1 || entry.explanation.empty() ||
            entry.explanation.size() > maxDetachedExplanationBytes)
            throw RecordingStateError(
                "A detached recording needs one group, its captured Song and a bounded explanation.");
        // The captured song is validated before the entry's state is checked against it.
        songRules()->validateProjectSerialization(*entry.capturedSong);
        services.validateRecordingState(entry.state);
        entry.resources = sharing.share(entry.resources);
        checkResourcesMatchDescriptors(entry.state, entry.resources, services);
        services.validateRecordingStateForSong(entry.state, *entry.capturedSong,
                                               capsuleSongsById(entry.resources));
    }
    return copy;
}

void checkSourceIdentityReuse(const std::shared_ptr<const RecordingSessionState>& previous,
                              const std::shared_ptr<const RecordingSessionState>& next)
{
    // Only the next state is checked; a null previous state gives an empty catalogue, so every id
    // is accepted.
    if (next == nullptr)
        return;
    const SourceCatalogue before = catalogueOf(previous);
    const SourceCatalogue after = catalogueOf(next);
    // Ids present on only one side pass. An id on both sides must describe the same original, so
    // an audio id reused for a MIDI source throws the audio message.
    for (const auto& [id, entry] : before)
    {
        const auto found = after.find(id);
        if (found == after.end())
            continue;
        if (entry.audio && !sameAudio(entry, found->second))
            throw RecordingStateError("Use a new source identity when replacing retained audio.");
        if (!entry.audio && !sameMidi(entry, found->second))
            throw RecordingStateError("Use a new source identity when replacing a retained MIDI capsule.");
    }
}

std::shared_ptr<const RecordingSessionState>
reconcileRecordingsWithEdit(const std::shared_ptr<const RecordingSessionState>& current,
                            const std::shared_ptr<const Song>& before, const Song& after,
                            const DocumentSessionServices& services)
{
    // before is dereferenced, so it must not be null. An equal song, or the lack of an attached
    // state, returns the same object with no work done.
    if (current == nullptr || !current->state.has_value() || *before == after)
        return current;

    const RecordingState& state = *current->state;
    RecordingState working = state;
    std::set<std::string> kept;
    std::vector<RetainedRecording> cutLoose;
    bool changed = false;

    for (const auto& group : state.groups)
    {
        const std::set<std::string> only { group.id };
        // Each group is judged on its own, through a state and resources cut down to that group
        // alone.
        RecordingState alone = restrictToGroups(state, only);
        auto resources = resourcesForState(alone, current->resources);

        const bool unchanged = groupOutputUnchanged(group, state, *before, after);
        // When the output changed, the trial copy drops its comp claims before validation, so
        // stale materialized references do not decide whether the group can stay.
        if (!unchanged)
            dematerializeGroup(alone, group.id);

        std::string reason;
        const bool tracksHold = std::all_of(
            group.destinationTrackIds.begin(), group.destinationTrackIds.end(),
            [&](const std::string& trackId) { return trackIdentityHolds(trackId, *before, after); });
        // When a destination track lost its identity, validation is skipped and this fixed reason
        // is used instead.
        if (!tracksHold)
            reason = "Restore the original recorded track before applying its retained takes.";
        else
        {
            try
            {
                // A validation refusal becomes the detach reason; any other exception propagates
                // out of the reconciliation.
                services.validateRecordingStateForSong(alone, after, capsuleSongsById(resources));
            }
            catch (const RecordingStateError& error)
            {
                reason = error.what();
            }
        }

        if (reason.empty())
        {
            kept.insert(group.id);
            // A group that stays but whose output changed loses its active comp and its
            // materialized references in the working state.
            if (!unchanged)
            {
                dematerializeGroup(working, group.id);
                changed = true;
            }
        }
        else
        {
            // The detached entry keeps the group as it was, its comp claims included: they
            // describe the captured song it is kept with.
            cutLoose.push_back(
                { restrictToGroups(state, only), before, std::move(resources), std::move(reason) });
            changed = true;
        }
    }
    // Nothing was dematerialized or detached, so the same object is returned.
    if (!changed)
        return current;

    auto next = std::make_shared<RecordingSessionState>(*current);
    // The kept groups are cut out of the working state, and the resources are recomputed so that
    // originals used only by detached groups leave the attached side.
    next->state = restrictToGroups(working, kept);
    next->resources = resourcesForState(*next->state, current->resources);
    // New detached entries are appended after the existing ones; their count is not checked
    // against the limit here.
    next->detached.insert(next->detached.end(), std::make_move_iterator(cutLoose.begin()),
                          std::make_move_iterator(cutLoose.end()));
    return next;
}

// Removes groups in cascade: groups, then their comps and lanes, then the takes no surviving lane
// names, then the sources no surviving take uses. Keeping group g1 drops g2's lanes, so a take
// used only by g2 goes, and so does its source.
RecordingState restrictToGroups(const RecordingState& state, const std::set<std::string>& groupIds)
{
    RecordingState result = state;
    const auto keptGroup = [&](const std::string& groupId) { return groupIds.count(groupId) != 0; };
    std::erase_if(result.groups, [&](const RecordingGroup& group) { return !keptGroup(group.id); });
    std::erase_if(result.comps, [&](const RecordingComp& comp) { return !keptGroup(comp.groupId); });
    std::erase_if(result.lanes, [&](const RecordingLane& lane) { return !keptGroup(lane.groupId); });

    std::set<std::string_view> takeIds;
    for (const auto& lane : result.lanes)
        takeIds.insert(lane.takeId);
    std::erase_if(result.takes,
                  [&](const RecordingTake& take) { return takeIds.count(recordingTakeId(take)) == 0; });

    std::set<std::string_view> audioIds;
    std::set<std::string_view> midiIds;
    for (const auto& take : result.takes)
    {
        if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
            audioIds.insert(audio->audioSourceId);
        else
            midiIds.insert(std::get<RecordingMidiTake>(take).midiSourceId);
    }
    std::erase_if(result.audioSources,
                  [&](const RecordingAudioSource& source) { return audioIds.count(source.id) == 0; });
    std::erase_if(result.midiSources,
                  [&](const RecordingMidiSource& source) { return midiIds.count(source.id) == 0; });
    return result;
}

// Throws when the group is absent. Otherwise it clears the group's active comp and empties the
// materialized list of every comp in that group.
void dematerializeGroup(RecordingState& state, std::string_view groupId)
{
    const auto group = std::find_if(state.groups.begin(), state.groups.end(),
                                    [&](const RecordingGroup& candidate) { return candidate.id == groupId; });
    if (group == state.groups.end())
        throw RecordingStateError("The retained recording group no longer exists.");
    group->activeCompId.reset();
    for (auto& comp : state.comps)
    {
        if (comp.groupId == groupId)
            comp.materialized.clear();
    }
}

// A group's output holds only when every destination track keeps its identity, the events of an
// active MIDI comp are unchanged in the group's range, and every materialized reference of its
// comps is unchanged.
bool groupOutputUnchanged(const RecordingGroup& group, const RecordingState& state, const Song& before,
                          const Song& after)
{
    for (const auto& trackId : group.destinationTrackIds)
    {
        if (!trackIdentityHolds(trackId, before, after))
            return false;
    }
    if (group.kind == RecordingMediaKind::midi && group.activeCompId.has_value())
    {
        // The range is [startTick, startTick + length), clamped into signed ticks; startTick 480
        // with length 960 gives [480, 1440).
        const std::int64_t start = toTick(group.startTick);
        const std::int64_t end = saturatingEnd(start, toTick(group.length));
        for (const auto& trackId : group.destinationTrackIds)
        {
            // Both lookups succeed here, because the loop above already confirmed that each
            // destination track exists in both songs.
            if (!rangeEventsEqual(*findTrack(before, trackId), *findTrack(after, trackId), start, end))
                return false;
        }
    }
    for (const auto& comp : state.comps)
    {
        if (comp.groupId != group.id)
            continue;
        for (const auto& reference : comp.materialized)
        {
            if (!referenceUnchanged(reference, before, after))
                return false;
        }
    }
    return true;
}

// A state with no sources needs no resources and gets null. at throws std::out_of_range when a
// source has no original or capsule song, while owners are copied only when present.
std::shared_ptr<const RecordingSessionResources>
resourcesForState(const RecordingState& state,
                  const std::shared_ptr<const RecordingSessionResources>& resources)
{
    if (state.audioSources.empty() && state.midiSources.empty())
        return nullptr;
    if (resources == nullptr)
        throw std::out_of_range("A recording source has no retained original.");
    auto result = std::make_shared<RecordingSessionResources>();
    for (const auto& source : state.audioSources)
        result->audioOriginals.emplace(source.id, resources->audioOriginals.at(source.id));
    for (const auto& source : state.midiSources)
    {
        result->midiCapsuleSongs.emplace(source.id, resources->midiCapsuleSongs.at(source.id));
        const auto owner = resources->midiCapsuleOwners.find(source.id);
        if (owner != resources->midiCapsuleOwners.end())
            result->midiCapsuleOwners.emplace(source.id, owner->second);
    }
    return result;
}

std::shared_ptr<const RecordingSessionResources>
requireResourcesForState(const RecordingState& state,
                         const std::shared_ptr<const RecordingSessionResources>& resources)
{
    // Turns a missing resources object into a RecordingStateError; a single missing entry still
    // surfaces as std::out_of_range from resourcesForState.
    if (resources == nullptr && (!state.audioSources.empty() || !state.midiSources.empty()))
        throw RecordingStateError("Retained recording resources are missing.");
    return resourcesForState(state, resources);
}

// Null resources give an empty map, so a state without MIDI capsules validates with no capsule
// songs.
RecordingCapsuleSongs capsuleSongsById(const std::shared_ptr<const RecordingSessionResources>& resources)
{
    RecordingCapsuleSongs songs;
    if (resources == nullptr)
        return songs;
    for (const auto& [id, song] : resources->midiCapsuleSongs)
        songs.emplace(id, song);
    return songs;
}

void checkResourcesMatchDescriptors(const RecordingState& state,
                                    const std::shared_ptr<const RecordingSessionResources>& resources,
                                    const DocumentSessionServices& services)
{
    // Null resources are accepted only for a state that has no sources at all.
    if (resources == nullptr)
    {
        if (!state.audioSources.empty() || !state.midiSources.empty())
            throw RecordingStateError("Recording original sources are missing.");
        return;
    }
    // Together with the per-id lookups below, the equal counts leave no original that lacks a
    // descriptor.
    if (resources->audioOriginals.size() != state.audioSources.size() ||
        resources->midiCapsuleSongs.size() != state.midiSources.size())
        throw RecordingStateError("Recording resources must exactly match their source descriptors.");

    for (const auto& source : state.audioSources)
    {
        const auto found = resources->audioOriginals.find(source.id);
        if (found == resources->audioOriginals.end() || found->second == nullptr)
            throw RecordingStateError("A retained audio original is missing.");
        const AudioAsset& asset = *found->second;
        // An empty content identity skips the digest comparison; every other field must still
        // match the descriptor.
        const auto digest = asset.contentIdentity();
        if (asset.id != source.assetId || asset.sampleRate != source.sampleRate ||
            asset.channels != source.channels || asset.frameCount() != source.frameCount ||
            asset.sampleDataBytes() != source.byteCount ||
            asset.isFloat() != (source.sampleFormat == RecordingSampleFormat::f32le) ||
            (!digest.empty() && digest != source.sha256))
            throw RecordingStateError("A retained audio original does not match its descriptor.");
    }
    for (const auto& source : state.midiSources)
    {
        const auto found = resources->midiCapsuleSongs.find(source.id);
        if (found == resources->midiCapsuleSongs.end() || found->second == nullptr)
            throw RecordingStateError("A retained MIDI capsule is missing.");
        // Each capsule is validated as a complete project on its own.
        songRules()->validateProjectSerialization(*found->second);
    }
    // Each owner must belong to a MIDI source whose project digest equals the owner's digest, and
    // the song the owner yields must be the same object as the stored capsule, or equal to it.
    for (const auto& [id, owner] : resources->midiCapsuleOwners)
    {
        const RecordingMidiSource* source = findById(state.midiSources, id);
        bool matches = source != nullptr && owner != nullptr &&
                       services.midiCapsuleDigest(*owner) == source->projectSha256;
        if (matches)
        {
            const auto capsuleSong = resources->midiCapsuleSongs.find(id);
            matches = capsuleSong != resources->midiCapsuleSongs.end() &&
                      sameOrEqualSong(services.midiCapsuleSong(*owner), capsuleSong->second);
        }
        if (!matches)
            throw RecordingStateError("A retained MIDI package owner does not match its immutable source.");
    }
}

} // namespace quillvane
