#pragma once

#include <cstdint>

namespace quillvane
{
struct Song;
}

namespace quillvane::desktop
{

// A frozen instrument is rendered at a fixed rate, whatever the device plays at, so the rendered
// media means the same on every machine; the tail lets the last notes ring out.
inline constexpr double freezeSampleRate = 48'000.0;
inline constexpr std::uint64_t freezeTailFrames = 480'000; // ten seconds at freezeSampleRate
inline constexpr const char* freezeMediaName = "Frozen instrument";

// The frame the arrangement of `song` ends on at freezeSampleRate (halves away from zero).
[[nodiscard]] std::uint64_t freezeEndFrame(const Song& song);

} // namespace quillvane::desktop
