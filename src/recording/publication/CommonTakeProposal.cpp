/*
 * Decides which recorded pass each new take group's proposed comp plays. While groups are built,
 * proposeLatestTakeComp gives each group one single-segment comp on its covering pass. Afterwards,
 * proposeCommonTakeComps scans every pass index in the capture and keeps those that every audio
 * and MIDI destination recorded with the same start tick and capture begin. It then repoints each
 * new group's proposals at the latest such pass, preferring a complete one. The rewrite happens on
 * a copy of the session state, which replaces the publication's state only after
 * validateRecordingState accepts it.
 */
#include "recording/publication/CommonTakeProposal.h"

#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"
#include "recording/capture/RecordingIdentities.h"
#include "recording/capture/TrackRecordingCapture.h"
#include "recording/publication/CapturePublication.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// Both functions use this name, so a complete proposal is named alike whether it was made per
// group or aligned.
constexpr const char* completeName = "Latest complete take";

// The latest arrangement end a song may have: 120,000 quarter notes.
constexpr std::int64_t latestEndTick = 115'200'000;

// A MIDI pass without any note, controller or pitch bend counts as not recorded: it is skipped
// both as a candidate entry and when numbering a MIDI group's passes, which keeps the two
// numberings consistent.
bool holdsEvents(const CapturedMidiPass& take) noexcept
{
    return !take.midi.notes.empty() || !take.midi.controllers.empty() || !take.midi.pitchBends.empty();
}

// One pass as every destination recorded it: where it starts (tick and capture clock), how much
// of it all destinations share and whether all of them finished it alike.
struct CommonCandidate
{
    std::uint32_t passIndex = 0;
    std::int64_t startTick = 0;
    std::uint64_t captureBegin = 0;
    std::uint64_t captureEnd = 0;
    std::int64_t endTick = 0;
    // Starts at the maximum so the first entry's length wins the min; it ends as the shortest
    // capture span among all destinations, which becomes an audio group's length.
    std::uint64_t commonLength = std::numeric_limits<std::uint64_t>::max();
    // Starts at the latest allowed end so the min picks the earliest destination end tick; a MIDI
    // group's length is this minus startTick.
    std::int64_t earliestEndTick = latestEndTick;
    // Stays true only while every entry reports complete and shares the first entry's capture end
    // and end tick.
    bool complete = true;
    // The first added entry fixes the start tick, capture begin, capture end and end tick that
    // later entries are compared with.
    bool seen = false;

    // False when the entry does not agree with the ones seen before.
    bool add(std::int64_t entryStartTick, std::uint64_t begin, std::uint64_t end, std::int64_t entryEndTick,
             bool entryComplete)
    {
        // An empty or reversed capture span rejects the whole pass.
        if (begin >= end)
            return false;
        if (!seen)
        {
            seen = true;
            startTick = entryStartTick;
            captureBegin = begin;
            captureEnd = end;
            endTick = entryEndTick;
        }
        else if (begin != captureBegin || entryStartTick != startTick)
        {
            // Destinations that started at a different tick or capture begin did not record this
            // pass together, so it cannot be aligned.
            return false;
        }
        // A different end does not reject the pass, it only makes it partial: begin 1000 with ends
        // 5000 and 4800 gives commonLength 3800 and complete false.
        if (end != captureEnd || entryEndTick != endTick)
            complete = false;
        earliestEndTick = std::min(earliestEndTick, entryEndTick);
        commonLength = std::min(commonLength, end - begin);
        complete = complete && entryComplete;
        return true;
    }
};

