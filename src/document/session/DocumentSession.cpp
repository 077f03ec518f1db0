/*
 * Holds one open document: the current song snapshot, recordings and folders, their saved
 * counterparts, the undo and redo columns, a process-wide identity and a revision counter. An edit
 * captures an EditContext, prepares its result and then commits it. The commit is refused with
 * StaleEdit if the identity, revision, snapshot, recordings or folders moved on in the meantime.
 * Commits and undo/redo build their new histories in local DocumentHistory copies and write the
 * fields only after every step that can throw has run. Each change bumps the revision, while open
 * and renewIdentity also claim a new identity.
 */
#include "document/session/DocumentSession.h"

#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/recordings/RetainedRecordings.h"
#include "document/session/DocumentHistory.h"
#include "document/session/UndoLabels.h"

#include <atomic>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

// The upper bound for both the identity counter and the revision counter; reaching it throws
// instead of wrapping around.
constexpr std::uint64_t counterLimit = std::numeric_limits<std::uint64_t>::max();
constexpr const char* noDocument = "Open a document before editing.";
constexpr const char* staleEdit = "The document changed while this edit was being prepared. Try again.";

// Identities are never reused within a run, also not across the sessions of several
// workspaces, so a context can never match another document by accident.
std::atomic<std::uint64_t> identityCounter { 0 };

// When compare_exchange_weak fails it reloads `value`, so the limit check repeats on every retry.
// The incremented value is returned, so the first identity is 1 and 0 is never handed out.
std::uint64_t claimIdentity()
{
    std::uint64_t value = identityCounter.load();
    do
    {
        if (value == counterLimit)
            throw std::overflow_error("Document session identity limit reached.");
    } while (!identityCounter.compare_exchange_weak(value, value + 1));
    return value + 1;
}

// The same pointer, including both null, is equal; exactly one null is unequal; otherwise the
// states are compared by value.
bool equalFolderStates(const std::shared_ptr<const TrackFolderState>& a,
                       const std::shared_ptr<const TrackFolderState>& b)
{
    if (a == b)
        return true;
    return a != nullptr && b != nullptr && *a == *b;
}

// The address check skips the full comparison when edited is the current snapshot itself, as it is
// in commitFolderEdit.
bool sameSong(const Song& a, const Song& b)
{
    return &a == &b || a == b;
}

} // namespace

// Rejects an empty path and any native path string containing a NUL character.
bool DocumentSession::isValidDestination(const std::filesystem::path& destination)
{
    return !destination.empty() &&
           destination.native().find('\0') == std::filesystem::path::string_type::npos;
}

// The services are checked before open, because open dereferences them.
DocumentSession::DocumentSession(std::shared_ptr<const DocumentSessionServices> sessionServices, Song song,
                                 std::optional<std::filesystem::path> projectPath, bool saved,
                                 std::shared_ptr<const RecordingSessionState> recordingState,
                                 std::shared_ptr<const TrackFolderState> folderState)
    : services(std::move(sessionServices))
{
    if (services == nullptr)
        throw std::invalid_argument("A document session needs its document services.");
    open(std::move(song), std::move(projectPath), saved, std::move(recordingState), std::move(folderState));
}

void DocumentSession::requireDocument() const
{
    if (current == nullptr)
        throw std::logic_error(noDocument);
}

std::uint64_t DocumentSession::nextRevision() const
{
    if (revisionCounter == counterLimit)
        throw std::overflow_error("Document revision limit reached.");
    return revisionCounter + 1;
}

// Validation, normalisation, the revision check, the snapshot and the identity claim all come
// before the first field is assigned. A throw therefore leaves the previous document whole. The
// revision continues from the old counter rather than restarting.
void DocumentSession::open(Song song, std::optional<std::filesystem::path> projectPath, bool saved,
                           std::shared_ptr<const RecordingSessionState> recordingState,
                           std::shared_ptr<const TrackFolderState> folderState)
{
    songRules()->validateProjectSerialization(song);
    if (folderState != nullptr)
        validateTrackFolderState(*folderState, song);
    auto normalized = normalizeRecordingSessionState(recordingState, song, *services);
    checkSourceIdentityReuse(nullptr, normalized);
    if (saved && projectPath.has_value() && !isValidDestination(*projectPath))
        throw std::invalid_argument("A saved project requires a valid destination path.");
    const std::uint64_t revision = nextRevision();
    auto snapshot = makeSongSnapshot(std::move(song));
    std::shared_ptr<const TrackFolderState> folderCopy;
    if (folderState != nullptr)
        folderCopy = std::make_shared<const TrackFolderState>(*folderState);
    // An unsaved document keeps no path, whatever was passed in.
    if (!saved)
        projectPath.reset();
    const std::uint64_t newIdentity = claimIdentity();

    current = snapshot;
    savedSong = saved ? snapshot : nullptr;
    folders = folderCopy;
    savedFolders = saved ? folderCopy : nullptr;
    foldersUnsaved = false;
    recordings = normalized;
    savedRecordings = saved ? normalized : nullptr;
    recordingsUnsaved = false;
    path = std::move(projectPath);
    undoSongs.clear();
    redoSongs.clear();
    undoRecordings.clear();
    redoRecordings.clear();
    undoFolders.clear();
    redoFolders.clear();
    undoLabels.clear();
    redoLabels.clear();
    sessionIdentity = newIdentity;
    droppedStepCount = 0;
    revisionCounter = revision;
}

