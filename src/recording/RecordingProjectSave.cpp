/*
 * Saves a recording project together with any detached-take archives. saveRecordingProject
 * validates the whole plan, saves each archive through saveOne before the main project, and turns
 * failures into a status and message. saveOne runs a DestinationSave, whose run() fixes the order:
 * confirm the destination is still what the caller last read, serialize the Song into a private
 * candidate, choose and prepare a take generation, and let the project writer publish the musical
 * document while its callbacks publish take state and folders. It then reloads everything to
 * confirm. The RecordingProjectPublication it fills records what reached the destination, so a
 * caller can judge a failed save.
 */
#include "recording/RecordingProjectSave.h"

#include "document/folders/WorkspaceFolders.h"
#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/Sha256.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/DirectoryLease.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingMidiCapsule.h"
#include "recording/RecordingProjectCopies.h"
#include "recording/RecordingProjectPaths.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStateLoad.h"
#include "recording/RecordingStatePublication.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingStorePaths.h"
#include "recording/RetainedSourceValidation.h"

#include <algorithm>
#include <set>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// The largest serial a generation may carry, so that every serial survives a JSON reader that
// keeps numbers as doubles.
constexpr std::uint64_t largestGenerationSerial = 9'007'199'254'740'991;

[[nodiscard]] bool isPackagePath(const fs::path& path)
{
    return recordingExtension(path) == ".plvp";
}

// The state document is named by the musical digest, so asking with a different musical digest
// looks up a different file.
[[nodiscard]] std::optional<std::string> optionalWindowsStateDigest(const fs::path& project,
                                                                    const std::string& musicalSha256,
                                                                    const RecordingStorageOptions& options)
{
    return optionalProjectFileDigest(windowsStatePath(project, musicalSha256), musicalDocumentByteLimit,
                                     options);
}

// One call of saveOne: the target, what it has prepared so far and the publication it fills.
class DestinationSave
{
public:
    // Every member except `folders` refers to the caller's objects, so an instance must not
    // outlive the saveOne call. run() rewrites target.path to the resolved path.
    DestinationSave(const Song& savedSong, const std::optional<RecordingState>& state,
                    const std::shared_ptr<const RecordingSessionResources>& originals,
                    RecordingProjectTarget& destination, RecordingProjectPublication& outcome,
                    const RecordingStorageOptions& hooks,
                    std::shared_ptr<const TrackFolderState> savedFolders)
        : song(savedSong)
        , givenState(state)
        , resources(originals)
        , target(destination)
        , publication(outcome)
        , options(hooks)
        , folders(std::move(savedFolders))
    {
    }

    void run()
    {
        // The publication keeps the path as the caller gave it, before resolution.
        publication.path = target.path;
        target.path = resolveRecordingProjectPath(target.path);
        requireRecordingProjectDestination(target.path);
        // This first check happens before any work; the second, after preparation, catches changes
        // made while the candidate was built.
        target.checkDestinationUnchanged(options);
        if (folders != nullptr)
            validateTrackFolderState(*folders, song);
        inspectDestination();
        checkSources();
        serializeCandidate();
        chooseGeneration();
        if (generation)
            prepareGeneration();
        // Only a package candidate is a directory that needs its entries flushed.
        if (package)
            flushProjectDirectory(candidate, options);
        recordingStorageStep(options, "before-project-publication");
        target.checkDestinationUnchanged(options);
        if (newPackage)
            publishIntoCandidate();
        publishPair();
        recordingStorageStep(options, "after-base-commit");
        // A new package already confirmed its take state in publishIntoCandidate, so that is done
        // only for an existing destination.
        if (prepared != nullptr && !newPackage)
            confirmRecordingPublication(*prepared);
        confirmDestination();
        // The publication is marked confirmed only after confirmDestination has reloaded and
        // matched every part.
        publication.confirmed = true;
    }

private:
    void inspectDestination()
    {
        // A projectSha256 means the caller read an existing project, so its take state is loaded
        // to continue its index and generation.
        if (target.projectSha256)
        {
            existing = loadRecordingState(target.path, options);
            // Every status ordered after `loaded` is refused, so only loaded or absent state can
            // be carried forward.
            if (existing->status > RecordingStateLoadStatus::loaded)
                throw RecordingStateError(
                    "Preserve incomplete, unsupported or stale recording state. Save to a "
                    "new project instead.");
        }
        else if (recordingProjectItemExists(recordingStateDirectory(target.path)))
        {
            // For a new destination, a take-state folder already present would be mixed into the
            // new project, so the save stops.
            throw RecordingStateError("A new project has orphan companion data. Choose a new destination.");
        }
    }

