#pragma once

#include "workspace/timeline/TimelineRows.h"

#include "document/model/MidiEvents.h"
#include "document/recordings/RecordingState.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
struct AudioAsset;
struct RecordingSessionState;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The notes a MIDI take lane shows. They are never copied: a retained capsule is immutable and
// shared, so the lane keeps its capsule alive and reads the capsule track's own notes through the
// take's source window, each cut to the window and moved so that the window's start falls on the
// lane's start. A first collection of many long takes therefore costs no note copies, and a lane
// follows an edited take as soon as its choices hand over the new capsule.
class TakeLaneNotes
{
public:
    TakeLaneNotes() = default;
    TakeLaneNotes(std::shared_ptr<const Song> source, const Note* notes, std::size_t count,
                  std::int64_t fromTick, std::int64_t toTick, std::int64_t laneStartTick) noexcept
        : capsule(std::move(source))
        , first(notes)
        , last(notes + count)
        , windowStart(fromTick)
        , windowEnd(toTick)
        , startTick(laneStartTick)
    {
    }

    // Calls visit(start, length, note) for every capsule note that overlaps the window, in the
    // capsule's order, with its start and length as placed on the timeline.
    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const Note* note = first; note != last; ++note)
        {
            const std::int64_t begin = std::max(note->start, windowStart);
            const std::int64_t end =
                std::min(note->start + std::max<std::int64_t>(note->length, 0), windowEnd);
            if (end > begin)
                visit(begin - windowStart + startTick, end - begin, *note);
        }
    }

    // The placed notes as values: the capsule's notes with their start and length as placed.
    [[nodiscard]] std::vector<Note> placed() const;

    // Whether both read the same stored notes (no copy exists of either).
    [[nodiscard]] bool sharesStorageWith(const TakeLaneNotes& other) const noexcept
    {
        return first != nullptr && first == other.first && last == other.last;
    }

private:
    std::shared_ptr<const Song> capsule; // keeps the notes below alive
    const Note* first = nullptr;
    const Note* last = nullptr;
    std::int64_t windowStart = 0;
    std::int64_t windowEnd = 0;
    std::int64_t startTick = 0;
};

// One retained take lane as the timeline shows it under its track: where the take sits in the
// arrangement and what it holds. Positions inside the take count in the group's units: sample
// frames at the group's rate for audio, ticks for MIDI.
struct TimelineTrackState
{
    RecordingTimelineRow row; // trackIndex, trackId, laneId, groupId, passId and label
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    double startSeconds = 0.0;
    std::uint64_t length = 0;
    std::uint64_t sourceStart = 0;
    std::uint32_t sampleRate = 0;
    bool audio = false;
    std::shared_ptr<const AudioAsset> media;    // audio takes whose source is retained
    TakeLaneNotes notes;                        // MIDI takes, placed on the timeline
    std::vector<RecordingCompSegment> segments; // of the group's active comp
};

using TakeLaneMap = std::map<std::string, TimelineTrackState>;

// The take lanes of the retained take choices, keyed by lane id. A lane whose group, take or
// destination track is missing gets none; without a Recording State there are none. MIDI lanes
// share their capsule's notes (see TakeLaneNotes).
[[nodiscard]] TakeLaneMap takeLanesFrom(const Song& song, const RecordingSessionState* choices);

// The source position under a timeline x: 0 at or before the lane's start, its length at or
// after its end, else the ticks (MIDI) or frames (audio) from its start.
[[nodiscard]] std::uint64_t laneSourcePositionAtX(const Song& song, const TimelineTrackState& lane, double x,
                                                  double pixelsPerTick);

// The tick of a source position of the lane.
[[nodiscard]] std::int64_t laneTickAtPosition(const Song& song, const TimelineTrackState& lane,
                                              std::uint64_t position);

// The source range a phrase between two timeline x's covers, smaller end first; none when it
// has no extent.
[[nodiscard]] std::optional<std::pair<std::uint64_t, std::uint64_t>>
lanePhraseRange(const Song& song, const TimelineTrackState& lane, double startX, double endX,
                double pixelsPerTick);

// Where the take controls sit over the lanes: x and width of each, all 24 pixels tall. The
// strip is at most 600 pixels wide; narrower views first take the label's width, then Exact's,
// then Use's.
struct TakeStripLayout
{
    int auditionX = 0, auditionWidth = 0;
    int useX = 0, useWidth = 0;
    int exactX = 0, exactWidth = 0;
    int labelX = 0, labelWidth = 0;
};

[[nodiscard]] TakeStripLayout takeStripLayout(int viewportLeft, int visibleWidth) noexcept;

// The y of the take controls: right under the track's own row, following the viewport's top
// while it scrolls, but never below the track's last lane. `rowIndex` is the track row's index,
// `groupEnd` the index of the first row after the track's rows.
[[nodiscard]] int takeStripY(int trackRowIndex, int groupEndIndex, int rowHeight, int visibleTop) noexcept;

} // namespace quillvane::desktop
