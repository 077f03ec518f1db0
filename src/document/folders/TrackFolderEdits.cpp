/*
 * Implements the track-folder edit commands on TrackFolderState. Each command copies the state and
 * changes the copy through helpers that find an item's list and position, or a destination list.
 * It then passes the copy to commitCopy, which validates it against the song and only then
 * replaces the caller's state. Moves are not checked for cycles or depth one by one; such results
 * fail that final validation. The relative and into moves only work out an index and delegate to
 * moveTrackFolderItem.
 */
#include "document/folders/TrackFolderEdits.h"

#include "document/model/Song.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quillvane
{
namespace
{

// Where an item stands: the list that holds it, its position there and the id of the folder
// that owns the list (empty for the top level).
struct ItemPlace
{
    // Points into the state being searched, so it is valid only until that state's vectors are
    // resized.
    std::vector<TrackFolderChild>* list = nullptr;
    std::size_t position = 0;
    std::string parentId;
};

std::optional<ItemPlace> findInList(std::vector<TrackFolderChild>& list, const TrackFolderChild& item,
                                    const std::string& parentId)
{
    // Takes the first equal child; a valid state holds each item once.
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return std::nullopt;
    return ItemPlace { &list, static_cast<std::size_t>(found - list.begin()), parentId };
}

// The top level first, then each folder's children in storage order.
ItemPlace requireItemPlace(TrackFolderState& state, const TrackFolderChild& item)
{
    if (auto place = findInList(state.roots, item, {}))
        return *place;
    for (auto& folder : state.folders)
    {
        if (auto place = findInList(folder.children, item, folder.id))
            return *place;
    }
    throw TrackFolderError("Folder item no longer exists.");
}

std::vector<TrackFolderChild>& requireDestination(TrackFolderState& state, std::string_view folderId)
{
    // An empty id always means the top level, never a folder lookup.
    if (folderId.empty())
        return state.roots;
    auto* folder = state.findFolder(folderId);
    if (folder == nullptr)
        throw TrackFolderError("Destination folder no longer exists.");
    return folder->children;
}

TrackFolder& requireFolder(TrackFolderState& state, std::string_view folderId)
{
    auto* folder = state.findFolder(folderId);
    if (folder == nullptr)
        throw TrackFolderError("Folder no longer exists.");
    return *folder;
}

void commitCopy(TrackFolderState& state, TrackFolderState&& copy, const Song& song)
{
    // Validation throws before the assignment, which keeps the caller's state untouched on
    // refusal.
    validateTrackFolderState(copy, song);
    state = std::move(copy);
}

} // namespace

void groupTrackFolderItems(TrackFolderState& state, const Song& song, std::string folderId, std::string name,
                           const std::vector<TrackFolderChild>& items)
{
    // The incoming state is validated first, so the places found below come from a well-formed
    // tree.
    validateTrackFolderState(state, song);
    TrackFolderState copy = state;

    // The new id must be a fresh lowercase UUID and the name valid text before anything changes.
    requireTrackFolderId(folderId);
    if (copy.findFolder(folderId) != nullptr)
        throw TrackFolderError("Folder identity already exists.");
    requireTrackFolderName(name);

    if (items.empty())
    {
        // An empty selection appends the new folder last at the top level.
        copy.roots.push_back({ TrackFolderChildKind::folder, folderId });
        copy.folders.push_back({ std::move(folderId), std::move(name), {} });
        commitCopy(state, std::move(copy), song);
        return;
    }

    const ItemPlace first = requireItemPlace(copy, items.front());
    for (std::size_t index = 0; index < items.size(); ++index)
    {
        // Index 0 finds the first item again. Every item must sit in the same list as the first,
        // and the search over earlier items refuses a repeat.
        const ItemPlace place = requireItemPlace(copy, items[index]);
        if (place.list != first.list)
            throw TrackFolderError("Group items from the same parent folder.");
        if (std::find(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(index), items[index]) !=
            items.begin() + static_cast<std::ptrdiff_t>(index))
            throw TrackFolderError("Select each item once.");
    }

    auto& parent = *first.list;
    const auto isSelected = [&](const TrackFolderChild& child)
    { return std::find(items.begin(), items.end(), child) != items.end(); };
    std::vector<TrackFolderChild> children;
    // Counts the unselected siblings before the first given item; that is the folder's position
    // once the selected items are gone. Example: parent [A,B,C,D] with items [C,A] gives children
    // [A,C] and insertion 1 (for B). The parent shrinks to [B,D] and the folder lands at 1, giving
    // [B,folder,D].
    std::size_t insertion = 0;
    for (std::size_t position = 0; position < parent.size(); ++position)
    {
        if (isSelected(parent[position]))
            children.push_back(parent[position]);
        else if (position < first.position)
            ++insertion;
    }
    // Done before the folder list grows, while `parent` still refers to live storage.
    std::erase_if(parent, isSelected);

    // Appending may move the folder list, so the parent is looked up again by its id.
    copy.folders.push_back({ folderId, std::move(name), std::move(children) });
    // first.parentId, not first.list, locates the parent again. folderId was copied into the new
    // folder, so it can be moved into the new child here.
    auto& destination = requireDestination(copy, first.parentId);
    destination.insert(destination.begin() + static_cast<std::ptrdiff_t>(insertion),
                       { TrackFolderChildKind::folder, std::move(folderId) });
    commitCopy(state, std::move(copy), song);
}

void moveTrackFolderItem(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                         std::string_view destinationFolderId, std::size_t index)
{
    // No state validation happens up front. A folder moved into itself or a descendant becomes
    // unreachable from the top level, and commitCopy's validation refuses it.
    TrackFolderState copy = state;
    const ItemPlace place = requireItemPlace(copy, item);
    // The item is taken out first, so the destination and index are judged on the list without it.
    TrackFolderChild moved = (*place.list)[place.position];
    place.list->erase(place.list->begin() + static_cast<std::ptrdiff_t>(place.position));

    auto& destination = requireDestination(copy, destinationFolderId);
    // An index equal to the size appends.
    if (index > destination.size())
        throw TrackFolderError("Folder insertion is outside its children.");
    destination.insert(destination.begin() + static_cast<std::ptrdiff_t>(index), std::move(moved));
    commitCopy(state, std::move(copy), song);
}

void moveFolderItemRelative(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                            const TrackFolderChild& target, bool after, bool into)
{
    if (item == target)
        return;
    const auto itemPlace = state.locate(item);
    if (!itemPlace.has_value())
        throw TrackFolderError("The selected track or folder is no longer available.");
    // A drop into a folder ignores `after` and the target's position.
    if (into && target.kind == TrackFolderChildKind::folder)
    {
        moveFolderItemInto(state, song, item, target.id);
        return;
    }
    const auto targetPlace = state.locate(target);
    if (!targetPlace.has_value())
        throw TrackFolderError("The selected track or folder is no longer available.");
    // Example: roots [A,B,C], A after C: index 3, and A stands at 0 before it, so 2. Removal
    // leaves [B,C], and inserting at 2 gives [B,C,A].
    std::size_t index = targetPlace->position + (after ? 1 : 0);
    // The index counts after the item left its place, which shifts the later siblings up.
    if (itemPlace->parentId == targetPlace->parentId && itemPlace->position < index)
        --index;
    moveTrackFolderItem(state, song, item, targetPlace->parentId, index);
}

void moveFolderItemInto(TrackFolderState& state, const Song& song, const TrackFolderChild& item,
                        std::string_view folderId)
{
    const std::vector<TrackFolderChild>* children = &state.roots;
    if (!folderId.empty())
    {
        const TrackFolder* folder = state.findFolder(folderId);
        if (folder == nullptr)
            throw TrackFolderError("The destination folder is no longer available.");
        children = &folder->children;
    }
    // An item already in this list leaves it first, so the end shrinks by one. Moving X into a
    // folder holding [X,Y] gives index 1 and then [Y,X].
    std::size_t index = children->size();
    if (std::find(children->begin(), children->end(), item) != children->end())
        --index;
    // An item that is gone is refused inside moveTrackFolderItem with its own message.
    moveTrackFolderItem(state, song, item, folderId, index);
}

void renameTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId, std::string name)
{
    TrackFolderState copy = state;
    // The name is not checked here; the structure validation in commitCopy refuses an invalid one.
    requireFolder(copy, folderId).name = std::move(name);
    commitCopy(state, std::move(copy), song);
}

