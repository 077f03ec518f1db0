#pragma once

#include "document/model/MidiEvents.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

enum class NoteQuantizeMode : std::int32_t
{
    start = 0,  // move note starts toward the grid
    end = 1,    // move note ends, keeping starts
    length = 2, // move note lengths toward grid multiples, keeping starts
};

struct NoteQuantizeOptions
{
    std::int64_t grid = 240; // ticks
    double strength = 1.0;   // 0 leaves notes unchanged, 1 moves them onto the grid
    NoteQuantizeMode mode = NoteQuantizeMode::start;
};

// The notes of a pattern of `patternLength` ticks moved toward the grid by `strength`, in their
// input order; notes stay inside the pattern and keep at least one tick of length. Locked notes
// are left as they are. Throws std::invalid_argument (the caller's notes are untouched):
//   "Choose a valid quantize grid, strength and pattern length." (length 1 ... 268,435,455,
//   grid 1 ... length, strength finite 0 ... 1); "Choose start, end or length quantization.";
//   "Repair the invalid source note before quantizing." for an unlocked note outside the
//   pattern, shorter than a tick or with a swing offset beyond a quarter note.
[[nodiscard]] std::vector<Note> quantizeNotes(std::vector<Note> notes, std::int64_t patternLength,
                                              const NoteQuantizeOptions& options);

} // namespace quillvane
