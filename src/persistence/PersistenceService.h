#pragma once

#include "document/model/Song.h"
#include "document/session/EditContext.h"
#include "recording/RecordingProjectSave.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillvane
{

class PersistenceService;

namespace persistence_detail
{
// Sets the last generation number handed out; lets tests reach the end of the counter.
void setGenerationCounter(PersistenceService& service, std::uint64_t value);
// The last generation number handed out. A request takes its number as it is queued, so this
// lets a test see that a request made on another thread (which waits there) is in the queue.
[[nodiscard]] std::uint64_t generationCounter(const PersistenceService& service);
} // namespace persistence_detail

// The background writer of projects, recovery checkpoints and history, and the value types it
// hands to its callers. One worker thread carries out the requests one at a time in the order
// they were queued; a recovery waits alone in a delayed slot until the queue is empty and its
// delay has passed, a newer one replacing it. A request never throws on the worker: every
// failure ends in its Result, delivered to a waiting caller or through the completion
// dispatcher, never by calling a completion on the worker itself.
class PersistenceService
{
public:
    // What a project destination looked like on disk: one text per document that a save would
    // replace (the project document, its Recording State index, its Windows state and its track
    // folders), each built from file identities and SHA-256 digests, so that any change,
    // replacement, move or removal of one of them changes the version. A save refuses to
    // overwrite a destination whose version differs from the one seen at open or the last save.
    struct FileVersion
    {
        bool exists = false;  // something is at the destination
        bool package = false; // the destination is a folder
        std::string projectVersion;
        std::string recordingStateVersion;
        std::string windowsStateVersion;
        std::string workspaceStateVersion;
        std::optional<std::string> projectSha256;
        std::optional<std::string> indexSha256;
        std::optional<std::string> windowsStateSha256;
        std::optional<std::string> foldersSha256;

        // Member by member in the order above; an absent digest differs from a present one.
        [[nodiscard]] bool operator==(const FileVersion& other) const = default;
    };

    // How much automatic history "Project History" may keep. Reaching a limit exactly is within
    // it; both are greater than zero.
    struct HistoryLimits
    {
        std::uint64_t maxCheckpoints = 0;
        std::uint64_t maxBytes = 0;
    };

    // What recovery storage holds after retention ran: the managed checkpoints left, everything
    // else in "Project History" that is not managed, and private recovery directories that are
    // busy or were kept for review. `statusText` is empty when there is nothing to tell the
    // user and may begin with a space.
    struct RecoveryStorageStatus
    {
        std::uint64_t checkpoints = 0;
        std::uint64_t checkpointBytes = 0;
        std::uint64_t otherEntries = 0;
        std::uint64_t otherBytes = 0;
        std::uint64_t busyDirectories = 0;
        std::uint64_t busyBytes = 0;
        std::uint64_t preservedDirectories = 0;
        std::uint64_t preservedBytes = 0;
        bool overLimit = false;
        std::string statusText;

        [[nodiscard]] bool operator==(const RecoveryStorageStatus& other) const = default;
    };

    enum class RequestKind : std::uint32_t
    {
        recovery = 0,
        save = 1,
        history = 2,
        copy = 3,
        copyThroughWriter = 4,
        inspectRecovery = 5,
        recordingHistory = 6,
    };

    enum class Status : std::int32_t
    {
        completed = 0,
        skipped = 1,
        cancelled = 2,  // a pending recovery dropped before it ran
        superseded = 3, // a pending recovery replaced by a newer one
        conflict = 4,   // the destination changed behind the application's back
        failed = 5,     // also the value of a request that has not run yet
    };

    struct Result
    {
        RequestKind kind = RequestKind::recovery;
        Status status = Status::failed;
        EditContext editContext;
        std::filesystem::path destination;
        std::uint64_t generation = 0;
        std::string message;
        std::optional<FileVersion> fileVersion;
        std::optional<RecordingSaveResult> recording;
    };

    using ProjectWriter = std::function<void(const Song&, const std::filesystem::path&)>;
    using Completion = std::function<void(Result)>;

    struct Options
    {
        std::int64_t recoveryDelay = 250; // milliseconds
        HistoryLimits historyLimits { 20, 10737418240ULL };
        ProjectWriter projectWriter; // plain projects; empty: the package writer
        std::function<void(std::function<void()>)> completionDispatcher;
        std::function<void(int)> recoveryObserver;
        std::function<void()> prepareStorage;
        std::filesystem::path unplacedTakesDirectory;
        RecordingStorageOptions recordingStorage;
    };

    struct HistoryCheckpoint
    {
        std::filesystem::path recoveryPackage;
        std::string stamp;
        bool includeProject = false;
        bool allowPlainFile = false;
    };

    // An archive of detached takes this service wrote, reused while it still holds what the
    // last save confirmed there.
    struct RetainedArchive
    {
        std::weak_ptr<const RecordingSessionState> recordingSession;
        std::uint64_t index = 0;
        std::filesystem::path archive;
        std::optional<FileVersion> version;
    };

    // Refusals: std::invalid_argument "Recovery delay cannot be negative.", "Recovery history
    // limits must be greater than zero.", "A completion dispatcher is required on this platform.".
    explicit PersistenceService(Options options);
    // Delivers a pending recovery as cancelled, finishes everything queued, joins the worker.
    ~PersistenceService();
    PersistenceService(const PersistenceService&) = delete;
    PersistenceService& operator=(const PersistenceService&) = delete;

    // The operations that wait throw std::logic_error "A persistence writer cannot wait on its
    // own queue." on the worker thread. Submissions refuse a missing or mismatched snapshot or a
    // bad path (std::invalid_argument) and an exhausted generation counter
    // (std::overflow_error); nothing is queued then.
    [[nodiscard]] Result save(std::shared_ptr<const Song> snapshot, EditContext context,
                              std::filesystem::path destination,
                              std::optional<FileVersion> expected = std::nullopt);
    // A copy of the document elsewhere (`kind` copy or copyThroughWriter), or with a descriptor
    // a new project template; never into or over the open project. Waits like save.
    [[nodiscard]] Result copy(std::shared_ptr<const Song> snapshot, EditContext context,
                              std::filesystem::path destination, RequestKind kind,
                              std::optional<std::string> templateDescriptor = std::nullopt);
    std::uint64_t scheduleRecovery(std::shared_ptr<const Song> snapshot, EditContext context,
                                   std::filesystem::path destination, Completion completion);
    void cancelRecovery();
    std::uint64_t checkpointHistory(EditContext context, std::filesystem::path recoveryPackage,
                                    std::string stamp, bool includeProject, Completion completion);
    [[nodiscard]] Result checkpointHistoryAndWait(std::shared_ptr<const Song> snapshot, EditContext context,
                                                  std::filesystem::path recoveryPackage, std::string stamp,
                                                  bool includeProject, bool allowPlainFile);
    void inspectRecoveryStorage(std::filesystem::path recoveryPackage, Completion completion,
                                std::optional<std::filesystem::path> openProject = std::nullopt);
    std::uint64_t registerRecordingHistory(RecordingProjectPublication publication, Completion completion,
                                           std::optional<std::filesystem::path> openProject = std::nullopt);
    // Returns once everything queued before the call was delivered. A pending recovery is
    // written first, or with `cancelPendingRecovery` delivered as cancelled.
    void waitUntilIdle(bool cancelPendingRecovery);

    [[nodiscard]] bool isCurrentRecovery(const Result& result) const;
    [[nodiscard]] std::optional<RecoveryStorageStatus> recoveryStorageStatus() const;

    struct Impl;

private:
    friend void persistence_detail::setGenerationCounter(PersistenceService&, std::uint64_t);
    friend std::uint64_t persistence_detail::generationCounter(const PersistenceService&);
    std::unique_ptr<Impl> impl;
};

} // namespace quillvane
