/*
 * Fingerprints a recovery file or tree without following links. TreeHasher lists every folder
 * itself and calls lstat on each entry. For each entry it folds a line of relative path and file
 * identity (device, inode, size, modification and change times) into a 64-bit FNV-1a hash, while
 * summing the sizes of regular files. The decimal hash and the byte total form a
 * RecoveryFingerprint; with a root digest, a regular root file also contributes the tail of its
 * project version text. Only regular files and folders are accepted: any other kind, or an entry
 * that vanishes or changes kind during the walk, throws. recoveryEntryStatus classifies a path the
 * same link-free way for callers, and recoveryFingerprintMatches turns every failure into a plain
 * mismatch.
 */
#include "persistence/RecoveryStorageFingerprint.h"

#include "persistence/ProjectFileVersion.h"
#include "platform/FilePaths.h"
#include "platform/WindowsFileIdentity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using platform::FileType;

// The starting value and multiplier of the per-byte hash that feed applies.
constexpr std::uint64_t fnvOffset = 14'695'981'039'346'656'037ULL;
constexpr std::uint64_t fnvPrime = 1'099'511'628'211ULL;

// Each byte is XORed in before the multiply, which is the FNV-1a order. Bytes are taken as
// unsigned so that high bytes are not sign-extended.
void feed(std::uint64_t& hash, std::string_view bytes) noexcept
{
    for (const char byte : bytes)
    {
        hash ^= static_cast<unsigned char>(byte);
        hash *= fnvPrime;
    }
}

// Thrown for links, devices and any other kind besides regular files and folders.
[[noreturn]] void unmanaged()
{
    throw std::runtime_error("Unmanaged recovery file type.");
}

bool isManaged(fs::file_type type) noexcept
{
    return type == fs::file_type::regular || type == fs::file_type::directory;
}

// Thrown when what is found no longer matches what was just listed or inspected.
[[noreturn]] void changed()
{
    throw std::runtime_error("Recovery storage changed during inspection.");
}

// Hashes the lines of a tree in path order (element by element), accumulating its bytes. The
// walk visits each folder's entries sorted by name, before its later siblings, which is that
// order: "a", "a/b", then "a-b". Entries are measured by lstat of their full path as they are
// listed, so a large tree costs one metadata query per entry; folders are opened with
// O_NOFOLLOW, so a folder swapped for a link is never entered.
class TreeHasher
{
public:
    explicit TreeHasher(bool withRootDigest) noexcept
        : rootDigest(withRootDigest)
    {
    }

    RecoveryFingerprint measure(const fs::path& root)
    {
        // recoveryEntryStatus does not follow links, so a link root is refused here before inspect
        // runs lstat on it.
        if (!isManaged(recoveryEntryStatus(root).type()))
            unmanaged();
        const std::string& rootText = root.native();
        const struct stat status = inspect(rootText);
        std::string identity = identityText(status, rootDigest);
        if (rootDigest && S_ISREG(status.st_mode))
        {
            // Only the text after the last ':' is appended. With no ':' at all, rfind returns npos
            // and the +1 wraps to 0, so the whole text is appended. A value that isVersionValue
            // rejects counts as a change.
            const std::string version = fileVersionText(root, projectDocumentByteLimit);
            if (!isVersionValue(version))
                changed();
            identity += ":" + version.substr(version.rfind(':') + 1);
        }
        // The root's line uses "." as its path, which never collides with an entry line, because
        // list drops "." and "..".
        addLine(".", identity, status);
        if (S_ISDIR(status.st_mode))
        {
            std::string folder = rootText;
            // A trailing slash lets walk append entry names directly, and a root already ending in
            // '/' is not doubled.
            if (folder.back() != '/')
                folder += '/';
            walk(folder, {}, root, "recursive_directory_iterator::recursive_directory_iterator");
        }
        return { std::to_string(hash), bytes };
    }

private:
    struct Listed
    {
        std::string name;
        unsigned char type = DT_UNKNOWN;
    };

    static struct stat inspect(const std::string& path)
    {
        struct stat status
        {
        };
        // lstat reports a link itself rather than its target, so a link swapped in after the first
        // check fails the type test. A negative size also counts as a change.
        if (::lstat(path.c_str(), &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) ||
            status.st_size < 0)
            changed();
        return status;
    }

    static std::string identityText(const struct stat& status, bool shortForm)
    {
        platform::WindowsFileIdentity identity;
        identity.volume = static_cast<std::uint64_t>(status.st_dev);
        identity.fileIndex = static_cast<std::uint64_t>(status.st_ino);
        identity.size = static_cast<std::int64_t>(status.st_size);
        identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
        identity.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
        identity.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
        identity.changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
        // The root passes rootDigest as the form; entries always pass false.
        return fileIdentityText(identity, shortForm);
    }

    void addLine(std::string_view relative, std::string_view identity, const struct stat& status)
    {
        feed(hash, relative);
        feed(hash, ":");
        feed(hash, identity);
        if (S_ISREG(status.st_mode))
        {
            const auto size = static_cast<std::uint64_t>(status.st_size);
            // Rejects before adding: size > max - bytes is exactly the case in which bytes + size
            // would wrap past the largest 64-bit value.
            if (size > std::numeric_limits<std::uint64_t>::max() - bytes)
                throw std::runtime_error("Recovery storage size overflow.");
            bytes += size;
        }
    }

