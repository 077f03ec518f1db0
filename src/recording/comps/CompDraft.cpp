/*
 * Comp edits work on a private draft and return a new RecordingComp, leaving the given state and
 * draft as they were. Each edit first confirms the draft's comp is still current, finds its group,
 * checks the requested range, rebuilds the segments or transitions, and validates the result
 * through the basis's RecordingCompDraftCheck. CompEditBasis indexes lane take lengths and every
 * state identity once, so an editor that keeps one basis looks these up instead of rescanning the
 * state. The overloads that take a plain state build a borrowed basis for the single call. New
 * identities come from a factory and are checked against both the draft's set and the basis's set
 * before use.
 */
#include "recording/comps/CompDraft.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/RandomUuid.h"
#include "recording/RecordingStateValidation.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>

namespace quillvane
{
namespace
{

// Every refusal here is a RecordingStateError carrying the user-facing text.
[[noreturn]] void refuse(const char* message)
{
    throw RecordingStateError(message);
}

// The length is in the group's unit: frames for an audio take, ticks for a MIDI take.
std::uint64_t takeLength(const RecordingTake& take)
{
    if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
        return audio->frameCount;
    return std::get<RecordingMidiTake>(take).lengthTick;
}

// A basis over a state the caller keeps alive for the call.
CompEditBasis borrowedBasis(const RecordingState& state, const std::string& compId)
{
    // The aliasing constructor with an empty owner gives a pointer that owns nothing and deletes
    // nothing. The caller's state must therefore outlive the basis and every view into it.
    return CompEditBasis(std::shared_ptr<const RecordingState>(std::shared_ptr<const void>(), &state),
                         compId);
}

// The comp of the draft's identity must still be in the state, in the same group and owning the
// same song items; then the state with the draft in its place must be valid.
void checkCompStillCurrent(const CompEditBasis& basis, const RecordingComp& draft)
{
    const auto& comps = basis.state().comps;
    const auto found = std::find_if(comps.begin(), comps.end(),
                                    [&](const RecordingComp& comp) { return comp.id == draft.id; });
    // Comparing `materialized` also refuses a draft whose comp now owns different song items. That
    // check comes before the full validation below.
    if (found == comps.end() || found->groupId != draft.groupId || found->materialized != draft.materialized)
        refuse("The comp or its materialized targets changed while editing.");
    // This call also refuses when the comp is missing; here it reuses the same message.
    basis.validateWithComp(draft, "The comp or its materialized targets changed while editing.");
}

bool overlaps(const RecordingCompSegment& segment, std::uint64_t start, std::uint64_t end)
{
    // The ranges are half-open, so touching ranges do not overlap: [0,10) against [10,20) gives
    // 0<20 but 10<10 is false.
    return segment.start < end && start < segment.end;
}

// The transitions whose left segment still ends at the boundary and is directly followed by its
// right segment, in their order. `segments` are sorted by start.
std::vector<RecordingCompTransition>
filterAdjacentTransitions(const std::vector<RecordingCompSegment>& segments,
                          const std::vector<RecordingCompTransition>& transitions)
{
    // Keys are views into `segments`, which outlives the map inside this call.
    std::unordered_map<std::string_view, std::size_t> indexById;
    indexById.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i)
        indexById.emplace(segments[i].id, i);

