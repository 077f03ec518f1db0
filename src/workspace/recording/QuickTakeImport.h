#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quillvane
{
struct Song;
}

namespace quillvane::desktop
{

// Where an imported quick take went: the new "Audio take" track and its clip (index -1 when the
// import was cancelled and nothing changed).
struct QuickTakePlacement
{
    int trackIndex = -1;
    std::string clipId;
};

// The quick take's job: reads the WAV from `leadIn` seconds (at most two hours), extends the
// arrangement when the take ends past it, and adds an "Audio take" track with the whole recording
// at `startTick`, then runs the save check. Stops without changes once `cancelled` answers true.
// Throws "The recording exceeds the arrangement limit.", "This extension would exceed two hours.
// Use a shorter arrangement or a faster tempo.", and what the import and the edits throw. Works on
// its arguments only, so the job thread may call it.
[[nodiscard]] QuickTakePlacement importQuickTake(Song& song, const std::filesystem::path& wav, double leadIn,
                                                 std::int64_t startTick,
                                                 const std::function<bool()>& cancelled);

} // namespace quillvane::desktop
