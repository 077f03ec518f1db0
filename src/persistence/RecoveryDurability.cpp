/*
 * Flushes recovery files and folders to stable storage before they are published, throwing on the
 * first failure. Regular files are opened without following a final link and flushed through
 * platform::flushFile. Folders are first checked to be directories by their identity, then flushed
 * with platform::flushDirectory. syncRecoveryTree walks a folder depth first and flushes each
 * child before the folder that lists it.
 */
#include "persistence/RecoveryDurability.h"

#include "persistence/RecoveryStorageFingerprint.h"
#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/WindowsFileIdentity.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using platform::FileType;
using platform::OpenFlag;

[[noreturn]] void systemFailure(int error, const char* step)
{
    throw std::system_error(error, std::generic_category(), step);
}

void syncFile(const fs::path& path)
{
    // No create flag is passed, so a missing file fails here.
    const int descriptor = platform::openRegularFile(path, OpenFlag::writeOnly | OpenFlag::noFollow, 0600);
    if (descriptor < 0)
        systemFailure(errno, "Open recovery storage for durable publication");
    if (platform::flushFile(descriptor) != 0)
    {
        // errno is saved before close, which may change it, so the flush failure is the error that
        // is reported.
        const int error = errno;
        (void)::close(descriptor);
        systemFailure(error, "Flush recovery storage before publication");
    }
    if (::close(descriptor) != 0)
        systemFailure(errno, "Close recovery publication storage");
}

void syncFolder(const fs::path& path)
{
    platform::WindowsFileIdentity identity;
    // A failed identity query and any type other than directory both give the
    // redirected-or-missing error, and nothing is flushed in that case.
    if (platform::queryPathIdentity(path, identity) != 0 ||
        (identity.type & FileType::mask) != FileType::directory)
        throw std::runtime_error("Recovery publication directory is redirected or missing.");
    if (platform::flushDirectory(path) != 0)
        systemFailure(errno, "Flush recovery storage before publication");
}

} // namespace

void syncRecoveryEntry(const fs::path& path, bool directory)
{
    if (directory)
        syncFolder(path);
    else
        syncFile(path);
}

void syncRecoveryDirectories(const fs::path& first, const fs::path& second)
{
    syncFolder(first);
    // Identical paths are flushed once.
    if (first != second)
        syncFolder(second);
}

void syncRecoveryTree(const fs::path& entry)
{
    const fs::file_type type = recoveryEntryStatus(entry).type();
    if (type == fs::file_type::regular)
        return syncFile(entry);
    if (type != fs::file_type::directory)
        throw std::runtime_error("Recovery durability cannot follow a redirected file.");
    // Children are collected first, so a listing error is thrown before any child is flushed.
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator listing(entry, error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", entry, error);
    for (; listing != fs::directory_iterator(); listing.increment(error))
    {
        // An increment error ends the loop and is thrown below.
        if (error)
            break;
        entries.push_back(listing->path());
    }
    if (error)
        throw fs::filesystem_error("directory_iterator::operator++", entry, error);
    for (const fs::path& path : entries)
        syncRecoveryTree(path);
    // The folder is flushed last, after each entry in it, so its listing becomes durable only once
    // its contents are.
    syncFolder(entry);
}

} // namespace quillvane::recovery_storage
