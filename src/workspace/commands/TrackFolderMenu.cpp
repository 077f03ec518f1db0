/*
 * Builds the track folder context menu from a captured plan and turns a chosen item into a
 * TrackFolderChange, which holds a new folder state and its undo label. Each change is worked out
 * on a copy of the plan's state. planTrackFolderMenu makes the plan; buildTrackFolderMenu and the
 * two apply functions read that same plan, so Move to ids map back to the folders listed when the
 * menu was built. applyTrackFolderName handles the rename, group and new-folder items with a typed
 * name, and applyTrackFolderMenuItem handles the rest. A subject or destination that has gone
 * throws TrackFolderError.
 */
#include "workspace/commands/TrackFolderMenu.h"

#include "workspace/commands/MainMenus.h"

#include "document/edits/WhitespaceTrim.h"
#include "document/folders/TrackFolderEdits.h"
#include "document/model/Song.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

constexpr const char* subjectGone = "The selected track or folder is no longer available.";
constexpr const char* parentGone = "The destination folder is no longer available.";

// Where the subject stands now; the two refusals keep a move from acting on a guess.
TrackFolderLocation requirePlace(const TrackFolderState& state, const TrackFolderChild& subject)
{
    const auto place = state.locate(subject);
    if (!place)
        throw TrackFolderError(subjectGone);
    // An empty parentId is the top level and needs no folder.
    if (!place->parentId.empty() && state.findFolder(place->parentId) == nullptr)
        throw TrackFolderError(parentGone);
    return *place;
}

// The children of a "Move to" destination (empty id: the top level); null for an unknown folder.
const std::vector<TrackFolderChild>* destinationChildren(const TrackFolderState& state,
                                                         const std::string& folderId)
{
    if (folderId.empty())
        return &state.roots;
    const TrackFolder* folder = state.findFolder(folderId);
    return folder == nullptr ? nullptr : &folder->children;
}

// The subject moved to the end of the destination, on `state`.
void moveToEnd(TrackFolderState& state, const Song& song, const TrackFolderChild& subject,
               const std::string& destinationId)
{
    (void)requirePlace(state, subject);
    const auto* children = destinationChildren(state, destinationId);
    if (children == nullptr)
        throw TrackFolderError(parentGone);
    // The index is the last slot. With 3 children that do not include the subject, it is 3; when
    // the subject is one of them, it counts once less and is 2.
    std::size_t end = children->size();
    if (std::find(children->begin(), children->end(), subject) != children->end())
        --end;
    moveTrackFolderItem(state, song, subject, destinationId, end);
}