    std::vector<RecordingCompTransition> kept;
    for (const auto& transition : transitions)
    {
        const auto left = indexById.find(transition.leftSegmentId);
        // A transition whose left segment no longer exists is dropped.
        if (left == indexById.end())
            continue;
        const auto i = left->second;
        // After a cut the left piece keeps its identity but ends earlier. For example, a
        // transition at boundary 500 whose left segment was cut back to 200 no longer matches and
        // is dropped. It is also dropped when a new piece now sits between the left and right
        // segments.
        if (segments[i].end == transition.boundary && i + 1 < segments.size() &&
            segments[i + 1].id == transition.rightSegmentId)
            kept.push_back(transition);
    }
    return kept;
}

// Every identity the state already uses: its own two, its sources, takes and lanes, its groups
// with their passes and captures, and its comps with their segments and transitions. `extra`
// reserves room for what the caller adds next.
template <typename Identities>
void addStateIdentities(const RecordingState& state, Identities& identities, std::size_t extra)
{
    // The size is only a hint: passes, captures, segments and transitions are not counted, so the
    // set may still rehash.
    identities.reserve(2 + state.audioSources.size() + state.midiSources.size() + state.takes.size() +
                       state.lanes.size() + state.groups.size() + state.comps.size() + extra);
    // The set collapses duplicate identities, so two objects sharing one identity add only one
    // entry.
    identities.insert(state.documentId);
    identities.insert(state.generationId);
    for (const auto& source : state.audioSources)
        identities.insert(source.id);
    for (const auto& source : state.midiSources)
        identities.insert(source.id);
    for (const auto& take : state.takes)
        identities.insert(recordingTakeId(take));
    for (const auto& lane : state.lanes)
        identities.insert(lane.id);
    for (const auto& group : state.groups)
    {
        identities.insert(group.id);
        for (const auto& pass : group.passes)
        {
            identities.insert(pass.id);
            identities.insert(pass.captureId);
        }
    }
    for (const auto& comp : state.comps)
    {
        identities.insert(comp.id);
        for (const auto& segment : comp.segments)
            identities.insert(segment.id);
        for (const auto& transition : comp.transitions)
            identities.insert(transition.id);
    }
}

} // namespace

std::uint64_t passCoverageEnd(const RecordingState& state, const RecordingGroup& group,
                              const RecordingPass& pass)
{
    // Coverage starts at the group's length, so it never exceeds it; a group with no destinations
    // returns that length unchanged.
    std::uint64_t covered = group.length;
    for (const auto& trackId : group.destinationTrackIds)
    {
        const auto lane = std::find_if(state.lanes.begin(), state.lanes.end(),
                                       [&](const RecordingLane& candidate)
                                       {
                                           return candidate.groupId == group.id &&
                                                  candidate.passId == pass.id &&
                                                  candidate.destinationTrackId == trackId;
                                       });
        // Only the first lane matching (group, pass, destination) is used; a destination with no
        // such lane leaves the pass covering nothing.
        if (lane == state.lanes.end())
            return 0;
        const auto take = std::find_if(state.takes.begin(), state.takes.end(),
                                       [&](const RecordingTake& candidate)
                                       { return recordingTakeId(candidate) == lane->takeId; });
        if (take == state.takes.end())
            return 0;
        // Coverage is the shortest take across destinations. For example, a group of 1000 with
        // takes of 800 and 900 is covered up to 800.
        covered = std::min(covered, takeLength(*take));
    }
    return covered;
}

const RecordingGroup& findCompGroup(const std::vector<RecordingGroup>& groups, const RecordingComp& comp)
{
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [&](const RecordingGroup& group) { return group.id == comp.groupId; });
    if (found == groups.end())
        refuse("The recording group no longer exists.");
    return *found;
}

void checkCompStillCurrent(const RecordingState& state, const RecordingComp& draft)
{
    checkCompStillCurrent(borrowedBasis(state, draft.id), draft);
}

