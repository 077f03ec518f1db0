#pragma once

#include "document/recordings/RecordingStorageOptions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The file primitives of a project's workspace companion (the folder that holds Folders.json,
// its preserved copies and their ownership marker). Companion files are small, written whole
// and never in place: a write goes to a private staging file beside the target, is flushed and
// closed, and replaces the target by one durable rename. Reads take one unchanged version of a
// file or fail. Nothing here follows a link: the path rules refuse any symbolic link on the way
// to a companion path, and files are opened without following a final link and without
// blocking, so a pipe swapped in cannot hang the caller.
//
// Paths are taken as resolved when they entered the program (the project path a user chose,
// with its parent made real once); from then on a link anywhere on the way is refused.
//
// Every refusal is a TrackFolderError unless said otherwise. The primitives live in their own
// namespace because the recording storage has primitives of the same names with other texts.
namespace quillvane::companion
{

inline constexpr std::uint64_t maxCompanionBytes = 1'048'576;

// The path rules: absolute ("Workspace companion requires an absolute project path."), no ".."
// element ("Workspace path cannot traverse its parent.", tested before normalising), then no
// symbolic link on the way ("Workspace companion cannot use redirected paths.") and only
// folders above the last element ("Workspace companion parent is not a directory."). A
// missing element ends the walk: the rest may be created later. Returns the resolved path.
// A failing look throws std::system_error "Inspect workspace companion path".
[[nodiscard]] std::filesystem::path checkWorkspacePath(const std::filesystem::path& path);

// The digest of the companion file at `path`, none when nothing is there. Named steps of the
// file digest.
[[nodiscard]] std::optional<std::string> inspectWorkspaceCompanion(const std::filesystem::path& path,
                                                                   const RecordingStorageOptions& options);

// The bytes of one unchanged version of the file (at most 1 MiB).
[[nodiscard]] std::string readWorkspaceCompanion(const std::filesystem::path& path);

// Replaces (or creates) the file at `target` with `bytes` crash-safely.
void publishWorkspaceCompanion(const std::filesystem::path& target, std::string_view bytes);

// Creates the folder (one level, private to the user) when it is missing.
void ensureWorkspaceCompanionDirectory(const std::filesystem::path& folder);

// The folder passes the path rules and is a directory ("Workspace publication directory is
// unavailable.").
void requirePublicationDirectory(const std::filesystem::path& folder);

} // namespace quillvane::companion
