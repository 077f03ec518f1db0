#pragma once

#include "document/model/TempoPoint.h"

#include <cstdint>

namespace quillvane
{
struct Song;
}

namespace quillvane::desktop
{

// The tempo and meter edits of the tempo commands, applied to a song copy on the job thread.
// Refusals are std::invalid_argument with the user's text. Every edit ends by rendering again
// the audio clips that follow tempo when the change left them stale.

// The items of the tempo tools menu that edit the song.
enum class TempoTool
{
    doubleTempo,
    halfTempo,
    constantInLoop, // the playhead's tempo held over the custom loop (else the arrangement)
    removePointAtPlayhead,
    resetMapToPlayhead, // a single held point at tick 0 with the playhead's tempo
};

void applyTempoTool(Song& song, TempoTool tool, std::int64_t playheadTick, double playheadBpm);

// A tempo at `tick`: a tempo point in Tempo Map mode, else the project tempo.
void applyTempoAt(Song& song, std::int64_t tick, double bpm, TempoCurve curve);

// The tempo mode: Fixed takes `playheadBpm` as the song's one tempo; Tempo Map keeps the tempo
// points as they are.
void applyTempoMode(Song& song, bool tempoMap, double playheadBpm);

// A meter at the start of the bar that holds `tick`; a meter already there is replaced.
void applyMeterAt(Song& song, std::int64_t tick, int numerator, int denominator);

} // namespace quillvane::desktop
