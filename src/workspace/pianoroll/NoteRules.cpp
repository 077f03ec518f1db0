/*
 * Pure note-list rules for the piano roll: each function takes a note list, a pattern or values a
 * gesture captured, and returns or edits a list without touching any window. noteRectangle also
 * serves as the Erase tool's hit shape, and noteSelectionKey builds the same keys that
 * pruneNoteSelection rebuilds to check a selection against a pattern. Erasing and transforming
 * leave locked notes where they are, while pasted copies carry the clipboard's lock flag as it is.
 */
#include "workspace/pianoroll/NoteRules.h"

#include "document/model/MidiPattern.h"
#include "shell/ToolTables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// The top pitch sits in row 0, so a note's row is 127 minus its pitch.
constexpr int highestPitch = 127;
constexpr std::string_view legacyPrefix = "legacy:";

} // namespace

std::string noteSelectionKey(const Note& note, std::size_t index, std::uint64_t selectionRevision)
{
    if (!note.id.empty())
        return "event:" + note.id;
    // For example a note with no id at index 3 under revision 12 gets "legacy:12:3"; a note with
    // id "n7" gets "event:n7".
    return std::string(legacyPrefix) + std::to_string(selectionRevision) + ":" + std::to_string(index);
}

juce::Rectangle<float> noteRectangle(const Note& note, float pixelsPerTick, int rowHeight)
{
    const auto row = static_cast<float>(rowHeight);
    const float x = static_cast<float>(note.start) * pixelsPerTick;
    // At 0.05 px per tick a 240-tick note is 12 - 1 = 11 px wide; a 40-tick note would be 1 px and
    // is widened to 5.
    const float width = std::max(static_cast<float>(note.length) * pixelsPerTick - 1.0f, 5.0f);
    // Pitch 60 with 8 px rows is row 67, so y is 536.
    return { x, row * static_cast<float>(highestPitch - note.pitch), width, row - 1.0f };
}

int pianoRollRowHeight(int setting, int viewportHeight, bool recording) noexcept
{
    if (recording || viewportHeight >= 240)
        return std::max(setting, 1);
    const int rowsOfTwelve = viewportHeight / 12;
    // A short viewport asks for viewportHeight / 12, held between 8 and 12: 90 px gives 7, raised
    // to 8; 120 px gives 10; 200 px gives 16, capped at 12. A larger setting wins.
    const int minimum = rowsOfTwelve < 9 ? 8 : std::min(rowsOfTwelve, 12);
    return std::max({ setting, minimum, 1 });
}

bool pruneNoteSelection(NoteSelection& selection, const MidiPattern* pattern, const std::string& trackId,
                        std::uint64_t sessionIdentity)
{
    // A null pattern counts as the empty id, so a selection made against a pattern resets when the
    // pattern goes away.
    const std::string patternId = pattern != nullptr ? pattern->id : std::string();
    bool reset = false;
    if (patternId != selection.patternId || trackId != selection.trackId ||
        sessionIdentity != selection.sessionIdentity)
    {
        selection.keys.clear();
        selection.patternId = patternId;
        selection.trackId = trackId;
        selection.sessionIdentity = sessionIdentity;
        reset = true;
    }

    const std::uint64_t revision = pattern != nullptr ? pattern->revision : 0;
    // A legacy key names an index at the stored revision; once the revision differs that index may
    // hold another note, so these keys are dropped.
    if (revision != selection.revision)
        std::erase_if(selection.keys, [](const std::string& key) { return key.starts_with(legacyPrefix); });
    selection.revision = revision;

    if (pattern == nullptr)
    {
        selection.keys.clear();
        return reset;
    }
    if (selection.keys.empty())
        return reset;
    // Looked up by the keys' own text (views into them, nothing copied): the notes' keys are
    // made only for notes without an id, so a large pattern costs no string per note.
    std::unordered_map<std::string_view, std::size_t> firstOf;
    firstOf.reserve(selection.keys.size());
    for (std::size_t k = 0; k < selection.keys.size(); ++k)
        firstOf.try_emplace(selection.keys[k], k);
    std::vector<char> present(selection.keys.size(), 0);
    constexpr std::string_view eventPrefix = "event:";
    std::string key;
    // Each note's key is rebuilt in one reused string, matching what noteSelectionKey produces at
    // the current revision.
    for (std::size_t i = 0; i < pattern->notes.size(); ++i)
    {
        const Note& note = pattern->notes[i];
        if (note.id.empty())
            key = noteSelectionKey(note, i, revision);
        else
        {
            key.assign(eventPrefix);
            key.append(note.id);
        }
        if (const auto found = firstOf.find(key); found != firstOf.end())
            present[found->second] = 1;
    }
    // Decided before anything moves: the views above point into these keys.
    std::vector<char> keep(selection.keys.size(), 0);
    for (std::size_t k = 0; k < selection.keys.size(); ++k)
        keep[k] = present[firstOf.find(selection.keys[k])->second];
    std::vector<std::string> kept;
    kept.reserve(selection.keys.size());
    for (std::size_t k = 0; k < selection.keys.size(); ++k)
        if (keep[k] != 0)
            kept.push_back(std::move(selection.keys[k]));
    selection.keys = std::move(kept);
    return reset;
}

