#pragma once

#include "document/folders/TrackFolderState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The numbers the "Track folders" menu answers with.
namespace folderMenuItem
{
inline constexpr int group = 1;     // "Group this folder..." / "Group selected track..."
inline constexpr int newFolder = 2; // "New empty folder..."
inline constexpr int rename = 3;    // "Rename folder..."
inline constexpr int remove = 4;    // "Remove folder, keep all tracks"
inline constexpr int toggle = 5;    // "Expand folder" / "Collapse folder"
inline constexpr int moveUp = 6;
inline constexpr int moveDown = 7;
inline constexpr int expandAll = 8;
inline constexpr int collapseAll = 9;
inline constexpr int moveToRoot = 100;        // "Move to" / "Root level"
inline constexpr int firstMoveToFolder = 101; // + the folder's position in the folder list
} // namespace folderMenuItem

// What the menu works on: a copy of the organisation as it was when the menu opened, the folder
// it was opened for (empty: opened for the selection) and the item its grouping and moving
// commands act on.
struct TrackFolderMenuPlan
{
    TrackFolderState state;
    std::string folderId;
    std::optional<TrackFolderChild> subject;
    // Where the subject stands in `state`; set whenever there is a subject.
    TrackFolderLocation subjectPlace;
};

// One change the menu makes: the new organisation and the name of its undo step.
struct TrackFolderChange
{
    TrackFolderState state;
    std::string label;
};

// The plan for a menu opened for `folderId` (empty: for the selected track, `selectedTrackId`,
// which may be empty too). `folders` null: every track of the song at the top level. Empty when
// the menu is not to be shown because the folder is unknown. Throws TrackFolderError when the
// subject cannot be found where the organisation says it is.
[[nodiscard]] std::optional<TrackFolderMenuPlan> planTrackFolderMenu(const TrackFolderState* folders,
                                                                     const Song& song,
                                                                     const std::string& folderId,
                                                                     const std::string& selectedTrackId);

// The menu as it shows for the plan; "Move to" entries are enabled after a trial move.
[[nodiscard]] juce::PopupMenu buildTrackFolderMenu(const TrackFolderMenuPlan& plan, const Song& song);

// Items 4 to 9 and the "Move to" entries applied to a copy of the plan's organisation; refusals
// throw TrackFolderError. An item that changes nothing returns the organisation unchanged.
[[nodiscard]] TrackFolderChange applyTrackFolderMenuItem(const TrackFolderMenuPlan& plan, const Song& song,
                                                         int item);

// Items 1 to 3 once the name dialog answered with `name` (trimmed here); `newFolderId` names the
// folder items 1 and 2 make. Refusals throw TrackFolderError.
[[nodiscard]] TrackFolderChange applyTrackFolderName(const TrackFolderMenuPlan& plan, const Song& song,
                                                     int item, std::string_view name,
                                                     std::string newFolderId);

} // namespace quillvane::desktop
