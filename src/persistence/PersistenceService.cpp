/*
 * Implements the persistence service's submissions and its worker loop. Each submission checks its
 * snapshot, context and path, resolves the destination, and builds a request whose status starts
 * as failed. Under the mutex it takes a fresh generation and either queues the request or parks it
 * in the single delayed recovery slot, then wakes the worker. The worker pops queue entries in
 * order, falls back to the slot only when the queue is empty and the deadline has passed, runs
 * perform and delivers the result. Dropped or replaced recoveries are pulled out under the mutex
 * but delivered outside it, while deliveryOrder is held so their deliveries never interleave with
 * the worker's.
 */
#include "persistence/PersistenceService.h"

#include "persistence/PersistenceServiceImpl.h"
#include "persistence/RecoveryObserver.h"
#include "platform/FilePaths.h"
#include "project/packages/ProjectPackageWriter.h"

#include <limits>
#include <stdexcept>

namespace quillvane
{

namespace fs = std::filesystem;

namespace
{
using Request = PersistenceRequest;
using Kind = PersistenceService::RequestKind;

// Only the worker drains the queue, so a wait on its own future from the worker would never
// return; this throws instead.
void refuseOnWorker(const std::thread& worker)
{
    if (std::this_thread::get_id() == worker.get_id())
        throw std::logic_error("A persistence writer cannot wait on its own queue.");
}

bool validPath(const fs::path& path)
{
    // Rejects an empty path and any NUL inside the native string.
    return !path.empty() && path.native().find('\0') == std::string::npos;
}

void checkPersistenceRequest(const std::shared_ptr<const Song>& snapshot, const EditContext& context,
                             const fs::path& destination)
{
    // An identity of 0 counts as no edit context at all.
    if (!snapshot || !context.snapshot || context.identity == 0)
        throw std::invalid_argument("Persistence requires a captured document snapshot.");
    // Pointer equality is enough; otherwise Song's operator== compares contents, so an equal copy
    // of the context's snapshot is accepted.
    if (snapshot != context.snapshot && !(*snapshot == *context.snapshot))
        throw std::invalid_argument("Persistence source does not match its edit context.");
    if (!validPath(destination))
        throw std::invalid_argument("Persistence requires a valid destination path.");
}

void checkStamp(const std::string& stamp)
{
    // The stamp must be one filename. The explicit length of 3 puts the NUL into the character
    // set, because a plain literal would end before it.
    if (stamp.empty() || stamp == "." || stamp == ".." ||
        stamp.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw std::invalid_argument("History requires a single unique filename stamp.");
}

Request makeRequest(Kind kind, EditContext context, fs::path destination,
                    std::shared_ptr<const Song> snapshot, PersistenceService::Completion completion)
{
    Request request;
    request.result.kind = kind;
    // Starts as failed, so a request that is delivered without running never reads as completed;
    // run sets completed just before perform.
    request.result.status = PersistenceService::Status::failed;
    request.result.editContext = std::move(context);
    request.result.destination = std::move(destination);
    request.snapshot = std::move(snapshot);
    request.completion = std::move(completion);
    // Only recovery, save and history requests carry recordings; copies, inspections and recording
    // history do not set this flag.
    request.withRecordings = kind == Kind::recovery || kind == Kind::save || kind == Kind::history;
    return request;
}

// An edit context that names nothing but the open project.
EditContext projectOnlyContext(std::optional<fs::path> openProject)
{
    EditContext context;
    context.projectPath = std::move(openProject);
    return context;
}

// The destination as every later step sees it: absolute, with a link-free parent.
fs::path entering(const fs::path& path)
{
    return platform::resolveRealParentPath(path);
}
} // namespace

namespace persistence_detail
{
void setGenerationCounter(PersistenceService& service, std::uint64_t value)
{
    // The counter is also read and advanced under this mutex by every submission, so the hooks
    // take it too.
    const std::lock_guard lock(service.impl->mutex);
    service.impl->generationCounter = value;
}

std::uint64_t generationCounter(const PersistenceService& service)
{
    const std::lock_guard lock(service.impl->mutex);
    return service.impl->generationCounter;
}
} // namespace persistence_detail

std::uint64_t PersistenceService::Impl::takeGeneration()
{
    // Refusing at the maximum keeps the counter from wrapping to 0, which isCurrentRecovery treats
    // as no generation. At max-1 the call returns max, and the next call throws before anything is
    // queued.
    if (generationCounter == std::numeric_limits<std::uint64_t>::max())
        throw std::overflow_error("Persistence generation limit reached.");
    return ++generationCounter;
}

// The caller must hold the mutex. This takes the delayed slot plus any recovery that waitUntilIdle
// moved into the queue. Requests with a promise are left, so no blocked caller loses its result.
std::vector<PersistenceRequest> PersistenceService::Impl::takePendingRecoveries()
{
    std::vector<Request> taken;
    if (pendingRecovery)
    {
        taken.push_back(std::move(*pendingRecovery));
        pendingRecovery.reset();
    }
    for (auto entry = queue.begin(); entry != queue.end();)
    {
        auto* request = std::get_if<Request>(&*entry);
        if (request != nullptr && request->result.kind == Kind::recovery && !request->promise)
        {
            taken.push_back(std::move(*request));
            entry = queue.erase(entry);
        }
        else
            ++entry;
    }
    return taken;
}

// The promise is fulfilled first. The completion never runs here: it is posted to the dispatcher
// with its own copies of the completion and the result.
void PersistenceService::Impl::deliver(PersistenceRequest request) const
{
    if (request.promise)
        request.promise->set_value(request.result);
    if (request.completion)
        options.completionDispatcher([completion = request.completion, result = request.result]()
                                     { completion(result); });
}

void PersistenceService::Impl::deliverAll(std::vector<PersistenceRequest> requests, Status status) const
{
    for (auto& request : requests)
    {
        // These requests never ran, so their default of failed is replaced by the reason they were
        // dropped.
        request.result.status = status;
        deliver(std::move(request));
    }
}

void PersistenceService::Impl::run()
{
    for (;;)
    {
        std::optional<PersistenceQueueEntry> entry;
        {
            std::unique_lock lock(mutex);
            for (;;)
            {
                // Queued entries come before both stopping and the delayed recovery, so the
                // destructor still drains the queue and a recovery never overtakes queued work.
                if (!queue.empty())
                {
                    entry.emplace(std::move(queue.front()));
                    queue.pop_front();
                    break;
                }
                // Reached only with an empty queue; by then the destructor has already taken any
                // pending recovery.
                if (stopping)
                    return;
                if (pendingRecovery)
                {
                    if (std::chrono::steady_clock::now() >= recoveryDeadline)
                    {
                        entry.emplace(std::move(*pendingRecovery));
                        pendingRecovery.reset();
                        break;
                    }
                    // Any notify, such as a new request or a replacement with a later deadline,
                    // wakes this wait and the loop checks everything again.
                    wakeup.wait_until(lock, recoveryDeadline);
                }
                else
                    wakeup.wait(lock);
            }
        }
        // A barrier is reached only after every entry queued before it has been performed and
        // delivered, because one thread handles entries in order and delivers each one before
        // popping the next.
        if (auto* barrier = std::get_if<PersistenceBarrier>(&*entry))
        {
            (*barrier)->set_value();
            continue;
        }
        auto& request = std::get<Request>(*entry);
        {
            const recovery_storage::RecoveryObserverScope observer(options.recoveryObserver);
            // Set before perform, which may lower the status; the observer scope covers only the
            // work itself.
            request.result.status = Status::completed;
            perform(request);
        }
        // Held while delivering so that cancellations and supersessions delivered by other threads
        // cannot slip between this result and the next.
        const std::lock_guard order(deliveryOrder);
        deliver(std::move(request));
    }
}

PersistenceService::PersistenceService(Options options)
    : impl(std::make_unique<Impl>())
{
    // The worker is started last, so a refusal below throws before any thread exists and the
    // unique_ptr frees the Impl.
    impl->options = std::move(options);
    if (impl->options.recoveryDelay < 0)
        throw std::invalid_argument("Recovery delay cannot be negative.");
    if (impl->options.historyLimits.maxCheckpoints == 0 || impl->options.historyLimits.maxBytes == 0)
        throw std::invalid_argument("Recovery history limits must be greater than zero.");
    // Records whether the caller supplied a writer before the package writer fills the empty slot.
    impl->customWriter = static_cast<bool>(impl->options.projectWriter);
    if (!impl->customWriter)
        impl->options.projectWriter = saveProjectPackage;
    if (!impl->options.completionDispatcher)
        throw std::invalid_argument("A completion dispatcher is required on this platform.");
    impl->worker = std::thread([this] { impl->run(); });
}

PersistenceService::~PersistenceService()
{
    std::vector<Request> taken;
    // deliveryOrder is taken before the mutex, the same order the submission paths use; run never
    // holds both at once.
    std::unique_lock order(impl->deliveryOrder);
    {
        const std::lock_guard lock(impl->mutex);
        impl->stopping = true;
        // Only pending recoveries are cancelled; other queued work still runs, because run returns
        // on stopping only once the queue is empty.
        taken = impl->takePendingRecoveries();
        impl->wakeup.notify_one();
    }
    impl->deliverAll(std::move(taken), Status::cancelled);
    // Released before join, because the worker needs deliveryOrder to deliver its remaining
    // entries.
    order.unlock();
    impl->worker.join();
}

PersistenceService::Result PersistenceService::save(std::shared_ptr<const Song> snapshot, EditContext context,
                                                    fs::path destination, std::optional<FileVersion> expected)
{
    refuseOnWorker(impl->worker);
    checkPersistenceRequest(snapshot, context, destination);
    auto request =
        makeRequest(RequestKind::save, std::move(context), entering(destination), std::move(snapshot), {});
    request.expectedVersion = std::move(expected);
    request.promise = std::make_shared<std::promise<Result>>();
    auto future = request.promise->get_future();
    {
        const std::lock_guard lock(impl->mutex);
        // The generation is taken under the same lock as the enqueue, so queue order and
        // generation order agree.
        request.result.generation = impl->takeGeneration();
        impl->queue.emplace_back(std::move(request));
        impl->wakeup.notify_one();
    }
    return future.get();
}

PersistenceService::Result PersistenceService::copy(std::shared_ptr<const Song> snapshot, EditContext context,
                                                    fs::path destination, RequestKind kind,
                                                    std::optional<std::string> templateDescriptor)
{
    refuseOnWorker(impl->worker);
    // Any other kind is refused before the snapshot is checked.
    if (kind != RequestKind::copy && kind != RequestKind::copyThroughWriter)
        throw std::invalid_argument("A copy request must be a copy.");
    checkPersistenceRequest(snapshot, context, destination);
    auto request = makeRequest(kind, std::move(context), entering(destination), std::move(snapshot), {});
    request.templateDescriptor = std::move(templateDescriptor);
    request.promise = std::make_shared<std::promise<Result>>();
    auto future = request.promise->get_future();
    {
        const std::lock_guard lock(impl->mutex);
        request.result.generation = impl->takeGeneration();
        impl->queue.emplace_back(std::move(request));
        impl->wakeup.notify_one();
    }
    return future.get();
}

std::uint64_t PersistenceService::scheduleRecovery(std::shared_ptr<const Song> snapshot, EditContext context,
                                                   fs::path destination, Completion completion)
{
    checkPersistenceRequest(snapshot, context, destination);
    auto request = makeRequest(RequestKind::recovery, std::move(context), entering(destination),
                               std::move(snapshot), std::move(completion));
    std::vector<Request> taken;
    std::unique_lock order(impl->deliveryOrder);
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(impl->mutex);
        generation = impl->takeGeneration();
        // Older pending recoveries are delivered as superseded. If a call takes 7 and the next
        // takes 8, result 7 arrives superseded and only a result with 8 is current.
        taken = impl->takePendingRecoveries();
        impl->latestRecoveryGeneration = generation;
        request.result.generation = generation;
        impl->pendingRecovery.emplace(std::move(request));
        // Each call restarts the delay, so while the queue is empty, recoveries scheduled closer
        // together than recoveryDelay keep postponing the write.
        impl->recoveryDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(impl->options.recoveryDelay);
        impl->wakeup.notify_one();
    }
    impl->deliverAll(std::move(taken), Status::superseded);
    return generation;
}

void PersistenceService::cancelRecovery()
{
    std::vector<Request> taken;
    std::unique_lock order(impl->deliveryOrder);
    {
        const std::lock_guard lock(impl->mutex);
        // A new generation that no recovery holds, so a recovery already running or delivered
        // stops counting as current. It can throw overflow_error like any submission.
        impl->latestRecoveryGeneration = impl->takeGeneration();
        taken = impl->takePendingRecoveries();
        impl->wakeup.notify_one();
    }
    impl->deliverAll(std::move(taken), Status::cancelled);
}

namespace
{
Request makeHistoryRequest(std::shared_ptr<const Song> snapshot, EditContext context,
                           const fs::path& recoveryPackage, std::string stamp, bool includeProject,
                           bool allowPlainFile, PersistenceService::Completion completion)
{
    checkPersistenceRequest(snapshot, context, recoveryPackage);
    checkStamp(stamp);
    const fs::path package = entering(recoveryPackage);
    // History is written to "Project History" beside the resolved recovery package.
    auto request = makeRequest(Kind::history, std::move(context), package.parent_path() / "Project History",
                               std::move(snapshot), std::move(completion));
    request.history =
        PersistenceService::HistoryCheckpoint { package, std::move(stamp), includeProject, allowPlainFile };
    return request;
}
} // namespace

std::uint64_t PersistenceService::checkpointHistory(EditContext context, fs::path recoveryPackage,
                                                    std::string stamp, bool includeProject,
                                                    Completion completion)
{
    // The snapshot comes from the context itself, so the match check passes by pointer equality.
    auto snapshot = context.snapshot;
    auto request = makeHistoryRequest(std::move(snapshot), std::move(context), recoveryPackage,
                                      std::move(stamp), includeProject, false, std::move(completion));
    std::vector<Request> taken;
    std::unique_lock order(impl->deliveryOrder);
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(impl->mutex);
        generation = impl->takeGeneration();
        // A history checkpoint cancels pending recoveries and takes over the current generation,
        // so an in-flight recovery result no longer counts as current; unlike a recovery, it is
        // queued at once with no delay.
        taken = impl->takePendingRecoveries();
        impl->latestRecoveryGeneration = generation;
        request.result.generation = generation;
        impl->queue.emplace_back(std::move(request));
        impl->wakeup.notify_one();
    }
    impl->deliverAll(std::move(taken), Status::cancelled);
    return generation;
}

