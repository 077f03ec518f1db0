#pragma once

#include "persistence/PersistenceService.h"
#include "platform/WindowsFileIdentity.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillvane
{

struct WindowsProjectWriteReceipt;

// Versions of a project on disk, built without ever following a final link. Every text of a
// version is one of:
//   <long identity>:<sha256>                  a regular file read completely
//   "missing"                                 nothing at the path
//   "unavailable:<errno>"                     the path could not be inspected
//   "unavailable:<errno>:<long identity>"     the file was inspected but could not be read
//   "unsupported:<long identity>"             something of the wrong kind, or above its size limit
//   <short identity>:<inner text>             a folder and the text of the file inside it
// A companion that is missing, unreadable or of the wrong kind is recorded rather than refused,
// so that any later change of that state changes the version too. Nothing here writes, and
// every function may run on any thread.

inline constexpr std::uint64_t projectDocumentByteLimit = 134'217'728; // also the ".plvw" limit
inline constexpr std::uint64_t recordingIndexByteLimit = 131'072;
inline constexpr std::uint64_t foldersDocumentByteLimit = 1'048'576;

// The short form "<volume>:<index>" names a file or folder; the long form
// "<volume>:<index>:<size>:<write s>:<write ns>:<change s>:<change ns>" names one version of it.
[[nodiscard]] std::string fileIdentityText(const platform::WindowsFileIdentity& identity, bool shortForm);

// False for "missing" and for texts beginning "unsupported:" or "unavailable:"; only the other
// texts end in a digest after their last ':'.
[[nodiscard]] bool isVersionValue(std::string_view text) noexcept;

// "unavailable:" and the code in signed decimal.
[[nodiscard]] std::string versionUnavailableText(std::int32_t code);

// The version text of the regular file at `path`: "<long identity>:<sha256>", or "missing" when
// nothing is there. The file is read once in 64 KiB blocks; with `content`, its bytes are kept
// there too. Refusals: std::system_error "Inspect project file" (EINVAL for a link or anything
// but a regular file), std::runtime_error "The project file must be a regular file within its
// supported size limit.", std::system_error "Read project version", the checksum texts of the
// media store, and persistence_detail::SaveConflict when the file grows past `limit`, or changes,
// is replaced or changes size while it is read.
[[nodiscard]] std::string fileVersionText(const std::filesystem::path& path, std::uint64_t limit,
                                          std::string* content = nullptr);

// The version text of a companion file that may be missing, unreadable or of the wrong kind;
// only a change while it is read (persistence_detail::SaveConflict) and the checksum failures
// are thrown.
[[nodiscard]] std::string companionVersionText(const std::filesystem::path& path, std::uint64_t limit);

// The whole version of a project destination (a ".plv" file, a ".plvp" package or any other
// file or folder). std::invalid_argument "Inspecting a project requires a valid destination
// path." for an empty path or one with a NUL; std::system_error "Inspect project destination";
// std::runtime_error "The project destination must be a regular file or package, not a symbolic
// link."; std::runtime_error "The project manifest is missing." for a project package without
// "Project.plv"; persistence_detail::SaveConflict when something changes during the inspection.
[[nodiscard]] PersistenceService::FileVersion
inspectProjectFileVersion(const std::filesystem::path& destination);

// The fingerprint the Workspace keeps of its open project: the inspection above, with its
// project version text extended by "|windows-state:<text>|recording-state:<text>|folder-state:
// <text>", so that a change to any companion shows as a different fingerprint. The Windows-state
// text is the version text of the Windows document named by the project's digest, "missing", or
// "unavailable" (never a failure). A path where nothing exists gives the inspection unchanged.
// Throws what the inspection throws, and std::runtime_error "The project changed while
// inspecting its saved version. Try again." when two inspections around the companion differ.
[[nodiscard]] PersistenceService::FileVersion projectFileVersion(const std::filesystem::path& project);

// The fingerprint of a project just written, proved to be what the write produced: the project
// exists, is a package exactly when the receipt says so, and holds the receipt's document and
// Windows document digests. Anything else means another program replaced it meanwhile:
// std::runtime_error "The project changed outside Quillvane while saving. Your work is still
// open. Use Save As to preserve both versions."; projectFileVersion's refusals pass through.
[[nodiscard]] PersistenceService::FileVersion
verifySavedProjectVersion(const std::filesystem::path& project, const WindowsProjectWriteReceipt& receipt);

} // namespace quillvane
