#include "document/recordings/RecordingFileDigest.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/Sha256.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/WindowsFileIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace
{

constexpr std::size_t blockBytes = 1'048'576;

[[noreturn]] void throwSystemError(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

bool isRegular(const platform::WindowsFileIdentity& identity) noexcept
{
    return (identity.type & platform::FileType::mask) == platform::FileType::regular && identity.size >= 0;
}

// The recording data-path rules: no "..", and no link or non-folder on the way to the path.
std::filesystem::path resolveRecordingDataPath(const std::filesystem::path& path)
{
    if (path.empty())
        throw RecordingStateError("Recording data path is empty.");
    for (const auto& component : path)
    {
        if (component == "..")
            throw RecordingStateError("Recording data paths cannot traverse parent folders.");
    }
    const std::filesystem::path resolved = platform::resolveWindowsPath(path);
    std::filesystem::path prefix = resolved.root_path();
    const std::filesystem::path relative = resolved.relative_path();
    std::size_t remaining = static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
    for (const auto& component : relative)
    {
        prefix /= component;
        --remaining;
        platform::WindowsFileIdentity identity;
        if (platform::queryPathIdentity(prefix, identity) != 0)
        {
            if (errno == ENOENT)
                break;
            throwSystemError(errno, "Inspect recording path");
        }
        const auto type = identity.type & platform::FileType::mask;
        if (type == platform::FileType::link)
            throw RecordingStateError("Recording data cannot follow symbolic links.");
        if (remaining > 0 && type != platform::FileType::directory)
            throw RecordingStateError("Recording data parent is not a directory.");
    }
    return resolved;
}

std::optional<platform::WindowsFileIdentity> inspectRecordingFile(const std::filesystem::path& path)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(path, identity) != 0)
    {
        if (errno == ENOENT)
            return std::nullopt;
        throwSystemError(errno, "Inspect recording file");
    }
    if (!isRegular(identity))
        throw RecordingStateError("Recording data must be a regular file.");
    return identity;
}

platform::WindowsFileIdentity openIdentity(int descriptor)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryDescriptorIdentity(descriptor, identity) != 0)
        throwSystemError(errno, "Inspect open recording file");
    return identity;
}

void readExactly(int descriptor, std::byte* buffer, std::size_t length)
{
    const std::int64_t got = platform::readFully(descriptor, buffer, length);
    if (got < 0)
        throwSystemError(errno, "Read recording source");
    if (static_cast<std::uint64_t>(got) < length)
        throw RecordingStateError("Recording source ended unexpectedly.");
}

} // namespace

std::string recordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options)
{
    const std::filesystem::path resolved = resolveRecordingDataPath(path);
    const auto inspected = inspectRecordingFile(resolved);
    if (!inspected || static_cast<std::uint64_t>(inspected->size) > byteLimit)
        throw RecordingStateError("Recording source is missing or oversized.");

    recordingStorageStep(options, "before-source-open");
    const platform::UniqueFileDescriptor source(
        platform::openRegularFile(resolved, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    if (source.get() < 0)
        throwSystemError(errno, "Open recording source");
    const auto opened = openIdentity(source.get());
    if (!isRegular(opened) || !platform::sameFileVersion(opened, *inspected))
        throw RecordingStateError("Recording source changed before reading.");

    platform::Sha256Context hash;
    if (!hash.open())
        throw std::runtime_error("Cannot initialize project media checksum.");
    const auto size = static_cast<std::uint64_t>(inspected->size);
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, blockBytes)));
    std::uint64_t done = 0;
    while (done < size)
    {
        recordingStorageStep(options, "read-block");
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size - done));
        readExactly(source.get(), buffer.data(), length);
        if (!hash.update(buffer.data(), length))
            throw std::runtime_error("Cannot checksum project media.");
        done += length;
    }

    const auto afterOpen = openIdentity(source.get());
    const auto afterPath = inspectRecordingFile(resolved);
    if (!isRegular(afterOpen) || !platform::sameFileVersion(afterOpen, *inspected) || !afterPath ||
        !platform::sameFileVersion(*afterPath, *inspected))
        throw RecordingStateError("Recording source changed while reading.");

    platform::Sha256Digest digest {};
    if (!hash.finish(digest))
        throw std::runtime_error("Cannot finish project media checksum.");
    return platform::toLowerHex(digest);
}

} // namespace quillvane
