/*
 * Measures recovery storage without following links. listTree collects the root and every entry
 * below it, refusing anything but regular files and folders. fingerprintRecoveryStorage sorts that
 * list, queries each entry's identity again and folds one "<relative path>:<identity>" line per
 * entry into a single FNV-1a hash, while summing regular-file sizes. recoveryFingerprintMatches
 * measures again and compares with recorded values, turning any failure into false. Listing and
 * measuring are separate passes, so an entry that vanishes or changes kind between them is
 * reported as a change rather than measured.
 */
#include "persistence/RecoveryStorageInspection.h"

#include "persistence/ProjectFileVersion.h"
#include "platform/FilePaths.h"
#include "platform/WindowsFileIdentity.h"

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

// The 64-bit FNV-1a offset basis and prime. Changing either changes every fingerprint text, so
// stored texts would stop matching.
constexpr std::uint64_t fnvOffset = 14'695'981'039'346'656'037ULL;
constexpr std::uint64_t fnvPrime = 1'099'511'628'211ULL;

// Pieces fed one after another hash the same as their concatenation, so feeding "a", then ":",
// then "b" equals feeding "a:b".
void feed(std::uint64_t& hash, std::string_view bytes) noexcept
{
    for (const char byte : bytes)
    {
        // The cast keeps a byte above 127 from being sign-extended across all 64 bits before the
        // XOR.
        hash ^= static_cast<unsigned char>(byte);
        hash *= fnvPrime;
    }
}

[[noreturn]] void unmanaged()
{
    throw std::runtime_error("Unmanaged recovery file type.");
}

bool isManaged(fs::file_type type) noexcept
{
    return type == fs::file_type::regular || type == fs::file_type::directory;
}

// The root and every entry below it, without following or descending into links.
std::vector<fs::path> listTree(const fs::path& root)
{
    // The root is refused when it is a link, since the status does not follow it. It is also
    // refused when nothing is there, because not_found is not a managed type.
    const fs::file_type rootType = recoveryEntryStatus(root).type();
    if (!isManaged(rootType))
        unmanaged();
    std::vector<fs::path> entries { root };
    // A file root is a one-entry tree.
    if (rootType != fs::file_type::directory)
        return entries;

    std::error_code error;
    // The error_code overloads let the loop break out and report the error once, below, with the
    // root path attached.
    fs::recursive_directory_iterator walk(root, error);
    if (error)
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root, error);
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error))
    {
        // The break leaves `error` set, so the throw after the loop reports it.
        if (error)
            break;
        // The type the directory listing reports, which is the entry's own (never a link's target).
        const fs::file_type type = walk->symlink_status(error).type();
        if (error)
            break;
        if (!isManaged(type))
            unmanaged();
        entries.push_back(walk->path());
    }
    if (error)
        throw fs::filesystem_error("recursive_directory_iterator::operator++", root, error);
    return entries;
}

} // namespace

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
    const fs::file_type type = recoveryEntryStatus(path).type();
    return type != fs::file_type::none && type != fs::file_type::not_found;
}

fs::path recoveryRelativePath(const fs::path& path, const fs::path& base)
{
    return path.lexically_relative(base);
}

RecoveryFingerprint fingerprintRecoveryStorage(const fs::path& path, bool rootDigest)
{
    const fs::path root = platform::resolveWindowsPath(path);
    std::vector<fs::path> entries = listTree(root);
    // Sorting makes the hash independent of the order in which the folder listing returned
    // entries. The root is a prefix of every other path, so it sorts first.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });

    std::uint64_t hash = fnvOffset;
    std::uint64_t bytes = 0;
    for (const fs::path& entry : entries)
    {
        platform::WindowsFileIdentity identity;
        // A failed second query means the entry vanished or became unreadable after listing.
        if (platform::queryPathIdentity(entry, identity) != 0)
            throw std::runtime_error("Recovery storage changed during inspection.");
        const std::uint32_t kind = identity.type & FileType::mask;
        // A link or special file here, or a negative size, means the entry changed since listTree
        // checked its kind.
        if ((kind != FileType::regular && kind != FileType::directory) || identity.size < 0)
            throw std::runtime_error("Recovery storage changed during inspection.");

        std::string identityText;
        if (rootDigest && entry.compare(root) == 0)
        {
            identityText = fileIdentityText(identity, true);
            if (kind == FileType::regular)
            {
                const std::string version = fileVersionText(root, projectDocumentByteLimit);
                if (!isVersionValue(version))
                    throw std::runtime_error("Recovery storage changed during inspection.");
                // Only the text after the version value's last colon is appended, so the root line
                // ends in ":<that text>".
                identityText += ":" + version.substr(version.rfind(':') + 1);
            }
        }
        else
        {
            identityText = fileIdentityText(identity, false);
        }
        // The root contributes "." as its path.
        feed(hash, recoveryRelativePath(entry, root).string());
        feed(hash, ":");
        feed(hash, identityText);

        if (kind == FileType::regular)
        {
            const auto size = static_cast<std::uint64_t>(identity.size);
            // The overflow is checked before adding. For example, with bytes = max - 10, a size of
            // 11 exceeds the 10 that remain and throws.
            if (size > std::numeric_limits<std::uint64_t>::max() - bytes)
                throw std::runtime_error("Recovery storage size overflow.");
            bytes += size;
        }
    }
    return { std::to_string(hash), bytes };
}

bool recoveryFingerprintMatches(const fs::path& path, const std::string& text, std::uint64_t bytes) noexcept
{
    // An empty recorded text never matches.
    if (text.empty())
        return false;
    try
    {
        // This always measures with the root digest, so only values measured the same way can
        // match.
        const RecoveryFingerprint now = fingerprintRecoveryStorage(path, true);
        return now.text == text && now.bytes == bytes;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace quillvane::recovery_storage