    // `folder` ends with '/'; `relative` is its path below the root ("" for the root itself).
    void walk(const std::string& folder, const std::string& relative, const fs::path& root,
              const char* openFailure)
    {
        for (const Listed& entry : list(folder, root, openFailure))
        {
            // A listed type other than file, folder or unknown is refused without calling lstat.
            if (entry.type != DT_REG && entry.type != DT_DIR && entry.type != DT_UNKNOWN)
                unmanaged();
            const std::string path = folder + entry.name;
            struct stat status
            {
            };
            if (::lstat(path.c_str(), &status) != 0)
                changed();
            if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            {
                if (entry.type == DT_UNKNOWN)
                    unmanaged(); // the listing did not say; this is its first look
                changed();
            }
            // A file listed as a file that is now a folder, or the reverse, is a change. A listing
            // of unknown type accepts either kind.
            const bool kindChanged =
                entry.type != DT_UNKNOWN && (entry.type == DT_REG) != S_ISREG(status.st_mode);
            if (status.st_size < 0 || kindChanged)
                changed();
            // Nested paths are joined with '/', for example "a/b", whatever the listing gave.
            const std::string entryRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
            addLine(entryRelative, identityText(status, false), status);
            if (S_ISDIR(status.st_mode))
                walk(path + "/", entryRelative, root, "recursive_directory_iterator::operator++");
        }
    }

    static std::vector<Listed> list(const std::string& folder, const fs::path& root, const char* openFailure)
    {
        int descriptor = -1;
        do
            descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0)
        {
            // ELOOP, ENOTDIR and ENOENT mean the folder was replaced or removed after it was
            // listed, so they count as a change. Other errors are thrown with the root path.
            if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
                changed();
            throw fs::filesystem_error(openFailure, root, std::error_code(errno, std::generic_category()));
        }
        DIR* const stream = ::fdopendir(descriptor);
        if (stream == nullptr)
        {
            // errno is saved before close can overwrite it. On success the stream owns the
            // descriptor, and closedir closes it.
            const int error = errno;
            ::close(descriptor);
            throw fs::filesystem_error(openFailure, root, std::error_code(error, std::generic_category()));
        }
        std::vector<Listed> entries;
        for (;;)
        {
            // readdir returns null both at the end and on an error; clearing errno first tells the
            // two apart.
            errno = 0;
            const dirent* const entry = ::readdir(stream);
            if (entry == nullptr)
                break;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                entries.push_back({ std::string(name), entry->d_type });
        }
        const int error = errno;
        ::closedir(stream);
        if (error != 0)
            throw fs::filesystem_error("recursive_directory_iterator::operator++", root,
                                       std::error_code(error, std::generic_category()));
        // Sorting makes the hash independent of the order in which the system lists entries.
        std::sort(entries.begin(), entries.end(),
                  [](const Listed& a, const Listed& b) { return a.name < b.name; });
        return entries;
    }

    bool rootDigest;
    std::uint64_t hash = fnvOffset;
    std::uint64_t bytes = 0;
};

} // namespace

// Queries the identity without following links. ENOENT gives not_found, and any other failure
// throws with errno. Permissions are always reported as unknown.
fs::file_status recoveryEntryStatus(const fs::path& path)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(path, identity) != 0)
    {
        if (errno == ENOENT)
            return fs::file_status(fs::file_type::not_found, fs::perms::unknown);
        throw std::system_error(errno, std::generic_category(),
                                "Inspect recovery entry without following redirects");
    }
    // Only the type bits under FileType::mask are examined, and any kind not listed maps to
    // unknown.
    switch (identity.type & FileType::mask)
    {
        case FileType::link:
            return fs::file_status(fs::file_type::symlink, fs::perms::unknown);
        case FileType::regular:
            return fs::file_status(fs::file_type::regular, fs::perms::unknown);
        case FileType::directory:
            return fs::file_status(fs::file_type::directory, fs::perms::unknown);
        default:
            return fs::file_status(fs::file_type::unknown, fs::perms::unknown);
    }
}

bool recoveryEntryExists(const fs::path& path)
{
    // A symlink or an unknown kind also counts as existing.
    const fs::file_type type = recoveryEntryStatus(path).type();
    return type != fs::file_type::none && type != fs::file_type::not_found;
}

fs::path recoveryRelativePath(const fs::path& path, const fs::path& base)
{
    return path.lexically_relative(base);
}

RecoveryFingerprint fingerprintRecoveryStorage(const fs::path& path, bool rootDigest)
{
    // The path is resolved through platform::resolveWindowsPath before measuring. The resulting
    // fingerprint text is the hash written in decimal.
    return TreeHasher(rootDigest).measure(platform::resolveWindowsPath(path));
}

bool recoveryFingerprintMatches(const fs::path& path, const std::string& text, std::uint64_t bytes) noexcept
{
    // An empty recorded text never matches, and the disk is not touched.
    if (text.empty())
        return false;
    try
    {
        const RecoveryFingerprint now = fingerprintRecoveryStorage(path, true);
        return now.text == text && now.bytes == bytes;
    }
    catch (...)
    {
        // Any failure, including a tree that is changed or unmanaged, reads as a mismatch, so the
        // noexcept promise holds.
        return false;
    }
}

} // namespace quillvane::recovery_storage
