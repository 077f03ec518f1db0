#pragma once

#include <cstdint>

namespace quillvane
{

struct MidiClip;
struct Song;
struct Track;

// A drum kit track can be split into a shared kit: the kit track keeps the instrument and
// becomes the kit owner (`sharedKit`), and one drum part track per pad (`sharedKitOwnerID`,
// `padNote`) holds that pad's MIDI and plays through the owner. The owner keeps its clips from
// before the split, inactive, in `sharedKitSources`, so the kit can always be restored.

// Whether the track plays a drum kit: a Drum Rack sampler, the built-in Drum Synth, or the
// built-in multi-mode synth in Drum mode (a bypassed instrument plays nothing).
[[nodiscard]] bool isDrumKitInstrument(const Track& track);

// The whole 4/4 bars a retained kit placement needs, ceil((start + length) / 3840). Throws
// std::runtime_error for a placement outside the song's limits.
[[nodiscard]] std::int64_t retainedPlacementBars(const MidiClip& clip);

// Turns the kit owner `kit` of `song` back into an independent kit for a scratch copy: its
// clips become its source backup again, and the song grows to cover every restored placement
// (a retained placement may lie past the song's current end).
void restoreKitSources(Song& song, Track& kit);

// Every rule a song with shared kits obeys, track by track; throws std::runtime_error naming
// the first broken one (and passes pattern validation's refusals of the restored kits through).
void validateSharedKits(const Song& song);

} // namespace quillvane