PersistenceService::Result
PersistenceService::checkpointHistoryAndWait(std::shared_ptr<const Song> snapshot, EditContext context,
                                             fs::path recoveryPackage, std::string stamp, bool includeProject,
                                             bool allowPlainFile)
{
    refuseOnWorker(impl->worker);
    auto request = makeHistoryRequest(std::move(snapshot), std::move(context), recoveryPackage,
                                      std::move(stamp), includeProject, allowPlainFile, {});
    request.promise = std::make_shared<std::promise<Result>>();
    auto future = request.promise->get_future();
    std::vector<Request> taken;
    std::unique_lock order(impl->deliveryOrder);
    {
        const std::lock_guard lock(impl->mutex);
        request.result.generation = impl->takeGeneration();
        taken = impl->takePendingRecoveries();
        impl->latestRecoveryGeneration = request.result.generation;
        impl->queue.emplace_back(std::move(request));
        impl->wakeup.notify_one();
    }
    impl->deliverAll(std::move(taken), Status::cancelled);
    // Released before blocking, because the worker needs deliveryOrder to deliver this request.
    order.unlock();
    return future.get();
}

void PersistenceService::inspectRecoveryStorage(fs::path recoveryPackage, Completion completion,
                                                std::optional<fs::path> openProject)
{
    if (!validPath(recoveryPackage))
        throw std::invalid_argument("Recovery storage inspection requires a valid path.");
    // Carries no snapshot, so only the path is checked; the result arrives only through the
    // completion.
    auto request = makeRequest(RequestKind::inspectRecovery, projectOnlyContext(std::move(openProject)),
                               entering(recoveryPackage), nullptr, std::move(completion));
    {
        const std::lock_guard lock(impl->mutex);
        request.result.generation = impl->takeGeneration();
        impl->queue.emplace_back(std::move(request));
        impl->wakeup.notify_one();
    }
}

