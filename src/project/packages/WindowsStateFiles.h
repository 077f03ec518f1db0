#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillvane
{

// The Windows state documents of a project: full-fidelity copies of the song (project text
// version 14) kept in the destination's Windows state folder, each named by the SHA-256 digest
// of the compatible manifest it belongs to followed by ".plvw". A reader finds the one that
// matches the manifest it opened; older ones stay for a while (pruning keeps the most recent
// eight) so that a manifest put back from a backup still finds its document.

inline constexpr std::uint64_t windowsStateDocumentLimit = 134'217'728; // 128 MiB
inline constexpr std::size_t keptWindowsStateDocuments = 8;

// Requires `folder` itself to be a directory (a symbolic link to one does not count); when
// `create` is set and nothing is there, creates it first (and makes its entry durable). "Windows
// project state must be a directory, not a symbolic link or junction." otherwise;
// std::filesystem::filesystem_error "create_directory" when the creation fails.
void requireWindowsStateDirectory(const std::filesystem::path& folder, bool create);

// True when the path's file name is 64 lower-case hexadecimal digits followed by ".plvw".
[[nodiscard]] bool isWindowsStateFileName(const std::filesystem::path& path);

// The document's bytes, read from a regular file reached without following a final link, of at
// most 128 MiB and not changing size while it is read: "The project's Windows state is missing
// or cannot be safely opened.", "Windows project state is not a regular file within the project
// size limit.", "Windows project state was truncated while opening.", "Windows project state
// changed while opening.".
[[nodiscard]] std::string readWindowsStateDocument(const std::filesystem::path& path);

// After a successful save: deletes the documents beyond the eight most recently written whose
// last write came before `saveStart`, except the current and the previous manifest's documents
// (`previousDigest` may be empty). Links and other entries are left alone; any failure ends the
// pruning silently, since the save has already succeeded.
void pruneWindowsStateDocuments(const std::filesystem::path& folder, std::string_view currentDigest,
                                std::string_view previousDigest,
                                std::filesystem::file_time_type saveStart) noexcept;

// The moment a save starts, on the clock of last write times, taken with the granularity the
// file system stamps files with: a file written after this call never carries an earlier time.
[[nodiscard]] std::filesystem::file_time_type saveStartTime() noexcept;

} // namespace quillvane
