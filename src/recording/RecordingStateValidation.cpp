/*
 * Checks a RecordingState and a RecordingIndex against structural rules. These cover count limits,
 * a byte budget for all text, identity formats and uniqueness, cross-references between sources,
 * takes, groups, lanes and comps, timing arithmetic in frames or ticks, and which comp may claim
 * base artifacts. StateValidator walks the state in a fixed order. The sets, maps and indexes it
 * fills early (identities, group passes, listed lanes, lane-to-take lookups) are read by later
 * checks, so that order must hold. RecordingCompDraftCheck speeds up repeated checks of edits to
 * one comp: it proves the rest of the state once with that comp left out, then checks each draft
 * only where it can meet the rest. When the proof fails or the draft names another comp, it
 * validates a full copy instead.
 */
#include "recording/RecordingStateValidation.h"

#include "recording/RecordingEnumText.h"
#include "recording/RecordingIdentityIndex.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingValueRules.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillvane
{

namespace
{
// Every duration limit is written as rate multiplied by this constant. For example, a 48,000 Hz
// source may have at most 345,600,000 frames.
constexpr std::uint64_t twoHoursSeconds = 7'200;
// 2^34 bytes: the limit on one source's PCM.
constexpr std::uint64_t maxPcmBytesPerSource = 17'179'869'184ULL;     // 16 GiB
// 2^40 bytes: the limit on the summed byte counts of distinct media descriptions. A stream
// described by several sources counts once.
constexpr std::uint64_t maxDeclaredAudioBytes = 1'099'511'627'776ULL; // 1 TiB
// The largest denominator allowed in a group's absoluteStart rational.
constexpr std::uint64_t maxAbsoluteDenominator = 192'000;

// Whole-state entity limits, checked in checkCounts as capacity faults.
constexpr std::size_t maxAudioSources = 4'096;
constexpr std::size_t maxMidiSources = 4'096;
constexpr std::size_t maxGroups = 64;
constexpr std::size_t maxTakes = 16'384;
constexpr std::size_t maxLanes = 16'384;
constexpr std::size_t maxComps = 256;
// The per-group limits below these lines are reported as rule faults; the pass totals are reported
// as capacity faults.
constexpr std::size_t maxPassesPerGroup = 256;
constexpr std::size_t maxPasses = 4'096;
constexpr std::size_t maxLaneIdsPerGroup = 16'384;
constexpr std::size_t maxCompIdsPerGroup = 256;
constexpr std::size_t maxDestinationsPerGroup = 64;
constexpr std::size_t maxSegments = 16'384;
constexpr std::size_t maxTransitions = 16'384;
// This limit applies to each comp's materialized list and also to the running sum over all comps.
constexpr std::size_t maxMaterialized = 28'672;

// An index holds between 1 and 128 entries; validateRecordingIndex enforces this.
constexpr std::size_t maxIndexEntries = 128;

// Everything that identifies one PCM stream; two sources that agree on all of it describe the
// same media.
using MediaDescription = std::tuple<std::string_view, RecordingSampleFormat, std::uint32_t, std::uint32_t,
                                    std::uint64_t, std::uint64_t>;

// (destinationTrackId, passId, groupId)
using LaneKey = std::tuple<std::string_view, std::string_view, std::string_view>;

// The lookups below run once per lane and once per comp segment and destination, up to about a
// million times for a state at the limits; hashing keeps that within an interactive edit.
struct LaneKeyHash
{
    // Seeds with the hash of the destination and mixes in passId and groupId with a golden-ratio
    // constant and shifts. The order of the three parts changes the result.
    std::size_t operator()(const LaneKey& key) const noexcept
    {
        const std::hash<std::string_view> hash;
        std::size_t seed = hash(std::get<0>(key));
        for (const auto part : { std::get<1>(key), std::get<2>(key) })
            seed ^= hash(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// Every format other than f32le is taken as two bytes per sample. For example, one second of
// stereo f32le at 48,000 Hz is 48,000 × 2 × 4 = 384,000 bytes.
std::uint64_t bytesPerSample(RecordingSampleFormat format) noexcept
{
    return format == RecordingSampleFormat::f32le ? 4 : 2;
}

// A linear scan, used only on group lists, which are capped at 64 destinations and 256 comps.
bool contains(const std::vector<std::string>& texts, std::string_view text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The result is in the take's own unit: frames for an audio take, ticks otherwise.
std::uint64_t takeLength(const RecordingTake& take) noexcept
{
    if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
        return audio->frameCount;
    return std::get<RecordingMidiTake>(take).lengthTick;
}

// A half-open span [start, end) in group units. Windows may touch but not overlap.
struct CrossfadeWindow
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Adds the text lengths in a fixed order, refusing before the addition that would pass the limit.
class TextBudget
{
public:
    // The counted argument lets a budget resume from an earlier total; checkDraft uses this to add
    // only the draft's texts.
    explicit TextBudget(std::uint64_t limitBytes, std::uint64_t counted = 0) noexcept
        : limit(limitBytes)
        , total(counted)
    {
    }

    // Compares text.size() with the room left rather than the sum, so the addition can never wrap.
    // For example, with limit 100 and total 90, a 10-byte text fits, and after it even a 1-byte
    // text is refused.
    void add(std::string_view text)
    {
        requireRecordingCapacity(total <= limit && text.size() <= limit - total,
                                 "Recording text exceeds its document limit.");
        total += text.size();
    }

    [[nodiscard]] std::uint64_t counted() const noexcept { return total; }

private:
    std::uint64_t limit = 0;
    std::uint64_t total = 0;
};
// The order here matches the comp part of addStateTexts. A comp's texts therefore add the same
// bytes whether counted here or inside the whole state.
void addCompTexts(TextBudget& budget, const RecordingComp& comp)
{
    budget.add(comp.id);
    budget.add(comp.groupId);
    budget.add(comp.name);
    for (const auto& segment : comp.segments)
    {
        budget.add(segment.id);
        if (segment.passId)
            budget.add(*segment.passId);
    }
    for (const auto& transition : comp.transitions)
    {
        budget.add(transition.id);
        budget.add(transition.leftSegmentId);
        budget.add(transition.rightSegmentId);
    }
    for (const auto& reference : comp.materialized)
    {
        budget.add(reference.trackId);
        budget.add(reference.id);
    }
}

// Every text of the state but those of the comp at `skippedComp` (none when out of range).
void addStateTexts(TextBudget& budget, const RecordingState& state, std::size_t skippedComp)
{
    // A fixed order, so the same state fails the budget at the same text every time.
    budget.add(state.documentId);
    budget.add(state.generationId);
    budget.add(state.baseSha256);
    for (const auto& source : state.audioSources)
    {
        budget.add(source.id);
        budget.add(source.assetId);
        budget.add(source.name);
        budget.add(source.sha256);
    }
    for (const auto& source : state.midiSources)
    {
        budget.add(source.id);
        budget.add(source.name);
        budget.add(source.projectSha256);
    }
    for (const auto& group : state.groups)
    {
        budget.add(group.id);
        budget.add(group.name);
        for (const auto& destination : group.destinationTrackIds)
            budget.add(destination);
        for (const auto& pass : group.passes)
        {
            budget.add(pass.id);
            budget.add(pass.name);
            budget.add(pass.captureId);
        }
        for (const auto& laneId : group.laneIds)
            budget.add(laneId);
        for (const auto& compId : group.compIds)
            budget.add(compId);
        if (group.activeCompId)
            budget.add(*group.activeCompId);
    }
    for (const auto& take : state.takes)
    {
        if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
        {
            budget.add(audio->id);
            budget.add(audio->audioSourceId);
        }
        else
        {
            const auto& midi = std::get<RecordingMidiTake>(take);
            budget.add(midi.id);
            budget.add(midi.midiSourceId);
            budget.add(midi.sourceTrackId);
        }
    }
    for (const auto& lane : state.lanes)
    {
        budget.add(lane.id);
        budget.add(lane.groupId);
        budget.add(lane.passId);
        budget.add(lane.destinationTrackId);
        budget.add(lane.takeId);
        budget.add(lane.name);
    }
    // Passing comps.size() as skippedComp counts every comp, as checkRecordingTextBudget does.
    for (std::size_t i = 0; i < state.comps.size(); ++i)
        if (i != skippedComp)
            addCompTexts(budget, state.comps[i]);
}

// Used once per state. Its sets accumulate claims across the checks, and their string_views point
// into the checked state, which must outlive the validator.
class StateValidator
{
public:
    explicit StateValidator(const RecordingState& checked) noexcept
        : state(checked)
    {
    }

    // Counts are checked before the text budget, so texts are only summed for a state whose entity
    // counts are already bounded. Capture provenance comes last because it must see every identity
    // claimed.
    void run()
    {
        checkHeader();
        checkCounts();
        checkRecordingTextBudget(state, recordingStateTextBudget);
        checkEntitiesBeforeComps();
        for (const auto& comp : state.comps)
            checkComp(comp);
        checkCaptureProvenance();
    }

    // The identity indexes, then every source, take, group and lane and the group listing: what
    // both run() and prove() check before the comps, in that order.
    void checkEntitiesBeforeComps()
    {
        // The indexes are built before any entity is checked, because takes look up sources, lanes
        // look up groups and takes, and groups look up lanes and comps.
        audioIndex = indexRecordingIdentities(state.audioSources);
        midiIndex = indexRecordingIdentities(state.midiSources);
        groupIndex = indexRecordingIdentities(state.groups);
        takeIndex = indexRecordingIdentities(state.takes);
        laneIndex = indexRecordingIdentities(state.lanes);
        compIndex = indexRecordingIdentities(state.comps);
        // Groups run before lanes because checkGroup fills listedLanes and groupPasses, which
        // checkLane reads. The orphan check runs last, after every reference set is complete.
        for (const auto& source : state.audioSources)
            checkAudioSource(source);
        for (const auto& source : state.midiSources)
            checkMidiSource(source);
        for (const auto& take : state.takes)
            checkTake(take);
        for (const auto& group : state.groups)
            checkGroup(group);
        for (const auto& lane : state.lanes)
            checkLane(lane);
        checkListingAndOrphans();
    }

    // Checks the state as run() does but leaves the comp at `open` out: its counts, texts,
    // group listing, identities and artifacts are checked later by checkDraft, against what the
    // rest claimed before it in run()'s order. Throws as run() does for a fault in the rest.
    void prove(std::size_t open)
    {
        // prove mirrors run() step for step but skips the open comp and snapshots what run() would
        // have claimed just before reaching it.
        openComp = open;
        checkHeader();
        checkCounts();
        // Sums the text of everything except the open comp and keeps the total, so checkDraft adds
        // only the draft's bytes to it.
        TextBudget budget(recordingStateTextBudget);
        addStateTexts(budget, state, openComp);
        textsWithoutOpen = budget.counted();
        checkEntitiesBeforeComps();
        for (std::size_t i = 0; i < state.comps.size(); ++i)
        {
            if (i == openComp)
            {
                // The claims up to this point are the ones that come before the open comp in
                // run()'s order. The draft is later checked against them through the frozen
                // pointers.
                identitiesBeforeOpen = identities;
                artifactsBeforeOpen = claimedArtifacts;
                continue;
            }
            checkComp(state.comps[i]);
        }
        checkCaptureProvenance();
        // checkDraft compares the draft's group with openListedBy, so some group must have listed
        // the open comp during checkGroup.
        requireRecordingRule(!openListedBy.empty(), "Unlisted recording lane or comp.");
    }

    // After prove(): what run() throws for the state with `draft` in place of the open comp.
    // Only the draft is checked in full; the rest was proved valid without it and is looked at
    // only where the draft can meet it, in run()'s order: the count limits and text budget, the
    // group listing the comp, the identities and artifacts claimed before it, those the later
    // comps claim, and the capture provenance.
    void checkDraft(const RecordingComp& comp)
    {
        // Cleared so that checkComp below collects only the draft's own claims. Earlier claims,
        // including the header ids, stay visible through the frozen snapshots.
        identities.clear();
        claimedArtifacts.clear();
        frozenIdentities = &identitiesBeforeOpen;
        frozenArtifacts = &artifactsBeforeOpen;
        // draft is set only for checkCounts, which then sums the draft's segment, transition and
        // materialized sizes in the open slot.
        draft = &comp;
        checkCounts();
        draft = nullptr;
        // Resumes from the proof's total, so only the draft's texts are added and the limit
        // applies to the whole state as run() would see it.
        TextBudget budget(recordingStateTextBudget, textsWithoutOpen);
        addCompTexts(budget, comp);
        // The group that lists the open comp was fixed by the proof; the draft must name that same
        // group.
        requireRecordingRule(comp.groupId == openListedBy, "Comp is listed by the wrong group.");
        checkComp(comp);
        // Comps before the open one were already compared through the frozen sets. Comps after it
        // are compared only with what the draft claimed.
        for (std::size_t i = openComp + 1; i < state.comps.size(); ++i)
            checkLaterCompAgainstDraft(state.comps[i]);
        // Capture ids were already checked against the rest in prove; here they are checked only
        // against the draft's identities.
        for (const auto captureId : captureIds)
            requireRecordingRule(!identities.contains(captureId),
                                 "Capture provenance collides with another recording identity.");
    }

private:
    // The maximum size_t, which no comp index can equal, so a whole check never skips a comp.
    static constexpr std::size_t noOpenComp = static_cast<std::size_t>(-1);

    // Each identity must be a UUID and unique across every entity kind. In a draft check, the
    // frozen set of earlier claims is consulted before the draft's own set.
    void claimRecordingIdentity(std::string_view identity)
    {
        requireRecordingUuid(identity);
        if ((frozenIdentities != nullptr && frozenIdentities->contains(identity)) ||
            !identities.insert(identity).second)
            throw RecordingStateError("Duplicate recording identity across entity kinds.");
    }

    // Artifacts are keyed by (kind, id), so the same id under two kinds counts as two artifacts.
    void claimArtifact(RecordingArtifactKind kind, std::string_view id)
    {
        const std::pair<RecordingArtifactKind, std::string_view> artifact { kind, id };
        requireRecordingRule((frozenArtifacts == nullptr || !frozenArtifacts->contains(artifact)) &&
                                 claimedArtifacts.insert(artifact).second,
                             "A base artifact is claimed by more than one comp reference.");
    }

    // A comp after the open one was proved valid without the draft; it can only meet the
    // draft's identities and artifacts, where run() would claim them.
    void checkLaterCompAgainstDraft(const RecordingComp& comp) const
    {
        // A later comp's id, segment ids and transition ids must not equal anything the draft
        // claimed.
        const auto rejectClaimed = [this](std::string_view identity)
        {
            if (identities.contains(identity))
                throw RecordingStateError("Duplicate recording identity across entity kinds.");
        };
        rejectClaimed(comp.id);
        for (const auto& segment : comp.segments)
            rejectClaimed(segment.id);
        for (const auto& transition : comp.transitions)
            rejectClaimed(transition.id);
        // Only a group's active comp claims artifacts (see checkMaterialized), so a later inactive
        // comp cannot collide with the draft there.
        const auto& group = requireRecordingEntity(groupIndex, comp.groupId);
        if (!group.activeCompId || *group.activeCompId != comp.id)
            return;
        for (const auto& reference : comp.materialized)
            requireRecordingRule(!claimedArtifacts.contains({ reference.kind, reference.id }),
                                 "A base artifact is claimed by more than one comp reference.");
    }

    // The document and generation ids go straight into identities, so no later entity may reuse
    // them. The serial must be nonzero, and the generation id must differ from the document id.
    void checkHeader()
    {
        requireRecordingUuid(state.documentId);
        requireRecordingUuid(state.generationId);
        requireRecordingSha256(state.baseSha256);
        requireExactJsonInteger(state.serial);
        requireRecordingRule(state.serial != 0 && state.generationId != state.documentId,
                             "Invalid recording state serial or identity.");
        identities.insert(state.documentId);
        identities.insert(state.generationId);
    }

    // During prove, draft is null and the open comp is left out of the sums. During checkDraft,
    // the draft's sizes stand in its place.
    void checkCounts() const
    {
        requireRecordingCapacity(state.audioSources.size() <= maxAudioSources &&
                                     state.midiSources.size() <= maxMidiSources &&
                                     state.groups.size() <= maxGroups && state.takes.size() <= maxTakes &&
                                     state.lanes.size() <= maxLanes && state.comps.size() <= maxComps,
                                 "Recording entity count exceeds version-1 limits.");
        // The pass total is checked inside the loop, so it fails at the first group that pushes it
        // over 4,096.
        std::size_t passes = 0;
        for (const auto& group : state.groups)
        {
            passes += group.passes.size();
            requireRecordingCapacity(group.passes.size() <= maxPassesPerGroup && passes <= maxPasses,
                                     "Too many recording passes.");
            requireRecordingRule(group.laneIds.size() <= maxLaneIdsPerGroup &&
                                     group.compIds.size() <= maxCompIdsPerGroup &&
                                     group.destinationTrackIds.size() <= maxDestinationsPerGroup,
                                 "Too many recording group references.");
        }
        std::size_t segments = 0;
        std::size_t transitions = 0;
        std::size_t materialized = 0;
        for (std::size_t i = 0; i < state.comps.size(); ++i)
        {
            const RecordingComp* counted = &state.comps[i];
            if (i == openComp)
            {
                if (draft == nullptr)
                    continue;
                counted = draft;
            }
            const RecordingComp& comp = *counted;
            segments += comp.segments.size();
            transitions += comp.transitions.size();
            requireRecordingCapacity(segments <= maxSegments && transitions <= maxTransitions,
                                     "Too many recording segments or transitions.");
            materialized += comp.materialized.size();
            requireRecordingCapacity(comp.materialized.size() <= maxMaterialized &&
                                         materialized <= maxMaterialized,
                                     "Too many recording materialized references.");
        }
    }

    // Besides format checks, this ties the byte count to the frame count and keeps each asset's
    // description consistent. For example, 48,000 stereo s16 frames must declare 48,000 × 2 × 2 =
    // 192,000 bytes.
    void checkAudioSource(const RecordingAudioSource& source)
    {
        claimRecordingIdentity(source.id);
        requireRecordingName(source.assetId);
        requireRecordingText(source.name);
        requireRecordingSha256(source.sha256);
        requireRecordingSampleRate(source.sampleRate);
        requireKnownRecordingEnum(source.sampleFormat);
        requireRecordingRule(source.channels == 1 || source.channels == 2,
                             "Recording audio requires mono or stereo channels.");
        requireRecordingRule(source.frameCount != 0 &&
                                 source.frameCount <= std::uint64_t { source.sampleRate } * twoHoursSeconds,
                             "Recording audio duration exceeds two hours or is empty.");
        // frameCount is at most 192,000 x 7,200 here, so the product cannot wrap.
        requireRecordingRule(source.byteCount == source.frameCount * source.channels *
                                                     bytesPerSample(source.sampleFormat) &&
                                 source.byteCount <= maxPcmBytesPerSource,
                             "Recording PCM byte count is inconsistent or exceeds 16 GiB.");

        // Two sources with an equal description are treated as the same media.
        const MediaDescription description { source.sha256,   source.sampleFormat, source.sampleRate,
                                             source.channels, source.frameCount,   source.byteCount };
        // A repeated assetId is accepted only when it describes exactly the same media as its
        // first use.
        const auto [asset, newAsset] = assetDescriptions.emplace(source.assetId, description);
        requireRecordingRule(newAsset || asset->second == description,
                             "Conflicting recording sources share a base asset identity.");
        // Only a description seen for the first time adds to the total. The check compares against
        // the room left, so the sum cannot wrap.
        if (distinctMedia.insert(description).second)
        {
            requireRecordingCapacity(source.byteCount <= maxDeclaredAudioBytes - declaredAudioBytes,
                                     "Declared recording audio exceeds 1 TiB.");
            declaredAudioBytes += source.byteCount;
        }
    }

    void checkMidiSource(const RecordingMidiSource& source)
    {
        claimRecordingIdentity(source.id);
        requireRecordingText(source.name);
        requireRecordingSha256(source.projectSha256);
    }

    // An audio take must name an existing audio source and fit inside that source's frames. A MIDI
    // take must name an existing MIDI source and fit under the timeline ceiling. Each take also
    // marks its source as referenced, for the orphan check.
    void checkTake(const RecordingTake& take)
    {
        if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
        {
            claimRecordingIdentity(audio->id);
            requireRecordingUuid(audio->audioSourceId);
            const auto& source = requireRecordingEntity(audioIndex, audio->audioSourceId);
            requireExactJsonInteger(audio->sourceStartFrame);
            requireExactJsonInteger(audio->frameCount);
            requireRecordingRule(audio->frameCount != 0, "Empty recorded audio take.");
            requireRecordingSpan(audio->sourceStartFrame, audio->frameCount, source.frameCount,
                                 "Recorded take extends beyond its original PCM.");
            referencedAudioSources.insert(audio->audioSourceId);
            return;
        }
        const auto& midi = std::get<RecordingMidiTake>(take);
        claimRecordingIdentity(midi.id);
        requireRecordingUuid(midi.midiSourceId);
        (void)requireRecordingEntity(midiIndex, midi.midiSourceId);
        requireRecordingName(midi.sourceTrackId);
        requireRecordingTick(midi.sourceStartTick);
        requireRecordingTick(midi.lengthTick);
        requireRecordingRule(midi.lengthTick != 0, "Empty recorded MIDI take.");
        requireRecordingSpan(midi.sourceStartTick, midi.lengthTick, recordingTimelineCeilingTicks,
                             "Recorded MIDI source window exceeds the timeline ceiling.");
        referencedMidiSources.insert(midi.midiSourceId);
    }

    // Checks the group's own fields and clock, then registers its passes, and finally its lane and
    // comp listings against the lane and comp indexes.
    void checkGroup(const RecordingGroup& group)
    {
        claimRecordingIdentity(group.id);
        requireRecordingText(group.name);
        requireKnownRecordingEnum(group.kind);
        requireKnownRecordingEnum(group.unit);
        requireRecordingTick(group.startTick);
        requireExactJsonInteger(group.length);
        requireRecordingRule(group.length != 0 && !group.destinationTrackIds.empty(),
                             "Recording group needs a nonempty range and destination.");

        // Destination track names must be distinct within the group.
        std::set<std::string_view> destinations;
        for (const auto& destination : group.destinationTrackIds)
        {
            requireRecordingName(destination);
            requireRecordingRule(destinations.insert(destination).second,
                                 "Duplicate recording group destination.");
        }

        // A MIDI group has ticks, no sample rate and no absolute anchor. Every other kind takes
        // the audio clock path.
        if (group.kind == RecordingMediaKind::midi)
        {
            requireRecordingRule(group.unit == RecordingTimeUnit::ticks && group.sampleRate == 0 &&
                                     !group.absoluteStart.has_value(),
                                 "MIDI recording group must use ticks without an audio anchor.");
            requireRecordingSpan(group.startTick, group.length, recordingTimelineCeilingTicks,
                                 "MIDI recording group exceeds the timeline ceiling.");
        }
        else
        {
            checkAudioGroupClock(group);
        }

        // The pass set is created here even for a group with no passes, so the later
        // groupPasses[...] lookups for this group find an empty set.
        auto& passes = groupPasses[group.id];
        for (const auto& pass : group.passes)
        {
            claimRecordingIdentity(pass.id);
            requireRecordingText(pass.name);
            requireRecordingUuid(pass.captureId);
            // Capture ids are gathered but not claimed. checkCaptureProvenance later refuses any
            // capture id that equals a claimed identity.
            captureIds.insert(pass.captureId);
            passes.insert(pass.id);
        }

        // Each listed lane must exist, be listed by exactly one group in the whole state, and name
        // this group.
        for (const auto& laneId : group.laneIds)
        {
            requireRecordingUuid(laneId);
            requireRecordingRule(listedLanes.insert(laneId).second, "Take lane is listed more than once.");
            requireRecordingRule(requireRecordingEntity(laneIndex, laneId).groupId == group.id,
                                 "Take lane is listed by the wrong group.");
        }
        for (const auto& compId : group.compIds)
        {
            requireRecordingUuid(compId);
            requireRecordingRule(listedComps.insert(compId).second, "Comp is listed more than once.");
            const RecordingComp& listed = requireRecordingEntity(compIndex, compId);
            // In a whole check, openComp is noOpenComp and this test never holds, so every listed
            // comp gets the group check.
            if (openComp < state.comps.size() && &listed == &state.comps[openComp])
            {
                // Which group the open comp names is the draft's to say.
                openListedBy = group.id;
                continue;
            }
            requireRecordingRule(listed.groupId == group.id, "Comp is listed by the wrong group.");
        }
        // The active comp, if present, must be one of the comps this group lists.
        if (group.activeCompId)
        {
            requireRecordingUuid(*group.activeCompId);
            requireRecordingRule(contains(group.compIds, *group.activeCompId),
                                 "Active comp is not owned by its group.");
        }
    }

    static void checkAudioGroupClock(const RecordingGroup& group)
    {
        requireRecordingRule(group.unit == RecordingTimeUnit::frames,
                             "Audio recording group must use frames.");
        requireRecordingSampleRate(group.sampleRate);
        const std::uint64_t rate = group.sampleRate;
        // For example, at 44,100 Hz a group may span at most 317,520,000 frames.
        requireRecordingRule(group.length <= rate * twoHoursSeconds,
                             "Audio recording group exceeds two hours.");
        if (!group.absoluteStart)
            return;
        // absoluteStart is a rational n/d number of seconds.
        const auto [n, d] = *group.absoluteStart;
        requireExactJsonInteger(n);
        // The fraction must be in lowest terms: 3/2 is accepted and 6/4 is refused, so zero can
        // only appear as 0/1.
        requireRecordingRule(d >= 1 && d <= maxAbsoluteDenominator && std::gcd(n, d) == 1,
                             "Recording absolute time must be a reduced rational.");
        // Next comes the end: n/d + length/rate must stay within 7,200 seconds, cross-multiplied
        // by rate × d to keep integers. For example, at rate 48,000 with n/d = 1/1 and length
        // 48,000: 48,000 + 48,000 ≤ 345,600,000.
        requireRecordingRule(n <= d * twoHoursSeconds, "Recording absolute time exceeds two hours.");
        // d <= 192,000, n <= d x 7,200 and length <= rate x 7,200: no product here can wrap.
        requireRecordingRule(d * group.length + rate * n <= rate * d * twoHoursSeconds,
                             "Absolute recording extent exceeds two hours.");
    }

    // A lane must be listed by its group, use one of that group's passes and destinations, and
    // reference a take of the group's media kind. It must also be the only lane for its
    // (destination, pass, group).
    void checkLane(const RecordingLane& lane)
    {
        claimRecordingIdentity(lane.id);
        requireRecordingUuid(lane.groupId);
        requireRecordingUuid(lane.passId);
        requireRecordingUuid(lane.takeId);
        requireRecordingName(lane.destinationTrackId);
        requireRecordingText(lane.name);
        const auto& group = requireRecordingEntity(groupIndex, lane.groupId);
        const auto& take = requireRecordingEntity(takeIndex, lane.takeId);
        requireRecordingRule(listedLanes.contains(lane.id) && groupPasses[group.id].contains(lane.passId),
                             "Take lane has no owning group/pass.");
        requireRecordingRule(contains(group.destinationTrackIds, lane.destinationTrackId),
                             "Take lane has a foreign destination.");
        // The stored take pointer is what requireLaneTake later returns for comp segments and
        // transitions.
        requireRecordingRule(
            laneTakes.emplace(LaneKey { lane.destinationTrackId, lane.passId, lane.groupId }, &take).second,
            "Duplicate lane for one destination/pass.");
        if (group.kind == RecordingMediaKind::midi)
        {
            requireRecordingRule(std::holds_alternative<RecordingMidiTake>(take),
                                 "MIDI lane references an audio take.");
        }
        else
        {
            const auto* audio = std::get_if<RecordingAudioTake>(&take);
            requireRecordingRule(audio != nullptr, "Audio lane references a MIDI take.");
            // For an audio lane, the take's source must share the group's sample rate.
            requireRecordingRule(requireRecordingEntity(audioIndex, audio->audioSourceId).sampleRate ==
                                     group.sampleRate,
                                 "Linked recording source sample rate differs from its group.");
        }
        referencedTakes.insert(lane.takeId);
    }

    // Listed and referenced sets collect distinct ids and state ids are unique, so equal sizes
    // mean every lane and comp is listed and every source and take is referenced at least once.
    void checkListingAndOrphans() const
    {
        requireRecordingRule(state.lanes.size() == listedLanes.size() &&
                                 state.comps.size() == listedComps.size(),
                             "Unlisted recording lane or comp.");
        requireRecordingRule(state.audioSources.size() == referencedAudioSources.size() &&
                                 state.midiSources.size() == referencedMidiSources.size() &&
                                 state.takes.size() == referencedTakes.size(),
                             "Orphan recording source or take.");
    }

    // The take heard on the destination in the pass; refuses a pass that did not record on
    // every destination of the group.
    const RecordingTake& requireLaneTake(std::string_view destination, std::string_view passId,
                                         std::string_view groupId) const
    {
        // Every destination of a group must have a lane for a pass before a comp may select that
        // pass.
        const auto found = laneTakes.find(LaneKey { destination, passId, groupId });
        requireRecordingRule(found != laneTakes.end(), "Comp selects an incomplete linked recording pass.");
        return *found->second;
    }

    // Segments are checked before the partition, and transitions after both, because transitions
    // look up segments by id and rely on valid ranges.
    void checkComp(const RecordingComp& comp)
    {
        claimRecordingIdentity(comp.id);
        requireRecordingUuid(comp.groupId);
        requireRecordingText(comp.name);
        const auto& group = requireRecordingEntity(groupIndex, comp.groupId);
        requireRecordingRule(listedComps.contains(comp.id) && !comp.segments.empty(),
                             "Comp has no group listing or segments.");
        // An index of this comp's segments alone, used to resolve transition endpoints.
        const auto segmentIndex = indexRecordingIdentities(comp.segments);

        for (const auto& segment : comp.segments)
            checkSegment(segment, group);
        checkPartition(comp, group);

        requireRecordingRule(group.kind != RecordingMediaKind::midi || comp.transitions.empty(),
                             "MIDI comps cannot contain audio transitions.");
        std::vector<CrossfadeWindow> windows;
        windows.reserve(comp.transitions.size());
        for (const auto& transition : comp.transitions)
            windows.push_back(checkTransition(transition, segmentIndex, group));
        // After sorting by start, each window must begin at or after the previous window's end.
        // [90,110) and [110,130) pass; [90,110) and [100,120) fail.
        std::sort(windows.begin(), windows.end(),
                  [](const CrossfadeWindow& a, const CrossfadeWindow& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < windows.size(); ++i)
            requireRecordingRule(windows[i].start >= windows[i - 1].end, "Comp transition windows overlap.");

        checkMaterialized(comp, group);
    }

    // A silent segment has no pass and a zero source offset. A non-silent segment must use a pass
    // of its group and fit every destination's take for that pass.
    void checkSegment(const RecordingCompSegment& segment, const RecordingGroup& group)
    {
        claimRecordingIdentity(segment.id);
        requireExactJsonInteger(segment.start);
        requireExactJsonInteger(segment.end);
        requireExactJsonInteger(segment.sourceStart);
        // The segment must be a nonempty range inside the group.
        requireRecordingRule(segment.start < segment.end && segment.end <= group.length,
                             "Invalid comp segment range.");
        if (!segment.passId)
        {
            requireRecordingRule(segment.sourceStart == 0,
                                 "A silent comp segment must have zero source offset.");
            return;
        }
        requireRecordingUuid(*segment.passId);
        requireRecordingRule(groupPasses[group.id].contains(*segment.passId),
                             "Comp selects a foreign recording pass.");
        // For example, segment [100,300) with sourceStart 50 asks each destination's take to hold
        // the 200 units starting at offset 50.
        for (const auto& destination : group.destinationTrackIds)
        {
            const auto length = takeLength(requireLaneTake(destination, *segment.passId, group.id));
            requireRecordingSpan(segment.sourceStart, segment.end - segment.start, length,
                                 "Comp selection exceeds a linked source take.");
        }
    }

    // Sorts pointers by start and walks from 0. Each start must equal the previous end, and the
    // last end must equal the group length. With length 100, [0,40),[40,100) passes, while
    // [0,40),[50,100) and [0,40),[0,100) fail.
    static void checkPartition(const RecordingComp& comp, const RecordingGroup& group)
    {
        std::vector<const RecordingCompSegment*> ordered;
        ordered.reserve(comp.segments.size());
        for (const auto& segment : comp.segments)
            ordered.push_back(&segment);
        std::sort(ordered.begin(), ordered.end(),
                  [](const auto* a, const auto* b) { return a->start < b->start; });
        std::uint64_t expectedStart = 0;
        for (const auto* segment : ordered)
        {
            requireRecordingRule(segment->start == expectedStart,
                                 "Comp segments must partition the complete group range.");
            expectedStart = segment->end;
        }
        requireRecordingRule(expectedStart == group.length, "Comp segments do not cover their group's end.");
    }

    // Returns the crossfade window, which checkComp then tests against the comp's other windows
    // for overlap.
    CrossfadeWindow checkTransition(const RecordingCompTransition& transition,
                                    const RecordingIdentityIndex<RecordingCompSegment>& segments,
                                    const RecordingGroup& group)
    {
        claimRecordingIdentity(transition.id);
        requireRecordingUuid(transition.leftSegmentId);
        requireRecordingUuid(transition.rightSegmentId);
        requireKnownRecordingEnum(transition.curve);
        requireExactJsonInteger(transition.boundary);
        requireExactJsonInteger(transition.lengthFrames);
        const auto& left = requireRecordingEntity(segments, transition.leftSegmentId);
        const auto& right = requireRecordingEntity(segments, transition.rightSegmentId);

        const std::uint64_t b = transition.boundary;
        const std::uint64_t n = transition.lengthFrames;
        // The transition must sit exactly on the shared edge of two adjacent segments that both
        // have passes, and it must be at least 2 frames long.
        requireRecordingRule(b == left.end && b == right.start && left.passId && right.passId && n >= 2,
                             "Comp transition needs adjacent non-silent segments.");
        // Half the frames go before the boundary and the rest after; an odd length puts the extra
        // frame after. For example, n = 5 at b = 100 gives the window [98,103).
        const std::uint64_t half = n / 2;
        const std::uint64_t rest = n - half;
        // Written as comparisons against b and length - b, so neither b - half nor b + rest can
        // wrap.
        requireRecordingRule(half <= b && b <= group.length && rest <= group.length - b,
                             "Comp transition leaves the group range.");
        const CrossfadeWindow window { b - half, b + rest };
        requireRecordingRule(window.start >= left.start && window.end <= right.end,
                             "Comp transition leaves its adjacent segments.");

        // Both sides play through the whole window, so each side's retained source must hold the
        // frames before and after its own take that the fade reads.
        for (const auto* segment : { &left, &right })
        {
            for (const auto& destination : group.destinationTrackIds)
            {
                const auto& take = requireLaneTake(destination, *segment->passId, group.id);
                const auto& audio = std::get<RecordingAudioTake>(take);
                const auto& source = requireRecordingEntity(audioIndex, audio.audioSourceId);
                // Every term is at most 2^53 - 1, so the signed sum cannot overflow.
                const std::int64_t p = static_cast<std::int64_t>(audio.sourceStartFrame) +
                                       static_cast<std::int64_t>(segment->sourceStart) +
                                       static_cast<std::int64_t>(window.start) -
                                       static_cast<std::int64_t>(segment->start);
                // p is the source frame where the window starts on this side: take start + segment
                // offset + (window.start - segment.start). The right segment reaches back into
                // pre-roll. With right.start 100, window.start 98, sourceStart 0 and
                // sourceStartFrame 10, p is 8; with sourceStartFrame 1, p is -1 and the transition
                // is refused.
                requireRecordingRule(p >= 0, "Comp transition needs unavailable source pre-roll.");
                // From p, all n window frames must lie within the source's frames.
                requireRecordingSpan(static_cast<std::uint64_t>(p), n, source.frameCount,
                                     "Comp transition needs unavailable source post-roll.");
            }
        }
        return window;
    }

    // Only the group's active comp may list materialized artifacts. Each artifact is claimed once
    // across all comps, and for audio groups its kind and track must fit the group.
    void checkMaterialized(const RecordingComp& comp, const RecordingGroup& group)
    {
        const bool active = group.activeCompId && *group.activeCompId == comp.id;
        if (!active)
        {
            requireRecordingRule(comp.materialized.empty(), "Inactive comp claims audible base artifacts.");
            return;
        }
        for (const auto& reference : comp.materialized)
        {
            requireRecordingName(reference.trackId);
            requireRecordingName(reference.id);
            requireKnownRecordingEnum(reference.kind);
            // The claim happens before the kind checks, so a duplicate artifact is refused even
            // when its kind is also wrong.
            claimArtifact(reference.kind, reference.id);
            if (group.kind == RecordingMediaKind::midi)
            {
                requireRecordingRule(reference.kind != RecordingArtifactKind::audioClip,
                                     "MIDI comp claims audio base artifacts.");
                // An automation lane may belong to a shared kit owner rather than a destination;
                // the check against the Song decides that.
                if (reference.kind == RecordingArtifactKind::automationLane)
                    continue;
            }
            else
            {
                requireRecordingRule(reference.kind == RecordingArtifactKind::audioClip,
                                     "Audio comp claims non-audio base artifacts.");
            }
            requireRecordingRule(contains(group.destinationTrackIds, reference.trackId),
                                 "Comp artifact belongs to a foreign destination.");
        }
    }

    // A capture id may repeat among passes, but it may not equal any identity claimed anywhere in
    // the state.
    void checkCaptureProvenance() const
    {
        for (const auto captureId : captureIds)
            requireRecordingRule(!identities.contains(captureId),
                                 "Capture provenance collides with another recording identity.");
    }

    const RecordingState& state;

    // Every identity claimed so far, used for the cross-kind uniqueness check.
    std::unordered_set<std::string_view> identities;
    RecordingIdentityIndex<RecordingAudioSource> audioIndex;
    RecordingIdentityIndex<RecordingMidiSource> midiIndex;
    RecordingIdentityIndex<RecordingGroup> groupIndex;
    RecordingIdentityIndex<RecordingTake> takeIndex;
    RecordingIdentityIndex<RecordingLane> laneIndex;
    RecordingIdentityIndex<RecordingComp> compIndex;
    // The first media description seen for each assetId.
    std::map<std::string_view, MediaDescription> assetDescriptions;
    std::set<MediaDescription> distinctMedia;
    std::uint64_t declaredAudioBytes = 0;
    std::set<std::string_view> referencedAudioSources;
    std::set<std::string_view> referencedMidiSources;
    // Pass ids keyed by group id; filled by checkGroup and read by lanes and segments.
    std::map<std::string_view, std::set<std::string_view>> groupPasses;
    std::set<std::string_view> captureIds;
    std::unordered_set<std::string_view> listedLanes;
    std::set<std::string_view> listedComps;
    // Maps (destination, pass, group) to the lane's take, for comp lookups.
    std::unordered_map<LaneKey, const RecordingTake*, LaneKeyHash> laneTakes;
    std::unordered_set<std::string_view> referencedTakes;
    std::set<std::pair<RecordingArtifactKind, std::string_view>> claimedArtifacts;

    // A proof's open comp (noOpenComp in a whole check), what the rest claimed before it, and
    // the draft checked in its place.
    std::size_t openComp = noOpenComp;
    std::string_view openListedBy;
    std::uint64_t textsWithoutOpen = 0;
    std::unordered_set<std::string_view> identitiesBeforeOpen;
    std::set<std::pair<RecordingArtifactKind, std::string_view>> artifactsBeforeOpen;
    // Null in a whole check. In checkDraft they point at the proof's snapshots of earlier claims.
    const std::unordered_set<std::string_view>* frozenIdentities = nullptr;
    const std::set<std::pair<RecordingArtifactKind, std::string_view>>* frozenArtifacts = nullptr;
    const RecordingComp* draft = nullptr;
};

} // namespace

// A fresh validator for each call, so no claims carry over between states.
void validateRecordingState(const RecordingState& state)
{
    StateValidator(state).run();
}

// The header's type stays abstract: a member of a type local to this file would give it internal
// linkage wherever the definition is compiled together with other files.
class RecordingCompDraftCheck::Proof
{
public:
    // checkDraft throws RecordingStateError for the same faults a whole validation of the state
    // with the draft in place would report.
    virtual ~Proof() = default;
    virtual void checkDraft(const RecordingComp& draft) = 0;
};

namespace
{

// Owns the validator that prove() filled, so its collected sets survive between draft checks.
class ValidatorProof final : public RecordingCompDraftCheck::Proof
{
public:
    explicit ValidatorProof(const RecordingState& state)
        : validator(state)
    {
    }

    void checkDraft(const RecordingComp& draft) override { validator.checkDraft(draft); }

    StateValidator validator;
};

} // namespace

// open ends as the index of the first comp with compId, or comps.size() when no comp has it. In
// that case, or when the proof fails, proof stays null and every check takes the slow path.
RecordingCompDraftCheck::RecordingCompDraftCheck(const RecordingState& checked, std::string_view compId)
    : state(checked)
    , open(checked.comps.size())
{
    for (std::size_t i = 0; i < state.comps.size() && open == state.comps.size(); ++i)
        if (state.comps[i].id == compId)
            open = i;
    if (open == state.comps.size())
        return;
    auto made = std::make_unique<ValidatorProof>(state);
    try
    {
        made->validator.prove(open);
    }
    catch (const RecordingStateError&)
    {
        // The rest is faulty by itself: every draft is checked with the whole state.
        return;
    }
    proof = std::move(made);
}

RecordingCompDraftCheck::~RecordingCompDraftCheck() = default;

// The fast path is taken only when a proof exists and the draft keeps the open comp's id.
// Otherwise the comp with the draft's id is replaced in a copy of the state, and the whole copy is
// validated.
void RecordingCompDraftCheck::check(const RecordingComp& draft) const
{
    if (proof != nullptr && draft.id == state.comps[open].id)
    {
        proof->checkDraft(draft);
        return;
    }
    RecordingState copy = state;
    const auto found = std::find_if(copy.comps.begin(), copy.comps.end(),
                                    [&](const RecordingComp& comp) { return comp.id == draft.id; });
    if (found != copy.comps.end())
        *found = draft;
    validateRecordingState(copy);
}

// Counts every text of the state, comps included, and throws a capacity fault at the first text
// that would pass the limit.
void checkRecordingTextBudget(const RecordingState& state, std::uint64_t limit)
{
    TextBudget budget(limit);
    addStateTexts(budget, state, state.comps.size());
}

// An index must have 1 to 128 entries, each with valid digests, a UUID generation distinct from
// the document id, and a nonzero serial. Each base, generation and serial must be unique.
void validateRecordingIndex(const RecordingIndex& index)
{
    requireRecordingUuid(index.documentId);
    requireRecordingRule(!index.states.empty() && index.states.size() <= maxIndexEntries,
                         "Recording index requires 1 through 128 entries.");
    std::set<std::string_view> bases;
    std::set<std::string_view> generations;
    std::set<std::uint64_t> serials;
    for (const auto& entry : index.states)
    {
        requireRecordingSha256(entry.baseSha256);
        requireRecordingSha256(entry.stateSha256);
        requireRecordingUuid(entry.generationId);
        requireExactJsonInteger(entry.serial);
        requireRecordingRule(entry.serial != 0 && entry.generationId != index.documentId,
                             "Invalid recording index serial or identity.");
        // All three inserts run before the test, so one rule reports a duplicate in any of the
        // three.
        const bool newBase = bases.insert(entry.baseSha256).second;
        const bool newGeneration = generations.insert(entry.generationId).second;
        const bool newSerial = serials.insert(entry.serial).second;
        requireRecordingRule(newBase && newGeneration && newSerial,
                             "Duplicate recording index base, generation or serial.");
    }
}

// Both sides are validated in full first. Bases are unique in a valid index, so the find below
// picks at most one entry, and that entry must name this state's generation, serial and digest.
void matchRecordingGeneration(const RecordingIndex& index, const RecordingState& state,
                              std::string_view baseSha256, std::string_view stateSha256)
{
    validateRecordingIndex(index);
    validateRecordingState(state);
    requireRecordingSha256(baseSha256);
    requireRecordingSha256(stateSha256);
    requireRecordingRule(state.documentId == index.documentId && state.baseSha256 == baseSha256,
                         "Recording state does not match this musical document.");
    const auto entry = std::find_if(index.states.begin(), index.states.end(),
                                    [&](const RecordingIndexEntry& e) { return e.baseSha256 == baseSha256; });
    requireRecordingRule(entry != index.states.end(),
                         "No recording generation matches this musical document.");
    requireRecordingRule(entry->generationId == state.generationId && entry->serial == state.serial &&
                             entry->stateSha256 == stateSha256,
                         "Recording generation checksum or identity does not match its index.");
}

} // namespace quillvane
