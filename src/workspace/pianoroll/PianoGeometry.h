#pragma once

#include "document/model/MidiEvents.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quillvane::desktop
{

// Where things are in the piano roll and its velocity lane, and what lies under a point, as
// functions of the notes and the view's scale, so they can be checked without a window. Pitch p
// lies in key row 127 - p; x runs in ticks times pixelsPerTick.

// Whether x is on the grab zone of a right edge from `left` to `right`: the last third of the
// width (at least 2 and at most 7 pixels) and one pixel past the end.
[[nodiscard]] bool isNearRightEdge(float x, float left, float right) noexcept;

// What a point in the roll lies on.
enum class NoteHit
{
    none,
    body,
    rightEdge,
    locked, // a locked note, or any note while its track is locked
};

// The index of the last note (the one drawn on top) whose rectangle holds `point`, or -1.
[[nodiscard]] int noteIndexAtPoint(std::span<const Note> notes, juce::Point<float> point, float pixelsPerTick,
                                   int rowHeight);

// The last note whose rectangle or right-edge zone holds `point`, and which part of it.
[[nodiscard]] NoteHit hitTestNoteAt(std::span<const Note> notes, juce::Point<float> point,
                                    float pixelsPerTick, int rowHeight, bool trackLocked);

// The tick under x, snapped to the grid: Nearest rounds to the closest grid line (halves away from
// zero), Cell takes the grid line at or before x. Both are worked out in double and give 0 for
// anything below 1.
[[nodiscard]] std::int64_t nearestGridTick(float x, float pixelsPerTick, std::int64_t grid) noexcept;
[[nodiscard]] std::int64_t cellGridTick(float x, float pixelsPerTick, std::int64_t grid) noexcept;
// The pitch of the key row under y, kept inside 0-127.
[[nodiscard]] int pitchAtY(float y, int rowHeight) noexcept;

// The text of the selection summary and whether it names an unlocked note: "Select notes to
// edit"; one note by name (middle C is "C4"), velocity and " | Protected" when locked; several by
// count, pitch range and velocity range, with the number of locked ones.
struct SelectionSummary
{
    std::string text;
    bool anyUnlocked = false;
};
[[nodiscard]] SelectionSummary
pianoSelectionSummary(std::span<const Note> notes,
                      const std::function<bool(const Note&, std::size_t)>& isSelected);
// "C4" for 60, sharps for the black keys.
[[nodiscard]] std::string summaryNoteName(int pitch);

// ---- The velocity lane: one stem per note, its cap as high as the note is loud.

// The cap's centre of a note in a lane `height` pixels high, scrolled `scrollX` pixels: velocity
// 127 sits 7 pixels below the top, velocity 0 would sit 3 above the bottom.
[[nodiscard]] juce::Point<float> velocityCapCentre(const Note& note, float pixelsPerTick, float scrollX,
                                                   int height) noexcept;
// The pixels one velocity step spans in a lane `height` high (at least 1 over the whole range).
[[nodiscard]] float velocityLaneUsableHeight(int height) noexcept;
// The unlocked note whose cap is nearest the point (within 8 pixels of its 8 x 6 box), else the
// one whose stem runs under it nearest in x (within 7 pixels), else -1. Ties go to the earlier note.
[[nodiscard]] int velocityCapIndexAt(std::span<const Note> notes, juce::Point<float> point,
                                     float pixelsPerTick, float scrollX, int height);
// The common change a lane drag of `dragUp` pixels gives the notes at `indices`: the nearest whole
// step of dragUp x 127 / usable height, kept so that every such unlocked note stays inside 1-127.
[[nodiscard]] int velocityLaneDelta(std::span<const Note> notes, std::span<const std::size_t> indices,
                                    float dragUp, int height) noexcept;

} // namespace quillvane::desktop