// Audio entries supply captureStart/captureEnd and MIDI entries startSample/endSample as their
// capture span, and all of them are compared with the first one added.
std::optional<CommonCandidate> commonCandidate(const TrackRecordingCapture& capture, std::uint32_t passIndex)
{
    CommonCandidate candidate;
    candidate.passIndex = passIndex;
    for (const std::string& destination : capture.audioDestinations)
    {
        const auto entry = std::find_if(capture.audioTakes.begin(), capture.audioTakes.end(),
                                        [&](const RecordedAudioPass& take) {
                                            return take.passIndex == passIndex && take.trackId == destination;
                                        });
        // A destination missing this pass, or an entry that disagrees, drops the whole pass, so no
        // alignment ever leaves a destination out.
        if (entry == capture.audioTakes.end() ||
            !candidate.add(entry->startTick, entry->captureStart, entry->captureEnd, entry->endTick,
                           entry->complete != 0))
            return std::nullopt;
    }
    for (const std::string& destination : capture.midiDestinations)
    {
        const auto take = std::find_if(capture.midiTakes.begin(), capture.midiTakes.end(),
                                       [&](const CapturedMidiPass& midi)
                                       {
                                           // Negative MIDI pass indexes never match; the cast is
                                           // only reached for non-negative ones.
                                           return midi.passIndex >= 0 &&
                                                  static_cast<std::uint32_t>(midi.passIndex) == passIndex &&
                                                  midi.trackId == destination && holdsEvents(midi);
                                       });
        if (take == capture.midiTakes.end() || !candidate.add(take->startTick, take->startSample,
                                                              take->endSample, take->endTick, take->complete))
            return std::nullopt;
    }
    // No destinations at all, a zero shared length or a start at or after the earliest end leaves
    // nothing to hear.
    if (!candidate.seen || candidate.commonLength == 0 || candidate.startTick >= candidate.earliestEndTick)
        return std::nullopt;
    return candidate;
}

// The pass indexes the group's passes were made from, ascending: what the group's i-th pass is.
std::set<std::uint32_t> groupPassIndexes(const RecordingGroup& group, const TrackRecordingCapture& capture)
{
    // The rank of a pass index in this ascending set is used as the index into group.passes, so
    // the set has to skip exactly the passes the group skipped.
    std::set<std::uint32_t> indexes;
    if (group.kind == RecordingMediaKind::midi)
    {
        for (const auto& take : capture.midiTakes)
            if (take.passIndex >= 0 && holdsEvents(take))
                indexes.insert(static_cast<std::uint32_t>(take.passIndex));
    }
    else
    {
        // Audio passes count whatever their content; indexes repeated across destinations collapse
        // in the set.
        for (const auto& take : capture.audioTakes)
            indexes.insert(take.passIndex);
    }
    return indexes;
}

} // namespace

void proposeLatestTakeComp(RecordingState& state, RecordingGroup& group, const RecordingCommonPass& coverage,
                           const std::map<std::uint32_t, std::string>& passIds, RecordingIdAllocator& ids,
                           CapturePublication& publication)
{
    // Without a covering pass the group gets no comp at all, only the notice.
    if (!coverage.found)
    {
        publication.notices.push_back(group.name +
                                      ": no pass contains every armed destination. Originals are retained; "
                                      "choose recovery before making a comp.");
        return;
    }
    RecordingComp comp;
    comp.id = ids.freshUuid();
    comp.groupId = group.id;
    comp.name = coverage.complete ? completeName : "Latest partial take";
    if (!coverage.complete)
        publication.notices.push_back(
            group.name + ": the proposed comp uses the common recorded part of an incomplete pass.");
    // A missing mapping throws before anything is added to state, group or publication.
    const auto pass = passIds.find(coverage.passIndex);
    if (pass == passIds.end())
        throw std::out_of_range("invalid map<K, T> key");
    // One segment spanning 0 to group.length on the covering pass, so the group's length must
    // already be final here.
    comp.segments.push_back({ ids.freshUuid(), 0, group.length, pass->second, 0 });
    // The id goes into the group's compIds and the state's comps, which is how
    // proposeCommonTakeComps later finds the comp to rewrite.
    group.compIds.push_back(comp.id);
    publication.proposedCompIds.push_back(comp.id);
    state.comps.push_back(std::move(comp));
}