    void checkSources() const
    {
        // Given state must match the Song and resources; resources with no state to attach them to
        // are refused rather than dropped.
        if (givenState)
            validateRetainedSources(*givenState, song, resources);
        else if (resources != nullptr && !resources->empty())
            throw RecordingStateError("Unattached recording resources cannot be silently discarded.");
    }

    void serializeCandidate()
    {
        recordingStorageStep(options, "before-base-serialization");
        // The lease owns a private directory beside the destination, which holds the candidate and
        // the staged originals for the rest of the save.
        lease = privateDirectory(target.path.parent_path());
        package = isPackagePath(target.path);
        // A new package is a .plvp with no previously read project; it gets its companions
        // assembled inside the candidate.
        newPackage = package && !target.projectSha256;
        candidate = lease->path / (package ? "Candidate.plvp" : "Candidate.plv");
        saveProjectPackage(song, candidate);
        recordingStorageStep(options, "after-base-serialization");
        // The candidate's musical digest becomes the project digest that every later check and the
        // writer's receipt are compared with.
        publication.projectSha256 =
            recordingFileDigest(musicalDocumentPath(candidate), musicalDocumentByteLimit, options);
    }

    void chooseGeneration()
    {
        // Given state takes priority; otherwise the destination's own generation is carried
        // forward.
        if (givenState)
            generation = givenState;
        else if (existing && existing->state)
            generation = existing->state; // the destination keeps its takes
        if (!generation)
        {
            // Saving with no generation would orphan an index or pinned generations the
            // destination already has, so that case is refused.
            if (target.indexSha256 || !target.pinnedGenerationIds.empty())
                throw RecordingStateError("Take state cannot be omitted from this save.");
            return;
        }
        // Example: given serial 3 with destination index serials 5 and 7 gives serial 8; when the
        // destination's previous musical digest differs from the new base, the serial is raised to
        // at least 2.
        generation->serial = nextSerial();
        generation->generationId = target.generationId;
        generation->baseSha256 = publication.projectSha256;
        if (target.projectSha256 && *target.projectSha256 != generation->baseSha256)
            generation->serial = std::max<std::uint64_t>(generation->serial, 2);
        // The generation is round-tripped through the serializer and parser so that it equals what
        // a later load returns, which confirmDestination compares against.
        generation = parseRecordingState(serializeRecordingState(*generation));
        publication.state = generation;
    }

    [[nodiscard]] std::uint64_t nextSerial() const
    {
        // A generation carried over from the destination does not count its own serial.
        std::uint64_t start = givenState ? givenState->serial : 0;
        if (existing && existing->index)
        {
            // A destination index from another document lineage cannot take this generation.
            if (existing->index->documentId != generation->documentId)
                throw RecordingStateError("Recording document lineage differs from destination.");
            for (const auto& entry : existing->index->states)
                start = std::max(start, entry.serial);
        }
        // The cap keeps start + 1 at or below largestGenerationSerial, so the increment can
        // neither overflow nor pass the JSON limit.
        if (start >= largestGenerationSerial)
            throw RecordingStateError("Recording generation serial limit reached.");
        return start + 1;
    }

    void prepareGeneration()
    {
        PreparedRecordingStateRequest request;
        // A new package has nothing at target.path yet, so its state is prepared against the
        // candidate, with the new digest as its own previous base.
        request.targetPath = newPackage ? candidate : target.path;
        request.candidatePath = candidate;
        request.state = *generation;
        request.previousBaseSha256 =
            newPackage ? std::optional(publication.projectSha256) : target.projectSha256;
        // Only an existing destination has an index whose digest the preparation must expect.
        if (!newPackage)
            request.expectedIndexSha256 = target.indexSha256;
        request.previousGenerationId = target.previousGenerationId;
        request.pinnedGenerationIds = target.pinnedGenerationIds;
        if (resources != nullptr)
            stageOriginals(request);
        prepared = prepareRecordingState(request, options);
        // The digest of the prepared index is what the destination checks and the reload later
        // expect.
        publication.indexSha256 = platform::sha256Hex(serializeRecordingIndex(prepared->index()));
    }

