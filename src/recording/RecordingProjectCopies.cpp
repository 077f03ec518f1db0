/*
 * Copies and writes the files of a recording project into a staging folder, proving each file's
 * size limit, disk room and SHA-256. copyImmutableRecordingSource streams a source through one 1
 * MiB buffer and hashes the flushed copy by reading it back. writeRetainedOriginal produces PCM
 * from an AudioAsset and hashes it while writing, overlapping the hash of one run with the writing
 * of the next. copyMidiCapsulePackage creates the folders, copies the manifest and one file per
 * distinct media checksum, then calls flushProjectDirectory, which walks the tree recursively. New
 * files are always opened exclusively, so these functions never write into an existing file.
 */
#include "recording/RecordingProjectCopies.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/DiskSpace.h"
#include "platform/FileDescriptors.h"
#include "platform/Sha256.h"
#include "platform/UniqueFileDescriptor.h"
#include "project/media/AudioAssetReads.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/ProjectMediaInventory.h"
#include "recording/RecordingProjectPaths.h"
#include "recording/RecordingStoreFiles.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <stdexcept>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// 1 MiB, the size of each copy block and the spacing of the named per-block steps.
constexpr std::size_t blockBytes = 1'048'576;
// 16 MiB, so writeRetainedOriginal hands one run to the hashing thread every 16 blocks.
constexpr std::uint64_t hashedRunBytes = 16 * blockBytes;
// Requests above this are refused before the disk is asked.
constexpr std::uint64_t largestStagingRequest = 1'099'511'627'776; // 1 TiB
// Room that must stay free beyond the requested bytes.
constexpr std::uint64_t stagingMargin = 16'777'216;                // 16 MiB
// flushProjectDirectory's depth runs from 0 at the top folder to 8; a folder at depth 9 is
// refused.
constexpr int deepestFolder = 8;

// Owns one 32-byte-aligned buffer, allocated with aligned new[] and released with the matching
// aligned delete[]. It cannot be copied, so the buffer is freed exactly once. Its contents start
// uninitialised.
struct AlignedBlock
{
    explicit AlignedBlock(std::size_t length = blockBytes)
        : bytes(static_cast<std::byte*>(::operator new[](length, std::align_val_t { 32 })))
    {
    }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    ~AlignedBlock() { ::operator delete[](bytes, std::align_val_t { 32 }); }

    std::byte* bytes;
};

// Exclusive creation without following links means an existing file or link at path makes the open
// fail rather than being written through. The new file gets owner-only permissions.
int openNewFile(const fs::path& path)
{
    return platform::openRegularFile(path,
                                     platform::OpenFlag::writeOnly | platform::OpenFlag::create |
                                         platform::OpenFlag::exclusive | platform::OpenFlag::noFollow,
                                     0600);
}

// A short read means the source ended before its inspected size; it is refused rather than
// producing a shorter copy.
void readCopyBlock(int descriptor, std::byte* buffer, std::size_t length)
{
    const std::int64_t got = platform::readFully(descriptor, buffer, length);
    if (got < 0)
        systemErrorFromErrno("Read recording source");
    if (static_cast<std::uint64_t>(got) < length)
        throw RecordingStateError("Recording source ended while copying.");
}

// Uses the stored checksum when one is present; otherwise the digest is computed from the asset's
// media.
std::string assetSha256(const AudioAsset& asset)
{
    return asset.checksum.empty() ? io_detail::audioMediaDigest(asset) : asset.checksum;
}

} // namespace

void requireProjectStagingSpace(const fs::path& directory, std::uint64_t bytes)
{
    // Checked before querying, so bytes + stagingMargin cannot overflow: with bytes at most 2^40,
    // the sum stays far below 2^64.
    if (bytes > largestStagingRequest)
        throw RecordingStateError("Not enough disk space to stage the recording project.");
    std::uint64_t available = 0;
    if (platform::queryAvailableSpace(directory, available) != 0)
        throw fs::filesystem_error("space", directory, std::error_code(errno, std::generic_category()));
    // Example: needing 100 MiB with 110 MiB free fails, since 100 + 16 = 116 MiB are required.
    if (available < bytes + stagingMargin)
        throw RecordingStateError("Not enough disk space to stage the recording project.");
}

void writeRecordingProjectBytes(int descriptor, const std::byte* data, std::size_t count)
{
    // Any non-zero result from writeFully becomes a system error whose text points at free space.
    if (platform::writeFully(descriptor, data, count) != 0)
        systemErrorFromErrno("Write recording project (check free space)");
}

