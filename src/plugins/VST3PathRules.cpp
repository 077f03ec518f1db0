/*
 * Validates VST3 module paths and rewrites them into one canonical form, throwing
 * std::invalid_argument through refuse on the first rule broken. The Windows form turns '/' into
 * '\', refuses device namespaces, strips any extended prefix, and resolves a relative path by
 * validating the base on its own, joining, and validating the joined text again. It then splits
 * off the drive or UNC root and folds "." and "..". Plain input is returned with an extended
 * prefix; extended input must already equal its folded form. The POSIX form folds '/' segments the
 * same way.
 */
#include "plugins/VST3PathRules.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace quillvane
{
namespace
{

// Compared with the whole result, extended prefix included.
constexpr std::size_t windowsPathLimit = 32766;
// Compared with the folded POSIX result in bytes.
constexpr std::size_t posixPathLimit = 4095;

const char* const emptyOrNul = "The VST3 path is empty or contains a null character.";
const char* const deviceNamespace = "The VST3 path uses an unsupported Windows device namespace.";
const char* const notAbsolute = "The VST3 path must resolve to an absolute drive or UNC path.";
const char* const missingServerOrShare = "The VST3 UNC path must include a server and share.";
const char* const invalidUncRoot = "The VST3 UNC root is invalid.";
const char* const ambiguousShare = "The VST3 share name has an ambiguous trailing dot or space.";
const char* const invalidComponent = "The VST3 path contains an invalid component.";
const char* const ambiguousComponent = "The VST3 path has an ambiguous trailing dot or space.";
const char* const notNormalized = "The extended VST3 path must already be normalized.";
const char* const tooLong = "The VST3 path exceeds the Windows path limit.";

// Marked noreturn, so every check below can call it as a guard.
[[noreturn]] void refuse(const char* text)
{
    throw std::invalid_argument(text);
}

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Needs letter, colon and backslash, so "C:" and "C:x" are not drive forms and reach the relative
// branch, where their colon refuses them.
bool isDriveForm(const std::wstring& text)
{
    return text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == L':' && text[2] == L'\\';
}

bool isUncForm(const std::wstring& text)
{
    return text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\';
}

bool endsAmbiguously(const std::wstring& text)
{
    return !text.empty() && (text.back() == L'.' || text.back() == L' ');
}

// True for "\\?\C:\x"; false for "\\?\UNC\..." because the character after 'U' is not a colon.
bool hasExtendedDrivePrefix(const std::wstring& path)
{
    return wideStartsWith(path, L"\\\\?\\") && isDriveForm(path.substr(4));
}

} // namespace

bool wideStartsWith(const std::wstring& text, const wchar_t* prefix)
{
    const std::wstring_view wanted(prefix);
    return text.size() >= wanted.size() && std::wstring_view(text).substr(0, wanted.size()) == wanted;
}

bool hasExtendedUncPrefix(const std::wstring& path)
{
    if (path.size() < 8 || !wideStartsWith(path, L"\\\\?\\") || path[7] != L'\\')
        return false;
    const auto upper = [](wchar_t c)
    { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    return upper(path[4]) == L'U' && upper(path[5]) == L'N' && upper(path[6]) == L'C';
}

// "\\?\UNC\srv\sh" keeps what follows index 8 behind a new "\\", giving "\\srv\sh". "\\?\C:\x"
// loses its first four characters.
std::wstring stripExtendedPathPrefix(const std::wstring& path)
{
    if (hasExtendedUncPrefix(path))
        return L"\\\\" + path.substr(8);
    if (hasExtendedDrivePrefix(path))
        return path.substr(4);
    return path;
}

// Each byte is widened only to test the prefixes; the cut is made on the narrow text at the same
// offsets.
std::string stripExtendedPathPrefix(const std::string& path)
{
    const std::wstring wide(path.begin(), path.end());
    if (!hasExtendedUncPrefix(wide) && !hasExtendedDrivePrefix(wide))
        return path;
    return hasExtendedUncPrefix(wide) ? "\\\\" + path.substr(8) : path.substr(4);
}

std::wstring validateVST3Path(std::wstring path, const std::wstring& base)
{
    if (path.empty() || path.find(L'\0') != std::wstring::npos)
        refuse(emptyOrNul);
    // Done before the prefix tests, so "//?/C:/x" counts as the extended "\\?\C:\x".
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // Recorded before stripping: it permits trailing dots and spaces, and requires the input to be
    // normal already.
    const bool extended = wideStartsWith(path, L"\\\\?\\");
    if (wideStartsWith(path, L"\\\\.\\") || wideStartsWith(path, L"\\??\\"))
        refuse(deviceNamespace);
    // After "\\?\" only "UNC\" or a drive such as "D:\" may follow; anything else is treated as a
    // device namespace.
    if (extended && !hasExtendedUncPrefix(path) &&
        !(path.size() >= 7 && isAsciiLetter(path[4]) && path[5] == L':' && path[6] == L'\\'))
        refuse(deviceNamespace);

    const std::wstring v = stripExtendedPathPrefix(path);
    if (!isDriveForm(v) && !isUncForm(v))
    {
        // A leading '\' (root-relative), a colon ("C:x") or a missing base cannot be resolved.
        // Only plain input reaches here, since extended input was already limited to the two
        // absolute forms.
        if (v.front() == L'\\' || v.find(L':') != std::wstring::npos || base.empty())
            refuse(notAbsolute);
        // With base "C:\Plugins" and path "Synth.vst3": the base validates to "\\?\C:\Plugins" and
        // is stripped to "C:\Plugins". The join "C:\Plugins\Synth.vst3" is absolute, so the second
        // call ends at one level and returns "\\?\C:\Plugins\Synth.vst3".
        const std::wstring root = stripExtendedPathPrefix(validateVST3Path(base, {}));
        return validateVST3Path(root + L"\\" + v, {});
    }

    std::wstring root;
    std::size_t componentStart = 0;
    if (isDriveForm(v))
    {
        root = v.substr(0, 3);
        componentStart = 3;
    }
    else
    {
        // For "\\srv\share\dir": serverEnd 5, next 11, server "srv", share "share", root
        // "\\srv\share\", components from 12.
        const std::size_t serverEnd = v.size() < 3 ? std::wstring::npos : v.find(L'\\', 2);
        if (serverEnd == std::wstring::npos)
            refuse(missingServerOrShare);
        const std::size_t next = v.find(L'\\', serverEnd + 1);
        const std::size_t shareEnd = next == std::wstring::npos ? v.size() : next;
        const std::wstring server = v.substr(2, serverEnd - 2);
        const std::wstring share = v.substr(serverEnd + 1, shareEnd - serverEnd - 1);
        if (server.empty() || share.empty())
            refuse(missingServerOrShare);
        if (server == L"." || server == L".." || share == L"." || share == L"..")
            refuse(invalidUncRoot);
        if (!extended && endsAmbiguously(share))
            refuse(ambiguousShare);
        root = v.substr(0, shareEnd) + L"\\";
        // Clamped so a text that ends at the share gives one empty segment, not an out-of-range
        // start.
        componentStart = std::min(shareEnd + 1, v.size());
    }

    std::vector<std::wstring> retained;
    std::size_t position = componentStart;
    // Runs through position == size so the last segment is read. Empty segments from doubled or
    // trailing separators are skipped. Extra ".." stop at the root: "C:\a\..\..\b" becomes "C:\b".
    while (position <= v.size())
    {
        const std::size_t end = std::min(v.find(L'\\', position), v.size());
        const std::wstring segment = v.substr(position, end - position);
        position = end + 1;
        if (segment.empty() || segment == L".")
            continue;
        if (segment == L"..")
        {
            if (!retained.empty())
                retained.pop_back();
            continue;
        }
        if (segment.find(L':') != std::wstring::npos)
            refuse(invalidComponent);
        // Trailing dots and spaces are refused only outside extended paths.
        if (!extended && endsAmbiguously(segment))
            refuse(ambiguousComponent);
        retained.push_back(segment);
    }

    // The root already ends in '\', so the first component joins directly and later ones get a
    // separator.
    std::wstring normal = root;
    for (const auto& component : retained)
    {
        if (normal.back() != L'\\')
            normal += L'\\';
        normal += component;
    }

    if (extended)
    {
        // A trailing '\' after components is tolerated. A bare UNC root may lack one:
        // "\\?\UNC\srv\sh" gives "\\srv\sh" against normal "\\srv\sh\". Any ".", ".." or doubled
        // separator makes the texts differ.
        std::wstring given = v;
        if (!retained.empty() && given.back() == L'\\')
            given.pop_back();
        const bool same =
            given == normal || (retained.empty() && isUncForm(normal) && given + L"\\" == normal);
        if (!same)
            refuse(notNormalized);
        if (path.size() > windowsPathLimit)
            refuse(tooLong);
        // Returned with the caller's prefix spelling, such as a lower-case "unc", but with '/'
        // already turned into '\'.
        return path;
    }

    // "\\srv\share\x" becomes "\\?\UNC\srv\share\x"; "C:\x" becomes "\\?\C:\x".
    std::wstring result = isUncForm(normal) ? L"\\\\?\\UNC\\" + normal.substr(2) : L"\\\\?\\" + normal;
    if (result.size() > windowsPathLimit)
        refuse(tooLong);
    return result;
}

std::string validateVST3PosixPath(const std::string& path, const std::string& base)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        refuse(emptyOrNul);
    if (path.front() != '/')
    {
        if (base.empty())
            refuse(notAbsolute);
        // The base is validated alone first, so a relative base is refused; the joined text is
        // absolute and does not recurse further.
        return validateVST3PosixPath(validateVST3PosixPath(base, {}) + "/" + path, {});
    }

    std::vector<std::string_view> retained;
    const std::string_view text(path);
    // Starts at 1 to skip the leading '/'. For "/a//b/./../c/", the segments fold to "a" then "c",
    // giving "/a/c".
    std::size_t position = 1;
    while (position <= text.size())
    {
        const std::size_t end = std::min(text.find('/', position), text.size());
        const std::string_view segment = text.substr(position, end - position);
        position = end + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
        {
            if (!retained.empty())
                retained.pop_back();
            continue;
        }
        retained.push_back(segment);
    }

    std::string result;
    for (const auto segment : retained)
    {
        result += '/';
        result += segment;
    }
    // Everything folded away, as in "/.." or "/", leaves the root.
    if (result.empty())
        result = "/";
    if (result.size() > posixPathLimit)
        refuse(tooLong);
    return result;
}

} // namespace quillvane
