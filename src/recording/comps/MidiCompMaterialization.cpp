/*
 * Rebuilds a MIDI take group's passage from a chosen comp. It checks the song, the recording state
 * and the group's destinations, takes back what earlier comps of the group placed, and writes new
 * clips, patterns and a pitch-bend lane into copies held in the result. Work is grouped by
 * expression owner, which is the shared-kit owner or else the track itself, so parts of one kit
 * share one CompExpression. That expression is built segment by segment and spliced back to the
 * passage's own controller state at punch-out. Notes come from capsule songs through
 * copyCompSourceNotes, with each capsule cached once in a CapsuleView. Other groups whose
 * placements changed are dematerialized and reported.
 */
#include "recording/comps/MidiCompMaterialization.h"

#include "document/mixer/MidiAutomationEvents.h"
#include "document/mixer/SharedKitMix.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RetainedRecordings.h"
#include "project/serialization/ProjectSongValidation.h"
#include "recording/RecordingSongValidation.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"
#include "recording/comps/CompExpression.h"
#include "recording/comps/CompPlacement.h"
#include "recording/comps/CompSourceNotes.h"
#include "recording/support/SongIdentities.h"
#include "recording/takes/RecordedTakeIds.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace quillvane
{
namespace
{

// Every refusal leaves through here, so callers see one exception type carrying a message meant
// for the user.
[[noreturn]] void refuse(const char* message)
{
    throw RecordingStateError(message);
}

// True for an event that lets held voices go: sustain (CC 64) below 64, or the MIDI channel-mode
// messages 120 all sound off, 121 reset all controllers and 123 all notes off. Pitch-bend events
// never count.
bool releasesSustain(const ExpressionEvent& event) noexcept
{
    return !event.pitchBend && ((event.controller == 64 && event.value < 64) || event.controller == 120 ||
                                event.controller == 121 || event.controller == 123);
}

// Any event that can alter the sustain level: every CC 64 value, plus the same channel-mode
// messages, which SustainTimeline records as level 0.
bool changesSustain(const ExpressionEvent& event) noexcept
{
    return !event.pitchBend && (event.controller == 64 || event.controller == 120 ||
                                event.controller == 121 || event.controller == 123);
}

// Shared-kit parts send expression through their kit owner, so their controller data is looked up
// under that id; other tracks use their own id.
const std::string& expressionOwnerId(const Track& track) noexcept
{
    return track.sharedKitOwnerID.empty() ? track.id : track.sharedKitOwnerID;
}

// A track counts as frozen when it is either side of a frozen link, the source or the rendered
// audio track.
bool inFrozenLink(const Song& song, const std::string& trackId)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(),
                       [&](const FrozenTrackLink& link)
                       { return link.sourceTrackId == trackId || link.audioTrackId == trackId; });
}

// Controller numbers with an event exactly at tick, with pitch bend left out. The events must be
// sorted by tick for lower_bound, and repeated numbers collapse in the set.
std::set<std::int32_t> controllersAt(const std::vector<ExpressionEvent>& events, std::int64_t tick)
{
    std::set<std::int32_t> controllers;
    const auto first = std::lower_bound(events.begin(), events.end(), tick,
                                        [](const ExpressionEvent& e, std::int64_t t) { return e.tick < t; });
    for (auto it = first; it != events.end() && it->tick == tick; ++it)
        if (!it->pitchBend)
            controllers.insert(it->controller);
    return controllers;
}

// Sustain over time for the sustained-voice check: each change of the pedal, and for each the
// first release at or after it, so that both questions cost a binary search.
class SustainTimeline
{
public:
    // Scans the sorted events once. value carries the pedal level after each change, and
    // nextRelease is filled backwards so each slot holds the tick of the first release at or after
    // that index, plus one extra slot meaning none is left. Example: changes at 0 (127), 480 (CC
    // 64 = 0, a release) and 960 (100) give nextRelease [480, 480, end, end].
    SustainTimeline(const std::vector<ExpressionEvent>& events, std::int64_t arrangementEnd)
        : fallbackRelease(arrangementEnd)
    {
        std::int32_t value = 0;
        for (const auto& event : events)
        {
            if (!changesSustain(event))
                continue;
            // The channel-mode messages count as pedal up, so they leave level 0.
            value = event.controller == 64 ? event.value : 0;
            changes.push_back({ event.tick, value, releasesSustain(event) });
        }
        nextRelease.resize(changes.size() + 1, fallbackRelease);
        for (std::size_t n = changes.size(); n-- > 0;)
            nextRelease[n] = changes[n].release ? changes[n].tick : nextRelease[n + 1];
    }