void copyImmutableRecordingSource(const fs::path& source, const fs::path& target,
                                  const std::string& expectedSha256, std::uint64_t byteLimit,
                                  const RecordingStorageOptions& options)
{
    // This identity is the reference for three later comparisons: after opening, through the
    // descriptor after copying, and by path after copying.
    const RecordingFileIdentity inspected = inspectRecordingSource(source);
    const auto size = static_cast<std::uint64_t>(inspected.size);
    if (size > byteLimit)
        throw RecordingStateError("Recording source exceeds its size limit.");
    const fs::path from = resolveRecordingProjectPath(source);
    const fs::path to = resolveRecordingProjectPath(target);
    // Room is checked in the target's folder for the inspected size.
    requireProjectStagingSpace(to.parent_path(), size);

    recordingStorageStep(options, "before-source-open");
    const platform::UniqueFileDescriptor input(
        platform::openRegularFile(from, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0600));
    if (!input.isOpen())
        systemErrorFromErrno("Open recording source");
    // The descriptor must refer to the same file version that was inspected, so a change between
    // inspecting and opening is refused.
    if (!platform::sameFileVersion(inspectOpenRecordingSource(input.get()), inspected))
        throw RecordingStateError("Recording source changed before copying.");
    platform::UniqueFileDescriptor output(openNewFile(to));
    if (!output.isOpen())
        systemErrorFromErrno("Stage immutable recording source");

    const AlignedBlock buffer;
    for (std::uint64_t done = 0; done < size;)
    {
        recordingStorageStep(options, "copy-block");
        // Example: a 2.5 MiB source is copied as blocks of 1 MiB, 1 MiB and 0.5 MiB, with one
        // "copy-block" step each.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size - done));
        readCopyBlock(input.get(), buffer.bytes, length);
        writeRecordingProjectBytes(output.get(), buffer.bytes, length);
        done += length;
    }

    // Both the open descriptor and the path must still match the first inspection. This catches a
    // change to the open file as well as a different file at the name.
    if (!platform::sameFileVersion(inspectOpenRecordingSource(input.get()), inspected) ||
        !platform::sameFileVersion(inspectRecordingSource(from), inspected))
        throw RecordingStateError("Recording source changed while copying.");

    recordingStorageStep(options, "before-file-flush");
    if (platform::flushFile(output.get()) != 0)
        systemErrorFromErrno("Flush immutable recording source");
    // What is compared is what reached the disk, not what passed through the buffer.
    if (recordingFileDigest(to, byteLimit, options) != expectedSha256)
        throw RecordingStateError("Copied recording source checksum differs.");
}

void writeRetainedOriginal(const AudioAsset& asset, const RecordingAudioSource& source,
                           const fs::path& target, const RecordingStorageOptions& options)
{
    const fs::path to = resolveRecordingProjectPath(target);
    // An existing target, as with a second source of the same checksum, is hashed and accepted
    // only if it matches; nothing is rewritten.
    if (recordingProjectItemExists(to))
    {
        if (recordingFileDigest(to, retainedMediaByteLimit, options) != source.sha256)
            throw RecordingStateError("Duplicate audio source checksum differs.");
        return;
    }

    // The asset's sample bytes alone set the file's length; no header is written.
    const std::uint64_t size = asset.sampleDataBytes();
    requireProjectStagingSpace(to.parent_path(), size);
    platform::UniqueFileDescriptor output(openNewFile(to));
    if (!output.isOpen())
        systemErrorFromErrno("Stage retained audio source");

    // Every block is checked and hashed as it is written, so the file is proved without reading
    // it back: the bytes handed to the file are exactly the bytes whose checksum must be the
    // source's, and the flush makes them durable or fails. The checksum of each run of blocks is
    // taken on a helper thread while the next run is filled and written, one run after the
    // other; runs are long so that the hand-over stays rare even on a busy machine.
    const bool floatSamples = source.sampleFormat == RecordingSampleFormat::f32le;
    platform::Sha256Context hash;
    if (!hash.open())
        throw std::runtime_error("Cannot initialize project media checksum.");
    // The run length is the size capped at 16 MiB and is at least 1, so an empty asset still gets
    // buffers. A 5 MiB asset gives two 5 MiB buffers; a 40 MiB asset gives two 16 MiB ones.
    const std::size_t runBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(hashedRunBytes, std::max<std::uint64_t>(size, 1)));
    // The two buffers alternate: one is being hashed while the other is filled and written.
    const AlignedBlock runs[2] = { AlignedBlock(runBytes), AlignedBlock(runBytes) };
    std::future<bool> hashing; // declared after the runs: it is waited for before they go
    // Waits for the previous run's hash and turns its failure into an exception. A future that is
    // not valid, as before the first run, is skipped.
    const auto hashed = [&hashing]
    {
        if (hashing.valid() && !hashing.get())
            throw std::runtime_error("Cannot checksum project media.");
    };
    std::size_t turn = 0;
    // turn alternates 0, 1, 0 per run. For 40 MiB, runs of 16, 16 and 8 MiB use buffers 0, 1, 0.
    // Buffer 0 is refilled only after the previous iteration's hashed() has waited for its earlier
    // hash.
    for (std::uint64_t done = 0; done < size; turn ^= 1)
    {
        const auto runLength = static_cast<std::size_t>(std::min<std::uint64_t>(runBytes, size - done));
        std::byte* run = runs[turn].bytes;
        for (std::size_t offset = 0; offset < runLength;)
        {
            recordingStorageStep(options, "write-original-block");
            const std::size_t length = std::min(blockBytes, runLength - offset);
            readAudioAssetBytes(asset, done + offset, length, reinterpret_cast<unsigned char*>(run + offset));
            if (floatSamples)
                checkRecordingPcmSamples(std::span<const std::byte>(run + offset, length));
            writeRecordingProjectBytes(output.get(), run + offset, length);
            offset += length;
        }
        // Must come before the next hash is launched, so updates reach the shared context strictly
        // in order and never two at a time.
        hashed();
        // The span covers only runLength bytes of this run's buffer. That buffer is not refilled
        // before the next iteration has waited on this future.
        hashing = std::async(std::launch::async, [&hash, written = std::span<const std::byte>(run, runLength)]
                             { return hash.update(written); });
        done += runLength;
    }
    // Waits for the last run; with size 0 no hash was started, and the digest is that of no bytes.
    hashed();

    // The flush comes before the checksum comparison, so a match is reported only for data whose
    // flush completed.
    if (platform::flushFile(output.get()) != 0)
        systemErrorFromErrno("Flush retained audio source");
    platform::Sha256Digest digest {};
    if (!hash.finish(digest))
        throw std::runtime_error("Cannot finish project media checksum.");
    if (platform::toLowerHex(digest) != source.sha256)
        throw RecordingStateError("Retained original audio checksum differs.");
    // The written file's identity is taken from the open descriptor, not by path, and is recorded
    // with the checksum and whether the samples are float.
    RecordingFileIdentity written;
    if (platform::queryDescriptorIdentity(output.get(), written) != 0)
        systemErrorFromErrno("Inspect open recording file");
    noteVerifiedRecordingFile(written, source.sha256, floatSamples);
}

