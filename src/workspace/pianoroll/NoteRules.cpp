#include "workspace/pianoroll/NoteRules.h"

#include "document/model/MidiPattern.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace quillvane::desktop
{
namespace
{

constexpr int highestPitch = 127;
constexpr std::string_view legacyPrefix = "legacy:";

} // namespace

std::string noteSelectionKey(const Note& note, std::size_t index, std::uint64_t selectionRevision)
{
    if (!note.id.empty())
        return "event:" + note.id;
    return std::string(legacyPrefix) + std::to_string(selectionRevision) + ":" + std::to_string(index);
}

juce::Rectangle<float> noteRectangle(const Note& note, float pixelsPerTick, int rowHeight)
{
    const auto row = static_cast<float>(rowHeight);
    const float x = static_cast<float>(note.start) * pixelsPerTick;
    const float width = std::max(static_cast<float>(note.length) * pixelsPerTick - 1.0f, 5.0f);
    return { x, row * static_cast<float>(highestPitch - note.pitch), width, row - 1.0f };
}

int pianoRollRowHeight(int setting, int viewportHeight, bool recording) noexcept
{
    if (recording || viewportHeight >= 240)
        return std::max(setting, 1);
    const int rowsOfTwelve = viewportHeight / 12;
    const int minimum = rowsOfTwelve < 9 ? 8 : std::min(rowsOfTwelve, 12);
    return std::max({ setting, minimum, 1 });
}

bool pruneNoteSelection(NoteSelection& selection, const MidiPattern* pattern, const std::string& trackId,
                        std::uint64_t sessionIdentity)
{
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
    std::unordered_set<std::string> present;
    present.reserve(pattern->notes.size());
    for (std::size_t i = 0; i < pattern->notes.size(); ++i)
        present.insert(noteSelectionKey(pattern->notes[i], i, revision));
    std::erase_if(selection.keys, [&](const std::string& key) { return !present.contains(key); });
    return reset;
}

bool addNoteAtClick(std::vector<Note>& notes, const MidiPattern& pattern, const NewNoteClick& click)
{
    if (!(click.pixelsPerTick > 0.0f) || !std::isfinite(click.pixelsPerTick))
        return false;
    const std::int64_t grid = std::max<std::int64_t>(click.snapTicks, 1);
    // The tick under the pointer in single precision, as the roll draws; the grid step in double.
    const float tick = static_cast<float>(click.x) / click.pixelsPerTick;
    const double steps = std::round(static_cast<double>(tick) / static_cast<double>(grid));
    const double snapped = steps * static_cast<double>(grid);
    const std::int64_t start = snapped > 0.0 ? static_cast<std::int64_t>(snapped) : 0;
    if (start >= pattern.length)
        return false;

    Note note;
    note.start = start;
    note.length = std::min(click.noteLengthTicks, pattern.length - start);
    const int row = click.y / std::max(click.rowHeight, 1);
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
                      return bounds.contains(current) || bounds.intersects(segment);
                  });
    return notes.size() != before;
}

} // namespace quillvane::desktop