std::size_t CompEditBasis::LaneKeyHash::operator()(
    const std::tuple<std::string_view, std::string_view, std::string_view>& key) const noexcept
{
    // The three views are mixed one after another with a shift-and-xor combine, so the order of
    // the parts changes the hash.
    const std::hash<std::string_view> hash;
    std::size_t seed = hash(std::get<0>(key));
    for (const auto part : { std::get<1>(key), std::get<2>(key) })
        seed ^= hash(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

CompEditBasis::CompEditBasis(std::shared_ptr<const RecordingState> state, std::string compId)
    : recordingState(std::move(state))
    , editedCompId(std::move(compId))
{
    const RecordingState& s = *recordingState;
    // Keys view the state's take identities, which are kept alive through `recordingState` for the
    // basis's lifetime.
    std::unordered_map<std::string_view, std::uint64_t> takeLengths;
    takeLengths.reserve(s.takes.size());
    for (const auto& take : s.takes)
        takeLengths.emplace(recordingTakeId(take), takeLength(take));
    laneTakeLengths.reserve(s.lanes.size());
    for (const auto& lane : s.lanes)
    {
        const auto take = takeLengths.find(lane.takeId);
        // emplace keeps the first lane of each key, matching the first-match scan of the free
        // passCoverageEnd.
        laneTakeLengths.emplace(
            std::tuple<std::string_view, std::string_view, std::string_view> { lane.groupId, lane.passId,
                                                                               lane.destinationTrackId },
            take == takeLengths.end() ? 0 : take->second);
    }

    // These are views into the state's strings; they stay valid only as long as `recordingState`
    // does.
    addStateIdentities(s, stateIdentities, 0);

    // The check is built once per basis, so each later edit validates only the changed comp.
    draftCheck = std::make_unique<RecordingCompDraftCheck>(s, editedCompId);
}

CompEditBasis::~CompEditBasis() = default;

std::uint64_t CompEditBasis::passCoverageEnd(const RecordingGroup& group, const RecordingPass& pass) const
{
    std::uint64_t covered = group.length;
    for (const auto& trackId : group.destinationTrackIds)
    {
        const auto found = laneTakeLengths.find({ group.id, pass.id, trackId });
        // A missing lane or a zero length both mean the pass covers nothing.
        if (found == laneTakeLengths.end() || found->second == 0)
            return 0;
        covered = std::min(covered, found->second);
    }
    return covered;
}

void CompEditBasis::validateWithComp(const RecordingComp& comp, const char* missing) const
{
    const auto& comps = recordingState->comps;
    // The comp's identity must already be in the state before the draft check runs.
    if (std::none_of(comps.begin(), comps.end(),
                     [&](const RecordingComp& candidate) { return candidate.id == comp.id; }))
        refuse(missing);
    draftCheck->check(comp);
}

TakeEditIdentities collectRecordingIdentities(const RecordingState& state, const RecordingComp& draft,
                                              TakeEditIdentityFactory factory)
{
    TakeEditIdentities identities;
    auto& used = identities.used;
    // The draft's segment and transition counts are reserved on top of the state's, since the
    // draft may hold identities the state does not.
    addStateIdentities(state, used, draft.segments.size() + draft.transitions.size());
    for (const auto& segment : draft.segments)
        used.insert(segment.id);
    for (const auto& transition : draft.transitions)
        used.insert(transition.id);
    identities.factory = std::move(factory);
    return identities;
}

std::string newTakeEditIdentity(TakeEditIdentities& identities)
{
    // An empty factory is refused here rather than being called.
    if (!identities.factory)
        refuse("A new take edit identity is unavailable.");
    std::string identity = identities.factory();
    // After insert succeeds the identity counts as used, so a factory that repeats a value is
    // refused on its second call.
    if ((identities.retained != nullptr && identities.retained->contains(identity)) ||
        !identities.used.insert(identity).second)
        refuse("A new take edit identity collides with retained history.");
    return identity;
}

std::string randomTakeEditIdentity()
{
    return platform::randomUuidText();
}

RecordingComp chooseCompPhrase(const RecordingState& state, const RecordingComp& draft, std::uint64_t start,
                               std::uint64_t end, const std::optional<std::string>& passId,
                               const TakeEditIdentityFactory& factory)
{
    // This overload builds a fresh basis, re-indexing the whole state on every call.
    return chooseCompPhrase(borrowedBasis(state, draft.id), draft, start, end, passId, factory);
}

RecordingComp chooseCompPhrase(const CompEditBasis& basis, const RecordingComp& draft, std::uint64_t start,
                               std::uint64_t end, const std::optional<std::string>& passId,
                               const TakeEditIdentityFactory& factory)
{
    checkCompStillCurrent(basis, draft);
    const auto& group = findCompGroup(basis.state().groups, draft);
    // The phrase must be nonempty and end within the group. With a group length of 1000,
    // [900,1000) passes and [900,1001) is refused.
    if (start >= end || end > group.length)
        refuse("Choose a nonempty phrase within this take group.");
    if (passId)
    {
        // A pass the group does not have recorded nothing, so it covers nothing.
        const auto pass =
            std::find_if(group.passes.begin(), group.passes.end(),
                         [&](const RecordingPass& candidate) { return candidate.id == *passId; });
        // A pass missing from the group gives coverage 0, which refuses any nonempty phrase.
        const auto covered = pass == group.passes.end() ? 0 : basis.passCoverageEnd(group, *pass);
        if (covered < end)
            refuse("That pass does not contain this entire phrase on every linked track.");
    }
    // A draft with no segments comes back unchanged, after the range and pass checks have run.
    if (draft.segments.empty())
        return draft;

    // The draft is returned unchanged when every overlapping segment plays the same pass at its
    // own position (sourceStart equal to start), or is silence when silence is asked for. A pass
    // segment at sourceStart 50 and start 100 does not count.
    const bool alreadyPlays = std::all_of(draft.segments.begin(), draft.segments.end(),
                                          [&](const RecordingCompSegment& segment)
                                          {
                                              return !overlaps(segment, start, end) ||
                                                     (segment.passId == passId &&
                                                      (!passId || segment.sourceStart == segment.start));
                                          });
    if (alreadyPlays)
        return draft;

    // The state's identities stay in the basis; only the draft's are gathered here.
    TakeEditIdentities identities;
    // The set points into the basis, which outlives this call.
    identities.retained = &basis.identities();
    identities.used.reserve(draft.segments.size() + draft.transitions.size() + 2);
    for (const auto& segment : draft.segments)
        identities.used.insert(segment.id);
    for (const auto& transition : draft.transitions)
        identities.used.insert(transition.id);
    identities.factory = factory;
    RecordingComp result = draft;
    result.segments.clear();
    result.segments.reserve(draft.segments.size() + 2);
    for (const auto& segment : draft.segments)
    {
        if (!overlaps(segment, start, end))
        {
            result.segments.push_back(segment);
            continue;
        }
        // The piece left of the phrase keeps the segment's identity and source start; only its end
        // moves back.
        if (segment.start < start)
        {
            RecordingCompSegment left = segment;
            left.end = start;
            result.segments.push_back(std::move(left));
        }
        if (segment.end > end)
        {
            RecordingCompSegment right = segment;
            // For a segment [100,500) of pass A with sourceStart 100 and a phrase [200,300), the
            // right piece gets [300,500) with sourceStart 100+(300-100)=300. A silence piece keeps
            // sourceStart 0.
            right.id = newTakeEditIdentity(identities);
            right.start = end;
            right.sourceStart = segment.passId ? segment.sourceStart + (end - segment.start) : 0;
            result.segments.push_back(std::move(right));
        }
    }
    RecordingCompSegment phrase;
    // The phrase's identity is made after every right piece's; its sourceStart equals start, so
    // the pass plays at its own recorded position.
    phrase.id = newTakeEditIdentity(identities);
    phrase.start = start;
    phrase.end = end;
    phrase.passId = passId;
    phrase.sourceStart = passId ? start : 0;
    result.segments.push_back(std::move(phrase));

    // Pieces and the phrase cannot overlap, because the phrase range was cut out of every segment.
    // Sorting by start therefore gives a gapless order for the transition filter.
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const RecordingCompSegment& a, const RecordingCompSegment& b)
                     { return a.start < b.start; });
    // Only the draft's old transitions are filtered; a right piece has a new identity, so no old
    // transition can name it.
    result.transitions = filterAdjacentTransitions(result.segments, draft.transitions);
    basis.validateWithComp(result, "The selected comp no longer exists.");
    return result;
}

