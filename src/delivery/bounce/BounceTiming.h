#pragma once

#include <cstdint>

namespace quillvane
{

struct MidiBouncePlan;
struct Song;

// The stems one plan renders, and how many tracks a project plays back.
inline constexpr std::uint64_t maximumBounceStems = 64;
inline constexpr std::uint64_t maximumProjectTracks = 64;
// Two hours of range plus ten seconds of effect tails.
inline constexpr std::uint64_t maximumBounceSecondsWithTail = 7210;

// Lengthens `song` by whole bars of its final tempo when the bounce of `plan` with its tail runs
// past the song end, so that the bounced audio fits the arrangement it is placed in. Throws
// std::runtime_error when the song cannot grow. A refusal of the final two-hour check leaves the
// song already lengthened: callers pass a private copy and discard it on failure.
void applyBounceTail(Song& song, const MidiBouncePlan& plan);

// Throws std::runtime_error when `stemCount` stems of `plan` cannot be added to `song` as new
// audio tracks (track, asset, clip, audio budget and saved-project limits, and the tail); changes
// nothing. The second form counts the plan's own stems.
void checkProjectBounceCapacity(const Song& song, const MidiBouncePlan& plan, std::uint64_t stemCount);
void checkProjectBounceCapacity(const Song& song, const MidiBouncePlan& plan);

} // namespace quillvane
