#pragma once

#include <string>

namespace quillvane
{
struct Song;
struct Track;
} // namespace quillvane

namespace quillvane::desktop
{

// Set (true) on the components of a track header: while one of them has the keyboard focus the
// Edit commands act on the track (focusInTrackHeader).
inline constexpr const char* trackHeaderProperty = "quillvane.trackHeader";

// The shared row height a drag of a row's lower edge asks for: the start height plus the
// pointer's travel divided by `divisor` (the rows from the top of the view down to the dragged
// one, so the dragged edge follows the pointer), rounded half away from zero, kept to 48-240.
[[nodiscard]] int draggedTrackHeight(int startHeight, int startY, int divisor, int pointerY) noexcept;

// Where a folder dropped on a row of the track list goes, relative to that row's item.
enum class FolderDrop
{
    none,   // a take lane or recording pass: nothing moves
    before, // the upper half of a row
    after,  // the lower half
    into,   // a folder row without Shift: at the end of that folder
};

// `rowTop` and `rowHeight` of the target row, the pointer's y in the same space.
[[nodiscard]] FolderDrop folderDropAt(bool folderRow, bool trackRow, bool shift, int rowTop, int rowHeight,
                                      int pointerY) noexcept;

// The record arm button of a track: enabled when editing is allowed and the track is armed or may
// be armed (so an armed track can always be disarmed), and its hover help.
struct TrackArmState
{
    bool enabled = false;
    std::string tooltip;
};

[[nodiscard]] bool isTrackFrozen(const Song& song, const std::string& trackId);
[[nodiscard]] bool isTrackArmable(const Song& song, const Track& track);
[[nodiscard]] TrackArmState trackArmState(const Song& song, const Track& track, bool armed,
                                          bool editingAllowed);

} // namespace quillvane::desktop
