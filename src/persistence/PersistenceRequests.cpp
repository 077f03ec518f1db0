/*
 * Runs one persistence request on the worker thread and turns its outcome into a status and
 * message. Impl::perform builds a RequestRun, whose perform checks copy placement and the expected
 * file version and settles recovery folders. It then takes one path: recording-history retention,
 * recovery inspection, history checkpoints, template publishing, a fresh recovery write or the
 * project writer. Saves are then read back. Writes that carry recordings or folders go through
 * writeProjectWithRecordings, which plans the main pair and any retained archives, rechecks for a
 * conflict just before publication and confirms what landed. Exceptions become a conflict or
 * failed status, and readBackAfterFailure records what a failed write left on disk.
 */
#include "persistence/PersistenceServiceImpl.h"
#include "persistence/ProjectFileVersion.h"
#include "persistence/ProjectTemplate.h"
#include "persistence/PublicationDurabilityError.h"
#include "persistence/RecoveryCheckpoints.h"
#include "persistence/RecoveryPackageContents.h"
#include "persistence/RecoveryReconciliation.h"
#include "persistence/RecoveryRetention.h"
#include "persistence/SaveConflict.h"
#include "platform/RandomUuid.h"

#include "document/folders/WorkspaceFolders.h"
#include "platform/FilePaths.h"
#include "platform/WindowsFileIdentity.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingStateLoad.h"

#include <stdexcept>