void copyMidiCapsulePackage(const fs::path& source, const fs::path& target, const std::string& projectSha256,
                            const Song& song, const RecordingStorageOptions& options)
{
    // Creates the target folder and "Media"; "Media" exists even when the Song has no audio.
    createRecordingProjectDirectory(target);
    createRecordingProjectDirectory(target / "Media");
    copyImmutableRecordingSource(source / "Project.plv", target / "Project.plv", projectSha256,
                                 musicalDocumentByteLimit, options);
    // Assets sharing a checksum map to one file name, so each file is copied once.
    std::set<std::string, std::less<>> copied;
    for (const auto& [id, asset] : io_detail::collectProjectMedia(song))
    {
        const std::string digest = assetSha256(*asset);
        const std::string name = digest + ".pcm";
        if (!copied.insert(name).second)
            continue;
        copyImmutableRecordingSource(source / "Media" / name, target / "Media" / name, digest,
                                     retainedMediaByteLimit, options);
    }
    // Checks the whole copied tree and makes its folder entries durable.
    flushProjectDirectory(target, options);
}

void flushProjectDirectory(const fs::path& directory, const RecordingStorageOptions& options, int depth)
{
    // Depth is checked before the folder is touched, so the recursion stops at the limit.
    if (depth > deepestFolder)
        throw RecordingStateError("Recording project nesting is too deep.");
    requireRecordingStorageDirectory(directory);
    const fs::path resolved = resolveRecordingProjectPath(directory);

    std::error_code error;
    // Errors from construction and from each increment are reported through error and rethrown
    // with the operation's name and the resolved path.
    fs::directory_iterator entry(resolved, error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", resolved, error);
    for (const fs::directory_iterator end; entry != end;)
    {
        recordingStorageStep(options, "flush-project-directory");
        const fs::path path = resolveRecordingProjectPath(entry->path());
        // symlink_status describes the entry itself, not a link's target. An error with a
        // not_found or unknown status is not thrown here; that entry then goes to
        // inspectRecordingSource.
        const fs::file_status status = entry->symlink_status(error);
        if (error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::unknown)
            throw fs::filesystem_error("directory_entry::symlink_status", path, error);
        // Only real folders recurse, one level deeper; every other entry is inspected as a file.
        if (status.type() == fs::file_type::directory)
            flushProjectDirectory(path, options, depth + 1);
        else
            (void)inspectRecordingSource(path);
        entry.increment(error);
        if (error)
            throw fs::filesystem_error("directory_iterator::operator++", resolved, error);
    }
    // The folder itself is handled last, after all of its entries, including the subfolders.
    requireProjectPublicationDirectory(resolved);
}

} // namespace quillvane
