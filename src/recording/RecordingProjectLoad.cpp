/*
 * Opens a recording project. It loads the recording state, reads and validates the Song, loads the
 * workspace folders and copies every retained audio and MIDI source into private folders in the
 * workspace. It then proves that none of the files it read changed meanwhile. retainSources builds
 * the session's resources, one PCM copy per audio checksum and one capsule per distinct project
 * digest, and validates them against the Song. A failure while retaining makes the result
 * loadFailed with the error's text, while cancellation and changed files end the load with an
 * exception. Digests from the start are compared again at the end.
 */
#include "recording/RecordingProjectLoad.h"

#include "document/model/AudioPCMSource.h"
#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "project/packages/LiveRecoveryAudio.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/DirectoryLease.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingMidiCapsule.h"
#include "recording/RecordingProjectCopies.h"
#include "recording/RecordingProjectPaths.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingStorePaths.h"
#include "recording/RetainedSourceValidation.h"

#include <map>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// Joins non-empty parts with one space: "" then "a" gives "a", "a" then "b" gives "a b"; an empty
// part changes nothing.
void appendMessage(std::string& message, const std::string& part)
{
    if (part.empty())
        return;
    if (!message.empty())
        message += ' ';
    message += part;
}

std::shared_ptr<const AudioAsset> retainAudioSource(const RecordingAudioSource& source,
                                                    const fs::path& stored, const fs::path& folder,
                                                    const RecordingStorageOptions& options)
{
    // Named by checksum, so two sources with one checksum share a file: the second finds it and
    // skips the copy.
    const fs::path file = folder / (source.sha256 + ".pcm");
    if (!recordingProjectItemExists(file))
        copyImmutableRecordingSource(stored, file, source.sha256, retainedMediaByteLimit, options);
    auto asset = std::make_shared<AudioAsset>();
    asset->id = source.assetId;
    asset->name = source.name;
    asset->checksum = source.sha256;
    asset->sampleRate = source.sampleRate;
    asset->channels = source.channels;
    // The asset reads its samples from the private copy, not from the stored project file.
    asset->diskSource =
        openAudioPCMSource(file, source.channels, source.sampleFormat == RecordingSampleFormat::f32le,
                           source.frameCount, source.sampleRate, false);
    return asset;
}

// Private copies of every retained source of a loaded state, checked against the Song.
std::shared_ptr<const RecordingSessionState> retainSources(const RecordingStateLoad& load, const Song& song,
                                                           const fs::path& folder,
                                                           const RecordingStorageOptions& options)
{
    const RecordingState& state = *load.state;
    auto resources = std::make_shared<RecordingSessionResources>();
    {
        const std::shared_ptr<DirectoryLease> lease = privateDirectory(folder);
        for (const auto& source : state.audioSources)
        {
            // A source id already present is skipped, so the first entry for an id wins.
            if (resources->audioOriginals.contains(source.id))
                continue;
            resources->audioOriginals.emplace(
                source.id,
                retainAudioSource(source, load.audioSourceFiles.at(source.id), lease->path, options));
        }
        // The sources now read from the lease folder and keep it alive; it goes when they do.
        retireStoragePreservingLiveAudio(lease->path, lease, [] {}, {});
    }

    // One capsule per project digest, shared by every MIDI source that names that digest.
    std::map<std::string, std::shared_ptr<const RecordingMidiCapsule>> byDigest;
    for (const auto& source : state.midiSources)
    {
        auto& capsule = byDigest[source.projectSha256];
        if (capsule == nullptr)
            capsule = retainRecordingMidiCapsule(load.midiSourceFiles.at(source.id), source.projectSha256,
                                                 folder, options);
        // try_emplace keeps the first capsule for a repeated source id.
        resources->midiCapsuleSongs.try_emplace(source.id, capsule->song());
        resources->midiCapsuleOwners.try_emplace(source.id, capsule);
    }

    std::shared_ptr<const RecordingSessionResources> shared = std::move(resources);
    // Checks the state's sources against the Song only after all copies exist; a refusal throws
    // and drops the resources.
    validateRetainedSources(state, song, shared);
    auto session = std::make_shared<RecordingSessionState>();
    session->state = state;
    session->resources = std::move(shared);
    return session;
}

} // namespace

