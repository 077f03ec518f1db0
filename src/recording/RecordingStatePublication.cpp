/*
 * Publishes privately staged Recording State objects into a project's Recording State folder, then
 * makes them visible by replacing "manifest.json" with the staged index in one rename.
 * publishRecordingState moves the media files first, then the MIDI capsule directories, then the
 * generation directories. Each move uses a rename that never replaces, so an object already
 * present is checked rather than overwritten. The published and confirmed flags on
 * PreparedRecordingState enforce the call order: publish, then verifyRecordingBaseCommit while the
 * caller commits the base, then confirmRecordingPublication, which reads the pair back the way a
 * later open would.
 */
#include "recording/RecordingStatePublication.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/FileOperations.h"
#include "platform/Sha256.h"
#include "platform/WindowsFileIdentity.h"
#include "project/packages/LiveRecoveryAudio.h"
#include "recording/RecordingFolderEntries.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingProjectCopies.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStateLoad.h"
#include "recording/RecordingStateValidation.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingStorePaths.h"
#include "recording/StoredMidiCapsules.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// Call this right after the failing platform call, while errno still holds that call's error. The
// generic category gives callers the POSIX meaning of the code.
[[noreturn]] void throwSystemError(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Two absent identities match, meaning nothing was there at preparation and nothing is there now.
// One absent and one present never match. Two present identities are compared by
// platform::sameFileVersion.
bool sameVersion(const std::optional<RecordingFileIdentity>& a, const std::optional<RecordingFileIdentity>& b)
{
    if (!a || !b)
        return !a && !b;
    return platform::sameFileVersion(*a, *b);
}

// The generation just published must be the one the index names for the new base.
void requirePublishedGeneration(const fs::path& folder, const std::string& generationId,
                                const RecordingIndex& index, const std::string& baseSha256,
                                const RecordingStorageOptions& options)
{
    // Reads the generation back from its published place, with the digest of the bytes read.
    // matchRecordingGeneration then validates the index and the state in full. It requires the
    // index entry for baseSha256 to name this generation id, serial and state digest.
    const RecordingFileContents text = readRecordingFile(folder / "Generations" / generationId / "state.json",
                                                         recordingStateDocumentByteLimit, options);
    matchRecordingGeneration(index, parseRecordingState(text.bytes), baseSha256, text.digest);
}

// Each media file is named by its content digest plus an extension, so a name already taken in the
// target must hold the same bytes.
void publishMedia(const fs::path& staged, const fs::path& target, const RecordingStorageOptions& options)
{
    forEachFolderEntry(staged,
                       [&](const fs::path& entry)
                       {
                           recordingStorageStep(options, "before-publish-media");
                           const fs::path name = entry.filename();
                           const fs::path published = target / name;
                           RecordingFileIdentity moving;
                           // The identity is taken before the rename so the verified-file record
                           // can follow the file to its new name. If the query fails, nothing is
                           // carried and the digest check below still runs.
                           const bool known = platform::queryPathIdentity(entry, moving) == 0;
                           // EEXIST means a file with this digest name is already published; it is
                           // kept and then verified below. Any other rename error aborts
                           // publication.
                           if (platform::renameNoReplace(entry, published) == 0)
                           {
                               if (known)
                                   carryVerifiedRecordingFile(moving, published);
                           }
                           else if (errno != EEXIST)
                           {
                               throwSystemError(errno, "Publish immutable recording PCM");
                           }
                           // Whether just moved or already there, the bytes must be what the name says.
                           if (recordingFileDigest(published, retainedMediaByteLimit, options) !=
                               name.stem().string())
                               throw RecordingStateError("Existing immutable recording PCM is corrupt.");
                       });
    // Runs once, after every staged entry has been moved in or verified.
    requirePublicationDirectory(target);
}

void publishDirectory(const fs::path& staged, const fs::path& target)
{
    // Both ends go through resolveRecordingDataPath, so the rename happens between the resolved
    // paths rather than the ones passed in.
    const fs::path from = resolveRecordingDataPath(staged);
    const fs::path to = resolveRecordingDataPath(target);
    // The rename runs inside the callback handed to publishDirectoryPreservingLiveAudio. A failure
    // throws out through that call.
    publishDirectoryPreservingLiveAudio(from,
                                        [&]
                                        {
                                            if (platform::renameNoReplace(from, to) != 0)
                                                throwSystemError(errno,
                                                                 "Publish immutable recording directory");
                                        });
    // Checks the parent of the destination, which is the folder whose listing the rename changed.
    requirePublicationDirectory(to.parent_path());
}

} // namespace

