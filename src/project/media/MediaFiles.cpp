/*
 * These are the shared low-level file steps for PCM media: full writes and positioned full reads
 * that throw on failure, SHA-256 helpers that turn failed steps into exceptions, and private
 * temporary files. privateMediaDirectory picks a disk-backed temporary folder and checks that the
 * per-user folder there really is this user's and closed to others. createPrivateMediaFile makes a
 * file inside that folder and wraps it in a TemporaryMediaFile, which deletes it unless the writer
 * clears `path`. A writer is expected to call commitAndCloseMediaFile before handing the file on.
 */
#include "project/media/MediaFiles.h"

#include "platform/FileDescriptors.h"
#include "platform/UniqueNames.h"
#include "project/packages/RuntimeErrors.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

namespace quillvane
{
namespace
{

// True when `path` itself (not a link's target) is a directory of this user that no one else
// may enter.
bool isOwnPrivateDirectory(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    // lstat looks at the entry itself, so a symbolic link named like the folder fails the
    // directory test instead of being followed.
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

void writeFully(int descriptor, const void* data, std::uint64_t length)
{
    if (platform::writeFully(descriptor, data, static_cast<std::size_t>(length)) != 0)
        throwRuntimeError("Audio processing could not write media. Check free disk space.");
}

void readFullyAt(int descriptor, std::uint64_t offset, void* destination, std::uint64_t length)
{
    auto* bytes = static_cast<unsigned char*>(destination);
    while (length > 0)
    {
        // The platform read takes a signed offset, so anything past INT64_MAX is refused rather
        // than cast into a negative number.
        if (offset > static_cast<std::uint64_t>(INT64_MAX))
            throwRuntimeError("Audio media is missing, unreadable or truncated.");
        const std::int64_t got = platform::readAtOffset(descriptor, bytes, static_cast<std::size_t>(length),
                                                        static_cast<std::int64_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 means the file ended before `length` bytes arrived. That counts as
        // truncated, just like an error.
        if (got <= 0)
            throwRuntimeError("Audio media is missing, unreadable or truncated.");
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
}

void openSha256Context(platform::Sha256Context& context)
{
    requireOrThrow(context.open(), "Cannot initialize project media checksum.");
}

void updateMediaChecksum(platform::Sha256Context& context, const void* data, std::size_t length)
{
    requireOrThrow(context.update(data, length), "Cannot checksum project media.");
}

std::string finishMediaChecksum(platform::Sha256Context& context)
{
    platform::Sha256Digest digest {};
    requireOrThrow(context.finish(digest), "Cannot finish project media checksum.");
    return platform::toLowerHex(digest);
}

// The moved-from object is left with an empty path and descriptor -1, so its destructor neither
// closes nor deletes anything.
TemporaryMediaFile::TemporaryMediaFile(TemporaryMediaFile&& other) noexcept
    : path(std::exchange(other.path, {}))
    , descriptor(std::exchange(other.descriptor, -1))
{
}

TemporaryMediaFile::~TemporaryMediaFile()
{
    if (descriptor >= 0)
        ::close(descriptor);
    if (!path.empty())
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

namespace
{

// Media must land on disk: a temporary folder held in memory would let a long recording eat
// the machine's RAM. Unless the user chose TMPDIR, such a folder gives way to /var/tmp.
std::filesystem::path mediaTemporaryFolder(std::error_code& error)
{
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    // The temporary folder is kept as is when it cannot be found, when TMPDIR names it, or when
    // statfs fails below.
    if (error || std::getenv("TMPDIR") != nullptr)
        return temporary;
    struct statfs system
    {
    };
    if (::statfs(temporary.c_str(), &system) == 0 &&
        (system.f_type == TMPFS_MAGIC || system.f_type == static_cast<decltype(system.f_type)>(RAMFS_MAGIC)))
        return "/var/tmp";
    return temporary;
}

} // namespace

std::filesystem::path privateMediaDirectory()
{
    std::error_code error;
    const std::filesystem::path temporary = mediaTemporaryFolder(error);
    if (error)
    {
        errno = error.value();
        return {};
    }
    const std::string stem = "quillvane-media-" + std::to_string(::geteuid());
    const std::filesystem::path shared = temporary / stem;
    // EEXIST is accepted here because the folder may be left from an earlier run. The check below
    // decides whether it can be used.
    if (::mkdir(shared.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (isOwnPrivateDirectory(shared))
        return shared;

    // The shared name is taken by something that is not ours alone: use a folder of this
    // process's own, made once and made again should it disappear.
    static std::mutex fallbackMutex;
    static std::filesystem::path fallback;
    const std::scoped_lock lock(fallbackMutex);
    // The fallback is made again when none exists yet, when the temporary folder has changed since
    // it was made, or when the fallback is gone or no longer private. The static mutex keeps
    // threads from making two of them.
    if (fallback.empty() || fallback.parent_path() != temporary || !isOwnPrivateDirectory(fallback))
    {
        std::string name = (temporary / (stem + "-XXXXXX")).string();
        if (platform::makeUniqueDirectory(name.data()) == nullptr)
            return {};
        // The fallback takes the name as makeUniqueDirectory left it in the buffer.
        fallback = name;
    }
    return fallback;
}

TemporaryMediaFile createPrivateMediaFile(std::string_view stem, const char* operation)
{
    const std::filesystem::path folder = privateMediaDirectory();
    // errno still holds the value privateMediaDirectory left, so the exception carries its cause.
    if (folder.empty())
        throw std::system_error(errno, std::generic_category(), operation);
    std::string name = (folder / (std::string(stem) + "XXXXXX")).string();
    const int descriptor = platform::makeUniqueFile(name.data());
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), operation);
    TemporaryMediaFile file;
    file.descriptor = descriptor;
    file.path = std::move(name);
    return file;
}

void commitAndCloseMediaFile(int& descriptor, const char* flushFailure, const char* closeFailure)
{
    if (::fsync(descriptor) != 0)
        throwRuntimeError(flushFailure);
    // An interrupted close has still released the descriptor on Linux, and the data is on disk.
    const int closing = std::exchange(descriptor, -1);
    requireOrThrow(::close(closing) == 0 || errno == EINTR, closeFailure);
}

} // namespace quillvane