    // Level of the last change at or before tick, or 0 before the first change. With the example
    // above, valueAt(100) is 127 and valueAt(480) is 0.
    [[nodiscard]] std::int32_t valueAt(std::int64_t tick) const
    {
        const auto after = firstAfter(tick);
        return after == 0 ? 0 : changes[after - 1].value;
    }

    // The first release strictly after `tick`, or the arrangement end.
    [[nodiscard]] std::int64_t releaseAfter(std::int64_t tick) const { return nextRelease[firstAfter(tick)]; }

private:
    // One pedal change: its tick, the level it leaves, and whether it releases held voices.
    struct Change
    {
        std::int64_t tick;
        std::int32_t value;
        bool release;
    };

    // Index of the first change later than tick, so everything before it is at or before tick, and
    // a change on the same tick counts as already happened. In the example, releaseAfter(100) gets
    // index 1 and so 480.
    [[nodiscard]] std::size_t firstAfter(std::int64_t tick) const
    {
        return static_cast<std::size_t>(std::upper_bound(changes.begin(), changes.end(), tick,
                                                         [](std::int64_t t, const Change& c)
                                                         { return t < c.tick; }) -
                                        changes.begin());
    }

    std::vector<Change> changes;
    std::vector<std::int64_t> nextRelease;
    // Returned when no release follows, so a pedal still down at the end holds its voices to the
    // arrangement end.
    std::int64_t fallbackRelease;
};

// A capsule's songs, read once however many segments use it.
struct CapsuleView
{
    // Points into the caller's capsule map, which outlives every view made here.
    const Song* song = nullptr;
    // The capsule with shared-kit mixing applied; expression events are read from this copy.
    Song kitMix;
    std::map<std::string, std::vector<ExpressionEvent>, std::less<>> ownerEvents;

    // Reads an owner's events on first use and keeps them. The returned reference stays valid
    // later because std::map does not move its elements on insert.
    const std::vector<ExpressionEvent>& eventsOf(const std::string& ownerId)
    {
        auto found = ownerEvents.find(ownerId);
        if (found == ownerEvents.end())
            found = ownerEvents.emplace(ownerId, trackExpressionEvents(kitMix, ownerId)).first;
        return found->second;
    }
};

// Per expression owner: the destination tracks it drives, and the expression written across all of
// the comp's segments.
struct OwnerWork
{
    std::vector<std::string> destinations; // sorted
    CompExpression expression;
};

// Where one segment's material comes from. Every destination of an owner must resolve to an equal
// value, compared with the defaulted operator==.
struct SegmentSource
{
    std::string sourceId;
    std::string capsuleOwner;
    // Absolute ticks in the capsule song: start and end of the segment's slice, and takeEnd, where
    // the take itself stops.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t takeEnd = 0;

    bool operator==(const SegmentSource&) const = default;
};

// Whether the artifact a reference names is identical in song a and song b; an artifact missing
// from either counts as changed. MIDI clips are looked up on the reference's track, while patterns
// and automation lanes are looked up song-wide.
bool sameArtifact(const Song& a, const Song& b, const RecordingCompReference& reference)
{
    switch (reference.kind)
    {
        case RecordingArtifactKind::midiClip:
        {
            const Track* before = a.findTrack(reference.trackId);
            const Track* after = b.findTrack(reference.trackId);
            if (before == nullptr || after == nullptr)
                return false;
            const auto find = [&](const Track& track) -> const MidiClip*
            {
                for (const auto& clip : track.midiClips)
                    if (clip.id == reference.id)
                        return &clip;
                return nullptr;
            };
            const MidiClip* x = find(*before);
            const MidiClip* y = find(*after);
            return x != nullptr && y != nullptr && *x == *y;
        }
        case RecordingArtifactKind::pattern:
        {
            const MidiPattern* x = a.findPattern(reference.id);
            const MidiPattern* y = b.findPattern(reference.id);
            return x != nullptr && y != nullptr && *x == *y;
        }
        case RecordingArtifactKind::automationLane:
        {
            const auto find = [&](const Song& song) -> const AutomationLane*
            {
                for (const auto& lane : song.automationLanes)
                    if (lane.id == reference.id)
                        return &lane;
                return nullptr;
            };
            const AutomationLane* x = find(a);
            const AutomationLane* y = find(b);
            return x != nullptr && y != nullptr && *x == *y;
        }
        case RecordingArtifactKind::audioClip:
            break;
    }
    return true; // audio clips are not touched by a MIDI comp
}

