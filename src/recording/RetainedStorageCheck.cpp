/*
 * Tallies every retained PCM stream by digest, first from the Song being saved and the target
 * project's Song, then from what one walk of the storage roots finds, and finally enforces the
 * size ceiling. StorageWalk feeds capsule Songs, digest-named .pcm files and generation states
 * into one RetainedPcmTally through noteRetainedPcm, which refuses a digest seen with two lengths.
 * One walker serves every root, so the entry count and the visited set span all roots.
 */
#include "recording/RetainedStorageCheck.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/ProjectMediaInventory.h"
#include "recording/RecordingProjectCopies.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingStorePaths.h"
#include "recording/StoredMidiCapsules.h"

#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// Depth as the directory iterator reports it, 0 for a root's direct children, so the first entry
// refused is at depth 9.
constexpr int deepestEntry = 8;
// Counted across all roots of one walk; the 1,048,577th entry examined is refused.
constexpr std::uint64_t entryLimit = 1'048'576;

RetainedPcmShape shapeOf(const RecordingAudioSource& source)
{
    return { source.byteCount, source.frameCount, source.channels, source.sampleRate,
             static_cast<std::int32_t>(source.sampleFormat) };
}

class StorageWalk
{
public:
    StorageWalk(RetainedPcmTally& counted, const RecordingStorageOptions& hooks)
        : tally(counted)
        , options(hooks)
    {
    }

    // A root that does not exist is skipped, but one that exists must be a directory. The iterator
    // is driven with error codes, so a listing failure is rethrown as a filesystem_error naming
    // the resolved root.
    void walk(const fs::path& root)
    {
        if (!recordingItemExists(root))
            return;
        requireRecordingDirectory(root);
        const fs::path resolved = resolveRecordingDataPath(root);
        std::error_code error;
        fs::recursive_directory_iterator entry(resolved, error);
        if (error)
            throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", resolved,
                                       error);
        for (const fs::recursive_directory_iterator end; entry != end;)
        {
            examine(entry->path(), entry.depth());
            entry.increment(error);
            if (error)
                throw fs::filesystem_error("recursive_directory_iterator::operator++", resolved, error);
        }
    }

private:
    void examine(const fs::path& entry, int depth)
    {
        // The named step runs once per listed entry, before any limit or type check, including for
        // entries later skipped as already visited.
        recordingStorageStep(options, "retained-storage-check");
        const fs::path path = resolveRecordingDataPath(entry);
        if (depth > deepestEntry || ++entries > entryLimit)
            throw RecordingStateError("Retained recording storage exceeds its directory limits.");

        // Asked again rather than taken from the listing: an entry may have vanished meanwhile.
        std::error_code error;
        // symlink_status does not follow links, so a link of any kind is neither directory nor
        // regular and is refused below.
        const fs::file_status status = fs::symlink_status(path, error);
        if (error && status.type() != fs::file_type::not_found)
            throw fs::filesystem_error("directory_entry::symlink_status", path, error);
        const bool directory = status.type() == fs::file_type::directory;
        if (!directory && status.type() != fs::file_type::regular)
            throw RecordingStateError("Retained recording storage contains an unsupported file type.");
        // Deduplicated by resolved path, so an entry reached from two roots is tallied once; the
        // iterator still lists its children, and each of them is deduplicated in turn.
        if (!visited.insert(path).second)
            return;

        if (directory)
        {
            if (path.extension() == ".plvp" && path.parent_path().filename() == "Midi")
            {
                RecordingMidiSource source;
                source.projectSha256 = path.stem().string();
                noteSongRetainedPcm(tally, options, loadMidiSourceCapsule(path, source, options));
            }
        }
        else if (path.extension() == ".pcm")
            notePcmFile(path);
        else if (path.filename() == "state.json" &&
                 path.parent_path().parent_path().filename() == "Generations")
            noteGeneration(path);
    }

    void notePcmFile(const fs::path& path)
    {
        // The length comes from this inspection, while the digest is computed from the file's
        // contents up to retainedMediaByteLimit.
        const auto inspected = inspectRecordingFile(path);
        if (!inspected)
            throw RecordingStateError("Retained PCM disappeared during storage inspection.");
        const std::string digest = recordingFileDigest(path, retainedMediaByteLimit, options);
        if (path.filename() != fs::path(digest + ".pcm"))
            throw RecordingStateError("Retained PCM filename does not match its checksum.");
        // A bare file carries no shape; its length must still match whatever length a Song asset
        // or generation state gives the same digest.
        noteRetainedPcm(tally, digest, static_cast<std::uint64_t>(inspected->size), std::nullopt);
    }

    void noteGeneration(const fs::path& path)
    {
        const RecordingState state =
            parseRecordingState(readRecordingFile(path, recordingStateDocumentByteLimit, options).bytes);
        if (path.parent_path().filename() != fs::path(state.generationId))
            throw RecordingStateError("Retained recording generation directory is inconsistent.");
        // Each source is tallied with its shape, so a digest described differently by two
        // generations counts twice toward the ceiling.
        for (const auto& source : state.audioSources)
            noteRetainedPcm(tally, source.sha256, source.byteCount, shapeOf(source));
    }

    RetainedPcmTally& tally;
    const RecordingStorageOptions& options;
    std::set<fs::path> visited;
    std::uint64_t entries = 0;
};

} // namespace