bool proposeCommonTakeComps(CapturePublication& publication, const TrackRecordingCapture& capture)
{
    // Without a published session state there is nothing to align, and proposedCompIds are left as
    // they are.
    if (!publication.published || publication.sessionState == nullptr || !publication.sessionState->state)
        return false;

    // Candidates are the union of both kinds' pass indexes; commonCandidate then demands each one
    // from every destination.
    std::set<std::uint32_t> passIndexes;
    for (const auto& take : capture.audioTakes)
        passIndexes.insert(take.passIndex);
    for (const auto& take : capture.midiTakes)
        if (take.passIndex >= 0)
            passIndexes.insert(static_cast<std::uint32_t>(take.passIndex));
    std::optional<CommonCandidate> bestComplete;
    std::optional<CommonCandidate> bestPartial;
    // The set iterates in ascending order, so a later pass overwrites an earlier one of the same
    // kind: complete passes 1 and 3 with partial pass 4 leave bestComplete at 3 and bestPartial at
    // 4, and pass 3 is chosen.
    for (const std::uint32_t passIndex : passIndexes)
        if (auto candidate = commonCandidate(capture, passIndex))
            (candidate->complete ? bestComplete : bestPartial) = *candidate;
    const std::optional<CommonCandidate>& chosen = bestComplete ? bestComplete : bestPartial;
    if (!chosen)
    {
        // Clearing this list is what keeps every proposal silent; the comps themselves stay in the
        // session state.
        publication.proposedCompIds.clear();
        publication.notices.emplace_back(
            "No pass contains all armed audio and MIDI destinations. All captured "
            "originals are retained; no incomplete group was made audible.");
        return false;
    }

    auto session = std::make_shared<RecordingSessionState>(*publication.sessionState);
    RecordingState& state = *session->state;
    for (const std::string& groupId : publication.groupIds)
    {
        const auto group = std::find_if(state.groups.begin(), state.groups.end(),
                                        [&](const RecordingGroup& g) { return g.id == groupId; });
        if (group == state.groups.end())
            throw RecordingStateError("A new recording group is missing.");
        // MIDI indexes {0, 2, 5} with pass 5 chosen give position 2, the slot in group.passes.
        const auto indexes = groupPassIndexes(*group, capture);
        const auto found = indexes.find(chosen->passIndex);
        if (found == indexes.end())
            throw RecordingStateError("A common recorded pass has no retained group.");
        const auto position = static_cast<std::size_t>(std::distance(indexes.begin(), found));
        if (group->passes.size() <= position)
            throw RecordingStateError("A common recorded pass has no retained identity.");
        // MIDI groups are measured in ticks from the shared start to the earliest end; audio
        // groups are measured on the capture clock over the shortest shared span. For example,
        // start 0 with MIDI ends 3840 and 4800 gives a length of 3840.
        group->length = group->kind == RecordingMediaKind::midi
                            ? static_cast<std::uint64_t>(chosen->earliestEndTick - chosen->startTick)
                            : chosen->commonLength;
        for (const std::string& compId : group->compIds)
        {
            const auto comp = std::find_if(state.comps.begin(), state.comps.end(),
                                           [&](const RecordingComp& c) { return c.id == compId; });
            if (comp == state.comps.end())
                continue; // the validation below names a dangling comp id
            // Only an untouched single-segment proposal is repointed; any other comp throws.
            if (!comp->materialized.empty() || comp->segments.size() != 1)
                throw RecordingStateError("A new common pass proposal unexpectedly owns existing music.");
            comp->name = chosen->complete ? completeName : "Latest common partial take";
            // Pass and end are both replaced, so a per-group proposal on another pass now plays
            // the aligned pass over the shared length.
            comp->segments.front().passId = group->passes[position].id;
            comp->segments.front().end = group->length;
        }
    }
    if (!chosen->complete)
        publication.notices.emplace_back(
            "No complete pass contains every armed destination. The comp uses only their latest common "
            "recorded range; longer source tails remain retained.");
    // If validation throws, the publication keeps its old session state, but notices appended
    // above stay.
    validateRecordingState(state);
    publication.sessionState = std::move(session);
    return true;
}

} // namespace quillvane
