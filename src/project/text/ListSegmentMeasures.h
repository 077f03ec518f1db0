#pragma once

#include "document/model/MidiEvents.h"
#include "document/model/SharedVector.h"

#include <cstdint>
#include <ostream>

namespace quillvane
{

// The parts of the project text that one list of a track produces (its records in the track
// record, its identities in the event table, its seeds in the performance table).
enum class ListSegment : std::uint8_t
{
    recordNotes,
    recordControllers,
    recordPhrases,
    eventNotes,
    eventControllers,
    performanceSeeds,
};

// The size check after every edit writes the whole project into a counting stream. What a list
// segment writes depends on the list alone (every field is written without regard to what came
// before), so while measuring, a segment whose list was measured before is counted by its
// remembered byte count (a forward seek of the counting stream) instead of being written again.
// Real writes always write everything.
//
// Measures are remembered by the identity of the list's buffer, and each remembered measure
// keeps its list alive, so an identity it holds can never be reused by another list, and a
// shared list never changes: the same identity means the same bytes. A measure whose list no
// song holds any more is dropped; at most a few hundred lists are remembered per kind (the
// least recently used go first). Safe from any thread (one lock per table, held only to look up
// and store).

// Marks `out` as a measuring stream (one that only counts) for the writers below.
void markMeasuringStream(std::ostream& out);

// Writes the segment with `write(out)`, or, on a measuring stream, counts a remembered measure.
template <typename Item, typename Write>
void writeListSegment(std::ostream& out, ListSegment segment, const SharedVector<Item>& list, Write&& write);

namespace list_segments
{
[[nodiscard]] bool measuring(std::ostream& out);
// The remembered byte count of the list's segment, or -1.
[[nodiscard]] std::int64_t find(ListSegment segment, const SharedVector<Note>& list);
[[nodiscard]] std::int64_t find(ListSegment segment, const SharedVector<ControllerEvent>& list);
[[nodiscard]] std::int64_t find(ListSegment segment, const SharedVector<Phrase>& list);
void remember(ListSegment segment, const SharedVector<Note>& list, std::int64_t bytes);
void remember(ListSegment segment, const SharedVector<ControllerEvent>& list, std::int64_t bytes);
void remember(ListSegment segment, const SharedVector<Phrase>& list, std::int64_t bytes);
} // namespace list_segments

template <typename Item, typename Write>
void writeListSegment(std::ostream& out, ListSegment segment, const SharedVector<Item>& list, Write&& write)
{
    // Short lists cost less to write than to look up.
    if (list.size() < 64 || !list_segments::measuring(out))
    {
        write(out);
        return;
    }
    if (const auto bytes = list_segments::find(segment, list); bytes >= 0)
    {
        out.seekp(bytes, std::ios_base::cur);
        return;
    }
    const auto start = out.tellp();
    write(out);
    list_segments::remember(segment, list, static_cast<std::int64_t>(out.tellp() - start));
}

} // namespace quillvane