    // The originals are written out of the session's own assets, so the save never depends on
    // files a previous save of this project may since have replaced. A generation carried over
    // from the destination has no originals here; the preparation takes those from the
    // destination's own Recording State.
    void stageOriginals(PreparedRecordingStateRequest& request) const
    {
        const fs::path audio = lease->path / "Audio";
        // Originals are written into the lease's Audio folder, with each file named by the
        // source's sha256.
        createRecordingProjectDirectory(audio);
        for (const auto& source : generation->audioSources)
        {
            const auto asset = resources->audioOriginals.find(source.id);
            // Missing or null entries are skipped rather than refused, leaving those sources to
            // the preparation.
            if (asset == resources->audioOriginals.end() || asset->second == nullptr)
                continue;
            const fs::path file = audio / (source.sha256 + ".pcm");
            writeRetainedOriginal(*asset->second, source, file, options);
            request.audioSourceFiles.emplace(source.id, file);
        }
        for (const auto& source : generation->midiSources)
        {
            const auto capsule = resources->midiCapsuleOwners.find(source.id);
            if (capsule != resources->midiCapsuleOwners.end() && capsule->second != nullptr)
                request.midiSourceCapsules.emplace(source.id, capsule->second->packagePath());
        }
    }

    // A new package is assembled complete in private: its Recording State and folders go into
    // the candidate and move into the writer's staging package in its completion callback.
    void publishIntoCandidate()
    {
        // Take state is published, checked against the base and confirmed inside the candidate
        // before the writer runs.
        if (prepared != nullptr)
        {
            publishRecordingState(*prepared);
            verifyRecordingBaseCommit(*prepared);
            confirmRecordingPublication(*prepared);
        }
        if (folders != nullptr)
            publication.foldersSha256 = saveWorkspaceFolders(
                candidate, song, folders, publication.projectSha256, std::nullopt, options);
    }

    void publishPair()
    {
        try
        {
            // The writer calls beforeWindowsPublication before publishing, and calls
            // completeRecordingPublication with its receipt and the folder it is publishing.
            const WindowsProjectWriteReceipt receipt = writeProjectPackage(
                song, target.path, [this] { beforeWindowsPublication(); },
                [this](const WindowsProjectWriteReceipt& written, const fs::path& publishing)
                { completeRecordingPublication(written, publishing); });
            // An unset windowsStateSha256 means the completion callback never ran, so the receipt
            // cannot describe the prepared pair.
            if (receipt.manifestDigest != publication.projectSha256 || !publication.windowsStateSha256 ||
                *publication.windowsStateSha256 != receipt.windowsStateDigest)
                throw RecordingStateError("The Windows save receipt differs from the prepared musical pair.");
        }
        catch (...)
        {
            // The destination is inspected before rethrowing, so the publication flags describe
            // what is actually there after the failure.
            inspectFailedPublication();
            throw;
        }
        publication.projectPublished = true;
        // In a new package the companions travelled inside it, so their flags follow whether each
        // was prepared.
        if (newPackage)
        {
            publication.recordingPublished = prepared != nullptr;
            publication.foldersPublished = publication.foldersSha256.has_value();
        }
    }

    void beforeWindowsPublication() const
    {
        recordingStorageStep(options, "before-windows-publication");
        // The caller's recorded digests are checked again immediately before the writer publishes.
        target.checkDestinationUnchanged(options);
    }