WindowsStateDigestRead readWindowsStateDigest(const fs::path& project, const RecordingStateLoad& load,
                                              const RecordingStorageOptions& options)
{
    // Any failure other than cancellation gives a read that did not succeed, with no digest,
    // rather than an error; such a read must simply stay the same at the end.
    try
    {
        return { optionalProjectFileDigest(windowsStatePath(project, load.projectSha256),
                                           musicalDocumentByteLimit, options),
                 true };
    }
    catch (const RecordingStorageCancelled&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        return {};
    }
}

RecordingProjectLoadResult loadRecordingProject(const fs::path& projectArgument,
                                                const fs::path& workspaceArgument,
                                                const RecordingStorageOptions& options)
{
    const fs::path project = resolveRecordingProjectPath(projectArgument);
    const fs::path workspace = resolveRecordingProjectPath(workspaceArgument);
    const RecordingStateLoad load = loadRecordingState(project, options);
    RecordingProjectLoadResult result;
    // The state load's status and message are copied in first, so a failure while retaining can
    // replace them later.
    result.recordingStatus = static_cast<std::int32_t>(load.status);
    result.message = load.message;
    result.projectSha256 = load.projectSha256;
    result.indexSha256 = load.indexSha256;

    // Taken before the Song is read, for comparison at the end.
    const WindowsStateDigestRead firstWindowsRead = readWindowsStateDigest(project, load, options);
    if (firstWindowsRead.succeeded)
        result.windowsStateSha256 = firstWindowsRead.digest;

    recordingStorageStep(options, "before-project-load");
    std::string notice;
    // Any notice from the reader is appended to the state's message.
    result.song = std::make_shared<const Song>(readProject(project, &notice));
    validateProjectSerialization(*result.song);
    appendMessage(result.message, notice);
    const fs::path musical = musicalDocumentPath(project);
    // The musical file is hashed after parsing and must still have the digest the state load
    // reported.
    if (recordingFileDigest(musical, musicalDocumentByteLimit, options) != result.projectSha256)
        throw RecordingStateError("Musical project changed while loading.");

    result.folders = loadWorkspaceFolders(project, *result.song, result.projectSha256, options);
    appendMessage(result.message, result.folders.message);

    // Sources are retained only for a fully loaded state.
    if (load.status == RecordingStateLoadStatus::loaded)
    {
        try
        {
            result.session = retainSources(load, *result.song, workspace, options);
        }
        catch (const RecordingStorageCancelled&)
        {
            throw;
        }
        catch (const std::exception& error)
        {
            result.recordingStatus = static_cast<std::int32_t>(RecordingStateLoadStatus::loadFailed);
            result.message = error.what();
            result.session = nullptr;
        }
    }

    // The index is rechecked unless the load failed and recorded no index digest.
    if ((load.status != RecordingStateLoadStatus::loadFailed || load.indexSha256) &&
        optionalProjectFileDigest(recordingStateDirectory(project) / "manifest.json",
                                  recordingIndexDocumentByteLimit, options) != load.indexSha256)
        throw RecordingStateError("Recording state changed while retaining sources.");
    if (recordingFileDigest(musical, musicalDocumentByteLimit, options) != result.projectSha256)
        throw RecordingStateError("Recording project changed while retaining sources.");

    // The success flag and the digest must both match the first read, so a file that became
    // readable, became unreadable or changed is refused.
    const WindowsStateDigestRead secondWindowsRead = readWindowsStateDigest(project, load, options);
    if (secondWindowsRead.succeeded != firstWindowsRead.succeeded ||
        secondWindowsRead.digest != firstWindowsRead.digest)
        throw RecordingStateError("The Windows row controls changed while opening the recording project.");

    // Track folders are rechecked unless they were not applied and have no digest.
    if ((result.folders.status != WorkspaceFoldersLoad::notApplied || result.folders.digest) &&
        workspaceFoldersDigest(project, options) != result.folders.digest)
        throw RecordingStateError("The track folders changed while opening the recording project.");
    return result;
}

} // namespace quillvane
