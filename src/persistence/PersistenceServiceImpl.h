#pragma once

#include "persistence/PersistenceService.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace quillvane
{

// What the worker carries out: the Result it will deliver and what the write needs.
struct PersistenceRequest
{
    PersistenceService::Result result;
    std::shared_ptr<const Song> snapshot;
    PersistenceService::Completion completion;
    std::shared_ptr<std::promise<PersistenceService::Result>> promise;
    std::optional<PersistenceService::HistoryCheckpoint> history;
    std::optional<RecordingProjectPublication> recordingReceipt;
    std::optional<std::string> templateDescriptor;
    std::optional<PersistenceService::FileVersion> expectedVersion;
    bool withRecordings = false;
    std::filesystem::path writtenPath;
};

using PersistenceBarrier = std::shared_ptr<std::promise<void>>;
using PersistenceQueueEntry = std::variant<PersistenceRequest, PersistenceBarrier>;

struct PersistenceService::Impl
{
    Options options;
    mutable std::mutex mutex;
    // Signalled under the mutex, so a submitter never touches it after the service could be gone.
    std::condition_variable wakeup;
    // Held from deciding a request's fate to dispatching its completion, by the worker and by a
    // submitter that cancels or supersedes waiting recoveries; completions therefore reach the
    // dispatcher in the order their results were decided. Taken before `mutex`, never after it.
    mutable std::mutex deliveryOrder;
    std::deque<PersistenceQueueEntry> queue;
    std::optional<PersistenceRequest> pendingRecovery;
    std::chrono::steady_clock::time_point recoveryDeadline;
    std::uint64_t generationCounter = 0;
    std::uint64_t latestRecoveryGeneration = 0;
    bool stopping = false;
    bool customWriter = false;
    std::optional<RecoveryStorageStatus> lastStorageStatus;
    std::vector<RetainedArchive> retainedArchives; // worker only
    std::thread worker;

    void run();
    void deliver(PersistenceRequest request) const;
    void deliverAll(std::vector<PersistenceRequest> requests, Status status) const;

    // Under the mutex.
    std::uint64_t takeGeneration();
    std::vector<PersistenceRequest> takePendingRecoveries();

    // Carries out one request on the worker and fills its Result; never throws.
    void perform(PersistenceRequest& request);
};

} // namespace quillvane
