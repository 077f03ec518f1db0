/*
 * Loads a project's Recording State. It digests the musical document and reads manifest.json. It
 * then picks the single index entry whose baseSha256 equals that digest, and parses and matches
 * that generation's state.json. Every retained PCM file and MIDI capsule is proved again, and the
 * state is checked against the project's Song. Last, it digests the document and manifest again
 * and fails if either changed, so a loaded result reflects one consistent snapshot.
 * retainAudioMedia and validateRecordingStateSources are shared with the preparation of a new
 * generation.
 */
#include "recording/RecordingStateLoad.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/ProjectMediaInventory.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingProjectCopies.h"
#include "recording/RecordingSongValidation.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStateValidation.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingStorePaths.h"
#include "recording/StoredMidiCapsules.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

fs::path audioSourceFile(const fs::path& folder, const RecordingAudioSource& source)
{
    return folder / "Media" / (source.sha256 + ".pcm");
}

fs::path midiSourceFolder(const fs::path& folder, const RecordingMidiSource& source)
{
    return folder / "Midi" / (source.projectSha256 + ".plvp");
}

// Fills result step by step, so values set before a throw, such as projectSha256 and indexSha256,
// stay in the failure result; the wrapper clears only state and the two maps.
void load(RecordingStateLoad& result, const fs::path& project, const RecordingStorageOptions& options)
{
    requireRecordingProjectPath(project);
    const fs::path folder = recordingStateDirectory(project);
    const fs::path document = musicalDocumentPath(resolveRecordingDataPath(project));

    // Taken before anything else, so a missing or oversized document fails even without a folder.
    result.projectSha256 = recordingFileDigest(document, musicalDocumentByteLimit, options);
    if (!recordingItemExists(folder))
    {
        result.status = RecordingStateLoadStatus::absent;
        return;
    }
    requireRecordingDirectory(folder);
    const fs::path manifest = folder / "manifest.json";
    const RecordingFileContents indexText =
        readRecordingFile(manifest, recordingIndexDocumentByteLimit, options);
    result.indexSha256 = indexText.digest;
    // indexSha256 is kept from the bytes actually parsed, so the final re-digest compares against
    // exactly what this index came from.
    const RecordingIndex index = parseRecordingIndex(indexText.bytes);

    // Only the generation written for this very document: never the newest or another one.
    const auto entry = std::find_if(index.states.begin(), index.states.end(),
                                    [&](const RecordingIndexEntry& candidate)
                                    { return candidate.baseSha256 == result.projectSha256; });
    // The index is still returned so the caller can see which generations exist for other bases.
    if (entry == index.states.end())
    {
        result.status = RecordingStateLoadStatus::baseChanged;
        result.message = recordingBaseChangedMessage;
        result.index = index;
        return;
    }

    const RecordingFileContents stateText =
        readRecordingFile(folder / "Generations" / entry->generationId / "state.json",
                          recordingStateDocumentByteLimit, options);
    RecordingState state = parseRecordingState(stateText.bytes);
    // Ties the parsed state to the index entry, the document digest and the digest of the state
    // bytes just read.
    matchRecordingGeneration(index, state, result.projectSha256, stateText.digest);
    const Song song = validateMusicalSource(project, result.projectSha256, options);

    for (const auto& source : state.audioSources)
        retainAudioMedia(audioSourceFile(folder, source), source, options, {});
    RecordingCapsuleSongs outlines;
    for (const auto& source : state.midiSources)
    {
        const Song capsule = loadMidiSourceCapsule(midiSourceFolder(folder, source), source, options);
        // try_emplace keeps the first outline when two sources share an id.
        outlines.try_emplace(source.id, std::make_shared<const Song>(midiSourceOutline(capsule)));
    }
    validateRecordingStateSources(state, song, outlines);

    // Anything rewritten between the first reads and now makes the whole result unusable, even
    // though each file checked out on its own.
    if (recordingFileDigest(document, musicalDocumentByteLimit, options) != result.projectSha256 ||
        recordingFileDigest(manifest, recordingIndexDocumentByteLimit, options) != *result.indexSha256)
        throw RecordingStateError("Project or Recording State changed while loading.");

    // Paths are recorded only after every check has passed, so a failed load never names unproved
    // files.
    for (const auto& source : state.audioSources)
        result.audioSourceFiles[source.id] = audioSourceFile(folder, source);
    for (const auto& source : state.midiSources)
        result.midiSourceFiles[source.id] = midiSourceFolder(folder, source);
    result.state = std::move(state);
    result.index = index;
    result.status = RecordingStateLoadStatus::loaded;
}

} // namespace

RecordingStateLoad loadRecordingState(const fs::path& project, const RecordingStorageOptions& options)
{
    RecordingStateLoad result;
    try
    {
        load(result, project, options);
    }
    catch (const RecordingStorageCancelled&)
    {
        // Cancellation propagates unchanged; every other exception becomes a loadFailed result.
        throw;
    }
    catch (const std::exception& error)
    {
        result.status = RecordingStateLoadStatus::loadFailed;
        result.message = error.what();
        result.state.reset();
        result.audioSourceFiles.clear();
        result.midiSourceFiles.clear();
    }
    return result;
}

void retainAudioMedia(const fs::path& file, const RecordingAudioSource& source,
                      const RecordingStorageOptions& options, const fs::path& destination)
{
    const auto inspected = inspectRecordingFile(file);
    // The size is compared before hashing, so a file of the wrong length is never read in full.
    if (!inspected || static_cast<std::uint64_t>(inspected->size) != source.byteCount)
        throw RecordingStateError("Retained audio is missing or its length changed.");
    const std::string digest =
        copyRecordingFile(file, retainedMediaByteLimit, options, destination,
                          source.sampleFormat == RecordingSampleFormat::f32le, nullptr);
    if (digest != source.sha256)
        throw RecordingStateError("Retained audio checksum mismatch.");
}

void validateRecordingStateSources(const RecordingState& state, const Song& base,
                                   const RecordingCapsuleSongs& outlines)
{
    validateRecordingStateForSong(state, base, outlines);
    const auto media = io_detail::collectProjectMedia(base);
    for (const auto& source : state.audioSources)
    {
        const auto asset = media.find(source.assetId);
        // Assets not present in the base Song are skipped; only a shared assetId must carry
        // identical PCM.
        if (asset != media.end() && io_detail::audioMediaDigest(*asset->second) != source.sha256)
            throw RecordingStateError("Retained source identity differs from the base PCM.");
    }
}

} // namespace quillvane
