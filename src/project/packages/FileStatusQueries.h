#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillvane
{

// The file-system queries of the project package code, each failing with a
// std::filesystem::filesystem_error that carries the operation's name, the path and the system
// error, so a user who meets one can tell what was asked of which file.

// The path with links resolved as far as it exists; failure: "weakly_canonical".
[[nodiscard]] std::filesystem::path weaklyCanonicalPath(const std::filesystem::path& path);

// The status of `path` following links; a missing path is no failure (the status reports
// not_found). Any other failure throws with `operation` as the text ("status", "exists").
[[nodiscard]] std::filesystem::file_status followedStatus(const std::filesystem::path& path,
                                                          const char* operation);

// The status of `path` itself (a final link not followed); a missing path is no failure.
// Failure: "symlink_status".
[[nodiscard]] std::filesystem::file_status entryStatus(const std::filesystem::path& path);

// The parent folder of `path`, "." when it has none.
[[nodiscard]] std::filesystem::path parentOrCurrent(const std::filesystem::path& path);

// The text with ASCII letters in lower case; other bytes unchanged.
[[nodiscard]] std::string asciiLowerCase(std::string_view text);

// The extension of the path's file name (the standard rule) with ASCII letters in lower case.
[[nodiscard]] std::string lowerCaseExtension(const std::filesystem::path& path);

} // namespace quillvane