    void completeRecordingPublication(const WindowsProjectWriteReceipt& receipt, const fs::path& publishing)
    {
        // The writer's manifest digest must equal the candidate's, so that it publishes the bytes
        // that were prepared.
        if (receipt.manifestDigest != publication.projectSha256)
            throw RecordingStateError("The Windows writer prepared different musical bytes.");
        publication.windowsStateSha256 = receipt.windowsStateDigest;
        if (!newPackage && prepared != nullptr)
        {
            try
            {
                publishRecordingState(*prepared);
            }
            catch (...)
            {
                // recordingPublished is set from prepared->isPublished() on both failure and
                // success, so a partial publication is still reported.
                publication.recordingPublished = prepared->isPublished();
                throw;
            }
            publication.recordingPublished = prepared->isPublished();
            verifyRecordingBaseCommit(*prepared);
        }
        // Folders are rewritten in place when this save has folders or the destination already had
        // a folders companion.
        if (!newPackage && (folders != nullptr || target.foldersSha256))
            saveFoldersInPlace();

        recordingStorageStep(options, "before-base-commit");
        // The candidate is digested again to catch any change to its musical document since
        // serialization.
        if (recordingFileDigest(musicalDocumentPath(candidate), musicalDocumentByteLimit, options) !=
            publication.projectSha256)
            throw RecordingStateError("Prepared base changed before publication.");
        // For a new package the companions move from the candidate into the writer's publishing
        // folder, and an occupied name is refused.
        if (newPackage && prepared != nullptr)
            moveCompanion("RecordingState", publishing,
                          "The private Windows package already contains take state.");
        if (newPackage && publication.foldersSha256)
            moveCompanion("WorkspaceState", publishing,
                          "The private Windows package already contains workspace state.");
        // A new package's folders are checked where they now sit in the publishing folder, and an
        // existing project's at target.path.
        if (publication.foldersSha256 && workspaceFoldersDigest(newPackage ? publishing : target.path,
                                                                options) != publication.foldersSha256)
            throw RecordingStateError("Prepared track folders changed before musical publication.");

        // The copy expects the index and folder digests this save just wrote, while `target` keeps
        // the caller's values for later use.
        RecordingProjectTarget expected = target;
        if (!newPackage)
        {
            if (prepared != nullptr)
                expected.indexSha256 = publication.indexSha256;
            if (publication.foldersSha256)
                expected.foldersSha256 = publication.foldersSha256;
        }
        expected.checkDestinationUnchanged(options);
    }

    void saveFoldersInPlace()
    {
        try
        {
            // The folders companion the caller last read is passed as the previous digest.
            publication.foldersSha256 = saveWorkspaceFolders(
                target.path, song, folders, publication.projectSha256, target.foldersSha256, options);
        }
        catch (...)
        {
            // Known only when the companion the caller last saw is still there untouched.
            try
            {
                // The inspection uses default options; if it throws, the flag is false, and the
                // original failure is rethrown either way.
                publication.foldersPublished =
                    workspaceFoldersDigest(target.path, {}) == target.foldersSha256;
            }
            catch (const std::exception&)
            {
                publication.foldersPublished = false;
            }
            throw;
        }
        publication.foldersPublished = true;
    }

    void moveCompanion(const char* name, const fs::path& publishing, const char* occupied) const
    {
        // The name is refused if it is already present, then moved exclusively, and the publishing
        // folder is flushed.
        if (recordingProjectItemExists(publishing / name))
            throw RecordingStateError(occupied);
        publishExclusive(candidate / name, publishing / name);
        flushProjectDirectory(publishing, options);
    }

    // Tells which pair the destination holds after the writer or the receipt check failed. The
    // failure itself is what the caller must see, so a failing inspection changes nothing.
    void inspectFailedPublication() noexcept
    {
        try
        {
            // Default options are used so the inspection does not run the caller's storage steps.
            const RecordingStorageOptions plain;
            const RecordingStateLoad found = loadRecordingState(target.path, plain);
            // If any digest differs, the destination does not hold this save's pair and the flags
            // are left as they were.
            if (found.projectSha256 != publication.projectSha256 ||
                found.indexSha256 != publication.indexSha256 ||
                optionalWindowsStateDigest(target.path, found.projectSha256, plain) !=
                    publication.windowsStateSha256)
                return;
            const bool foldersThere = publication.foldersSha256.has_value() &&
                                      workspaceFoldersDigest(target.path, plain) == publication.foldersSha256;
            publication.projectPublished = true;
            // Take state counts as published whenever the found project has an index.
            publication.recordingPublished = found.indexSha256.has_value();
            publication.foldersPublished = foldersThere;
        }
        catch (...)
        {
        }
    }