RecordingComp setCompCrossfades(const RecordingState& state, const RecordingComp& draft,
                                std::uint64_t lengthFrames, std::int32_t curve,
                                const TakeEditIdentityFactory& factory)
{
    // This basis borrows the caller's state in the same way as borrowedBasis.
    const CompEditBasis basis(std::shared_ptr<const RecordingState>(std::shared_ptr<const void>(), &state),
                              draft.id);
    checkCompStillCurrent(basis, draft);
    const auto& group = findCompGroup(state.groups, draft);
    // A MIDI group accepts only 0, which clears its transitions.
    if (group.kind == RecordingMediaKind::midi && lengthFrames != 0)
        refuse("Audio crossfades apply to audio takes.");

    // This builds the full identity set from the state and the draft, not the basis's cached one.
    auto identities = collectRecordingIdentities(state, draft, factory);
    RecordingComp result = draft;
    result.transitions.clear();

    auto segments = draft.segments;
    // Only a local sorted copy is reordered; result.segments keep the draft's order.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const RecordingCompSegment& a, const RecordingCompSegment& b)
                     { return a.start < b.start; });
    const auto curveCode = static_cast<RecordingCrossfadeCurve>(curve);
    if (lengthFrames != 0)
        for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        {
            const auto& left = segments[i];
            const auto& right = segments[i + 1];
            // No crossfade is placed next to silence.
            if (!left.passId || !right.passId)
                continue;
            // No crossfade is placed where one pass continues seamlessly. For example, left
            // [0,100) at sourceStart 0 followed by right at sourceStart 100.
            if (*left.passId == *right.passId &&
                left.sourceStart + (left.end - left.start) == right.sourceStart)
                continue;
            const auto existing =
                std::find_if(draft.transitions.begin(), draft.transitions.end(),
                             [&](const RecordingCompTransition& t)
                             {
                                 // An existing transition is reused only when its segments,
                                 // boundary, length and curve all match. Changing the length or
                                 // curve gives every crossfade a new identity.
                                 return t.leftSegmentId == left.id && t.rightSegmentId == right.id &&
                                        t.boundary == right.start && t.lengthFrames == lengthFrames &&
                                        t.curve == curveCode;
                             });
            if (existing != draft.transitions.end())
            {
                result.transitions.push_back(*existing);
                continue;
            }
            RecordingCompTransition transition;
            transition.id = newTakeEditIdentity(identities);
            transition.leftSegmentId = left.id;
            transition.rightSegmentId = right.id;
            // The boundary is taken from the right segment's start.
            transition.boundary = right.start;
            transition.lengthFrames = lengthFrames;
            transition.curve = curveCode;
            result.transitions.push_back(std::move(transition));
        }

    // The result is compared with the draft as a set, using the transitions' operator==. Only
    // reused transitions can match, so an unchanged result skips validation and returns the draft.
    const bool unchanged =
        result.transitions.size() == draft.transitions.size() &&
        std::all_of(result.transitions.begin(), result.transitions.end(),
                    [&](const RecordingCompTransition& t) {
                        return std::find(draft.transitions.begin(), draft.transitions.end(), t) !=
                               draft.transitions.end();
                    });
    if (unchanged)
        return draft;
    // Whether each crossfade fits its segments is left to this validation.
    basis.validateWithComp(result, "The selected comp no longer exists.");
    return result;
}

std::string compSegmentLabel(const RecordingGroup& group, const std::optional<std::string>& passId)
{
    if (!passId)
        return "Silence";
    const auto pass = std::find_if(group.passes.begin(), group.passes.end(),
                                   [&](const RecordingPass& candidate) { return candidate.id == *passId; });
    // A pass id the group no longer has is labelled rather than refused.
    return pass == group.passes.end() ? "Unavailable pass" : pass->name;
}

} // namespace quillvane
