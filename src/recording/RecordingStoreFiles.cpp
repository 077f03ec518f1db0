/*
 * Stages and checks the files a recording save reads and writes: metadata written as a new,
 * flushed file, a disk-space check before staging, a header and identity check on the musical
 * document, and the reading of its Song between two digest checks. A thread-local map is filled
 * only while a ProvedRecordingScope is open on the thread. It lets validateMusicalSource reuse a
 * Song already read from bytes with the same digest instead of parsing them again. Every path goes
 * through resolveRecordingDataPath before it is used.
 */
#include "recording/RecordingStoreFiles.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/DiskSpace.h"
#include "platform/FileDescriptors.h"
#include "platform/UniqueFileDescriptor.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/RecordingStorePaths.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <system_error>
#include <utility>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

constexpr std::uint64_t largestStagingRequest = 1'099'511'627'776; // 1 TiB
constexpr std::uint64_t stagingMargin = 16'777'216;                // 16 MiB
constexpr std::string_view genuineHeader = "QUILLVANE_PROJECT 13\n";

[[noreturn]] void throwSystemError(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The Songs a ProvedRecordingScope has read, by the digest of the bytes they were read from.
struct ProvedSongs
{
    // Count of ProvedRecordingScope objects alive on this thread; the map is kept while this is
    // above zero.
    int depth = 0;
    std::map<std::string, std::shared_ptr<const Song>, std::less<>> byDigest;
};

// Per thread, so a scope on one thread never lends Songs to another and needs no lock.
thread_local ProvedSongs provedSongs;

} // namespace

ProvedRecordingScope::ProvedRecordingScope()
{
    ++provedSongs.depth;
}

ProvedRecordingScope::~ProvedRecordingScope()
{
    // Only the outermost scope clears the map. With two nested scopes, the inner destructor takes
    // depth from 2 to 1 and the map survives for the outer one.
    if (--provedSongs.depth == 0)
        provedSongs.byDigest.clear();
}

std::shared_ptr<const Song> provedRecordingSong(const std::string& digest)
{
    const auto found = provedSongs.byDigest.find(digest);
    return found != provedSongs.byDigest.end() ? found->second : nullptr;
}

void rememberProvedRecordingSong(const std::string& digest, std::shared_ptr<const Song> song)
{
    // Outside any scope the Song is dropped, so nothing is kept past a save; a later Song for the
    // same digest replaces the earlier one.
    if (provedSongs.depth > 0 && song != nullptr)
        provedSongs.byDigest.insert_or_assign(digest, std::move(song));
}

void writeRecordingMetadata(const fs::path& path, std::string_view bytes,
                            const RecordingStorageOptions& options)
{
    const fs::path resolved = resolveRecordingDataPath(path);
    // Exclusive create fails when the file already exists, and noFollow refuses a link at the
    // final element, so the bytes land only in a new file that only this user may read or write
    // (0600).
    platform::UniqueFileDescriptor file(
        platform::openRegularFile(resolved,
                                  platform::OpenFlag::writeOnly | platform::OpenFlag::create |
                                      platform::OpenFlag::exclusive | platform::OpenFlag::noFollow,
                                  0600));
    if (!file.isOpen())
        throwSystemError(errno, "Stage recording metadata");
    recordingStorageStep(options, "write-metadata");
    writeRecordingData(file.get(), std::as_bytes(std::span(bytes.data(), bytes.size())));
    recordingStorageStep(options, "before-file-flush");
    // The file contents are flushed before the folder, so the entry made durable never names
    // unflushed data.
    if (platform::flushFile(file.get()) != 0)
        throwSystemError(errno, "Flush recording metadata");
    // Flushes the parent folder so the new entry itself is durable, after checking that the folder
    // is still a directory.
    requirePublicationDirectory(resolved.parent_path());
}

void requireRecordingDiskSpace(const fs::path& path, std::uint64_t bytes)
{
    // This is checked before the margin is added: with bytes at most 1 TiB, bytes + stagingMargin
    // below cannot overflow.
    if (bytes > largestStagingRequest)
        throw RecordingStateError("Not enough disk space to stage Recording State.");
    const fs::path resolved = resolveRecordingDataPath(path);
    std::uint64_t available = 0;
    if (platform::queryAvailableSpace(resolved, available) != 0)
        throw fs::filesystem_error("space", resolved, std::error_code(errno, std::generic_category()));
    // Example: staging 100 MiB needs at least 116 MiB free.
    if (available < bytes + stagingMargin)
        throw RecordingStateError("Not enough disk space to stage Recording State.");
}

void requireGenuineMusicalDocument(const fs::path& path)
{
    const fs::path resolved = resolveRecordingDataPath(path);
    // The path is inspected before opening and the open handle is compared with it below, so the
    // header is read from the very file version inspected and not from one swapped in between.
    const auto inspected = inspectRecordingFile(resolved);
    if (!inspected)
        throw RecordingStateError("Recording musical document is missing.");
    const platform::UniqueFileDescriptor file(
        platform::openRegularFile(resolved, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    if (!file.isOpen())
        throwSystemError(errno, "Open recording musical document");
    platform::WindowsFileIdentity opened;
    if (platform::queryDescriptorIdentity(file.get(), opened) != 0)
        throwSystemError(errno, "Inspect open recording file");
    if ((opened.type & platform::FileType::mask) != platform::FileType::regular ||
        !platform::sameFileVersion(opened, *inspected))
        throw RecordingStateError("Recording musical document changed before reading.");

    char header[genuineHeader.size()] {};
    ssize_t got = -1;
    // A read interrupted by a signal is retried; a file shorter than the header yields fewer bytes
    // and is refused below.
    do
        got = ::read(file.get(), header, sizeof header);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(genuineHeader.size()) ||
        std::memcmp(header, genuineHeader.data(), genuineHeader.size()) != 0)
        throw RecordingStateError("Recording State requires a genuine schema-13 musical document.");
}

Song validateMusicalSource(const fs::path& project, const std::string& expectedSha256,
                           const RecordingStorageOptions& options)
{
    recordingStorageStep(options, "before-project-validation");
    const fs::path document = musicalDocumentPath(project);
    requireGenuineMusicalDocument(document);
    // First digest: the bytes about to be parsed must be the expected ones, which is also what
    // makes a cached Song for that digest usable.
    if (recordingFileDigest(document, musicalDocumentByteLimit, options) != expectedSha256)
        throw RecordingStateError("Musical source checksum changed.");
    // The Song is a function of the bytes alone, and the bytes were just proved to be these.
    const std::shared_ptr<const Song> known = provedRecordingSong(expectedSha256);
    // A cache hit is copied so the caller owns its Song; only a freshly read Song is validated and
    // remembered.
    Song song = known != nullptr ? *known : readProject(resolveRecordingDataPath(project));
    if (known == nullptr)
    {
        validateProjectSerialization(song);
        rememberProvedRecordingSong(expectedSha256, std::make_shared<const Song>(song));
    }
    // Second digest: if the bytes changed during the read, the Song may match neither version, so
    // it is refused.
    if (recordingFileDigest(document, musicalDocumentByteLimit, options) != expectedSha256)
        throw RecordingStateError("Musical source changed while loading.");
    recordingStorageStep(options, "after-project-validation");
    return song;
}

} // namespace quillvane
