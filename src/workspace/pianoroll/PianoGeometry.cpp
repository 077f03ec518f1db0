/*
 * Pure geometry and text helpers for the piano roll and its velocity lane. They map x to grid
 * ticks and y to pitch, hit-test notes, build the selection summary text, and find and drag
 * velocity caps. The note hit tests scan from last to first, so the note drawn on top wins. The
 * summary and the lane scan forward, so lane ties go to the earlier note. No function keeps state:
 * callers pass the notes, the scale and the sizes on every call.
 */
#include "workspace/pianoroll/PianoGeometry.h"

#include "workspace/pianoroll/NoteRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quillvane::desktop
{
namespace
{

// The highest MIDI pitch; it occupies key row 0, and row numbers grow downward.
constexpr int highestPitch = 127;

// The zone right of a note's body that a press grabs as its right edge: as wide as the edge
// zone, one pixel past the end, over the note's row.
bool inRightEdgeZone(juce::Rectangle<float> bounds, juce::Point<float> point, int rowHeight) noexcept
{
    const float right = bounds.getRight();
    // The zone is a third of the note's width, clamped to 2–7 px. A 30 px note gets 7, a 9 px note
    // gets 3, and a 3 px note gets 2.
    const float zone = std::clamp(bounds.getWidth() / 3.0f, 2.0f, 7.0f);
    // Unlike isNearRightEdge, this also checks y over one row from the note's top. That is needed
    // because the zone reaches a pixel past the rectangle, where contains() alone would miss.
    return point.x >= right - zone && point.x <= right + 1.0f && point.y >= bounds.getY() &&
           point.y < bounds.getY() + static_cast<float>(rowHeight);
}

} // namespace

bool isNearRightEdge(float x, float left, float right) noexcept
{
    const float zone = std::clamp((right - left) / 3.0f, 2.0f, 7.0f);
    return x >= right - zone && x <= right + 1.0f;
}

int noteIndexAtPoint(std::span<const Note> notes, juce::Point<float> point, float pixelsPerTick,
                     int rowHeight)
{
    // Counting down with i-- > 0 keeps the unsigned index from wrapping below zero. The last note,
    // drawn on top, is found first.
    for (std::size_t i = notes.size(); i-- > 0;)
        if (noteRectangle(notes[i], pixelsPerTick, rowHeight).contains(point))
            return static_cast<int>(i);
    return -1;
}

NoteHit hitTestNoteAt(std::span<const Note> notes, juce::Point<float> point, float pixelsPerTick,
                      int rowHeight, bool trackLocked)
{
    for (std::size_t i = notes.size(); i-- > 0;)
    {
        const Note& note = notes[i];
        const auto bounds = noteRectangle(note, pixelsPerTick, rowHeight);
        const bool inside = bounds.contains(point);
        const bool edge = inRightEdgeZone(bounds, point, rowHeight);
        if (!inside && !edge)
            continue;
        // A lock is reported before the edge check, and the topmost match decides, even when an
        // unlocked note lies beneath it.
        if (note.locked || trackLocked)
            return NoteHit::locked;
        return isNearRightEdge(point.x, bounds.getX(), bounds.getRight()) ? NoteHit::rightEdge
                                                                          : NoteHit::body;
    }
    return NoteHit::none;
}

std::int64_t nearestGridTick(float x, float pixelsPerTick, std::int64_t grid) noexcept
{
    // A grid below 1 is treated as 1.
    const double step = static_cast<double>(std::max<std::int64_t>(grid, 1));
    const double ticks = static_cast<double>(x) / static_cast<double>(pixelsPerTick);
    // For example, x 250 at 0.5 px/tick is 500 ticks. With grid 120 that is 4.17 steps, which
    // rounds to 4, giving tick 480.
    const double snapped = step * std::round(ticks / step);
    // The negated test sends NaN, negative and sub-one results to 0.
    if (!(snapped >= 1.0))
        return 0;
    // Capping below the int64 limit keeps the cast defined for huge or infinite values.
    return static_cast<std::int64_t>(std::min(snapped, 9.0e18));
}

std::int64_t cellGridTick(float x, float pixelsPerTick, std::int64_t grid) noexcept
{
    const double step = static_cast<double>(std::max<std::int64_t>(grid, 1));
    const double ticks = static_cast<double>(x) / static_cast<double>(pixelsPerTick);
    // Floor takes the grid line at or before x. For example, 590 ticks with grid 120 gives 480,
    // where nearestGridTick would give 600.
    const double snapped = step * std::floor(ticks / step);
    if (!(snapped >= 1.0))
        return 0;
    return static_cast<std::int64_t>(std::min(snapped, 9.0e18));
}

int pitchAtY(float y, int rowHeight) noexcept
{
    const auto row = static_cast<float>(std::max(rowHeight, 1));
    // Rows are counted from the top. With row height 10, y 35 is row 3, which is pitch 124.
    // Negative y clamps to 127, and y past row 127 clamps to 0.
    const float rows = std::floor(y / row);
    return static_cast<int>(std::clamp(static_cast<float>(highestPitch) - rows, 0.0f, 127.0f));
}

std::string summaryNoteName(int pitch)
{
    static constexpr std::array<const char*, 12> names { "C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B" };
    const int clamped = std::clamp(pitch, 0, highestPitch);
    // The octave is pitch / 12 − 1, so 60 gives "C4" and 0 gives "C-1".
    return std::string(names[static_cast<std::size_t>(clamped % 12)]) + std::to_string(clamped / 12 - 1);
}

SelectionSummary pianoSelectionSummary(std::span<const Note> notes,
                                       const std::function<bool(const Note&, std::size_t)>& isSelected)
{
    int unlocked = 0;
    int locked = 0;
    // The lows start at the top of their range and the highs at the bottom, so the first selected
    // note sets all four.
    int lowPitch = highestPitch;
    int highPitch = 0;
    int lowVelocity = 127;
    int highVelocity = 0;
    const Note* last = nullptr;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& note = notes[i];
        if (!isSelected(note, i))
            continue;
        ++(note.locked ? locked : unlocked);
        lowPitch = std::min(lowPitch, static_cast<int>(note.pitch));
        highPitch = std::max(highPitch, static_cast<int>(note.pitch));
        lowVelocity = std::min(lowVelocity, static_cast<int>(note.velocity));
        highVelocity = std::max(highVelocity, static_cast<int>(note.velocity));
        // last ends as the highest-index selected note. It is read only when exactly one note is
        // selected.
        last = &note;
    }
    SelectionSummary summary;
    summary.anyUnlocked = unlocked > 0;
    const int total = unlocked + locked;
    if (total == 0)
        summary.text = "Select notes to edit";
    else if (total == 1)
    {
        summary.text = summaryNoteName(last->pitch) + " | Velocity " + std::to_string(last->velocity);
        if (last->locked)
            summary.text += " | Protected";
    }
    else
    {
        // For example, three notes at pitches 60–67 and velocities 90–110, one of them locked,
        // give "3 notes | C4 - G4 | Velocity 90 - 110 | 1 protected".
        summary.text = std::to_string(total) + " notes | " + summaryNoteName(lowPitch) + " - " +
                       summaryNoteName(highPitch) + " | Velocity " + std::to_string(lowVelocity) + " - " +
                       std::to_string(highVelocity);
        if (locked > 0)
            summary.text += " | " + std::to_string(locked) + " protected";
    }
    return summary;
}

