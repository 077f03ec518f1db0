/*
 * Holds the rules of the track-folder tree and the functions that read it. Validation first checks
 * counts, folder ids, names and duplicates. FolderWalk then descends from the top level through
 * folder references, proving that each folder is reached once and each track appears once. When a
 * song is given, it also proves that the tracks are exactly the song's. trackFolderRows builds
 * rows only for a validated state. reconcileTrackFolders drops tracks the song lost, appends its
 * new ones and validates the result against the edited song.
 */
#include "document/folders/TrackFolderState.h"

#include "document/model/Song.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace quillvane
{
namespace
{

// Tracks met in the tree, limited with or without a song.
constexpr std::size_t maxTrackFolderTracks = 64;
// The textual UUID form: 32 hex digits and four hyphens in the 8-4-4-4-12 layout.
constexpr std::size_t uuidLength = 36;

bool isUuidHyphenPosition(std::size_t position) noexcept
{
    return position == 8 || position == 13 || position == 18 || position == 23;
}

// Non-empty, within the byte limit, free of NUL bytes and valid UTF-8.
bool isValidText(std::string_view text, std::size_t maxBytes) noexcept
{
    return !text.empty() && text.size() <= maxBytes && text.find('\0') == std::string_view::npos &&
           platform::isValidUtf8(text);
}

// Walks the tree from the top level, checking every item once. Depth is bounded by the
// nesting rule, so the recursion is at most nine calls deep.
class FolderWalk
{
public:
    // Duplicate folder ids were refused before any walk is built, so emplace keeping the first
    // entry hides nothing.
    FolderWalk(const TrackFolderState& folderState, const std::set<std::string_view>* songTrackIds)
        : state(folderState)
        , songTracks(songTrackIds)
    {
        for (const auto& folder : state.folders)
            foldersById.emplace(folder.id, &folder);
    }

    void walk(const std::vector<TrackFolderChild>& items, std::int32_t depth)
    {
        for (const auto& item : items)
        {
            // Every item id, track or folder, is held to maxTrackFolderItemIdBytes; folder ids
            // also passed the UUID check earlier.
            if (!isValidText(item.id, maxTrackFolderItemIdBytes))
                throw TrackFolderError("Invalid folder identity or name.");
            switch (item.kind)
            {
                case TrackFolderChildKind::track:
                    // tracksMet spans the whole tree, so the same track under two parents, or
                    // twice in one list, is refused.
                    if (!tracksMet.insert(item.id).second)
                        throw TrackFolderError("A track belongs to more than one folder.");
                    if (songTracks != nullptr && songTracks->count(item.id) == 0)
                        throw TrackFolderError("Folder references a missing musical track.");
                    break;
                case TrackFolderChildKind::folder:
                {
                    // Depth is tested at the folder reference, before descending; top-level items
                    // are depth 0.
                    if (depth > maxTrackFolderDepth)
                        throw TrackFolderError("Track folders exceed eight nested levels.");
                    const auto found = foldersById.find(item.id);
                    if (found == foldersById.end())
                        throw TrackFolderError("Folder references a missing folder.");
                    // A folder is marked before its children are walked. A cycle therefore returns
                    // to an id already met and is refused here instead of recursing forever.
                    if (!foldersMet.insert(item.id).second)
                        throw TrackFolderError("Folder membership is duplicated or cyclic.");
                    walk(found->second->children, depth + 1);
                    break;
                }
                // Reached only by a kind value outside the two enumerators.
                default:
                    throw TrackFolderError("Unknown folder child kind.");
            }
        }
    }

    [[nodiscard]] std::size_t folderCount() const noexcept { return foldersMet.size(); }
    [[nodiscard]] std::size_t trackCount() const noexcept { return tracksMet.size(); }

private:
    const TrackFolderState& state;
    // Null when validating without a song.
    const std::set<std::string_view>* songTracks;
    // Keys view the ids inside state.folders, which must outlive the walk.
    std::map<std::string_view, const TrackFolder*> foldersById;
    std::set<std::string_view> foldersMet;
    std::set<std::string_view> tracksMet;
};

void appendRows(const TrackFolderState& state, const std::vector<TrackFolderChild>& items, std::int32_t depth,
                bool expandAll, const std::map<std::string_view, std::int32_t>& trackIndexes,
                std::vector<TrackFolderRow>& rows)
{
    for (const auto& item : items)
    {
        if (item.kind == TrackFolderChildKind::track)
        {
            // at() finds every id because trackFolderRows validated that each track belongs to the
            // song.
            rows.push_back({ item.kind, item.id, depth, trackIndexes.at(item.id) });
            continue;
        }
        // Folders carry -1 in place of a song index.
        rows.push_back({ item.kind, item.id, depth, -1 });
        // A collapsed folder still gets its own row; only its descendants are left out, unless
        // expandAll is set.
        if (expandAll || state.collapsed.count(item.id) == 0)
            appendRows(state, state.findFolder(item.id)->children, depth + 1, expandAll, trackIndexes, rows);
    }
}

void removeMissingTracks(std::vector<TrackFolderChild>& items, const std::set<std::string_view>& trackIds,
                         std::set<std::string>& kept)
{
    std::erase_if(items,
                  [&](const TrackFolderChild& item)
                  {
                      // Folder entries stay. Tracks absent from the song are dropped, and each
                      // surviving track is recorded in kept.
                      if (item.kind != TrackFolderChildKind::track)
                          return false;
                      if (trackIds.count(item.id) == 0)
                          return true;
                      kept.insert(item.id);
                      return false;
                  });
}

} // namespace

const TrackFolder* TrackFolderState::findFolder(std::string_view folderId) const noexcept
{
    // Linear search in storage order; the first match is returned.
    const auto found = std::find_if(folders.begin(), folders.end(),
                                    [&](const TrackFolder& folder) { return folder.id == folderId; });
    return found == folders.end() ? nullptr : &*found;
}

TrackFolder* TrackFolderState::findFolder(std::string_view folderId) noexcept
{
    // Reuses the const search; casting away const is valid because this object is not const.
    return const_cast<TrackFolder*>(std::as_const(*this).findFolder(folderId));
}

std::optional<TrackFolderLocation> TrackFolderState::locate(const TrackFolderChild& item) const
{
    // Same search order as the edit helpers: roots, then each folder's children. The result
    // carries the parent id (empty at the top), the position and the list size.
    const auto findIn = [&](const std::vector<TrackFolderChild>& list,
                            const std::string& parentId) -> std::optional<TrackFolderLocation>
    {
        const auto found = std::find(list.begin(), list.end(), item);
        if (found == list.end())
            return std::nullopt;
        return TrackFolderLocation { parentId, static_cast<std::size_t>(found - list.begin()), list.size() };
    };
    if (auto place = findIn(roots, {}))
        return place;
    for (const auto& folder : folders)
        if (auto place = findIn(folder.children, folder.id))
            return place;
    return std::nullopt;
}

void requireTrackFolderId(std::string_view folderId)
{
    if (folderId.size() != uuidLength)
        throw TrackFolderError("Folder identity must be a lowercase UUID.");
    bool anyNonZero = false;
    for (std::size_t position = 0; position < folderId.size(); ++position)
    {
        const char byte = folderId[position];
        if (isUuidHyphenPosition(position))
        {
            if (byte != '-')
                throw TrackFolderError("Invalid folder UUID.");
            continue;
        }
        // Only lower-case hex digits are accepted, so ids compare byte for byte.
        if (!((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f')))
            throw TrackFolderError("Invalid folder UUID.");
        // Hyphen positions are skipped above and never count here.
        anyNonZero = anyNonZero || byte != '0';
    }
    if (!anyNonZero)
        throw TrackFolderError("Folder UUID cannot be zero.");
}

void requireTrackFolderName(std::string_view name)
{
    if (!isValidText(name, maxTrackFolderNameBytes))
        throw TrackFolderError("Invalid folder identity or name.");
}

void validateTrackFolderStructure(const TrackFolderState& state, const Song* song)
{
    // Counts are checked before any per-item work, which bounds the rest of validation.
    if (state.folders.size() > maxTrackFolders || state.roots.size() > maxTrackFolderItems)
        throw TrackFolderError("Too many track folders.");

    std::set<std::string_view> folderIds;
    for (const auto& folder : state.folders)
    {
        requireTrackFolderId(folder.id);
        requireTrackFolderName(folder.name);
        if (folder.children.size() > maxTrackFolderItems)
            throw TrackFolderError("Too many folder children.");
        // Must be refused before FolderWalk indexes folders by id.
        if (!folderIds.insert(folder.id).second)
            throw TrackFolderError("Duplicate folder identity.");
    }

    std::set<std::string_view> songTrackIds;
    if (song != nullptr)
    {
        for (const auto& track : song->tracks)
        {
            // The song's own ids must be distinct before coverage can be judged by counting.
            if (!songTrackIds.insert(track.id).second)
                throw TrackFolderError("Duplicate musical track identity.");
        }
    }

    FolderWalk walk(state, song != nullptr ? &songTrackIds : nullptr);
    walk.walk(state.roots, 0);
    // Each folder met was found among state.folders and met once, so fewer met than stored means
    // some folder is not reachable from the top level.
    if (walk.folderCount() < state.folders.size())
        throw TrackFolderError("Folder contains unreachable or cyclic children.");
    if (walk.trackCount() > maxTrackFolderTracks)
        throw TrackFolderError("Folder track count exceeds the project limit.");
    // Every track met is a track of the song and met once, so equal counts mean equal sets.
    if (song != nullptr && walk.trackCount() != songTrackIds.size())
        throw TrackFolderError("Folder organization does not cover every musical track.");
    // collapsed may only name existing folders.
    for (const auto& folderId : state.collapsed)
    {
        if (folderIds.count(folderId) == 0)
            throw TrackFolderError("Collapsed folder no longer exists.");
    }
}

void validateTrackFolderState(const TrackFolderState& state, const Song& song)
{
    validateTrackFolderStructure(state, &song);
}

// Every song track at the top level in song order, with no folders and nothing collapsed.
TrackFolderState flatTrackFolderState(const Song& song)
{
    TrackFolderState state;
    state.roots.reserve(song.tracks.size());
    for (const auto& track : song.tracks)
        state.roots.push_back({ TrackFolderChildKind::track, track.id });
    return state;
}

std::vector<TrackFolderRow> trackFolderRows(const TrackFolderState& state, const Song& song, bool expandAll)
{
    // Validation first makes the later at() lookups and findFolder dereferences sound.
    validateTrackFolderState(state, song);
    std::map<std::string_view, std::int32_t> trackIndexes;
    // Each track id maps to its position in song.tracks, the index shown on its row.
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
        trackIndexes.emplace(song.tracks[index].id, static_cast<std::int32_t>(index));
    std::vector<TrackFolderRow> rows;
    // Example: roots [T0, F] with F collapsed and holding [T1] give rows T0 (depth 0, index 0) and
    // F (depth 0, -1). With expandAll, T1 follows at depth 1 with index 1.
    appendRows(state, state.roots, 0, expandAll, trackIndexes, rows);
    return rows;
}

std::shared_ptr<const TrackFolderState>
reconcileTrackFolders(const std::shared_ptr<const TrackFolderState>& state, const Song& edited)
{
    // No state stays no state.
    if (state == nullptr)
        return nullptr;
    TrackFolderState result = *state;
    std::set<std::string_view> trackIds;
    for (const auto& track : edited.tracks)
        trackIds.insert(track.id);

    std::set<std::string> kept;
    // Tracks the edited song lacks are dropped wherever they stand; folders, even emptied ones,
    // are kept.
    removeMissingTracks(result.roots, trackIds, kept);
    for (auto& folder : result.folders)
        removeMissingTracks(folder.children, trackIds, kept);
    // Song tracks not kept anywhere are new and go to the end of the top level, in song order.
    for (const auto& track : edited.tracks)
    {
        if (kept.insert(track.id).second)
            result.roots.push_back({ TrackFolderChildKind::track, track.id });
    }

    // Can still throw, for example when the edited song has more tracks than the tree allows.
    validateTrackFolderState(result, edited);
    // An equal result hands back the original pointer, so no new object is made when nothing
    // changed.
    if (result == *state)
        return state;
    return std::make_shared<const TrackFolderState>(std::move(result));
}

} // namespace quillvane