// Each audio source must be retainable at Media/<sha256>.pcm. Each MIDI source's capsule must load
// from Midi/<projectSha256>.plvp. try_emplace keeps the first outline if two MIDI sources share an
// id.
RecordingCapsuleSongs verifyRecordingSources(const RecordingState& state, const fs::path& folder,
                                             const RecordingStorageOptions& options)
{
    for (const auto& source : state.audioSources)
        retainAudioMedia(folder / "Media" / (source.sha256 + ".pcm"), source, options, {});
    RecordingCapsuleSongs outlines;
    for (const auto& source : state.midiSources)
    {
        const Song capsule =
            loadMidiSourceCapsule(folder / "Midi" / (source.projectSha256 + ".plvp"), source, options);
        outlines.try_emplace(source.id, std::make_shared<const Song>(midiSourceOutline(capsule)));
    }
    return outlines;
}

// The identity comparison runs first and the digest comparison second. A changed file is refused
// even when its digest still matches, and a file whose digest differs is refused even when its
// identity matches.
void PreparedRecordingState::requireTargetUnchanged() const
{
    const fs::path document = musicalDocumentPath(request.targetPath);
    const fs::path manifest = recordingStateFolder / "manifest.json";
    if (!sameVersion(inspectRecordingFile(document), projectDocumentIdentity) ||
        !sameVersion(inspectRecordingFile(manifest), indexFileIdentity))
        throw RecordingStateError("The project or Recording State changed outside this prepared save.");
    if (optionalRecordingFileDigest(document, musicalDocumentByteLimit, options) !=
            request.previousBaseSha256 ||
        optionalRecordingFileDigest(manifest, recordingIndexDocumentByteLimit, options) !=
            request.expectedIndexSha256)
        throw RecordingStateError(
            "The project or Recording State checksum changed outside this prepared save.");
}

// The state is serialized once, and the same text is both written and hashed. That way the index
// entry's digest is the digest of the bytes on disk. The entry is appended to newIndex, which is
// the index staged for publication.
void PreparedRecordingState::stageGeneration(const RecordingState& generation)
{
    const std::string text = serializeRecordingState(generation);
    const fs::path folder = stagedStateFolder / "Generations" / generation.generationId;
    createRecordingDirectory(folder);
    writeRecordingMetadata(folder / "state.json", text, options);
    newIndex.states.push_back(
        { generation.baseSha256, generation.generationId, generation.serial, platform::sha256Hex(text) });
}

void publishRecordingState(PreparedRecordingState& prepared)
{
    // Publication happens once per prepared state. Once confirmed is set, this refuses too.
    if (prepared.published || prepared.confirmed)
        throw RecordingStateError("Recording index was already published.");
    const RecordingStorageOptions& options = prepared.options;
    // The first check, before anything in the target is touched.
    prepared.requireTargetUnchanged();
    recordingStorageStep(options, "before-publish-objects");

    // A missing Recording State folder, or a missing Media, Midi or Generations subfolder, is
    // created. Anything at the folder's path that is not a directory stops publication.
    const fs::path& folder = prepared.recordingStateFolder;
    if (!recordingItemExists(folder))
        createRecordingDirectory(folder);
    requireRecordingDirectory(folder);
    for (const char* name : { "Media", "Midi", "Generations" })
        if (!recordingItemExists(folder / name))
            createRecordingDirectory(folder / name);

    // Objects are moved in the order media, MIDI capsules, generations, and the index last. No
    // index in force ever names an object that is not yet in place.
    const fs::path& staged = prepared.stagedStateFolder;
    publishMedia(staged / "Media", folder / "Media", options);
    forEachFolderEntry(staged / "Midi",
                       [&](const fs::path& entry)
                       {
                           recordingStorageStep(options, "before-publish-directory");
                           const fs::path target = folder / "Midi" / entry.filename();
                           // If the capsule is not there yet, it is moved in. If it is already
                           // there, the staged entry must belong to a MIDI source of the new
                           // state, and the existing capsule must load against that source.
                           if (!recordingItemExists(target))
                           {
                               publishDirectory(entry, target);
                               return;
                           }
                           // Matches the staged directory's file name, "<projectSha256>.plvp", to
                           // a source of the new state.
                           const auto& sources = prepared.request.state.midiSources;
                           const auto source = std::find_if(
                               sources.begin(), sources.end(),
                               [&](const RecordingMidiSource& candidate)
                               { return candidate.projectSha256 + ".plvp" == entry.filename().string(); });
                           if (source == sources.end())
                               throw RecordingStateError("Unexpected staged MIDI source.");
                           (void)loadMidiSourceCapsule(target, *source, options);
                       });
    forEachFolderEntry(
        staged / "Generations",
        [&](const fs::path& entry)
        {
            recordingStorageStep(options, "before-publish-directory");
            const fs::path target = folder / "Generations" / entry.filename();
            // An existing generation directory with the same id is accepted only when its
            // state.json has the same digest as the staged one.
            if (!recordingItemExists(target))
            {
                publishDirectory(entry, target);
                return;
            }
            if (recordingFileDigest(entry / "state.json", recordingStateDocumentByteLimit, options) !=
                recordingFileDigest(target / "state.json", recordingStateDocumentByteLimit, options))
                throw RecordingStateError(
                    "Recording generation identity already exists with different content.");
        });

    (void)verifyRecordingSources(prepared.request.state, folder, options);
    // Run before the index rename, so the new manifest never goes live naming a generation or
    // source that fails verification.
    requirePublishedGeneration(folder, prepared.request.state.generationId, prepared.newIndex,
                               prepared.candidateBaseSha256, options);

    // Checked on both sides of the named step at 195. Whatever runs at that step cannot change the
    // target unseen before the rename.
    prepared.requireTargetUnchanged();
    recordingStorageStep(options, "before-index-rename");
    prepared.requireTargetUnchanged();
    // This rename is the moment readers switch from the old index to the new one.
    if (platform::renameReplacing(staged / "manifest.json", folder / "manifest.json") != 0)
        throwSystemError(errno, "Publish recording index");
    // Set immediately after the rename and before the checks below. isPublished therefore reports
    // true even if one of those checks throws.
    prepared.published = true;

    recordingStorageStep(options, "after-index-rename");
    // Both the folder and its parent are checked after the rename.
    requirePublicationDirectory(folder);
    requirePublicationDirectory(folder.parent_path());
    // Reads the live manifest back and compares its digest with the digest recorded when the index
    // was prepared.
    if (recordingFileDigest(folder / "manifest.json", recordingIndexDocumentByteLimit, options) !=
        prepared.indexSha256)
        throw RecordingStateError("Published recording index verification failed; inspect save outcome.");
}

