#pragma once

#include "document/folders/TrackFolderState.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

struct Song;

// The track-folder commands. Each works on a copy, validates it against the song and replaces
// the caller's state only when every step succeeded; a refusal throws TrackFolderError and
// leaves the state untouched.

// Puts the given items (all of one parent) into a new folder that takes the place of the first
// given item; the folder holds them in the parent's order. An empty list makes an empty folder
// at the end of the top level.
void groupTrackFolderItems(TrackFolderState& state, const Song& song, std::string folderId, std::string name,
                           const std::vector<TrackFolderChild>& items);

// Moves an item into a folder (empty id: the top level) at an index counted after the item was
// taken out of its old place.
void moveTrackFolderItem(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                         std::string_view destinationFolderId, std::size_t index);

// Moves an item beside another: before it, or after it with `after`; with `into` and a folder as
// the target, to the end of that folder instead. An item dropped on itself stays where it is.
// A gone item or target is refused with "The selected track or folder is no longer available.".
void moveFolderItemRelative(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                            const TrackFolderChild& target, bool after, bool into);

// Moves an item to the end of a folder (empty id: the top level); a folder that is gone is
// refused with "The destination folder is no longer available.".
void moveFolderItemInto(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                        std::string_view folderId);

void renameTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId,
                       std::string name);

void setTrackFolderCollapsed(TrackFolderState& state, const Song& song, std::string_view folderId,
                             bool collapsed);

// The folder goes, its contents take its place in its parent.
void removeTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId);

} // namespace quillvane