    void confirmDestination() const
    {
        // The Windows state is looked up under the new musical digest and must match the writer's
        // receipt.
        if (optionalWindowsStateDigest(target.path, publication.projectSha256, options) !=
            publication.windowsStateSha256)
            throw RecordingStateError("The saved Windows row controls changed after publication.");

        const RecordingStateLoad loaded = loadRecordingState(target.path, options);
        // With a generation the reload must equal it exactly; without one the take state must be
        // absent.
        const bool stateMatches = generation ? loaded.status == RecordingStateLoadStatus::loaded &&
                                                   loaded.state && *loaded.state == *generation
                                             : loaded.status == RecordingStateLoadStatus::absent;
        if (loaded.projectSha256 != publication.projectSha256 ||
            loaded.indexSha256 != publication.indexSha256 || !stateMatches)
            throw RecordingStateError(
                "Published recording project is not confirmed. Inspect save outcome before retrying.");

        if (!publication.foldersSha256)
            return;
        const WorkspaceFoldersLoad saved =
            loadWorkspaceFolders(target.path, song, publication.projectSha256, options);
        // Without given folders, the saved companion must match the Song's flat folder state.
        const TrackFolderState expected = folders != nullptr ? *folders : flatTrackFolderState(song);
        if (saved.status != WorkspaceFoldersLoad::applied || saved.digest != publication.foldersSha256 ||
            saved.folders == nullptr || !(*saved.folders == expected))
            throw RecordingStateError(
                "Published track folders are not confirmed. Keep the open project before retrying.");
        // Folder recovery is pruned only after the folders are confirmed, and receives both the
        // new and the previous project digests.
        pruneFolderRecovery(target.path, publication.projectSha256, target.projectSha256, options);
    }

    const Song& song;
    const std::optional<RecordingState>& givenState;
    const std::shared_ptr<const RecordingSessionResources>& resources;
    RecordingProjectTarget& target;
    RecordingProjectPublication& publication;
    const RecordingStorageOptions& options;
    const std::shared_ptr<const TrackFolderState> folders;

    // Set only when the destination was an existing project.
    std::optional<RecordingStateLoad> existing;
    std::shared_ptr<DirectoryLease> lease; // the candidate and the staged originals
    fs::path candidate;
    bool package = false;
    bool newPackage = false;
    std::optional<RecordingState> generation;
    // Stays null when there is no generation, which the publication steps test for.
    std::unique_ptr<PreparedRecordingState> prepared;
};

// Example: with 2 groups, archives for 0 and 1 pass, while 0 and 0 or a group index of 2 are
// refused. Every resolved destination, the main one included, must be distinct.
void checkArchiveCoverage(const RecordingSavePlan& plan, std::size_t groups)
{
    if (plan.archives.size() != groups)
        throw RecordingStateError("Every detached take group needs an explicit complete recovery archive.");
    std::set<fs::path> destinations { resolveRecordingProjectPath(plan.main.path) };
    std::set<std::uint64_t> covered;
    for (const auto& archive : plan.archives)
    {
        if (archive.groupIndex >= groups || covered.contains(archive.groupIndex))
            throw RecordingStateError("Detached archive coverage is invalid or duplicated.");
        if (!isPackagePath(archive.target.path))
            throw RecordingStateError("Detached takes must be archived in a portable .plvp project.");
        fs::path resolved = resolveRecordingProjectPath(archive.target.path);
        if (destinations.contains(resolved))
            throw RecordingStateError("Recording save destinations must be distinct.");
        covered.insert(archive.groupIndex);
        destinations.insert(std::move(resolved));
    }
}

void checkPlanSources(const RecordingSavePlan& plan)
{
    if (plan.folders != nullptr)
        validateTrackFolderState(*plan.folders, *plan.song);
    // Every source is validated before anything is written, so a bad archive does not leave
    // earlier saves behind.
    if (plan.session == nullptr)
        return;
    if (plan.session->state)
        validateRetainedSources(*plan.session->state, *plan.song, plan.session->resources);
    for (const auto& archive : plan.archives)
    {
        // Indexing is safe only because checkArchiveCoverage already kept groupIndex below
        // detached.size().
        const RetainedRecording& group = plan.session->detached[archive.groupIndex];
        if (group.capturedSong == nullptr)
            throw RecordingStateError("Detached take recovery lost its source Song.");
        validateRetainedSources(group.state, *group.capturedSong, group.resources);
    }
}