bool addNoteAtClick(std::vector<Note>& notes, const MidiPattern& pattern, const NewNoteClick& click)
{
    // Rejects zero, negative, NaN and infinite scales; NaN fails the > test, hence the negated
    // form.
    if (!(click.pixelsPerTick > 0.0f) || !std::isfinite(click.pixelsPerTick))
        return false;
    // A snap of 0 or less falls back to a one-tick grid.
    const std::int64_t grid = std::max<std::int64_t>(click.snapTicks, 1);
    // The tick under the pointer in single precision, as the roll draws; the grid step in double.
    const float tick = static_cast<float>(click.x) / click.pixelsPerTick;
    const double steps = std::round(static_cast<double>(tick) / static_cast<double>(grid));
    // For example x 310 at 0.05 px per tick is tick 6200; on a 240 grid that is 25.83 steps,
    // rounded to 26, start 6240. Negative results clamp to 0.
    const double snapped = steps * static_cast<double>(grid);
    const std::int64_t start = snapped > 0.0 ? static_cast<std::int64_t>(snapped) : 0;
    // A start rounded up to the pattern length is refused as well.
    if (start >= pattern.length)
        return false;

    Note note;
    note.start = start;
    // A 240-tick note at 800 in a 960-tick pattern is cut to 160.
    note.length = std::min(click.noteLengthTicks, pattern.length - start);
    const int row = click.y / std::max(click.rowHeight, 1);
    // y 200 over 8 px rows is row 25, pitch 102; rows below the lowest key clamp to 0.
    note.pitch = std::clamp(highestPitch - row, 0, highestPitch);
    note.velocity = click.velocity;
    note.locked = false;
    note.id = click.id;
    note.probability = 1.0f;
    note.ratchets = 1;
    note.swingOffset = 0;
    note.variationSeed = 0;
    notes.push_back(std::move(note));
    return true;
}

void pasteClipboardNotes(std::vector<Note>& notes, std::span<const Note> clipboard, std::int64_t offset,
                         const std::vector<std::string>& newIds)
{
    // Clipboard notes beyond the number of ids are not pasted.
    const std::size_t count = std::min(clipboard.size(), newIds.size());
    notes.reserve(notes.size() + count);
    for (std::size_t i = 0; i < count; ++i)
    {
        Note copy = clipboard[i];
        copy.start += offset;
        copy.id = newIds[i];
        notes.push_back(std::move(copy));
    }
}

bool eraseAlongSegment(std::vector<Note>& notes, juce::Point<float> previous, juce::Point<float> current,
                       float pixelsPerTick, int rowHeight)
{
    const juce::Line<float> segment(previous, current);
    const auto before = notes.size();
    std::erase_if(notes,
                  [&](const Note& note)
                  {
                      if (note.locked)
                          return false;
                      const auto bounds = noteRectangle(note, pixelsPerTick, rowHeight);
                      // Containing current covers the pointer itself, whatever the segment test
                      // gives when both points coincide.
                      return bounds.contains(current) || bounds.intersects(segment);
                  });
    // erase_if only removes, so a size change means something was erased.
    return notes.size() != before;
}

std::vector<Note> transformSelectedNotes(std::vector<Note> notes,
                                         const std::function<bool(const Note&, std::size_t)>& isSelected,
                                         std::int64_t patternLength, std::int64_t tickDelta, int pitchDelta,
                                         std::int64_t lengthDelta, int velocityDelta)
{
    std::vector<std::size_t> chosen;
    // Locked notes are not offered to isSelected and never shape the group bounds.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!notes[i].locked && isSelected(notes[i], i))
            chosen.push_back(i);
    if (chosen.empty())
        return notes;

    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    std::int64_t latestEnd = std::numeric_limits<std::int64_t>::min();
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    std::int64_t leastRoom = std::numeric_limits<std::int64_t>::max();
    int lowest = 127;
    int highest = 0;
    for (const std::size_t i : chosen)
    {
        const Note& note = notes[i];
        earliest = std::min(earliest, note.start);
        latestEnd = std::max(latestEnd, note.start + note.length);
        shortest = std::min(shortest, note.length);
        // The smallest gap between a selected note's end and the pattern end; negative when a note
        // already runs past it.
        leastRoom = std::min(leastRoom, patternLength - note.start - note.length);
        lowest = std::min(lowest, static_cast<int>(note.pitch));
        highest = std::max(highest, static_cast<int>(note.pitch));
    }
    // Lower bound first, then the upper one: when the two cross (a note already past the
    // pattern's end) the group is not pushed further out.
    const auto bound = [](std::int64_t value, std::int64_t low, std::int64_t high)
    { return std::min(std::max(value, low), high); };
    // For example earliest 100, latestEnd 900, pattern 960: the move is held to -100..60, so +200
    // becomes +60 for the whole group.
    const std::int64_t dt = bound(tickDelta, -earliest, patternLength - latestEnd);
    // Lowest 10 and highest 120 allow -10..7.
    const int dp = std::clamp(pitchDelta, -lowest, 127 - highest);
    // The shortest note must keep 1 tick: shortest 30 allows no less than -29, and no more than
    // leastRoom.
    const std::int64_t dl = bound(lengthDelta, 1 - shortest, leastRoom);
    for (const std::size_t i : chosen)
    {
        Note& note = notes[i];
        note.start += dt;
        note.pitch += dp;
        note.length += dl;
        // The sum is taken in 64 bits so a large delta cannot overflow before the clamp.
        note.velocity = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(note.velocity) + velocityDelta, 1, 127));
    }
    return notes;
}

int pianoToolForKey(juce::juce_wchar key) noexcept
{
    // Only codes 1 to 127 can match a tool.
    if (key <= 0 || key > 127)
        return 0;
    const char lower = static_cast<char>(std::tolower(static_cast<int>(key)));
    // The first tool whose digit or non-zero letter matches wins.
    for (const PianoToolInfo& tool : pianoTools)
        if (lower == tool.digit || (tool.letter != 0 && lower == tool.letter))
            return tool.id;
    return 0;
}

} // namespace quillvane::desktop