// Runs only between publish and confirm. Every check is repeated against the files on disk: the
// old base is still in place, the published manifest is unchanged, the candidate base bytes are as
// prepared, and the sources and new generation are still intact.
void verifyRecordingBaseCommit(PreparedRecordingState& prepared)
{
    if (!prepared.published || prepared.confirmed)
        throw RecordingStateError("Publish the recording index before committing the base.");
    const RecordingStorageOptions& options = prepared.options;
    const fs::path document = musicalDocumentPath(prepared.request.targetPath);
    if (optionalRecordingFileDigest(document, musicalDocumentByteLimit, options) !=
            prepared.request.previousBaseSha256 ||
        !sameVersion(inspectRecordingFile(document), prepared.projectDocumentIdentity))
        throw RecordingStateError("The musical base changed before commit.");
    const fs::path& folder = prepared.recordingStateFolder;
    if (recordingFileDigest(folder / "manifest.json", recordingIndexDocumentByteLimit, options) !=
        prepared.indexSha256)
        throw RecordingStateError("Recording index changed before base commit.");
    // The candidate's bytes must still hash to candidateBaseSha256, the base the new generation
    // was published for.
    if (recordingFileDigest(musicalDocumentPath(prepared.request.candidatePath), musicalDocumentByteLimit,
                            options) != prepared.candidateBaseSha256)
        throw RecordingStateError("Prepared base bytes changed before commit.");
    (void)verifyRecordingSources(prepared.request.state, folder, options);
    requirePublishedGeneration(folder, prepared.request.state.generationId, prepared.newIndex,
                               prepared.candidateBaseSha256, options);
}

// Confirms only through a full loadRecordingState of the target, so the check matches what a later
// open sees. The loaded project digest must be the candidate base, which shows the caller's base
// commit took effect. Setting confirmed makes publish and verify refuse from then on.
void confirmRecordingPublication(PreparedRecordingState& prepared)
{
    if (!prepared.published)
        throw RecordingStateError("Recording index has not been published.");
    const RecordingStateLoad load = loadRecordingState(prepared.request.targetPath, prepared.options);
    if (load.status != RecordingStateLoadStatus::loaded ||
        load.projectSha256 != prepared.candidateBaseSha256 || load.indexSha256 != prepared.indexSha256 ||
        !load.state || load.state->generationId != prepared.request.state.generationId)
        throw RecordingStateError(
            "The intended base/Recording State pair is not confirmed; inspect save outcome.");
    // confirmed is set only after every check has passed. A failed confirmation leaves the flag
    // clear and can be attempted again.
    prepared.confirmed = true;
}

} // namespace quillvane