void saveArchives(const RecordingSavePlan& plan, RecordingSaveResult& result,
                  const RecordingStorageOptions& options)
{
    for (const auto& archive : plan.archives)
    {
        const RetainedRecording& group = plan.session->detached[archive.groupIndex];
        // The result entry is added before saving, so a failing archive still reports its
        // publication.
        result.archives.push_back({ archive.groupIndex, group, {} });
        recordingStorageStep(options, "before-detached-archive");
        // Archives carry no track folders.
        saveOne(*group.capturedSong, group.state, group.resources, archive.target,
                result.archives.back().publication, options, nullptr);
        recordingStorageStep(options, "after-detached-archive");
    }
}

} // namespace

void RecordingProjectTarget::checkDestinationUnchanged(const RecordingStorageOptions& options) const
{
    // Each optional digest must equal the caller's record, so absence must still be absence.
    if (optionalProjectFileDigest(musicalDocumentPath(path), musicalDocumentByteLimit, options) !=
        projectSha256)
        throw RecordingStateError("The saved musical document changed. Reload or choose a new destination.");
    if (optionalProjectFileDigest(recordingStateDirectory(path) / "manifest.json",
                                  recordingIndexDocumentByteLimit, options) != indexSha256)
        throw RecordingStateError("The saved take state changed. Reload or choose a new destination.");
    if (workspaceFoldersDigest(path, options) != foldersSha256)
        throw RecordingStateError("The saved track folders changed. Reload or choose a new destination.");
    if (projectSha256)
    {
        if (optionalWindowsStateDigest(path, *projectSha256, options) != windowsStateSha256)
            throw RecordingStateError(
                "The saved Windows row controls changed. Reload or choose a new destination.");
        return;
    }
    // For a new destination the musical document was required absent above, and now nothing at all
    // may be at the path.
    if (recordingProjectItemExists(path))
        throw RecordingStateError("The new project destination already exists.");
}

// `target` is taken by value, so run() rewrites only this copy's path and not the caller's plan.
void saveOne(const Song& song, const std::optional<RecordingState>& state,
             const std::shared_ptr<const RecordingSessionResources>& resources, RecordingProjectTarget target,
             RecordingProjectPublication& publication, const RecordingStorageOptions& options,
             std::shared_ptr<const TrackFolderState> folders)
{
    const ProvedRecordingScope proved;
    DestinationSave(song, state, resources, target, publication, options, std::move(folders)).run();
}

RecordingSaveResult saveRecordingProject(const RecordingSavePlan& plan,
                                         const RecordingStorageOptions& options)
{
    // Every file this save writes or reads in full is proved once; its later checks within the
    // save see the same unchanged version and are not read again.
    const ProvedRecordingScope proved;
    RecordingSaveResult result;
    // The result is filled before the try block, so a failed save still returns the plan's inputs.
    result.main.path = plan.main.path;
    result.song = plan.song;
    result.session = plan.session;
    result.folders = plan.folders;
    try
    {
        if (plan.song == nullptr)
            throw RecordingStateError("Recording save has no captured musical document.");
        // With no session there are no groups, so any archive in the plan is refused.
        checkArchiveCoverage(plan, plan.session != nullptr ? plan.session->detached.size() : 0);
        checkPlanSources(plan);
        // Archives are saved before the main project.
        saveArchives(plan, result, options);
        const std::optional<RecordingState> mainState =
            plan.session != nullptr ? plan.session->state : std::optional<RecordingState> {};
        saveOne(*plan.song, mainState, plan.session != nullptr ? plan.session->resources : nullptr, plan.main,
                result.main, options, plan.folders);
        result.status = 0;
    }
    catch (const RecordingStorageCancelled& cancelled)
    {
        // Cancellation is caught before the general handler so it gets its own status: 0 is
        // success, 1 cancelled and 2 any other std::exception.
        result.status = 1;
        result.message = cancelled.what();
    }
    catch (const std::exception& error)
    {
        result.status = 2;
        result.message = error.what();
    }
    return result;
}

} // namespace quillvane