void setTrackFolderCollapsed(TrackFolderState& state, const Song& song, std::string_view folderId,
                             bool collapsed)
{
    TrackFolderState copy = state;
    const auto& folder = requireFolder(copy, folderId);
    // Inserting an id already collapsed, or erasing one not collapsed, changes nothing, so
    // repeating the command leaves the state as it was.
    if (collapsed)
        copy.collapsed.insert(folder.id);
    else
        copy.collapsed.erase(folder.id);
    commitCopy(state, std::move(copy), song);
}

void removeTrackFolder(TrackFolderState& state, const Song& song, std::string_view folderId)
{
    TrackFolderState copy = state;
    // Copied out before any vector changes, because the folder itself is erased below.
    const std::vector<TrackFolderChild> children = requireFolder(copy, folderId).children;
    const std::string id(folderId);

    const ItemPlace place = requireItemPlace(copy, { TrackFolderChildKind::folder, id });
    auto& parent = *place.list;
    parent.erase(parent.begin() + static_cast<std::ptrdiff_t>(place.position));
    // The children take the folder's old position: [A,F,B] with F holding [X,Y] becomes [A,X,Y,B].
    // This must precede erasing the folder, since `parent` may be a children list inside
    // copy.folders.
    parent.insert(parent.begin() + static_cast<std::ptrdiff_t>(place.position), children.begin(),
                  children.end());

    // Only this folder record and its collapsed flag go; folders among its children keep their
    // records.
    std::erase_if(copy.folders, [&](const TrackFolder& folder) { return folder.id == id; });
    copy.collapsed.erase(id);
    commitCopy(state, std::move(copy), song);
}

} // namespace quillvane