float velocityLaneUsableHeight(int height) noexcept
{
    // The lane's height less 10, kept at least 1 so callers can divide by it. A height of 110
    // gives 100.
    return static_cast<float>(std::max(height - 10, 1));
}

juce::Point<float> velocityCapCentre(const Note& note, float pixelsPerTick, float scrollX,
                                     int height) noexcept
{
    const float x = static_cast<float>(note.start) * pixelsPerTick - scrollX;
    // Velocity 127 lands at height − 3 − (height − 10), which is 7 px from the top. At height 110,
    // velocity 64 gives 107 − 100·64/127 ≈ 56.6.
    const float y = static_cast<float>(height) - 3.0f -
                    velocityLaneUsableHeight(height) * static_cast<float>(note.velocity) / 127.0f;
    return { x, y };
}

int velocityCapIndexAt(std::span<const Note> notes, juce::Point<float> point, float pixelsPerTick,
                       float scrollX, int height)
{
    int capIndex = -1;
    float capDistance = std::numeric_limits<float>::max();
    int stemIndex = -1;
    float stemDistance = std::numeric_limits<float>::max();
    const float stemBottom = static_cast<float>(height - 2);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        if (notes[i].locked)
            continue;
        const auto centre = velocityCapCentre(notes[i], pixelsPerTick, scrollX, height);
        const float dx = std::abs(point.x - centre.x);
        const float dy = std::abs(point.y - centre.y);
        // Distance is measured from the cap's 8 x 6 box (half-sizes 4 and 3), so a point inside
        // the box is 0 outside it. Anything within 8 px of the box counts as a cap hit.
        const float outsideX = std::max(dx - 4.0f, 0.0f);
        const float outsideY = std::max(dy - 3.0f, 0.0f);
        if (std::hypot(outsideX, outsideY) <= 8.0f)
        {
            const float distance = std::hypot(dx, dy);
            // Among cap hits, the one nearest the centre wins. The strict < keeps the earlier note
            // on a tie.
            if (distance < capDistance)
            {
                capDistance = distance;
                capIndex = static_cast<int>(i);
            }
        }
        else if (dx <= 7.0f && point.y >= centre.y && point.y <= stemBottom && dx < stemDistance)
        {
            // A stem hit needs the point between the cap and 2 px above the lane's bottom, within
            // 7 px in x. It counts only if no cap hit was found anywhere.
            stemDistance = dx;
            stemIndex = static_cast<int>(i);
        }
    }
    return capIndex >= 0 ? capIndex : stemIndex;
}

int velocityLaneDelta(std::span<const Note> notes, std::span<const std::size_t> indices, float dragUp,
                      int height) noexcept
{
    // For example, a 20 px drag up in a 110 px lane is 20·127/100 = 25.4, which rounds to 25.
    const double raw = std::round(static_cast<double>(dragUp) * 127.0 /
                                  static_cast<double>(velocityLaneUsableHeight(height)));
    // The bounds start at ±126, the widest shift within 1–127. Each unlocked note in range narrows
    // them: a note at velocity 120 caps high at 7, and one at 5 raises low to −4. With no such
    // notes, the ±126 bounds stand.
    int low = -126;
    int high = 126;
    for (const std::size_t index : indices)
    {
        if (index >= notes.size() || notes[index].locked)
            continue;
        low = std::max(low, 1 - static_cast<int>(notes[index].velocity));
        high = std::min(high, 127 - static_cast<int>(notes[index].velocity));
    }
    // The bounds cross only when velocities span more than 126, such as 0 and 127. Then no common
    // shift fits, and the drag gives 0.
    if (low > high)
        return 0;
    return static_cast<int>(std::clamp(raw, static_cast<double>(low), static_cast<double>(high)));
}

} // namespace quillvane::desktop
