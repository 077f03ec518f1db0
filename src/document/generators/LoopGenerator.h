#pragma once

#include "document/model/MidiEvents.h"
#include "document/model/ProjectSettings.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillvane
{

struct MidiPattern;

// The loop generator writes a chord part, a melody or a bass line of one to eight 4/4 bars in the
// song's key and scale, and hands drum and 808 parts, and every part that names a drum style, to
// the drum-loop generator. It is deterministic on every machine and build: all randomness comes
// from one SplitMix64 sequence seeded from the request, consumed in a fixed order, and only
// integer arithmetic and exactly specified double operations decide the notes. Changing the order
// or number of draws changes every loop a user ever generated, so it must not change.
//
// Notes are pattern-relative (960 ticks per quarter note, 3840 per bar) and carry no ids.

enum class LoopPartKind : std::int32_t
{
    chords = 0,
    melody = 1,
    bass = 2,
    drums = 3,
    eightOhEight = 4,
};

struct LoopGeneratorOptions
{
    LoopPartKind kind = LoopPartKind::chords;
    std::int32_t bars = 4;       // 1, 2, 4 or 8
    std::int32_t octave = 4;     // register, -1 ... 8 (octave -1 starts at pitch 0)
    std::int32_t drumStyle = -1; // a DrumLoopStyle, or -1 for none
    double swing = 0.0;          // 0 ... 1, applied by the drum-loop generator
    std::uint64_t seed = 20'260'911;
    double density = 0.65;         // 0 ... 1: how many steps and hits play
    double variation = 0.45;       // 0 ... 1: how often choices deviate
    std::uint32_t rhythm = 0;      // 0 eighths, 1 off-beat eighths, 2 quarters, 3 dotted pulse
    std::uint32_t progression = 0; // row of the chord progression table, 0 ... 3
    std::uint32_t voicing = 0;     // 0 close triad, 1 open triad, 2 four-note chord
    std::uint32_t inversion = 0;   // 0 root position, 1 first, 2 second inversion

    // Throws std::invalid_argument with the user's text at the first option out of range.
    void validate() const;

    bool operator==(const LoopGeneratorOptions&) const = default;
};

// "Chords", "Melody", "Bass", "Drums" or "808"; std::invalid_argument for another value.
[[nodiscard]] std::string_view loopPartName(LoopPartKind kind);

// The notes of one loop, sorted by start and then pitch. The chord source, when given, is only
// read: melodies and bass lines follow its chords instead of the progression table. Throws
// std::invalid_argument with the user's text; no side effects.
[[nodiscard]] std::vector<Note> generateLoop(const ProjectSettings& settings,
                                             const LoopGeneratorOptions& options,
                                             const MidiPattern* chordSource);

// The chord at a pattern tick as ascending distinct MIDI pitches: the notes of a chord source
// sounding there (or of its latest onset), else the progression chord of the tick's bar, voiced
// and inverted as the options ask.
[[nodiscard]] std::vector<std::int32_t> chordTonesAt(const ProjectSettings& settings,
                                                     const LoopGeneratorOptions& options,
                                                     const MidiPattern* chordSource, std::int64_t tick);

// Moves a pitch by whole octaves into the octave's register (12 x octave + 12 and the eleven
// pitches above it) as far as 0 ... 127 allows, then clamps it into 0 ... 127.
[[nodiscard]] std::int32_t fitToRegister(std::int32_t pitch, std::int32_t octave) noexcept;

// Moves a pitch by whole octaves into 0 ... 127.
[[nodiscard]] std::int32_t foldToMidiRange(std::int32_t pitch) noexcept;

// One SplitMix64 step: advances the state and returns its mixed output. Integer draws use the
// output modulo n.
[[nodiscard]] std::uint64_t loopRandomStep(std::uint64_t& state) noexcept;

// One real draw in [0, 1): the top 53 bits of one step.
[[nodiscard]] double loopRandomReal(std::uint64_t& state) noexcept;

} // namespace quillvane
