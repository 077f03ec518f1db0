#pragma once

#include "document/model/Song.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// Step rows: the Steps sequencer shows one row per MIDI pitch of the focused instrument, and a
// row may carry a name, a mute and a solo flag. They belong to the instrument, not to a pattern,
// so they hold across every pattern it plays: they live in the `stepRows` map of the row owner,
// which is the track itself, or for a split drum part the kit track whose instrument the part
// plays (each part sees and edits only its own pad's row). A default row is never stored.
//
// Refusals are std::runtime_error with the user's text; a refused edit leaves the song as it
// was.

inline constexpr std::size_t maxStepRowsPerTrack = 128;
inline constexpr std::uint64_t maxStepRowNameBytes = 128;

// "Step row pitch must be between 0 and 127." outside 0 ... 127.
void requireStepRowPitch(std::int32_t pitch);

// At most 128 bytes of valid UTF-8 without NUL (checkProjectText's texts), and one line without
// control characters: "A step row name must be a single line without control characters.".
void requireStepRowName(std::string_view name);

// The track whose rows `track`'s rows are: the kit track of a split drum part (null when it is
// missing), else the track itself.
[[nodiscard]] const Track* stepRowOwner(const Song& song, const Track& track) noexcept;

// A Drum Rack without an instrument in front of it (or with a bypassed one).
[[nodiscard]] bool playsDrumRack(const Track& track) noexcept;

// The stored settings of the row, or the default.
[[nodiscard]] StepRowSettings stepRowSettings(const Song& song, std::string_view trackId, std::int32_t pitch);

// Stores the settings on the row owner and raises its revision; false (and no change) when the
// row already holds them. Locks, locked sections, locked drum parts that the change reaches and a
// frozen owner refuse even a write that would change nothing.
bool setStepRowSettings(Song& song, std::string_view trackId, std::int32_t pitch,
                        const StepRowSettings& settings);
bool setStepRowName(Song& song, std::string_view trackId, std::int32_t pitch, std::string name);
bool setStepRowMuted(Song& song, std::string_view trackId, std::int32_t pitch, bool muted);
bool setStepRowSolo(Song& song, std::string_view trackId, std::int32_t pitch, bool solo);

// Which pitches of the track's instrument sound (playback and the MIDI export leave the others
// out): all of them when no row is soloed, else the soloed ones; never a muted row. All silent
// when a split part's kit track is missing.
[[nodiscard]] std::array<bool, 128> audibleStepRows(const Song& song, const Track& track);

// The row's name: the stored name, a Drum Rack pad's name, the drum name of pitches 36-51 for the
// Drum Synth or the multi-mode synth's Drum mode, else the note name ("C4" for 60).
[[nodiscard]] std::string stepRowDisplayName(const Song& song, const Track& track, std::int32_t pitch);

// The note name of a MIDI pitch: pitch class and octave, 60 = "C4", 0 = "C-1".
[[nodiscard]] std::string stepRowNoteName(std::int32_t pitch);

// The pitches Steps lists as rows, ascending: a split part's pad alone; the pad notes of a Drum
// Rack or 36-51 of a drum instrument, plus every stored, played or placed pitch (and those of
// `pattern` when given); all 128 pitches for a melodic instrument.
[[nodiscard]] std::vector<std::int32_t> stepRowPitches(const Song& song, const Track& track,
                                                       const MidiPattern* pattern = nullptr);

} // namespace quillvane