void noteRetainedPcm(RetainedPcmTally& tally, const std::string& digest, std::uint64_t byteLength,
                     const std::optional<RetainedPcmShape>& shape)
{
    // The first holder of a digest sets its length; every later holder must repeat it exactly.
    auto [entry, inserted] = tally.try_emplace(digest);
    if (inserted)
        entry->second.byteLength = byteLength;
    else if (entry->second.byteLength != byteLength)
        throw RecordingStateError("Retained PCM checksum has inconsistent lengths.");
    if (shape)
        entry->second.shapes.insert(*shape);
}

void noteSongRetainedPcm(RetainedPcmTally& tally, const RecordingStorageOptions& options, const Song& song)
{
    for (const auto& [id, asset] : io_detail::collectProjectMedia(song))
    {
        recordingStorageStep(options, "retained-asset-check");
        // An asset without a stored checksum is keyed by a digest computed from its sample data.
        const std::string digest =
            asset->checksum.empty() ? io_detail::audioMediaDigest(*asset) : asset->checksum;
        const std::uint64_t bytes = asset->sampleDataBytes();
        noteRetainedPcm(tally, digest, bytes,
                        RetainedPcmShape { bytes, asset->frameCount(), asset->channels, asset->sampleRate,
                                           asset->isFloat() ? 1 : 0 });
    }
}

void requireRetainedPcmWithinCeiling(const RetainedPcmTally& tally)
{
    std::uint64_t total = 0;
    for (const auto& [digest, entry] : tally)
    {
        // Example: a 100-byte digest with two distinct shapes adds 200; one seen only as a .pcm
        // file, with no shape, adds 100.
        const std::size_t times = entry.shapes.empty() ? 1 : entry.shapes.size();
        for (std::size_t n = 0; n < times; ++n)
        {
            // Comparing with the remaining headroom keeps total at or below the ceiling, so
            // neither the subtraction nor the addition can wrap.
            if (entry.byteLength > retainedPcmCeiling - total)
                throw RecordingStateError("Retained recording PCM exceeds 1 TiB.");
            total += entry.byteLength;
        }
    }
}

void checkRetainedStorage(const std::vector<fs::path>& roots, const Song& song,
                          const std::optional<fs::path>& targetProject,
                          const RecordingStorageOptions& options)
{
    RetainedPcmTally tally;
    noteSongRetainedPcm(tally, options, song);
    if (targetProject)
    {
        const std::string digest =
            recordingFileDigest(musicalDocumentPath(*targetProject), musicalDocumentByteLimit, options);
        noteSongRetainedPcm(tally, options, validateMusicalSource(*targetProject, digest, options));
    }
    StorageWalk walk(tally, options);
    for (const fs::path& root : roots)
        walk.walk(root);
    requireRetainedPcmWithinCeiling(tally);
}

} // namespace quillvane
