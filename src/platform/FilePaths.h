#pragma once

#include <filesystem>
#include <string>

namespace quillvane::platform
{

// Every path the file layer touches first passes through one resolver, so that a relative
// path is made absolute against the current directory exactly once and every caller compares,
// stores and hands on the same canonical form. The form is absolute and lexically normal
// ("." and ".." segments and repeated separators removed without asking the file system);
// links are NOT resolved here, so the rules that refuse a link swapped in during an operation
// still see it. The names say "Windows" because the rest of the program calls them so; on
// POSIX the resolved form needs no prefix.

// The resolved form, or an empty path with errno set: EINVAL for an empty path or one that
// contains a NUL byte, ENAMETOOLONG when the result has PATH_MAX bytes or more, the system's
// error when the current directory cannot be read.
[[nodiscard]] std::filesystem::path toExtendedLengthPath(const std::filesystem::path& path);

// The same, but a failure throws std::filesystem::filesystem_error with the operation text
// "Resolve Windows filesystem path", `path` and errno in the generic category.
[[nodiscard]] std::filesystem::path resolveWindowsPath(const std::filesystem::path& path);

// resolveWindowsPath without any prefix: an ordinary absolute path to store or hand on. On
// POSIX the two forms are the same.
[[nodiscard]] std::filesystem::path resolvePlainWindowsPath(const std::filesystem::path& path);

// For a path entering the program (a project chosen by the user): the resolved form whose
// parent has been made real (links resolved as far as the parent exists; the final name is
// kept as it is). A project beside a symbolic link in its folder chain (a linked home or
// temporary folder) thereby gets one stable, link-free parent, and the rules that refuse
// redirected paths apply to that form from then on. Throws as resolveWindowsPath does.
[[nodiscard]] std::filesystem::path resolveRealParentPath(const std::filesystem::path& path);

// The path's text as UTF-8, for messages and stored text. On POSIX a name is any bytes; one that
// is not well-formed UTF-8 throws std::system_error (EILSEQ, "Convert path to UTF-8") rather
// than turning into a different name.
[[nodiscard]] std::string pathToUtf8(const std::filesystem::path& path);

} // namespace quillvane::platform