std::uint64_t PersistenceService::registerRecordingHistory(RecordingProjectPublication publication,
                                                           Completion completion,
                                                           std::optional<fs::path> openProject)
{
    // The index digest, the published recording and the state must be all present or all absent;
    // the receipt must also be confirmed, project-published and carry a project digest.
    const bool allPresent = publication.indexSha256 && publication.recordingPublished && publication.state;
    const bool allAbsent = !publication.indexSha256 && !publication.recordingPublished && !publication.state;
    if (!validPath(publication.path) || !publication.confirmed || !publication.projectPublished ||
        publication.projectSha256.empty() || !(allPresent || allAbsent))
        throw std::invalid_argument(
            "Managed recording history requires an exact confirmed publication receipt.");
    // Copied because the publication is moved into the receipt below; unlike other destinations,
    // this path is not resolved through entering.
    auto destination = publication.path;
    auto request = makeRequest(RequestKind::recordingHistory, projectOnlyContext(std::move(openProject)),
                               std::move(destination), nullptr, std::move(completion));
    request.recordingReceipt = std::move(publication);
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(impl->mutex);
        generation = impl->takeGeneration();
        request.result.generation = generation;
        impl->queue.emplace_back(std::move(request));
        impl->wakeup.notify_one();
    }
    return generation;
}

