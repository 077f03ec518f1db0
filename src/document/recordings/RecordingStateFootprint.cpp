/*
 * Walks a Recording State through overloaded addExtras functions, adding what each text and
 * sequence owns on the heap to the accumulator. Strings defer to the accumulator's own string
 * rule, vectors count their reserved storage and then recurse into each element, optionals recurse
 * only when they hold a value, and trivially copyable values add nothing. Each record type names
 * its heap-owning members through addAll, which visits them in order. The record overloads are
 * declared before the templates, so a vector or optional of any record resolves to the right
 * overload.
 */
#include "document/recordings/RecordingStateFootprint.h"

#include "document/recordings/RecordingState.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillvane
{
namespace
{

// As for the song: only plain values fall through to the catch-all, and every overload is
// declared before the templates that use it.

template <typename Value>
requires std::is_trivially_copyable_v<Value>
void addExtras(FootprintAccumulator&, const Value&) noexcept {}

// Declared ahead of the templates and addAll so that their calls can find these overloads. A
// record holding a string is not trivially copyable, so without its overload it matches nothing
// and fails to compile instead of counting as zero.
void addExtras(FootprintAccumulator& a, const std::string& text) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingAudioSource& s) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingMidiSource& s) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingPass& p) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingGroup& g) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingTake& t) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingLane& l) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingCompSegment& s) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingCompTransition& t) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingCompReference& r) noexcept;
void addExtras(FootprintAccumulator& a, const RecordingComp& c) noexcept;

template <typename Element>
void addExtras(FootprintAccumulator& accumulator, const std::vector<Element>& sequence) noexcept;
template <typename Value>
void addExtras(FootprintAccumulator& accumulator, const std::optional<Value>& optional) noexcept;

// A fold over the comma operator: members are visited left to right, and an empty pack adds
// nothing.
template <typename... Members>
void addAll(FootprintAccumulator& accumulator, const Members&... members) noexcept
{
    (addExtras(accumulator, members), ...);
}

void addExtras(FootprintAccumulator& a, const std::string& text) noexcept
{
    a.addString(text);
}

template <typename Element>
void addExtras(FootprintAccumulator& accumulator, const std::vector<Element>& sequence) noexcept
{
    // Charges the reserved capacity rather than the size, because the vector owns all of that
    // storage; a vector of 3 strings with capacity 4 is charged for 4 elements, then each of the 3
    // strings adds its own text.
    accumulator.addProduct(sequence.capacity(), sizeof(Element));
    for (const auto& element : sequence)
        addExtras(accumulator, element);
}

template <typename Value>
void addExtras(FootprintAccumulator& accumulator, const std::optional<Value>& optional) noexcept
{
    // An empty optional adds nothing, since its inline storage is already inside the enclosing
    // object.
    if (optional.has_value())
        addExtras(accumulator, *optional);
}

void addExtras(FootprintAccumulator& a, const RecordingAudioSource& s) noexcept
{
    // Only members that can own heap storage are listed; plain numeric fields sit inside the
    // source object and are counted with it.
    addAll(a, s.id, s.assetId, s.name, s.sha256);
}

void addExtras(FootprintAccumulator& a, const RecordingMidiSource& s) noexcept
{
    addAll(a, s.id, s.name, s.projectSha256);
}

void addExtras(FootprintAccumulator& a, const RecordingPass& p) noexcept
{
    addAll(a, p.id, p.name, p.captureId);
}

void addExtras(FootprintAccumulator& a, const RecordingGroup& g) noexcept
{
    // The id lists, the passes and the optional active comp id each recurse through the vector and
    // optional overloads above.
    addAll(a, g.id, g.name, g.destinationTrackIds, g.passes, g.laneIds, g.compIds, g.activeCompId);
}

void addExtras(FootprintAccumulator& a, const RecordingTake& t) noexcept
{
    // A take is a variant, so only the alternative it currently holds is walked; the variant's own
    // storage is part of its vector element.
    if (const auto* audio = std::get_if<RecordingAudioTake>(&t))
        addAll(a, audio->id, audio->audioSourceId);
    else if (const auto* midi = std::get_if<RecordingMidiTake>(&t))
        addAll(a, midi->id, midi->midiSourceId, midi->sourceTrackId);
}

void addExtras(FootprintAccumulator& a, const RecordingLane& l) noexcept
{
    addAll(a, l.id, l.groupId, l.passId, l.destinationTrackId, l.takeId, l.name);
}

void addExtras(FootprintAccumulator& a, const RecordingCompSegment& s) noexcept
{
    addAll(a, s.id, s.passId);
}

void addExtras(FootprintAccumulator& a, const RecordingCompTransition& t) noexcept
{
    addAll(a, t.id, t.leftSegmentId, t.rightSegmentId);
}

void addExtras(FootprintAccumulator& a, const RecordingCompReference& r) noexcept
{
    addAll(a, r.trackId, r.id);
}

void addExtras(FootprintAccumulator& a, const RecordingComp& c) noexcept
{
    // The segments, the transitions and the materialized references recurse into their own
    // overloads through the vector template.
    addAll(a, c.id, c.groupId, c.name, c.segments, c.transitions, c.materialized);
}

} // namespace

// Each heap-owning member of the state is listed here, and only these members are counted.
void addRecordingStateExtras(FootprintAccumulator& accumulator, const RecordingState& state)
{
    addAll(accumulator, state.documentId, state.generationId, state.baseSha256, state.audioSources,
           state.midiSources, state.groups, state.takes, state.lanes, state.comps);
}

} // namespace quillvane
