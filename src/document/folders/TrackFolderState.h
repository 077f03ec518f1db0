#pragma once

#include "document/folders/TrackFolderError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

struct Song;

// The organisation of a song's tracks into folders, as the track list shows it. It is not part
// of the Song: the document session keeps it beside the song in every undo step, and it is
// saved as a companion document. The tree never owns tracks; it names them by their track id
// and must name every track of the song exactly once.
//
// Holders share it as std::shared_ptr<const TrackFolderState>; a null pointer means "no
// folders: every track is a top-level item" (flatTrackFolderState builds that view).

enum class TrackFolderChildKind : std::int32_t
{
    track = 0,
    folder = 1,
};

// One item of the top level or of a folder: a track id or a folder id.
struct TrackFolderChild
{
    TrackFolderChildKind kind = TrackFolderChildKind::track;
    std::string id;

    bool operator==(const TrackFolderChild&) const = default;
};

struct TrackFolder
{
    std::string id;   // lower-case UUID
    std::string name; // 1 to 1024 bytes of UTF-8
    std::vector<TrackFolderChild> children;

    bool operator==(const TrackFolder&) const = default;
};

// Where an item stands: the folder that holds it (empty: the top level), its position among
// that folder's children and how many children the folder has.
struct TrackFolderLocation
{
    std::string parentId;
    std::size_t position = 0;
    std::size_t siblings = 0;

    bool operator==(const TrackFolderLocation&) const = default;
};

struct TrackFolderState
{
    std::vector<TrackFolderChild> roots; // the top level in display order
    std::vector<TrackFolder> folders;    // storage order only; new folders are appended
    std::set<std::string, std::less<>> collapsed;

    bool operator==(const TrackFolderState&) const = default;

    [[nodiscard]] const TrackFolder* findFolder(std::string_view folderId) const noexcept;
    [[nodiscard]] TrackFolder* findFolder(std::string_view folderId) noexcept;
    // The top level is searched first, then each folder's children in storage order; empty when
    // no list holds the item.
    [[nodiscard]] std::optional<TrackFolderLocation> locate(const TrackFolderChild& item) const;
};

// One line of the flattened tree.
struct TrackFolderRow
{
    TrackFolderChildKind kind = TrackFolderChildKind::track;
    std::string id;
    std::int32_t depth = 0;       // 0 for top-level items
    std::int32_t trackIndex = -1; // the track's position in the song; -1 for a folder

    bool operator==(const TrackFolderRow&) const = default;
};

inline constexpr std::size_t maxTrackFolders = 128;
inline constexpr std::size_t maxTrackFolderItems = 256; // per folder and at the top level
inline constexpr std::int32_t maxTrackFolderDepth = 7;  // deepest level a folder may sit at
inline constexpr std::size_t maxTrackFolderNameBytes = 1024;
inline constexpr std::size_t maxTrackFolderItemIdBytes = 4096;

// The structural rules. Without a song (reading or writing the folder document) the tracks are
// not matched against anything; with one, the tree must name exactly its tracks.
void validateTrackFolderStructure(const TrackFolderState& state, const Song* song);

void validateTrackFolderState(const TrackFolderState& state, const Song& song);

// A folder id must be a lower-case UUID; a folder name 1 to 1024 bytes of UTF-8 without NUL.
void requireTrackFolderId(std::string_view folderId);
void requireTrackFolderName(std::string_view name);

// Every track of the song as a top-level item, in track order. Not validated.
[[nodiscard]] TrackFolderState flatTrackFolderState(const Song& song);

// The tree flattened depth-first; a collapsed folder's contents are left out unless expandAll.
[[nodiscard]] std::vector<TrackFolderRow> trackFolderRows(const TrackFolderState& state, const Song& song,
                                                          bool expandAll);

// Carries the folders across an edit of the song: items of deleted tracks disappear wherever
// they were, new tracks are appended to the top level in track order. Returns the given
// pointer itself when nothing had to change.
[[nodiscard]] std::shared_ptr<const TrackFolderState>
reconcileTrackFolders(const std::shared_ptr<const TrackFolderState>& state, const Song& edited);

} // namespace quillvane
