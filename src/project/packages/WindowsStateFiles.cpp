/*
 * Keeps a project's folder of state documents on disk. requireWindowsStateDirectory makes sure the
 * folder is a real directory, creating it and flushing its parent when asked.
 * readWindowsStateDocument opens one document without following a final link and reads exactly the
 * size it had when opened. pruneWindowsStateDocuments, run after a save, lists the entries whose
 * names pass isWindowsStateFileName, sorts them newest first and deletes old ones. saveStartTime
 * gives the cutoff that pruning compares write times against, so a caller takes it before writing
 * and passes it to the pruning afterwards.
 */
#include "project/packages/WindowsStateFiles.h"

#include "platform/FileDescriptors.h"
#include "platform/Sha256.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/WindowsFileIdentity.h"
#include "project/packages/RuntimeErrors.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::string_view documentExtension = ".plvw";

// True only when the path can be queried and its masked type bits say directory; a failed query
// counts as not a directory instead of throwing.
bool isDirectoryEntry(const std::filesystem::path& folder)
{
    platform::WindowsFileIdentity identity;
    return platform::queryPathIdentity(folder, identity) == 0 &&
           (identity.type & platform::FileType::mask) == platform::FileType::directory;
}

// A new folder's name is durable only once the folder that holds it is flushed.
void syncParentFolder(const std::filesystem::path& folder)
{
    // A bare name such as "state" has an empty parent, so the current directory is flushed
    // instead. A failure to open or flush is ignored: the folder already exists, and only the
    // durability of its name is at stake.
    const std::filesystem::path parent = folder.parent_path().empty() ? "." : folder.parent_path();
    const int descriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    (void)::fsync(descriptor);
    ::close(descriptor);
}

// One candidate for pruning: its path and the last write time it is ordered by.
struct StateDocument
{
    std::filesystem::path path;
    std::filesystem::file_time_type written;
};

} // namespace

void requireWindowsStateDirectory(const std::filesystem::path& folder, bool create)
{
    constexpr const char* notADirectory =
        "Windows project state must be a directory, not a symbolic link or junction.";
    platform::WindowsFileIdentity identity;
    // errno is read straight after the failed query, before another call can change it. Creation
    // is tried only when nothing is there, so an existing file or link is never replaced and
    // simply meets the final check.
    if (platform::queryPathIdentity(folder, identity) != 0 && errno == ENOENT && create)
    {
        std::error_code error;
        // create_directory returns false without an error when the folder appeared meanwhile; that
        // case also goes on to the check below, which every path ends with.
        if (std::filesystem::create_directory(folder, error))
            syncParentFolder(folder);
        else if (error)
            throw std::filesystem::filesystem_error("create_directory", folder, error);
    }
    requireOrThrow(isDirectoryEntry(folder), notADirectory);
}

bool isWindowsStateFileName(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    constexpr std::size_t digestLength = 64;
    // Example: 64 hex digits plus ".plvw" make 69 characters; a name of that length with an
    // upper-case digit or another extension is refused.
    return name.size() == digestLength + documentExtension.size() &&
           platform::isLowerHexSha256(std::string_view(name).substr(0, digestLength)) &&
           std::string_view(name).substr(digestLength) == documentExtension;
}

std::string readWindowsStateDocument(const std::filesystem::path& path)
{
    const platform::UniqueFileDescriptor document(
        platform::openRegularFile(path, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    requireOrThrow(document.get() >= 0, "The project's Windows state is missing or cannot be safely opened.");

    platform::WindowsFileIdentity identity;
    requireOrThrow(platform::queryDescriptorIdentity(document.get(), identity) == 0 &&
                       (identity.type & platform::FileType::mask) == platform::FileType::regular &&
                       identity.size >= 0 &&
                       static_cast<std::uint64_t>(identity.size) <= windowsStateDocumentLimit,
                   "Windows project state is not a regular file within the project size limit.");

    // The buffer is sized from the descriptor's own size, so the read below must fill it exactly;
    // a short count means the file shrank.
    std::string bytes(static_cast<std::size_t>(identity.size), '\0');
    requireOrThrow(platform::readFully(document.get(), bytes.data(), bytes.size()) ==
                       static_cast<std::int64_t>(bytes.size()),
                   "Windows project state was truncated while opening.");
    char extra = 0;
    // One more byte must read as end of file, so a file that grew after its size was taken is
    // refused rather than returned cut short.
    requireOrThrow(platform::readFully(document.get(), &extra, 1) == 0,
                   "Windows project state changed while opening.");
    return bytes;
}

void pruneWindowsStateDocuments(const std::filesystem::path& folder, std::string_view currentDigest,
                                std::string_view previousDigest,
                                std::filesystem::file_time_type saveStart) noexcept
{
    try
    {
        const std::string currentName = std::string(currentDigest) + std::string(documentExtension);
        // With no previous digest the name stays empty, and no entry that passes
        // isWindowsStateFileName has an empty name, so nothing matches it.
        const std::string previousName = previousDigest.empty()
                                             ? std::string()
                                             : std::string(previousDigest) + std::string(documentExtension);

        std::vector<StateDocument> documents;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        {
            // Links are skipped before the type test, so a link to a valid document is never
            // counted or removed.
            if (entry.is_symlink() || !entry.is_regular_file() || !isWindowsStateFileName(entry.path()))
                continue;
            documents.push_back({ entry.path(), entry.last_write_time() });
        }
        // Newest first, so the first keptWindowsStateDocuments entries are always kept; the stable
        // sort keeps directory order among equal times.
        std::stable_sort(documents.begin(), documents.end(),
                         [](const StateDocument& a, const StateDocument& b)
                         { return a.written > b.written; });

        // Example: with 11 documents, indices 8, 9 and 10 are the candidates; a candidate written
        // at or after saveStart, or named by either digest, stays.
        for (std::size_t index = keptWindowsStateDocuments; index < documents.size(); ++index)
        {
            const StateDocument& document = documents[index];
            const std::string name = document.path.filename().string();
            if (document.written >= saveStart || name == currentName || name == previousName)
                continue;
            std::filesystem::remove(document.path);
        }
    }
    catch (...)
    {
        // The save has already succeeded; what is left is removed by a later save.
    }
}

std::filesystem::file_time_type saveStartTime() noexcept
{
    // The file system stamps times from the kernel's coarse clock, which can lag the precise
    // one by a tick: a precise start could come after the stamp of a file written later.
    timespec now {};
    // If the coarse clock cannot be read, the precise file clock is used instead.
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return std::filesystem::file_time_type::clock::now();
    const auto sinceEpoch = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    const std::chrono::system_clock::time_point system(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
    // The value goes through system_clock because file_clock::from_sys takes a system time point.
    return std::chrono::file_clock::from_sys(system);
}

} // namespace quillvane
