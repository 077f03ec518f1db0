#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillvane::platform
{

// Documentation pages shipped beside the program, and the desktop's handler to show them.
//
// A page is only ever handed to the desktop's opener, never run: the opener is started directly
// (no shell reads the path), and only a plain file that nobody else could have slipped in is
// offered. A page found by walking up from the working folder is trusted only when it, the
// "docs" and "windows" folders and the folder holding them belong to this user or to root and
// nobody else may write to them.

// Whether `file` is a regular file (not a link) with no execute permission for anyone.
[[nodiscard]] bool isPlainDocumentFile(const std::filesystem::path& file);

// Whether `entry` (not followed if it is a link) belongs to this user or root and is writable by
// neither its group nor others.
[[nodiscard]] bool isPrivatelyOwned(const std::filesystem::path& entry);

// The page `fileName`: first `executableFolder`/docs/`fileName`; then, from `workingFolder` up
// through at most six folders, folder/docs/windows/`fileName`. Pages that fail the checks above
// are passed over. Empty when none qualifies.
[[nodiscard]] std::optional<std::filesystem::path>
findDocumentationPage(const std::string& fileName, const std::filesystem::path& executableFolder,
                      const std::filesystem::path& workingFolder);

// Starts the desktop's opener ("xdg-open", found on PATH) with exactly one argument, `file`, and
// no shell. True once the opener's program has started; false when it could not be started. The
// opener is waited for on a thread of its own, so the caller never blocks on it.
[[nodiscard]] bool openWithDesktopHandler(const std::filesystem::path& file);

} // namespace quillvane::platform
