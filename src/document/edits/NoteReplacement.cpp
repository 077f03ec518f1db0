// validateNoteReplacement: the per-note checks in selection order, then the overlap rule as one
// sweep per pitch instead of comparing every moved note with every note of the track.
//
// The overlap rule looks at pairs of notes as they will be after the edit: same pitch, clips
// that can sound against each other (either clip id empty, or both equal), a positive overlap,
// and at least one of the two moved. Such a pair is refused when either note changed its id or
// clip, or when it overlaps more than the two unedited notes did (0 unless those had the same
// pitch and compatible clips). The rule is symmetric, so each pair is examined once: when the
// sweep reaches the later-starting note, against the notes still sounding at its start. A pair
// that passes must have overlapped before the edit too, so the work beyond the sort is bounded
// by the overlaps the song already had.
#include "document/edits/NoteEdits.h"

#include "document/edits/LockedSectionSpans.h"
#include "document/model/Song.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillvane
{
namespace
{

// Notes that are not being edited may hold any values; their ends are computed without
// overflow.
__extension__ typedef __int128 WideTick;

constexpr std::size_t cancellationInterval = 128;

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

void askCancellation(const NoteEditCancellation& cancelled)
{
    if (cancelled && cancelled())
        refuse("Note edit cancelled; the original notes are unchanged.");
}

WideTick endOf(const Note& note) noexcept
{
    return static_cast<WideTick>(note.start) + note.length;
}

WideTick overlapOf(const Note& a, const Note& b) noexcept
{
    return std::min(endOf(a), endOf(b)) - std::max<WideTick>(a.start, b.start);
}

bool clipsSoundTogether(const std::string& a, const std::string& b) noexcept
{
    return a.empty() || b.empty() || a == b;
}

// One note of the track as it will be after the edit.
struct SweepNote
{
    const Note* after = nullptr;
    std::int32_t index = 0;
    bool moved = false;
    bool identityChanged = false; // its id or clip id differs from the unedited note's
};

// The notes still sounding, earliest end on top.
struct Sounding
{
    WideTick end = 0;
    std::uint32_t note = 0;
};

struct SoundingHeap
{
    std::vector<Sounding> items;

    static bool laterEnd(const Sounding& a, const Sounding& b) noexcept { return a.end > b.end; }

    void push(WideTick end, std::uint32_t note)
    {
        items.push_back({ end, note });
        std::push_heap(items.begin(), items.end(), laterEnd);
    }

    // Drops the notes that ended at or before `tick`; all that remain sound past it.
    void expire(std::int64_t tick)
    {
        while (!items.empty() && items.front().end <= tick)
        {
            std::pop_heap(items.begin(), items.end(), laterEnd);
            items.pop_back();
        }
    }
};

struct SoundingGroup
{
    SoundingHeap all;
    SoundingHeap moved;
};

class OverlapSweep
{
public:
    OverlapSweep(const Track& edited, const std::vector<Note>& replacements,
                 const std::vector<std::int32_t>& positions, const NoteEditCancellation& cancellation)
        : track(edited)
        , replacement(replacements)
        , inverse(positions)
        , cancelled(cancellation)
    {
    }

    void run(const std::vector<std::int32_t>& selection, const std::vector<std::size_t>& movedPositions)
    {
        std::array<bool, 128> movedPitches {};
        for (const auto k : movedPositions)
            movedPitches[static_cast<std::size_t>(replacement[k].pitch)] = true;

        // Only notes that can overlap a moved note matter: its pitch, a positive length.
        std::vector<bool> moved(track.notes.size(), false);
        for (const auto k : movedPositions)
            moved[static_cast<std::size_t>(selection[k])] = true;
        for (std::size_t index = 0; index < track.notes.size(); ++index)
        {
            const auto& after = afterEdit(index);
            if (static_cast<std::uint32_t>(after.pitch) > 127u ||
                !movedPitches[static_cast<std::size_t>(after.pitch)] || after.length <= 0)
                continue;
            const auto& original = track.notes[index];
            notes.push_back({ &after, static_cast<std::int32_t>(index), moved[index],
                              after.id != original.id || after.regionId != original.regionId });
        }
        std::sort(notes.begin(), notes.end(),
                  [](const SweepNote& a, const SweepNote& b)
                  {
                      if (a.after->pitch != b.after->pitch)
                          return a.after->pitch < b.after->pitch;
                      if (a.after->start != b.after->start)
                          return a.after->start < b.after->start;
                      return a.index < b.index;
                  });

        for (std::size_t first = 0; first < notes.size();)
        {
            auto last = first;
            while (last < notes.size() && notes[last].after->pitch == notes[first].after->pitch)
                ++last;
            sweepPitch(first, last);
            first = last;
        }
    }

private:
    const Note& afterEdit(std::size_t index) const
    {
        const auto k = inverse[index];
        return k >= 0 ? replacement[static_cast<std::size_t>(k)] : track.notes[index];
    }

    // Notes [first, last) share one pitch and are ordered by start.
    void sweepPitch(std::size_t first, std::size_t last)
    {
        byClip.clear();
        everyClip = {};
        for (auto position = first; position < last; ++position)
        {
            if (++visited % cancellationInterval == 0)
                askCancellation(cancelled);
            const auto& note = notes[position];
            const auto start = note.after->start;
            const auto& clip = note.after->regionId;
            // A note outside every clip sounds against all; a clip's note against its own clip's
            // notes and those outside every clip. A note that did not move only needs the moved
            // ones.
            if (clip.empty())
            {
                examine(note.moved ? everyClip.all : everyClip.moved, start, note);
            }
            else
            {
                if (const auto own = byClip.find(clip); own != byClip.end())
                    examine(note.moved ? own->second.all : own->second.moved, start, note);
                if (const auto none = byClip.find(std::string_view {}); none != byClip.end())
                    examine(note.moved ? none->second.all : none->second.moved, start, note);
            }

            const auto end = endOf(*note.after);
            const auto id = static_cast<std::uint32_t>(position);
            auto& group = byClip[clip];
            group.all.push(end, id);
            everyClip.all.push(end, id);
            if (note.moved)
            {
                group.moved.push(end, id);
                everyClip.moved.push(end, id);
            }
        }
    }

    void examine(SoundingHeap& heap, std::int64_t start, const SweepNote& later)
    {
        heap.expire(start);
        for (const auto& sounding : heap.items)
            requireAllowedOverlap(notes[sounding.note], later);
    }

    void requireAllowedOverlap(const SweepNote& a, const SweepNote& b) const
    {
        const auto& originalA = track.notes[static_cast<std::size_t>(a.index)];
        const auto& originalB = track.notes[static_cast<std::size_t>(b.index)];
        WideTick before = 0;
        if (originalA.pitch == originalB.pitch && clipsSoundTogether(originalA.regionId, originalB.regionId))
            before = std::max<WideTick>(overlapOf(originalA, originalB), 0);
        if (a.identityChanged || b.identityChanged || overlapOf(*a.after, *b.after) > before)
            throw std::runtime_error("This edit overlaps another note of the same pitch in " + track.name +
                                     ". Move, shorten or remove the conflicting note first.");
    }

    const Track& track;
    const std::vector<Note>& replacement;
    const std::vector<std::int32_t>& inverse;
    const NoteEditCancellation& cancelled;
    std::vector<SweepNote> notes;
    std::unordered_map<std::string_view, SoundingGroup> byClip;
    SoundingGroup everyClip;
    std::size_t visited = 0;
};

bool samePlace(const Note& a, const Note& b) noexcept
{
    return a.id == b.id && a.regionId == b.regionId && a.start == b.start && a.length == b.length &&
           a.pitch == b.pitch;
}

} // namespace

void validateNoteReplacement(const Song& song, std::int32_t trackIndex,
                             const std::vector<std::int32_t>& selection, const std::vector<Note>& replacement,
                             const NoteEditCancellation& cancelled)
{
    askCancellation(cancelled);
    const auto& track = midiPartForNoteEdit(song, trackIndex);
    if (selection.size() != replacement.size())
        refuse("The replacement no longer matches the selected notes.");
    if (track.locked)
        refuse("Unlock this part before editing its notes.");

    const LockedSectionSpans locked(song);
    const auto noteCount = track.notes.size();
    std::vector<std::int32_t> inverse(noteCount, -1);
    std::vector<std::size_t> moved;
    for (std::size_t k = 0; k < selection.size(); ++k)
    {
        if (k % cancellationInterval == 0)
            askCancellation(cancelled);
        const auto index = selection[k];
        if (index < 0 || static_cast<std::size_t>(index) >= noteCount)
            refuse("The selected note no longer exists.");
        auto& entry = inverse[static_cast<std::size_t>(index)];
        if (entry >= 0)
            refuse("The note selection contains duplicate indices.");
        entry = static_cast<std::int32_t>(k);
        const auto& original = track.notes[static_cast<std::size_t>(index)];
        const auto& edited = replacement[k];
        if (original.locked || locked.touches(original.start, original.length))
            refuse("This note or its original section is locked.");
        requireNoteInsideArrangement(song, edited);
        if (locked.touches(edited.start, edited.length))
            refuse("The note's destination intersects a locked section.");
        if (!samePlace(edited, original))
            moved.push_back(k);
    }

    if (!moved.empty())
        OverlapSweep(track, replacement, inverse, cancelled).run(selection, moved);
    askCancellation(cancelled);
}

} // namespace quillvane
