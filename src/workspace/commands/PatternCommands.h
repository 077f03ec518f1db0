#pragma once

#include "document/model/MidiEvents.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::desktop
{

// The note rules of the pattern commands, as functions of the notes and controller events they
// change. None of them touches a locked note: the commit refuses any change to one, so these
// leave locked notes exactly as they were and, where a sequence is drawn, do not let them
// advance it. Lengths count 960 ticks to the quarter note and 3840 to the bar, whatever the meter.

inline constexpr std::int64_t newPatternLength = 15'360; // four bars
inline constexpr std::int64_t newPatternGrid = 240;      // a new pattern starts on a sixteenth

// The Pattern menu's items, by menu id.
enum class PatternMenuItem
{
    newPattern = 1,
    makeUnique = 2,
    rename = 3,
    resizeOneBar = 4,
    resizeFourBars = 5,
    resizeEightBars = 6,
    transposeUp = 7,
    transposeDown = 8,
    humanize = 9,
};

// The tick a new pattern starts at: the playhead's, on the nearest sixteenth (halves later),
// never before 0.
[[nodiscard]] std::int64_t newPatternStart(std::int64_t playheadTick) noexcept;

// The new pattern's name: "Pattern " and one more than the patterns there are.
[[nodiscard]] std::string newPatternName(std::size_t patternCount);

// The content of a pattern cut or extended to `length`: notes starting at or after the new end go,
// the rest end by it; controller events after the end go; a sustain, sostenuto or hold pedal
// still down at the end is let go there, so nothing rings on into the next pass.
struct PatternContent
{
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllers;
};
[[nodiscard]] PatternContent resizedPatternContent(PatternContent content, std::int64_t length);

// Every unlocked note an octave up (+12) or down (-12), kept within 0-127.
void transposeUnlockedNotes(std::vector<Note>& notes, std::int32_t semitones);

// The fixed variation of "Humanize velocities": the same pattern always gets the same result.
// Each unlocked note, in order, moves by -7 to +7 from one step of a generator that starts over
// on every run; velocities stay within 1-127.
void humanizeUnlockedVelocities(std::vector<Note>& notes);

// The amount typed into Random Velocity: a whole number 0-32 with nothing else but blanks around
// it; empty otherwise.
[[nodiscard]] std::optional<int> parseRandomVelocityAmount(const std::string& text);

// Random Velocity on the notes `chosen` picks (given a note and its index; locked notes are never
// offered): velocity - amount + a draw of 0 to 2 x amount, within 1-127. `draw(n)` returns a
// whole number in [0, n).
void randomizeVelocities(std::vector<Note>& notes, int amount,
                         const std::function<bool(const Note&, std::size_t)>& chosen,
                         const std::function<int(int)>& draw);

// Snap to Scale on the notes `chosen` picks: each pitch to the nearest pitch of the scale, the
// lower of two equally near ones. Throws the scale's refusal for an unknown scale.
void snapNotesToScale(std::vector<Note>& notes, std::int32_t key, std::int32_t scaleId,
                      const std::function<bool(const Note&, std::size_t)>& chosen);

// Quantize: every unlocked note starts on the nearest multiple of `grid` (halves later), inside
// the pattern (before its last tick), and ends by the pattern's end.
void quantizeUnlockedNotes(std::vector<Note>& notes, std::int64_t grid, std::int64_t patternLength);

} // namespace quillvane::desktop