void PersistenceService::waitUntilIdle(bool cancelPendingRecovery)
{
    refuseOnWorker(impl->worker);
    auto barrier = std::make_shared<std::promise<void>>();
    auto reached = barrier->get_future();
    std::vector<Request> taken;
    std::unique_lock order(impl->deliveryOrder);
    {
        const std::lock_guard lock(impl->mutex);
        // Cancelling also moves the current generation, as cancelRecovery does.
        if (cancelPendingRecovery)
        {
            impl->latestRecoveryGeneration = impl->takeGeneration();
            taken = impl->takePendingRecoveries();
        }
        else if (impl->pendingRecovery)
        {
            // Moved ahead of the barrier, so the pending recovery is written before the barrier is
            // reached, whatever its deadline.
            impl->queue.emplace_back(std::move(*impl->pendingRecovery));
            impl->pendingRecovery.reset();
        }
        impl->queue.emplace_back(std::move(barrier));
        impl->wakeup.notify_one();
    }
    impl->deliverAll(std::move(taken), Status::cancelled);
    order.unlock();
    // Blocks until the worker sets the barrier, which happens after every earlier entry has been
    // delivered.
    reached.get();
}

bool PersistenceService::isCurrentRecovery(const Result& result) const
{
    const std::lock_guard lock(impl->mutex);
    // Generation 0 is never current, so a default-constructed Result is rejected.
    return result.kind == RequestKind::recovery && result.generation != 0 &&
           result.generation == impl->latestRecoveryGeneration;
}

std::optional<PersistenceService::RecoveryStorageStatus> PersistenceService::recoveryStorageStatus() const
{
    const std::lock_guard lock(impl->mutex);
    // Returned by value under the mutex, so it can be read while the worker runs.
    return impl->lastStorageStatus;
}

} // namespace quillvane