namespace quillvane
{

namespace fs = std::filesystem;

namespace
{
using Request = PersistenceRequest;
using Kind = PersistenceService::RequestKind;
using Status = PersistenceService::Status;
using FileVersion = PersistenceService::FileVersion;

// A session counts when it has live state or at least one detached take; a session with neither
// does not.
bool hasRecordings(const Request& request)
{
    const auto& session = request.result.editContext.recordings;
    return session && (session->state || !session->detached.empty());
}

bool hasFolders(const Request& request)
{
    return static_cast<bool>(request.result.editContext.folders);
}

// Both an empty version and "missing" mean nothing is stored for that part of the file.
bool holdsStored(const std::string& version)
{
    return !version.empty() && version != "missing";
}

bool hasStoredRecordingsOrFolders(const FileVersion& version)
{
    return holdsStored(version.recordingStateVersion) || holdsStored(version.workspaceStateVersion);
}

// Whether `path` is a real directory reached without a final link.
bool isRealDirectory(const fs::path& path)
{
    // A nonzero result from queryPathIdentity counts as "not a directory".
    platform::WindowsFileIdentity identity;
    return platform::queryPathIdentity(path, identity) == 0 && identity.type == platform::FileType::directory;
}

bool sameObject(const fs::path& a, const fs::path& b)
{
    // Errors, such as a path that does not exist yet, count as different objects instead of
    // throwing.
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

// Compares whole path components, not characters, so "/a/bc" does not begin with "/a/b". An empty
// prefix always matches.
bool beginsWith(const fs::path& whole, const fs::path& prefix)
{
    auto w = whole.begin();
    for (auto p = prefix.begin(); p != prefix.end(); ++p, ++w)
        if (w == whole.end() || *w != *p)
            return false;
    return true;
}

// A copy must neither replace the open project nor land inside its package.
void checkCopyRule(const Request& request)
{
    const auto& project = request.result.editContext.projectPath;
    // With no open project there is nothing to protect.
    if (!project)
        return;
    const fs::path& destination = request.result.destination;
    // Checks the destination and each ancestor by file identity, so links and other spellings of
    // the project are caught. The loop stops at the root, where parent_path no longer changes.
    bool refused = sameObject(destination, *project);
    for (fs::path folder = destination.parent_path(); !refused && !folder.empty();
         folder = folder.parent_path())
    {
        refused = sameObject(folder, *project);
        if (folder == folder.parent_path())
            break;
    }
    // Identity fails for paths that do not exist yet, so canonical component prefixes also refuse
    // a destination inside the package, or one that contains the project.
    if (!refused)
    {
        const fs::path a = fs::weakly_canonical(destination);
        const fs::path b = fs::weakly_canonical(*project);
        refused = beginsWith(a, b) || beginsWith(b, a);
    }
    if (refused)
        throw std::invalid_argument(
            "Choose a different location for this copy. It cannot replace the active project "
            "or be saved inside its package.");
}

void checkConflict(const Request& request)
{
    // Only requests that carry an expected version are checked; any difference in the inspected
    // version is a conflict.
    if (request.expectedVersion &&
        inspectProjectFileVersion(request.result.destination) != *request.expectedVersion)
        throw persistence_detail::SaveConflict();
}

// Also runs from the package writer's callback and just before project publication, so the rules
// hold at the moment of writing, not only at the start.
void recheckSaveConflict(const Request& request)
{
    const Kind kind = request.result.kind;
    if (kind == Kind::copy || kind == Kind::copyThroughWriter)
        checkCopyRule(request);
    checkConflict(request);
}

bool sameDigests(const FileVersion& version, const RecordingProjectPublication& publication)
{
    // The project digest must be present and equal. The other three compare as optionals, so both
    // being absent also matches.
    return version.projectSha256 && *version.projectSha256 == publication.projectSha256 &&
           version.indexSha256 == publication.indexSha256 &&
           version.windowsStateSha256 == publication.windowsStateSha256 &&
           version.foldersSha256 == publication.foldersSha256;
}

// Whether what lies at the project now is the pair the publication describes.
bool pairMatches(const RecordingStateLoad& state, const FileVersion& version,
                 const RecordingProjectPublication& publication)
{
    // The windows-state and folder digests come from the file version; the project and index
    // digests come from the loaded recording state.
    if (version.windowsStateSha256 != publication.windowsStateSha256 ||
        version.foldersSha256 != publication.foldersSha256 ||
        state.projectSha256 != publication.projectSha256 || state.indexSha256 != publication.indexSha256)
        return false;
    // A publication with state needs that state loaded and equal. One without state needs none at
    // all, so any leftover state counts as a mismatch.
    if (publication.state)
        return state.status == RecordingStateLoadStatus::loaded && state.state &&
               *state.state == *publication.state;
    return state.status == RecordingStateLoadStatus::absent;
}

fs::path plainCanonical(const fs::path& path)
{
    // The plan's main path and every recording-state load in this file use this form.
    return fs::weakly_canonical(platform::resolvePlainWindowsPath(path));
}

// The work of one request on the worker thread.
class RequestRun
{
public:
    // Holds references only; Impl::perform keeps the run on its stack while the request lives.
    RequestRun(PersistenceService::Impl& owner, Request& carried)
        : service(owner)
        , request(carried)
    {
    }

    void perform();
    void writeProjectWithRecordings(const Song& song, const fs::path& path);
    void confirmSavedRecordingPair(const fs::path& path);
    void readBackAfterFailure();

    // Set when a durability error ended the run; readBackAfterFailure then never leaves the
    // publication confirmed.
    bool durabilityFailure = false;

private:
    PersistenceService::Impl& service;
    Request& request;
    // Filled only by the plain package-writer path; readBackSteps compares its digests with the
    // file.
    std::optional<WindowsProjectWriteReceipt> receipt;
    // Lets a later failure status still be reported as a conflict when the pre-publication recheck
    // caused it.
    bool recheckConflicted = false;

    // Lets recovery and history writers publish through this run's recording-aware path.
    PersistenceService::ProjectWriter recordingWriter()
    {
        return [this](const Song& song, const fs::path& path) { writeProjectWithRecordings(song, path); };
    }

    void enforceLimits(const fs::path& folder);
    void recoverySteps();
    void historySteps();
    void recordingHistorySteps();
    void writerSteps();
    void readBackSteps();
    void planArchives(RecordingSavePlan& plan);
    void checkConfirmedArchives();
};

void RequestRun::enforceLimits(const fs::path& folder)
{
    PersistenceService::HistoryLimits limits;
    {
        // Limits are copied under the lock; enforcement then runs unlocked, so disk work does not
        // hold the mutex.
        const std::lock_guard lock(service.mutex);
        limits = service.options.historyLimits;
    }
    auto status =
        recovery_storage::enforceRecoveryLimits(folder, limits, request.result.editContext.projectPath);
    const std::lock_guard lock(service.mutex);
    // The latest enforcement's status replaces the earlier one.
    service.lastStorageStatus = std::move(status);
}

void RequestRun::perform()
{
    const Kind kind = request.result.kind;
    const fs::path& destination = request.result.destination;
    const auto& openProject = request.result.editContext.projectPath;
    // Storage is prepared only for the kinds that write to recovery or history folders.
    if (service.options.prepareStorage && (kind == Kind::history || kind == Kind::recordingHistory ||
                                           kind == Kind::recovery || kind == Kind::inspectRecovery))
        service.options.prepareStorage();
    // These checks run before any write of this run; a throw here leaves the destination
    // untouched.
    if (kind == Kind::copy || kind == Kind::copyThroughWriter)
        checkCopyRule(request);
    checkConflict(request);
    // The result of reconciling a history checkpoint's package is ignored. For recovery kinds, the
    // result decides whether limits are enforced.
    if (request.history)
        (void)recovery_storage::reconcileRecoveryDirectories(request.history->recoveryPackage, openProject);
    else if (kind == Kind::recovery || kind == Kind::inspectRecovery)
    {
        const bool settled = recovery_storage::reconcileRecoveryDirectories(destination, openProject);
        // Only a settled recovery write enforces history limits here; inspection enforces them
        // below regardless.
        if (settled && kind == Kind::recovery)
            enforceLimits(destination.parent_path() / "Project History");
    }

    // Exactly one branch runs. A recording receipt wins over everything, and with a custom writer
    // even a recovery goes through writerSteps.
    if (request.recordingReceipt)
        recordingHistorySteps();
    else if (kind == Kind::inspectRecovery)
    {
        enforceLimits(destination.parent_path() / "Project History");
        request.result.status = Status::skipped;
    }
    else if (request.history)
        historySteps();
    else if (request.templateDescriptor)
        persistence_detail::publishTemplate(*request.snapshot, destination, *request.templateDescriptor,
                                            service.options.projectWriter);
    else if (!service.customWriter && kind == Kind::recovery)
        recoverySteps();
    else
        writerSteps();

    // Only saves are read back.
    if (kind == Kind::save)
        readBackSteps();
}

void RequestRun::recoverySteps()
{
    // Set before writing so that readBackAfterFailure can still inspect the path if the write
    // fails.
    request.writtenPath = request.result.destination;
    recovery_storage::writeFreshRecovery(*request.snapshot, request.result.destination, recordingWriter());
    confirmSavedRecordingPair(request.result.destination);
}

void RequestRun::historySteps()
{
    const auto& history = *request.history;
    const fs::path& folder = request.result.destination;
    std::error_code error;
    // A missing package is not an error, only a reason to skip or to checkpoint the project alone.
    const bool packageExists = fs::exists(platform::resolveWindowsPath(history.recoveryPackage), error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("exists", history.recoveryPackage, error);
    // Nothing to checkpoint: there is no package and the project is not wanted.
    if (!history.includeProject && !packageExists)
    {
        request.result.status = Status::skipped;
        return;
    }
    fs::create_directories(folder, error);
    if (error)
        throw fs::filesystem_error("create_directories", folder, error);
    // Checked after creation, so an existing link in place of the folder is refused.
    if (!isRealDirectory(folder))
        throw std::runtime_error("Project History cannot redirect to another folder.");

    bool published = false;
    std::exception_ptr failure;
    try
    {
        if (packageExists)
        {
            // The checkpoint's suffix follows whether the package holds supplemental state.
            const std::string suffix = recovery_storage::hasSupplementalState(history.recoveryPackage)
                                           ? "-recovery.plvp"
                                           : "-recovery.plv";
            published = recovery_storage::checkpointRecoveryPackage(history.recoveryPackage,
                                                                    folder / (history.stamp + suffix));
        }
        if (history.includeProject)
        {
            // A plain file is written only when allowed and no recordings or folders need the
            // package form.
            const bool plain = history.allowPlainFile && !hasRecordings(request) && !hasFolders(request);
            request.writtenPath = folder / (history.stamp + (plain ? "-project.plv" : "-project.plvp"));
            const bool ok = recovery_storage::checkpointProject(*request.snapshot, request.writtenPath,
                                                                recordingWriter());
            // The checkpoint is completed if either copy published something.
            published = published || ok;
            if (ok)
                confirmSavedRecordingPair(request.writtenPath);
            else
                request.result.recording.reset();
        }
    }
    catch (...)
    {
        // Held so limits are still enforced on the folder after a partial checkpoint.
        failure = std::current_exception();
    }
    try
    {
        enforceLimits(folder);
    }
    catch (...)
    {
        // A limits error surfaces only when the checkpoint itself succeeded; otherwise the first
        // failure wins.
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
    request.result.status = published ? Status::completed : Status::skipped;
}

void RequestRun::recordingHistorySteps()
{
    // Limits are enforced whether or not the candidate was admitted.
    const bool admitted = recovery_storage::retainRecordingCandidate(*request.recordingReceipt);
    enforceLimits(request.result.destination.parent_path());
    request.result.status = admitted ? Status::completed : Status::skipped;
}

void RequestRun::writerSteps()
{
    const Kind kind = request.result.kind;
    const fs::path& destination = request.result.destination;
    // The recording path is used when requested and there is something in memory, or the
    // destination already stores recording or workspace state.
    const bool takes =
        request.withRecordings && (hasRecordings(request) || hasFolders(request) ||
                                   hasStoredRecordingsOrFolders(inspectProjectFileVersion(destination)));
    if (takes)
        writeProjectWithRecordings(*request.snapshot, destination);
    else if (!service.customWriter && (request.expectedVersion || kind == Kind::save || kind == Kind::copy))
        receipt =
            writeProjectPackage(*request.snapshot, destination, [this] { recheckSaveConflict(request); });
    else
        service.options.projectWriter(*request.snapshot, destination);
}

void RequestRun::readBackSteps()
{
    // Kept in the result so the caller sees the version just saved.
    request.result.fileVersion = inspectProjectFileVersion(request.result.destination);
    const FileVersion& version = *request.result.fileVersion;
    if (request.result.recording)
    {
        auto& recording = *request.result.recording;
        // The file changed after the recording save: the publication is unconfirmed, status set to
        // 2 and a conflict reported.
        if (!sameDigests(version, recording.main))
        {
            recording.main.confirmed = false;
            recording.status = 2;
            recording.message = "The saved recording pair changed before its receipt could be accepted.";
            throw persistence_detail::SaveConflict();
        }
    }
    else if (receipt)
    {
        // The file's manifest and windows-state digests must both be present and match the
        // receipt.
        if (!version.projectSha256 || *version.projectSha256 != receipt->manifestDigest ||
            !version.windowsStateSha256 || *version.windowsStateSha256 != receipt->windowsStateDigest)
            throw persistence_detail::SaveConflict();
    }
}

void RequestRun::planArchives(RecordingSavePlan& plan)
{
    fs::path folder;
    {
        const std::lock_guard lock(service.mutex);
        // Read under the lock because options may change from another thread.
        folder = service.options.unplacedTakesDirectory;
    }
    if (folder.empty())
        throw std::runtime_error("Choose a recording recovery location before saving detached takes.");
    const fs::path resolved = platform::resolveRealParentPath(folder);
    std::error_code error;
    fs::create_directories(resolved, error);
    if (error)
        throw fs::filesystem_error("create_directories", resolved, error);
    if (!isRealDirectory(resolved))
        throw std::runtime_error("The detached recording archive folder is unavailable or redirected.");
    // Every archive of this plan is named under this one canonical folder.
    const fs::path canonical = fs::canonical(resolved);

    auto& registry = service.retainedArchives;
    const auto& session = request.result.editContext.recordings;
    // One archive target per detached take, identified by its position.
    for (std::uint64_t i = 0; i < session->detached.size(); ++i)
    {
        // Entries whose session has gone are pruned before each lookup.
        std::erase_if(registry, [](const auto& entry) { return entry.recordingSession.expired(); });
        const RetainedRecording& wanted = session->detached[i];
        // An entry matches a live take with the same song, resources, state and explanation, so an
        // unchanged take keeps its archive across saves.
        const auto matches = [&wanted](const PersistenceService::RetainedArchive& entry)
        {
            const auto owner = entry.recordingSession.lock();
            if (!owner || entry.index >= owner->detached.size())
                return false;
            const RetainedRecording& held = owner->detached[entry.index];
            return held.capturedSong == wanted.capturedSong && held.resources == wanted.resources &&
                   held.state == wanted.state && held.explanation == wanted.explanation;
        };
        std::optional<PersistenceService::RetainedArchive> reused;
        if (auto found = std::find_if(registry.begin(), registry.end(), matches); found != registry.end())
        {
            bool unchanged = false;
            try
            {
                // Reused only if the archive on disk still has the version recorded at its last
                // confirmation. Any error while reading it counts as changed and drops the entry.
                unchanged = found->version && inspectProjectFileVersion(found->archive) == *found->version;
            }
            catch (const std::exception&)
            {
            }
            if (unchanged)
                reused = *found;
            else
                registry.erase(found);
        }
        if (!reused)
        {
            // A new archive gets a random name and no known version, and is registered at once so
            // later saves can find it.
            reused = PersistenceService::RetainedArchive {
                session, i, canonical / ("Retained takes " + platform::randomUuidText() + ".plvp"), {}
            };
            registry.push_back(*reused);
        }
        const FileVersion version =
            reused->version ? *reused->version : inspectProjectFileVersion(reused->archive);
        RecordingProjectTarget target;
        target.path = reused->archive;
        target.projectSha256 = version.projectSha256;
        target.indexSha256 = version.indexSha256;
        target.windowsStateSha256 = version.windowsStateSha256;
        target.foldersSha256 = version.foldersSha256;
        // Both generation ids are fresh random values for each plan.
        target.generationId = platform::randomUuidText();
        target.previousGenerationId = platform::randomUuidText();
        plan.archives.push_back(DetachedArchiveTarget { i, std::move(target) });
    }
}

void RequestRun::checkConfirmedArchives()
{
    auto& recording = *request.result.recording;
    auto& registry = service.retainedArchives;
    for (auto& archive : recording.archives)
    {
        // Archives this save did not confirm are skipped.
        if (!archive.publication.confirmed)
            continue;
        const fs::path& path = archive.publication.path;
        std::optional<FileVersion> version;
        try
        {
            version = inspectProjectFileVersion(path);
        }
        catch (const std::exception&)
        {
        }
        // The archive still matches: every registry entry for this path records its version, which
        // planArchives needs to reuse it next time.
        if (version && sameDigests(*version, archive.publication))
        {
            for (auto& entry : registry)
                if (entry.archive == path)
                    entry.version = version;
            continue;
        }
        // The first changed archive is unconfirmed and removed from the registry, so the next save
        // makes a new one, and the save fails.
        archive.publication.confirmed = false;
        recording.status = 2;
        recording.message = "A retained archive changed after publication.";
        std::erase_if(registry, [&path](const auto& entry) { return entry.archive == path; });
        throw std::runtime_error(
            "A retained recording archive changed after publication. The captured originals "
            "remain available; save again to retain a separate copy.");
    }
}

void RequestRun::writeProjectWithRecordings(const Song& song, const fs::path& path)
{
    // Read first: both the recording decision and the plan's expected digests use it.
    const FileVersion version = inspectProjectFileVersion(path);
    const bool takes = request.withRecordings && (hasRecordings(request) || hasFolders(request) ||
                                                  hasStoredRecordingsOrFolders(version));
    if (!takes)
    {
        service.options.projectWriter(song, path);
        return;
    }
    if (service.customWriter)
        throw std::runtime_error(
            "The configured project writer does not support saved takes or track folders.");

    const EditContext& context = request.result.editContext;
    RecordingSavePlan plan;
    plan.song = request.snapshot;
    plan.session = context.recordings;
    plan.folders = reconcileTrackFolders(context.folders, *request.snapshot);
    plan.main.path = plainCanonical(path);
    // The current digests stand for the expected previous state of the main pair.
    plan.main.projectSha256 = version.projectSha256;
    plan.main.indexSha256 = version.indexSha256;
    plan.main.windowsStateSha256 = version.windowsStateSha256;
    plan.main.foldersSha256 = version.foldersSha256;
    plan.main.generationId = platform::randomUuidText();
    plan.main.previousGenerationId = platform::randomUuidText();
    if (context.recordings && !context.recordings->detached.empty())
        planArchives(plan);

    // For a history checkpoint the path is a file inside the destination folder, so this is false
    // and the conflict recheck is skipped.
    const bool isDestination = path == request.result.destination;
    RecordingStorageOptions storage;
    storage.cancelQuery = service.options.recordingStorage.cancelQuery;
    // Chains the configured observer and, for the destination only, rechecks the conflict rules
    // just before the project is published.
    storage.checkpointObserver =
        [this, isDestination,
         observer = service.options.recordingStorage.checkpointObserver](std::string_view step)
    {
        if (observer)
            observer(step);
        if (isDestination && step == "before-project-publication")
        {
            try
            {
                recheckSaveConflict(request);
            }
            catch (const persistence_detail::SaveConflict&)
            {
                // Flagged before rethrowing, because the recording save reports the throw only as
                // a status.
                recheckConflicted = true;
                throw;
            }
        }
    };

    request.result.recording = saveRecordingProject(plan, storage);
    auto& recording = *request.result.recording;
    // Runs before the status check, so a changed archive throws its own error first.
    checkConfirmedArchives();
    if (recording.status != 0)
    {
        // The recording save reports every failure as its own status; a conflict found by the
        // recheck must still reach the caller as a conflict.
        if (recheckConflicted)
            throw persistence_detail::SaveConflict();
        throw std::runtime_error(recording.message);
    }
    // A write to another path is left unconfirmed with status 2. confirmSavedRecordingPair later
    // checks the final location and resets the status to 0.
    if (!isDestination)
    {
        recording.main.recordingPublished = false;
        recording.main.projectPublished = false;
        recording.main.confirmed = false;
        recording.main.foldersPublished = false;
        recording.status = 2;
        recording.message = "Prepared privately; final project publication has not been confirmed.";
    }
}

void RequestRun::confirmSavedRecordingPair(const fs::path& path)
{
    // No recording result means the write took the plain path.
    if (!request.result.recording)
        return;
    auto& recording = *request.result.recording;
    auto& publication = recording.main;
    publication.path = path;
    const fs::path canonical = plainCanonical(path);
    const auto state = loadRecordingState(canonical, service.options.recordingStorage);
    const FileVersion version = inspectProjectFileVersion(path);
    // On a mismatch this throws and leaves the publication flags as they were.
    if (!pairMatches(state, version, publication))
        throw std::runtime_error("The saved recording pair could not be confirmed at its final location.");
    if (publication.foldersSha256)
    {
        const auto folders = loadWorkspaceFolders(canonical, *recording.song, publication.projectSha256,
                                                  service.options.recordingStorage);
        const TrackFolderState expected =
            recording.folders ? *recording.folders : flatTrackFolderState(*recording.song);
        if (folders.status != WorkspaceFoldersLoad::applied || !folders.folders ||
            !(*folders.folders == expected))
            throw std::runtime_error(
                "The saved track folders could not be confirmed at their final location.");
    }
    publication.foldersPublished = publication.foldersSha256.has_value();
    publication.projectPublished = true;
    // The recording counts as published only when the location has an index digest.
    publication.recordingPublished = state.indexSha256.has_value();
    publication.confirmed = true;
    recording.status = 0;
    recording.message.clear();
}

void RequestRun::readBackAfterFailure()
{
    // Only failed runs that have both a recording result and a written path are read back; a
    // conflict skips this.
    if (request.result.status != Status::failed || !request.result.recording || request.writtenPath.empty())
        return;
    auto& recording = *request.result.recording;
    auto& publication = recording.main;
    try
    {
        publication.path = request.writtenPath;
        // Default storage options here, unlike confirmSavedRecordingPair.
        const auto state = loadRecordingState(plainCanonical(request.writtenPath), {});
        const FileVersion version = inspectProjectFileVersion(request.writtenPath);
        if (pairMatches(state, version, publication))
        {
            publication.projectPublished = true;
            publication.confirmed = !durabilityFailure;
            publication.recordingPublished = state.indexSha256.has_value();
            publication.foldersPublished = version.foldersSha256.has_value();
        }
    }
    catch (...)
    {
    }
    // A durability error keeps the publication unconfirmed even when the pair matched.
    if (durabilityFailure)
        publication.confirmed = false;
    // A failed run always ends with status 2 and the failure's message.
    recording.status = 2;
    recording.message = request.result.message;
}
} // namespace

void PersistenceService::Impl::perform(PersistenceRequest& request)
{
    // The specific exception types are listed before std::exception, so a conflict or durability
    // failure keeps its own status even if it derives from it.
    RequestRun run(*this, request);
    try
    {
        run.perform();
    }
    catch (const persistence_detail::SaveConflict& conflict)
    {
        request.result.status = Status::conflict;
        request.result.message = conflict.what();
    }
    catch (const recovery_storage::PublicationDurabilityError& failure)
    {
        request.result.status = Status::failed;
        request.result.message = failure.what();
        run.durabilityFailure = true;
    }
    catch (const std::exception& failure)
    {
        request.result.status = Status::failed;
        request.result.message = failure.what();
    }
    catch (...)
    {
        request.result.status = Status::failed;
        request.result.message = "Unknown project persistence error.";
    }
    // Called after every outcome; it returns at once unless the run failed.
    run.readBackAfterFailure();
}

} // namespace quillvane