// Whether the move would be accepted and change anything; a refusal counts as not possible.
bool moveToEndChanges(const TrackFolderMenuPlan& plan, const Song& song, const std::string& destinationId)
{
    if (!plan.subject)
        return false;
    try
    {
        // The trial works on a copy, so the plan's state never changes while the menu is built. An
        // unchanged copy means the move would do nothing, as when the last child of a folder is
        // moved to the end of that same folder.
        TrackFolderState trial = plan.state;
        moveToEnd(trial, song, *plan.subject, destinationId);
        return trial != plan.state;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The destination of a "Move to" entry: empty for the top level; nothing for an entry past the
// captured folder list.
std::optional<std::string> moveDestination(const TrackFolderMenuPlan& plan, int item)
{
    if (item == folderMenuItem::moveToRoot)
        return std::string();
    // Entry ids follow the order of plan.state.folders: firstMoveToFolder + 2 names folders[2].
    const int position = item - folderMenuItem::firstMoveToFolder;
    if (position < 0 || static_cast<std::size_t>(position) >= plan.state.folders.size())
        return std::nullopt;
    return plan.state.folders[static_cast<std::size_t>(position)].id;
}

} // namespace

std::optional<TrackFolderMenuPlan> planTrackFolderMenu(const TrackFolderState* folders, const Song& song,
                                                       const std::string& folderId,
                                                       const std::string& selectedTrackId)
{
    TrackFolderMenuPlan plan;
    // With no folder state given, the flat state derived from the song is used.
    plan.state = folders != nullptr ? *folders : flatTrackFolderState(song);
    plan.folderId = folderId;
    // A folder id takes priority over the selected track: the folder becomes the subject, and an
    // unknown folder gives no plan. With neither, the plan has no subject and only the
    // subject-free entries are enabled.
    if (!folderId.empty())
    {
        if (plan.state.findFolder(folderId) == nullptr)
            return std::nullopt;
        plan.subject = TrackFolderChild { TrackFolderChildKind::folder, folderId };
    }
    else if (!selectedTrackId.empty())
    {
        plan.subject = TrackFolderChild { TrackFolderChildKind::track, selectedTrackId };
    }
    if (plan.subject)
        plan.subjectPlace = requirePlace(plan.state, *plan.subject);
    return plan;
}

juce::PopupMenu buildTrackFolderMenu(const TrackFolderMenuPlan& plan, const Song& song)
{
    using namespace folderMenuItem;
    const TrackFolder* folder = plan.folderId.empty() ? nullptr : plan.state.findFolder(plan.folderId);
    const bool hasSubject = plan.subject.has_value();

    juce::PopupMenu menu;
    menu.addSectionHeader(folder != nullptr ? juce::String::fromUTF8(folder->name.c_str()) : "Track folders");
    // Group needs a subject; New empty folder is always enabled.
    addMenuItem(menu, group, folder != nullptr ? "Group this folder..." : "Group selected track...",
                hasSubject, false);
    addMenuItem(menu, newFolder, "New empty folder...", true, false);
    if (folder != nullptr)
    {
        addMenuItem(menu, rename, "Rename folder...", true, false);
        addMenuItem(menu, remove, "Remove folder, keep all tracks", true, false);
        const bool collapsed = plan.state.collapsed.count(folder->id) != 0;
        addMenuItem(menu, toggle, collapsed ? "Expand folder" : "Collapse folder", true, false);
    }
    if (hasSubject)
    {
        menu.addSeparator();
        const auto& place = plan.subjectPlace;
        // Move up is enabled above position 0 and Move down below the last sibling: with 3
        // siblings, position 2 has Move down disabled.
        addMenuItem(menu, moveUp, "Move up", place.position > 0, false);
        addMenuItem(menu, moveDown, "Move down", place.position + 1 < place.siblings, false);
        juce::PopupMenu moveTo;
        // Each destination, the top level included, is enabled only when a trial move would be
        // accepted and would change the state.
        addMenuItem(moveTo, moveToRoot, "Root level", moveToEndChanges(plan, song, {}), false);
        for (std::size_t i = 0; i < plan.state.folders.size(); ++i)
        {
            const TrackFolder& destination = plan.state.folders[i];
            addMenuItem(moveTo, firstMoveToFolder + static_cast<int>(i),
                        juce::String::fromUTF8(destination.name.c_str()),
                        moveToEndChanges(plan, song, destination.id), false);
        }
        menu.addSubMenu("Move to", moveTo, true);
    }
    menu.addSeparator();
    // Expand all needs a collapsed folder; Collapse all needs only a folder to exist, even if
    // every folder is already collapsed.
    addMenuItem(menu, expandAll, "Expand all folders", !plan.state.collapsed.empty(), false);
    addMenuItem(menu, collapseAll, "Collapse all folders", !plan.state.folders.empty(), false);
    return menu;
}

TrackFolderChange applyTrackFolderMenuItem(const TrackFolderMenuPlan& plan, const Song& song, int item)
{
    using namespace folderMenuItem;
    // The change starts as a copy of the plan's state with a generic label. A case that cannot act
    // still returns it, relabelled, with the state as captured.
    TrackFolderChange change { plan.state, "Edit track folders" };
    TrackFolderState& state = change.state;
    const bool forFolder = !plan.folderId.empty();
    switch (item)
    {
        case remove:
            change.label = "Remove folder, keep tracks";
            if (forFolder)
                removeTrackFolder(state, song, plan.folderId);
            return change;
        case toggle:
            change.label = "Toggle folder visibility";
            if (forFolder)
                setTrackFolderCollapsed(state, song, plan.folderId,
                                        state.collapsed.count(plan.folderId) == 0);
            return change;
        case moveUp:
        case moveDown:
        {
            change.label = "Reorder folder item";
            if (!plan.subject)
                return change;
            // The subject is located again on the copy, which throws if it has gone.
            const TrackFolderLocation place = requirePlace(state, *plan.subject);
            if (item == moveUp && place.position > 0)
                moveTrackFolderItem(state, song, *plan.subject, place.parentId, place.position - 1);
            else if (item == moveDown && place.position + 1 < place.siblings)
                moveTrackFolderItem(state, song, *plan.subject, place.parentId, place.position + 1);
            return change;
        }
        case expandAll:
            change.label = "Expand all folders";
            state.collapsed.clear();
            return change;
        case collapseAll:
            change.label = "Collapse all folders";
            for (const auto& folder : state.folders)
                state.collapsed.insert(folder.id);
            return change;
        default:
            break;
    }
    // Any other id is read as a Move to entry. An id that names no destination returns the
    // captured state under the generic label.
    if (const auto destination = moveDestination(plan, item))
    {
        change.label = "Move folder item";
        if (plan.subject)
            moveToEnd(state, song, *plan.subject, *destination);
    }
    return change;
}

TrackFolderChange applyTrackFolderName(const TrackFolderMenuPlan& plan, const Song& song, int item,
                                       std::string_view name, std::string newFolderId)
{
    using namespace folderMenuItem;
    TrackFolderChange change { plan.state, "Edit track folders" };
    // The typed name is trimmed once, before any of the three items uses it.
    std::string trimmed = trimWhitespace(name);
    switch (item)
    {
        case rename:
            change.label = "Rename folder";
            if (!plan.folderId.empty())
            {
                // Only a rename checks the name here; the group and new-folder edits receive the
                // trimmed name as it is.
                requireTrackFolderName(trimmed);
                renameTrackFolder(change.state, song, plan.folderId, std::move(trimmed));
            }
            break;
        case group:
            change.label = "Create folder";
            if (plan.subject)
                groupTrackFolderItems(change.state, song, std::move(newFolderId), std::move(trimmed),
                                      { *plan.subject });
            break;
        case newFolder:
            change.label = "Create folder";
            groupTrackFolderItems(change.state, song, std::move(newFolderId), std::move(trimmed), {});
            break;
        default:
            break;
    }
    return change;
}

} // namespace quillvane::desktop
