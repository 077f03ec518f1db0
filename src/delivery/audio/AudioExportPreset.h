#pragma once

#include <cstdint>

namespace quillvane::desktop
{

// The quick-export entry a menu command came from. Anything but `none` opens the delivery
// options with MP3 selected; the pattern loop also selects the active pattern as the source.
enum class AudioExportPreset : std::int32_t
{
    none = 0,
    quickMp3SongMix = 1,
    quickMp3AllTrackStems = 2,
    quickMp3SelectedTrackStems = 3,
    quickMp3PatternLoop = 4,
};

} // namespace quillvane::desktop
