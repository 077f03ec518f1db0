#pragma once

#include "document/generators/LoopGenerator.h"
#include "document/model/MidiEvents.h"
#include "document/model/ProjectSettings.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

struct MidiPattern;

// The drum-loop generator writes a one- to eight-bar groove in one of six styles (General MIDI
// percussion keys) and gives the melodic parts of the loop generator a stylistic finish: an 808
// bass, softened lo-fi chords, house stabs, techno bass on root and fifth. Like the loop
// generator it is deterministic: its randomness is the same SplitMix64 sequence, seeded from the
// request's seed and the style, so changing only the style changes every random choice. Every
// loop it returns is finished with swing on the off-beat eighth notes.

enum class DrumLoopStyle : std::int32_t
{
    trap = 0,
    hipHop = 1,
    boomBap = 2,
    loFi = 3,
    house = 4,
    techno = 5,
};

// Refuses, with the user's text, a style outside Trap ... Techno.
void requireDrumLoopStyle(std::int32_t style);

// The notes of a drum loop (kind Drums) or of a melodic part finished in the options' drum style
// (-1 counts as Trap), sorted by start and then pitch. Melodic parts pass through generateLoop
// and carry its refusals. Throws std::invalid_argument with the user's text; no side effects.
[[nodiscard]] std::vector<Note> generateDrumLoop(const ProjectSettings& settings,
                                                 const LoopGeneratorOptions& options,
                                                 const MidiPattern* chordSource);

// Appends a drum hit when 0 <= start < total: its length cut at the loop end, its velocity
// clamped into 1 ... 127, no swing, no seed, no ids.
void addDrumNote(std::vector<Note>& notes, std::int64_t total, std::int64_t start, std::int32_t pitch,
                 std::int64_t velocity, std::int64_t length, std::int32_t ratchets = 1);

} // namespace quillvane