const Song& DocumentSession::song() const
{
    requireDocument();
    return *current;
}

// The snapshot is included only on request; a context without one is not checked against the
// song's content in isCurrent.
EditContext DocumentSession::captureEditContext(std::vector<std::string> targetIds, bool withSnapshot) const
{
    requireDocument();
    return EditContext {
        sessionIdentity, revisionCounter, std::move(targetIds), withSnapshot ? current : nullptr, path,
        recordings,      folders
    };
}

// Recordings and folders must be equal in value, not merely the same pointers, to the state
// captured in the context.
bool DocumentSession::isCurrent(const EditContext& context) const
{
    return current != nullptr && context.identity == sessionIdentity && context.revision == revisionCounter &&
           (context.snapshot == nullptr || sameSong(*context.snapshot, *current)) &&
           equalRecordingSessionStates(context.recordings, recordings) &&
           equalFolderStates(context.folders, folders);
}

void DocumentSession::requireCurrent(const EditContext& context) const
{
    requireDocument();
    if (!isCurrent(context))
        throw StaleEdit(staleEdit);
}

// The context check and validation run here, before reconciliation, which is why commit receives
// checked = true. Reconciliation compares the edit against the current snapshot.
bool DocumentSession::commitEdit(Song edited, const EditContext& context, std::string label)
{
    requireCurrent(context);
    songRules()->validateProjectSerialization(edited);
    auto reconciledRecordings = reconcileRecordingsWithEdit(recordings, current, edited, *services);
    auto reconciledFolders = reconcileTrackFolders(folders, edited);
    // The context and the song were checked just now and nothing has changed since.
    return commit(edited, &edited, std::move(reconciledRecordings), std::move(reconciledFolders), context,
                  std::move(label), true);
}

// The caller's recording state is used as given; only the folders are reconciled, and commit
// performs the context and validation checks.
bool DocumentSession::commitReconcilingFolders(Song edited,
                                               std::shared_ptr<const RecordingSessionState> recordingState,
                                               const EditContext& context, std::string label)
{
    auto reconciledFolders = reconcileTrackFolders(folders, edited);
    return commit(edited, &edited, std::move(recordingState), std::move(reconciledFolders), context,
                  std::move(label), false);
}

// The song stays the current snapshot, and no expendable copy is passed, so only the folder state
// can change.
bool DocumentSession::commitFolderEdit(TrackFolderState folderState, const EditContext& context,
                                       std::string label)
{
    requireDocument();
    validateTrackFolderState(folderState, *current);
    auto shared = std::make_shared<const TrackFolderState>(std::move(folderState));
    return commit(*current, nullptr, recordings, std::move(shared), context, std::move(label), false);
}