// The lane's events as the engine plays them, alone.
std::vector<MidiAutomationEvent> laneEvents(const Song& song, const AutomationLane& lane)
{
    // The copy replaces every lane with this one, so other lanes on the same target cannot take
    // part in the sampled values.
    Song probe = song;
    probe.automationLanes = { lane };
    return midiAutomationEvents(probe, lane.targetId);
}

void throwIfCancelled(const RecordingCompRenderControl& control)
{
    throwIfCompRenderCancelled(control);
}

} // namespace

// Finds the take a pass-based segment uses for one destination. The lane matching this group, the
// segment's pass and that destination names the take id, and that take must exist and hold MIDI. A
// segment without passId matches no lane and is refused. The returned reference points into
// state.takes.
const RecordingMidiTake& midiTakeForSegment(const RecordingState& state, const RecordingGroup& group,
                                            const RecordingCompSegment& segment,
                                            std::string_view destinationTrackId)
{
    const auto lane = std::find_if(state.lanes.begin(), state.lanes.end(),
                                   [&](const RecordingLane& l)
                                   {
                                       return l.groupId == group.id && segment.passId &&
                                              l.passId == *segment.passId &&
                                              l.destinationTrackId == destinationTrackId;
                                   });
    if (lane == state.lanes.end())
        refuse("The selected linked MIDI pass is incomplete.");
    const auto take =
        std::find_if(state.takes.begin(), state.takes.end(),
                     [&](const RecordingTake& t) { return recordingTakeId(t) == lane->takeId; });
    if (take == state.takes.end() || !std::holds_alternative<RecordingMidiTake>(*take))
        refuse("The selected source is not a MIDI take.");
    return std::get<RecordingMidiTake>(*take);
}

