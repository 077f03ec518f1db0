/*
 * Resolves every path to one absolute, lexically normal form and turns paths into UTF-8 text.
 * toExtendedLengthPath reports failure as an empty path with errno; resolveWindowsPath and
 * resolveRealParentPath turn that into filesystem_error, and resolveRealParentPath also makes the
 * parent real with weakly_canonical.
 */
#include "platform/FilePaths.h"

#include "platform/Utf8.h"

#include <cerrno>
#include <climits>
#include <system_error>

namespace quillvane::platform
{
namespace
{

[[noreturn]] void throwResolveError(const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error("Resolve Windows filesystem path", path,
                                            std::error_code(error, std::generic_category()));
}

// With a PATH_MAX of 4096, a path of at most 4095 bytes fits.
bool fitsPathLimit(const std::filesystem::path& path)
{
    // PATH_MAX counts the terminating NUL.
    return path.native().size() < static_cast<std::size_t>(PATH_MAX);
}

} // namespace

std::filesystem::path toExtendedLengthPath(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    // A NUL would cut the name short at c_str() and so name a different file.
    if (text.empty() || text.find('\0') != std::string::npos)
    {
        errno = EINVAL;
        return {};
    }
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
    {
        // A report with no error number still has to leave errno non-zero, so it becomes EIO.
        errno = error.value() != 0 ? error.value() : EIO;
        return {};
    }
    // Example: "/a/./b/../c" becomes "/a/c", with no file-system lookup.
    absolute = absolute.lexically_normal();
    if (!fitsPathLimit(absolute))
    {
        errno = ENAMETOOLONG;
        return {};
    }
    return absolute;
}

std::filesystem::path resolveWindowsPath(const std::filesystem::path& path)
{
    std::filesystem::path resolved = toExtendedLengthPath(path);
    if (resolved.empty())
        throwResolveError(path, errno);
    return resolved;
}

std::filesystem::path resolvePlainWindowsPath(const std::filesystem::path& path)
{
    return resolveWindowsPath(path);
}

std::filesystem::path resolveRealParentPath(const std::filesystem::path& path)
{
    const std::filesystem::path resolved = resolveWindowsPath(path);
    // A path ending in a separator has no final name to keep apart, so it is returned resolved but
    // not made real.
    if (!resolved.has_filename())
        return resolved;

    std::error_code error;
    // Resolves links in the parent as far as it exists; a missing tail is kept lexically.
    const std::filesystem::path parent = std::filesystem::weakly_canonical(resolved.parent_path(), error);
    if (error)
        throwResolveError(path, error.value() != 0 ? error.value() : EIO);
    std::filesystem::path real = (parent / resolved.filename()).lexically_normal();
    if (!fitsPathLimit(real))
        throwResolveError(path, ENAMETOOLONG);
    return real;
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    if (!isValidUtf8(text))
        throw std::system_error(EILSEQ, std::generic_category(), "Convert path to UTF-8");
    // A valid name comes back byte for byte, unchanged.
    return text;
}

} // namespace quillvane::platform
