#pragma once

#include <string>

namespace quillvane
{

// The rules every VST3 module path passes before a module is loaded or compared with a cached
// description. They use only the standard library: the scanner program compiles them too.
// Every refusal is a std::invalid_argument with one of the user's texts.

// The Windows form, on UTF-16 texts: the path is normalised into the extended-length form
// ("\\?\C:\..." or "\\?\UNC\server\share\..."); device namespaces, paths that stay relative,
// malformed network roots, components with a colon or (outside an extended path) a trailing
// dot or space, and results over 32,766 code units are refused. An extended path given by the
// caller is returned unchanged, but only when it is already normal. `base` (may be empty)
// resolves a relative path.
[[nodiscard]] std::wstring validateVST3Path(std::wstring path, const std::wstring& base);

// "\\?\UNC\server\share" becomes "\\server\share", "\\?\C:\x" becomes "C:\x"; any other path is
// returned unchanged (a POSIX path among them).
[[nodiscard]] std::wstring stripExtendedPathPrefix(const std::wstring& path);
[[nodiscard]] std::string stripExtendedPathPrefix(const std::string& path);

// The path begins with "\\?\UNC\" (the letters UNC in any case).
[[nodiscard]] bool hasExtendedUncPrefix(const std::wstring& path);

// The text is at least as long as the prefix and begins with it.
[[nodiscard]] bool wideStartsWith(const std::wstring& text, const wchar_t* prefix);

// The form real loads use on this system: a relative path is joined to `base` (itself checked
// the same way; an empty base refuses it), "." and ".." are folded without touching the disk
// (".." never climbs above "/"), doubled and trailing separators disappear, and a result over
// 4,095 bytes is refused. Texts are UTF-8 bytes and compared case-sensitively.
[[nodiscard]] std::string validateVST3PosixPath(const std::string& path, const std::string& base);

} // namespace quillvane