// Returns false when the song, recordings and folders are all unchanged; otherwise it records the
// previous state as an undo step and returns true.
bool DocumentSession::commit(const Song& edited, Song* expendable,
                             std::shared_ptr<const RecordingSessionState> recordingState,
                             std::shared_ptr<const TrackFolderState> folderState, const EditContext& context,
                             std::string label, bool checked)
{
    if (!checked)
    {
        requireCurrent(context);
        songRules()->validateProjectSerialization(edited);
    }
    auto normalized = normalizeRecordingSessionState(recordingState, edited, *services);
    checkSourceIdentityReuse(recordings, normalized);

    const bool songUnchanged = sameSong(edited, *current);
    const bool recordingsUnchanged = equalRecordingSessionStates(normalized, recordings);
    const bool foldersUnchanged = equalFolderStates(folderState, folders);
    // A no-op commit pushes nothing and leaves the revision unchanged.
    if (songUnchanged && recordingsUnchanged && foldersUnchanged)
        return false;

    const std::uint64_t revision = nextRevision();
    if (label.empty())
        label = songUnchanged ? "Edit recording takes" : undoLabelFor(*current, edited);
    auto chosenRecordings = recordingsUnchanged ? recordings : std::move(normalized);
    // An equal folder state keeps its object, like every other unchanged part.
    auto chosenFolders = foldersUnchanged ? folders : std::move(folderState);
    std::shared_ptr<const Song> snapshot = current;
    // An expendable song is moved into the snapshot rather than copied. Passing current as
    // `earlier` lets shared list buffers reuse its measures.
    if (!songUnchanged)
        snapshot = expendable != nullptr ? makeSongSnapshot(std::move(*expendable), current)
                                         : makeSongSnapshot(edited, current);

    // Any new commit discards the redo direction: redoHistory starts empty, and its storeInto
    // empties the redo fields. The budget is then enforced with an empty other direction, so only
    // the oldest undo steps are dropped.
    auto undoHistory = DocumentHistory::fromColumns(undoSongs, undoLabels, undoRecordings, undoFolders);
    DocumentHistory redoHistory;
    undoHistory.push(current, recordings, folders, std::move(label));
    const std::uint64_t dropped = undoHistory.enforceMemoryBudget(redoHistory, *services);

    // storeInto is noexcept and the rest are pointer and integer moves, so the fields change
    // together or not at all.
    undoHistory.storeInto(undoSongs, undoLabels, undoRecordings, undoFolders);
    redoHistory.storeInto(redoSongs, redoLabels, redoRecordings, redoFolders);
    droppedStepCount += dropped;
    current = std::move(snapshot);
    recordings = std::move(chosenRecordings);
    folders = std::move(chosenFolders);
    revisionCounter = revision;
    return true;
}

bool DocumentSession::undo()
{
    return stepHistory(true);
}

bool DocumentSession::redo()
{
    return stepHistory(false);
}

// The label of the step taken is reused for the state pushed onto the other direction: undoing
// "Move clip" pushes the current state onto redo as "Move clip". The budget runs with the
// receiving direction as this, so the source direction is trimmed first.
bool DocumentSession::stepHistory(bool backwards)
{
    requireDocument();
    if ((backwards ? undoSongs : redoSongs).empty())
        return false;
    const std::uint64_t revision = nextRevision();

    auto undoHistory = DocumentHistory::fromColumns(undoSongs, undoLabels, undoRecordings, undoFolders);
    auto redoHistory = DocumentHistory::fromColumns(redoSongs, redoLabels, redoRecordings, redoFolders);
    auto& source = backwards ? undoHistory : redoHistory;
    auto& target = backwards ? redoHistory : undoHistory;
    target.push(current, recordings, folders, source.labels.back());
    auto step = source.takeNewest();
    const std::uint64_t dropped = target.enforceMemoryBudget(source, *services);

    undoHistory.storeInto(undoSongs, undoLabels, undoRecordings, undoFolders);
    redoHistory.storeInto(redoSongs, redoLabels, redoRecordings, redoFolders);
    droppedStepCount += dropped;
    current = std::move(step.song);
    recordings = std::move(step.recording);
    folders = std::move(step.folder);
    revisionCounter = revision;
    return true;
}

// A new identity invalidates every outstanding context. With the saved state cleared and no path,
// hasUnsavedChanges reports true, while the undo history is kept.
void DocumentSession::renewIdentity(const EditContext& context)
{
    requireCurrent(context);
    const std::uint64_t revision = nextRevision();
    const std::uint64_t newIdentity = claimIdentity();
    savedSong = nullptr;
    savedRecordings = nullptr;
    recordingsUnsaved = false;
    savedFolders = nullptr;
    foldersUnsaved = false;
    path.reset();
    sessionIdentity = newIdentity;
    revisionCounter = revision;
}

// Returns false with no document and true when nothing was ever saved. Otherwise it returns true
// for any difference in song, recordings or folders, or for either unsaved flag.
bool DocumentSession::hasUnsavedChanges() const
{
    if (current == nullptr)
        return false;
    return savedSong == nullptr || !sameSong(*savedSong, *current) || recordingsUnsaved ||
           !equalRecordingSessionStates(recordings, savedRecordings) || foldersUnsaved ||
           !equalFolderStates(folders, savedFolders);
}

// A function-local static gives callers a reference that stays valid when there is no step.
const std::string& DocumentSession::undoLabel() const noexcept
{
    static const std::string none;
    return undoLabels.empty() ? none : undoLabels.back();
}

const std::string& DocumentSession::redoLabel() const noexcept
{
    static const std::string none;
    return redoLabels.empty() ? none : redoLabels.back();
}

// Newest first, the reverse of the column order.
std::vector<std::string> DocumentSession::undoStepLabels() const
{
    return { undoLabels.rbegin(), undoLabels.rend() };
}

std::vector<std::string> DocumentSession::redoStepLabels() const
{
    return { redoLabels.rbegin(), redoLabels.rend() };
}

} // namespace quillvane