// Returns the song and state with the comp written in. changed stays false when nothing needed
// doing, and displacedGroupIds lists other groups whose placements this change overwrote.
CompMaterialization materializeMidiComp(const Song& base, const RecordingSessionState& session,
                                        const RecordingComp& comp, const RecordingCapsuleSongs& capsules,
                                        const RecordingCompRenderControl& control)
{
    throwIfCancelled(control);
    if (!session.state)
        refuse("The comp or its materialized targets changed while editing.");
    // The base song, the stored state and the capsules are checked against each other before any
    // work starts.
    validateProjectSong(base);
    validateRecordingStateForSong(*session.state, base, capsules);
    {
        // Expanding a copy must change nothing, meaning the base already reflects every pattern
        // placement; otherwise the comp is refused and the music stays as it is.
        Song expanded = base;
        expandPatternPlacements(expanded);
        if (!(expanded == base))
            refuse("Refresh the MIDI pattern view before preparing a comp. The current music was preserved.");
    }
    const auto stored = std::find_if(session.state->comps.begin(), session.state->comps.end(),
                                     [&](const RecordingComp& c) { return c.id == comp.id; });
    // The caller's comp must match the stored one in group and placed artifacts; any mismatch
    // means the state moved on while the comp was being edited.
    if (stored == session.state->comps.end() || stored->groupId != comp.groupId ||
        stored->materialized != comp.materialized)
        refuse("The comp or its materialized targets changed while editing.");

    CompMaterialization result { base, *session.state, false, {} };
    Song& song = result.song;
    RecordingState& state = result.state;
    const auto groupIt = std::find_if(state.groups.begin(), state.groups.end(),
                                      [&](const RecordingGroup& g) { return g.id == comp.groupId; });
    if (groupIt == state.groups.end() || groupIt->kind != RecordingMediaKind::midi)
        refuse("Choose a MIDI take group.");
    const RecordingGroup group = *groupIt;
    // Nothing to do when this comp is already active, unchanged and placed: the result holds
    // unmodified copies and changed stays false.
    if (group.activeCompId == comp.id && *stored == comp && !comp.materialized.empty())
        return result;

    const auto start = static_cast<std::int64_t>(group.startTick);
    const auto end = start + static_cast<std::int64_t>(group.length);
    // Every id in the base song, passed to each step below that makes new clip, pattern or lane
    // ids.
    std::set<std::string> ids = collectSongIdentities(base);

    std::map<std::string, OwnerWork> owners; // in identity order
    // Each destination must be an unlocked track with trackKind 0 that is not an auxiliary owner,
    // a kit owner or kit-routed, and its owner must exist unlocked. Destinations are filed under
    // their owner, so parts of one shared kit share an entry.
    for (const std::string& destination : group.destinationTrackIds)
    {
        const Track* track = base.findTrack(destination);
        if (track == nullptr || track->trackKind != 0 || track->locked || track->auxiliaryOwner ||
            track->sharedKit || track->kitMixRouted)
            refuse("Unlock an editable MIDI destination before choosing its comp.");
        const Track* owner = base.findTrack(expressionOwnerId(*track));
        if (owner == nullptr || owner->locked)
            refuse("Unlock the shared instrument before changing its comp.");
        owners[owner->id].destinations.push_back(destination);
        if (inFrozenLink(base, destination))
            refuse("Unfreeze the MIDI destination before choosing its comp.");
    }
    // Sorted so the unselected-part check can use binary_search and so the first destination,
    // which receives the controllers, is fixed.
    for (auto& [ownerId, work] : owners)
        std::sort(work.destinations.begin(), work.destinations.end());
    // A locked section that overlaps [start, end) by even one tick blocks the comp.
    for (const Section& section : base.sections)
        if (section.locked && base.sectionStartTick(section) < end && base.sectionEndTick(section) > start)
            refuse("The MIDI comp overlaps a locked section.");

    // Earlier versions of this group's comps give back what they placed.
    std::vector<RecordingCompReference> earlier;
    // Every comp of this group, the one being placed included, must still have its clips wholly
    // inside [start, end] and its lane points within it. Their references are collected for
    // removal and their claims are cleared, so afterwards only the new comp holds placements.
    for (auto& other : state.comps)
    {
        if (other.groupId != group.id)
            continue;
        for (const auto& reference : other.materialized)
        {
            switch (reference.kind)
            {
                case RecordingArtifactKind::midiClip:
                {
                    const Track* track = base.findTrack(reference.trackId);
                    bool inside = false;
                    if (track != nullptr)
                        for (const auto& clip : track->midiClips)
                            inside = inside || (clip.id == reference.id && clip.start >= start &&
                                                clip.start + clip.length <= end);
                    if (!inside)
                        refuse("A previous comp placement moved outside its retained group.");
                    break;
                }
                case RecordingArtifactKind::automationLane:
                {
                    const auto lane =
                        std::find_if(base.automationLanes.begin(), base.automationLanes.end(),
                                     [&](const AutomationLane& l) { return l.id == reference.id; });
                    if (lane == base.automationLanes.end() ||
                        std::any_of(lane->points.begin(), lane->points.end(),
                                    [&](const AutomationPoint& p) { return p.tick < start || p.tick > end; }))
                        refuse("A previous comp expression moved outside its retained group.");
                    break;
                }
                case RecordingArtifactKind::pattern:
                    break;
                case RecordingArtifactKind::audioClip:
                default:
                    refuse("The MIDI comp claims an incompatible artifact.");
            }
            earlier.push_back(reference);
        }
        other.materialized.clear();
    }

    // Found earlier in the session as stored, so this entry exists. It is overwritten with the
    // edited comp and filled with the new artifacts below.
    auto placed = std::find_if(state.comps.begin(), state.comps.end(),
                               [&](const RecordingComp& c) { return c.id == comp.id; });
    *placed = comp;
    placed->materialized.clear();
    for (auto& g : state.groups)
        if (g.id == group.id)
            g.activeCompId = comp.id;
    // Checked again now that the group's active comp has changed.
    validateRecordingState(state);
    std::vector<RecordingCompSegment> segments = comp.segments;
    // A stable sort keeps segments with equal starts in the order the comp lists them.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const RecordingCompSegment& a, const RecordingCompSegment& b)
                     { return a.start < b.start; });

    // Owner expression is read from the base with shared-kit mixing applied.
    const Song kitBase = withSharedKitMix(base);
    // Used by the sustain check when no pedal release follows.
    const std::int64_t arrangementEnd = arrangementEndTick(base);
    std::map<std::string, std::vector<Note>> notes; // per destination
    std::map<std::string, CapsuleView> capsuleViews;
    // Opens each capsule once. A missing or null capsule is refused; the others are validated and
    // kept together with their kit mix.
    const auto capsuleView = [&](const std::string& sourceId) -> CapsuleView&
    {
        auto found = capsuleViews.find(sourceId);
        if (found != capsuleViews.end())
            return found->second;
        const auto capsule = capsules.find(sourceId);
        if (capsule == capsules.end() || capsule->second == nullptr)
            refuse("The original MIDI capsule is missing.");
        validateProjectSong(*capsule->second);
        CapsuleView view;
        view.song = capsule->second.get();
        view.kitMix = withSharedKitMix(*capsule->second);
        return capsuleViews.emplace(sourceId, std::move(view)).first->second;
    };
    // Progress counts one step per segment per owner; for example, 4 segments over 2 owners report
    // up to 8 steps.
    const std::uint64_t totalSteps = static_cast<std::uint64_t>(segments.size()) * owners.size();
    std::uint64_t doneSteps = 0;
    // Sustain, sostenuto and Hold 2 controller numbers. Any of them held is lifted at each segment
    // edge, so a voice never carries from one source into the next.
    constexpr std::int32_t pedals[] = { 64, 66, 69 };

    for (auto& [ownerId, work] : owners)
    {
        const std::vector<ExpressionEvent> events = trackExpressionEvents(kitBase, ownerId);
        CompExpression& expression = work.expression;
        // The expression starts from the controller state the passage has at punch-in.
        expression.state = controllerStateAt(events, start);
        // Sostenuto or Hold 2 down at either boundary is refused, because their held-voice state
        // cannot be recreated here.
        for (const std::int64_t boundary : { start, end })
            if (controllerValueAt(events, boundary, 66, false) >= 64 ||
                controllerValueAt(events, boundary, 69, false) >= 64)
                refuse("The existing passage has unresolved sostenuto or Hold 2 state across the punch "
                       "boundary.");

        // A voice that the sustain pedal holds past its note end must be released inside the
        // range, or replacing the range would cut or stretch music outside it.
        const SustainTimeline sustain(events, arrangementEnd);
        // The owner's notes are read from the kit mix and other destinations' notes from the base,
        // so every voice the owner's pedal governs is checked.
        std::vector<const Track*> noteTracks { kitBase.findTrack(ownerId) };
        for (const std::string& destination : work.destinations)
            if (destination != ownerId)
                noteTracks.push_back(base.findTrack(destination));
        for (const Track* track : noteTracks)
        {
            if (track == nullptr)
                continue;
            for (const Note& note : track->notes)
            {
                if (note.start >= end)
                    continue;
                // A note sounds as parts repeats, never more than its length in ticks, and repeat
                // h ends at start + length*(h+1)/parts. For example, start 0, length 480, ratchets
                // 3 gives ends 160, 320 and 480, while length 2 with ratchets 4 gives only 2
                // parts. A zero length or ratchet count leaves nothing to check.
                const std::int64_t parts = std::min<std::int64_t>(note.length, note.ratchets);
                for (std::int64_t h = 0; h < parts; ++h)
                {
                    const std::int64_t x = note.start + note.length * (h + 1) / parts;
                    // A repeat ending by punch-out while the pedal is down, with no release until
                    // after end, would keep sounding past the range. A release exactly at end is
                    // enough.
                    if (x <= end && sustain.valueAt(x) >= 64 && sustain.releaseAfter(x) > end)
                        refuse(
                            "An existing sustained voice continues beyond punch-out. Choose a released-pedal "
                            "boundary so outside music is preserved.");
                }
            }
        }

        for (const auto& segment : segments)
        {
            throwIfCancelled(control);
            // Segment offsets are relative to the group start.
            const std::int64_t from = start + static_cast<std::int64_t>(segment.start);
            const std::int64_t to = start + static_cast<std::int64_t>(segment.end);
            // Pedals down where the segment begins are lifted at from, so voices held by the
            // previous material end at the cut.
            for (const std::int32_t pedal : pedals)
                if (expression.state.values[pedal] > 63)
                    expression.append(from, pedal, 0, false);
            if (segment.passId)
            {
                std::optional<SegmentSource> shared;
                CapsuleView* view = nullptr;
                // Each destination resolves its own take for this pass, but all of them must agree
                // on capsule, source owner and slice, because they share one expression.
                for (const std::string& destination : work.destinations)
                {
                    const RecordingMidiTake& take = midiTakeForSegment(state, group, segment, destination);
                    view = &capsuleView(take.midiSourceId);
                    const Track& sourceTrack = findRecordingTrack(*view->song, take.sourceTrackId);
                    SegmentSource source;
                    source.sourceId = take.midiSourceId;
                    source.capsuleOwner = expressionOwnerId(sourceTrack);
                    // Source slice in capsule ticks, where segment.sourceStart is relative to the
                    // take. For example, sourceStart 100 on a take starting at 960 gives 1060, and
                    // a 480-tick segment then ends at 1540.
                    source.start = segment.sourceStart + take.sourceStartTick;
                    source.end = source.start + (segment.end - segment.start);
                    source.takeEnd = take.sourceStartTick + take.lengthTick;
                    if (shared && !(*shared == source))
                        refuse("Linked shared-kit parts selected incompatible source expression.");
                    shared = source;
                    const Track& destinationTrack = *base.findTrack(destination);
                    // A source recorded as a shared-kit part must land on a destination with the
                    // same pad.
                    if (!sourceTrack.sharedKitOwnerID.empty() &&
                        sourceTrack.padNote != destinationTrack.padNote)
                        refuse("A retained drum part targets a different pad.");
                    // Notes are copied pedal-aware and unfiltered, moved so that source.start
                    // lands on from.
                    copyCompSourceNotes(*view->song, sourceTrack, view->eventsOf(source.capsuleOwner),
                                        static_cast<std::int64_t>(source.start),
                                        static_cast<std::int64_t>(source.end), from, notes[destination], "",
                                        true);
                }
                // Every owner has at least one destination, so shared and view are set once the
                // loop ends.
                const auto sourceStart = static_cast<std::int64_t>(shared->start);
                const auto sourceEnd = static_cast<std::int64_t>(shared->end);
                const std::vector<ExpressionEvent>& sourceEvents = view->eventsOf(shared->capsuleOwner);
                // The source's own controller state at its slice start is spliced in at from,
                // together with the controllers that have events exactly there.
                const ControllerState sourceState = controllerStateAt(sourceEvents, sourceStart);
                if (sourceState.values.at(66) >= 64 || sourceState.values.at(69) >= 64)
                    refuse("This splice needs unavailable sostenuto or Hold 2 voice state.");
                expression.splice(sourceState, from, controllersAt(sourceEvents, sourceStart), true, true);
                // An event exactly at the slice end is taken only when the slice ends with the
                // take. Events keep their offset: in the example above, an event at 1300 lands at
                // from + 240.
                const bool includeEnd = shared->end == shared->takeEnd;
                const auto first =
                    std::lower_bound(sourceEvents.begin(), sourceEvents.end(), sourceStart,
                                     [](const ExpressionEvent& e, std::int64_t t) { return e.tick < t; });
                for (auto it = first; it != sourceEvents.end(); ++it)
                {
                    if (it->tick > sourceEnd || (it->tick == sourceEnd && !includeEnd))
                        break;
                    expression.append(from + (it->tick - sourceStart), it->controller, it->value,
                                      it->pitchBend);
                }
            }
            else if (expression.state.pitchBend != 8192)
            {
                // A segment without a pass brings no source expression, so an off-centre bend is
                // returned to centre 8192.
                expression.append(from, 0, 8192, true);
            }
            // Pedals still down at the segment end are lifted at to.
            for (const std::int32_t pedal : pedals)
                if (expression.state.values[pedal] > 63)
                    expression.append(to, pedal, 0, false);
            if (control.progress)
                control.progress(++doneSteps, totalSteps);
        }

        // Punch-out: the music after the range continues from the state it had there.
        const ControllerState baseState = controllerStateAt(events, end);
        const std::set<std::int32_t> atEnd = controllersAt(events, end);
        // An ordered controller with an event right at punch-out is refused unless the ordered
        // state built so far already matches the passage's own state there.
        for (const std::int32_t controller : atEnd)
            if (isOrderedController(controller) &&
                expression.state.orderedControllers != baseState.orderedControllers)
                refuse("An ordered controller at punch-out prevents a safe state restore. Choose a different "
                       "boundary.");
        // The full state is restored at end only when some note on these tracks ends after end.
        bool musicFollows = false;
        for (const Track* track : noteTracks)
            if (track != nullptr)
                musicFollows =
                    musicFollows || std::any_of(track->notes.begin(), track->notes.end(),
                                                [&](const Note& n) { return n.start + n.length > end; });
        expression.splice(baseState, end, atEnd, musicFollows, musicFollows);
        // Pitch bends the passage has exactly at end are replayed, so the music after resumes at
        // its own bend.
        for (auto it = std::lower_bound(events.begin(), events.end(), end,
                                        [](const ExpressionEvent&e, std::int64_t t) { return e.tick < t; });
             it != events.end() && it->tick == end; ++it)
            if (it->pitchBend)
                expression.append(end, 0, it->value, true);

        const Track& owner = *base.findTrack(ownerId);
        // Kit-wide expression reaches every pad of the kit. It is allowed only when unselected
        // parts have no notes overlapping the range and no controller events on its edges, and
        // when the kit keeps no pattern controllers.
        if (owner.sharedKit && (!expression.controllers.empty() || !expression.pitchBends.empty()))
        {
            for (const Track& part : base.tracks)
            {
                if (part.sharedKitOwnerID != ownerId ||
                    std::binary_search(work.destinations.begin(), work.destinations.end(), part.id))
                    continue;
                if (std::any_of(part.notes.begin(), part.notes.end(),
                                [&](const Note& n) { return n.start < end && n.start + n.length > start; }))
                    refuse("Comp expression would change an unselected shared-kit part.");
                if (std::any_of(part.controllers.begin(), part.controllers.end(),
                                [&](const ControllerEvent& e) { return e.tick == start || e.tick == end; }))
                    refuse("An unselected pad owns controller events at the comp boundary.");
            }
            for (const MidiClip& source : owner.sharedKitSources)
            {
                const MidiPattern* pattern = base.findPattern(source.patternId);
                if (pattern != nullptr && !pattern->controllers.empty())
                    refuse("This shared kit retains original controller placements. Recover the take "
                           "separately before replacing kit-wide expression.");
            }
        }
    }

    // Replace the range on every destination.
    for (const auto& reference : earlier)
        if (reference.kind == RecordingArtifactKind::midiClip)
            if (Track* track = song.findTrack(reference.trackId))
            {
                // The earlier clip is removed from the result song's track, together with its
                // notes, controller events and phrases matched by regionId.
                std::vector<MidiClip> kept;
                for (const auto& clip : track->midiClips)
                    if (clip.id != reference.id)
                        kept.push_back(clip);
                track->midiClips = std::move(kept);
                // What the removed clip played goes with it, so that clearing the range never
                // mistakes it for MIDI kept directly on the track.
                std::vector<Note> keptNotes;
                for (const auto& note : track->notes)
                    if (note.regionId != reference.id)
                        keptNotes.push_back(note);
                track->notes = std::move(keptNotes);
                std::vector<ControllerEvent> keptControllers;
                for (const auto& event : track->controllers)
                    if (event.regionId != reference.id)
                        keptControllers.push_back(event);
                track->controllers = std::move(keptControllers);
                std::vector<Phrase> keptPhrases;
                for (const auto& phrase : track->phrases)
                    if (phrase.regionId != reference.id)
                        keptPhrases.push_back(phrase);
                track->phrases = std::move(keptPhrases);
            }
    // Whatever remains on each destination within the range is then cleared.
    for (const auto& [ownerId, work] : owners)
        for (const std::string& destination : work.destinations)
            clearCompRange(song, destination, start, end, ids);

    const auto isEarlier = [&](RecordingArtifactKind kind, const std::string& id)
    {
        return std::any_of(earlier.begin(), earlier.end(),
                           [&](const RecordingCompReference& reference)
                           { return reference.kind == kind && reference.id == id; });
    };
    // Patterns and lanes placed by earlier comps are dropped from the result song by id.
    std::erase_if(song.patterns, [&](const MidiPattern& pattern)
                  { return isEarlier(RecordingArtifactKind::pattern, pattern.id); });
    std::erase_if(song.automationLanes, [&](const AutomationLane& lane)
                  { return isEarlier(RecordingArtifactKind::automationLane, lane.id); });
    // Read-mode controller and pitch-bend lanes on an owner that play inside [start, end) are
    // rebuilt from their sampled events with the range cut out, as hold points, so they no longer
    // act over the comp.
    for (auto& lane : song.automationLanes)
    {
        const bool bend = lane.target == AutomationTarget::pitchBend;
        if (!owners.contains(lane.targetId) || lane.readMode != AutomationReadMode::read ||
            (!bend && lane.target != AutomationTarget::midiController))
            continue;
        const auto sampled = laneEvents(song, lane);
        if (std::none_of(sampled.begin(), sampled.end(),
                         [&](const MidiAutomationEvent& e) { return e.tick >= start && e.tick < end; }))
            continue;
        // The revision must still have room to advance before the lane is rewritten.
        if (lane.revision == std::numeric_limits<std::uint64_t>::max())
            refuse("Automation revision limit reached.");
        std::vector<AutomationPoint> points;
        for (const auto& event : sampled)
        {
            if (event.tick >= start && event.tick < end)
                continue;
            // Bend events arrive as 0..16383 and lane points hold -1..1: 0 gives -1, 16383 gives
            // 1, and 8192 gives about 0.00006. Controller values are kept as they are.
            const double value = bend ? static_cast<double>(event.value) / 8191.5 - 1.0 : event.value;
            // When several events share a tick, only the last value is kept.
            if (!points.empty() && points.back().tick == event.tick)
                points.back().value = value;
            else
                points.push_back({ event.tick, value, AutomationCurve::hold, {} });
        }
        lane.points = std::move(points);
        ++lane.revision;
    }

    for (auto& [ownerId, work] : owners)
    {
        // The owner's controllers go only to the first destination in sorted order, so a kit's
        // expression is placed once; the other destinations get empty controller lists.
        bool first = true;
        for (const std::string& destination : work.destinations)
        {
            std::vector<ControllerEvent> controllers;
            if (first)
                controllers = std::move(work.expression.controllers);
            first = false;
            // Each destination gets a clip the length of the group at start, and both the clip and
            // its pattern are recorded on the comp.
            const MidiClip clip =
                placeCompPattern(song, destination, start, static_cast<std::int64_t>(group.length), comp.name,
                                 std::move(notes[destination]), std::move(controllers), ids);
            placed->materialized.push_back({ destination, RecordingArtifactKind::midiClip, clip.id });
            placed->materialized.push_back({ destination, RecordingArtifactKind::pattern, clip.patternId });
        }
        // Pitch bends become a new lane on the owner with a fresh comp-bend- id, also recorded on
        // the comp.
        if (!work.expression.pitchBends.empty())
        {
            AutomationLane lane;
            lane.id = uniqueRecordedId("comp-bend-", ids);
            lane.targetId = ownerId;
            lane.target = AutomationTarget::pitchBend;
            lane.points = std::move(work.expression.pitchBends);
            placed->materialized.push_back({ ownerId, RecordingArtifactKind::automationLane, lane.id });
            song.automationLanes.push_back(std::move(lane));
        }
    }
    // Placements are expanded again, so the result is in the same expanded form that was required
    // of the base.
    expandPatternPlacements(song);
    validateProjectSong(song);

    // Groups whose comps lost what they placed no longer claim them.
    for (const auto& other : state.groups)
    {
        // Each other group's comps are compared artifact by artifact between base and result, and
        // one difference marks the whole group as displaced.
        if (other.id == group.id)
            continue;
        bool intact = true;
        for (const auto& c : state.comps)
            if (c.groupId == other.id)
                for (const auto& reference : c.materialized)
                    intact = intact && sameArtifact(base, song, reference);
        if (!intact)
            result.displacedGroupIds.push_back(other.id);
    }
    // Displaced groups lose their placements in the returned state.
    for (const std::string& displaced : result.displacedGroupIds)
        dematerializeGroup(state, displaced);

    // The final state is checked against the new song, and cancellation is checked once more
    // before changed is set.
    validateRecordingStateForSong(state, song, capsules);
    throwIfCancelled(control);
    result.changed = true;
    return result;
}

} // namespace quillvane
