// Crash recovery and the managed project history, from the Workspace's side. Unsaved work is
// handed to the persistence service as a delayed recovery save whenever the document moved on;
// the last state sent that way becomes a history checkpoint when the user saves, switches
// documents or closes. The service writes on its own worker and posts every result back to the
// message thread, where a result only counts while it still describes the open document, so a
// late answer for an older edit never shows a stale message.

#include "workspace/recording/RecordingPersistence.h"

#include "workspace/core/Workspace.h"

#include "platform/RandomUuid.h"
#include "recording/RecordingWorkspace.h"

#include <cctype>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

using Result = PersistenceService::Result;
using Status = PersistenceService::Status;

// Only conflict and failed count as failures, so the history and cleanup callbacks below say
// nothing for any other status.
bool reportsFailure(const Result& result)
{
    return result.status == Status::conflict || result.status == Status::failed;
}

// The service's warning, without the leading blank it may carry; empty when all is well.
std::string storageWarning(const PersistenceService& service)
{
    // An empty optional means there is no warning. Only the front of the text is trimmed, so
    // trailing blanks stay.
    const auto status = service.recoveryStorageStatus();
    if (!status)
        return {};
    std::string text = status->statusText;
    // std::isspace needs a value an unsigned char can hold. The cast keeps bytes above 127, as in
    // UTF-8 text, in range.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0)
        text.erase(text.begin());
    return text;
}

// A completion that reaches the Workspace only while it exists and its persistence is open;
// otherwise it just lets the result go.
template <typename Handler>
PersistenceService::Completion toWorkspace(Workspace& workspace, Handler handler)
{
    // The completion holds the alive flag weakly and the Workspace as a raw pointer, so the
    // pointer is only followed once the flag has been locked and still reads true.
    std::weak_ptr<std::atomic<bool>> alive = workspace.alive;
    Workspace* target = &workspace;
    return [alive, target, handler = std::move(handler)](Result result)
    {
        const auto living = alive.lock();
        // The order matters. persistenceClosed is read through target only after the flag exists
        // and is still true. Once closeRecordingPersistence has run, every later completion built
        // here is dropped.
        if (living == nullptr || !living->load() || target->persistenceClosed)
            return;
        handler(*target, std::move(result));
    };
}

void showStorageWarning(Workspace& workspace)
{
    // Without a service there is nothing to ask, so there is no warning.
    if (workspace.persistence == nullptr)
        return;
    const std::string warning = storageWarning(*workspace.persistence);
    // With no warning, both persistenceMessage and the status line stay as they were.
    if (warning.empty())
        return;
    // persistenceMessage keeps the bare warning. Only the status line carries the prefix.
    workspace.persistenceMessage = warning;
    workspace.setStatusText(juce::String::fromUTF8(("Recovery storage: " + warning).c_str()));
}

void showFailure(Workspace& workspace, const std::string& prefix, const Result& result)
{
    // persistenceMessage holds the unprefixed text. The status line shows prefix plus text, such
    // as "Project history: " followed by the service's message.
    workspace.persistenceMessage = persistenceFailureText(result);
    workspace.setStatusText(juce::String::fromUTF8((prefix + workspace.persistenceMessage).c_str()));
}

} // namespace

std::string historyCheckpointStamp()
{
    // Local time is used, not UTC. The format gives 19 characters, which fits the 32-byte buffer
    // with its terminator.
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32] {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return std::string(text) + " " + platform::randomUuidText();
}

std::string persistenceFailureText(const Result& result)
{
    std::string text =
        result.message.empty() ? "The complete recovery copy could not be confirmed." : result.message;
    if (result.recording)
    {
        const RecordingProjectPublication& main = result.recording->main;
        // The extra sentence is added only when the main publication is unconfirmed and at least
        // one of its two parts was published. A confirmed save, or one that published nothing,
        // gets the plain message.
        if (!main.confirmed && (main.projectPublished || main.recordingPublished))
            text +=
                " Some data was published; inspect the recovery copy before retrying. Rollback has not been "
                "assumed.";
    }
    return text;
}

void Workspace::initializeRecordingPersistence()
{
    // Repeated calls are no-ops once a service exists. After close, the service is never made
    // again.
    if (persistence != nullptr || persistenceClosed)
        return;
    // headless picks the storage root, and the recovery file always lives directly inside it.
    const std::filesystem::path root = recordingDirectory(headless);
    recoveryPath = root / "Recovery.plvp";

    PersistenceService::Options options;
    options.recoveryDelay = 250;
    options.historyLimits = { 20, 10'737'418'240ULL };
    options.completionDispatcher = [](std::function<void()> call)
    { juce::MessageManager::callAsync(std::move(call)); };
    // The lambda captures only the headless flag, not this, so it never reaches the Workspace.
    options.prepareStorage = [forSelfChecks = headless] { (void)ensureRecordingWorkspace(forSelfChecks); };
    options.unplacedTakesDirectory = root / "Unplaced Takes";
    persistence = std::make_unique<PersistenceService>(std::move(options));

    persistence->inspectRecoveryStorage(recoveryPath,
                                        toWorkspace(*this,
                                                    [](Workspace& workspace, Result result)
                                                    {
                                                        // A failed inspection shows its failure. Any other
                                                        // result only shows a storage warning, if the
                                                        // service reports one.
                                                        if (result.status == Status::failed)
                                                            showFailure(workspace,
                                                                        "Recovery storage: ", result);
                                                        else
                                                            showStorageWarning(workspace);
                                                    }),
                                        documentSession.projectPath());
}

void Workspace::scheduleRecordingRecovery()
{
    if (persistence == nullptr || persistenceClosed)
        return;
    const std::uint64_t identity = documentSession.identity();
    const std::uint64_t revision = documentSession.revision();
    // A recovery is scheduled only when the identity/revision pair changed. For example, two calls
    // at identity 3 and revision 7 schedule once.
    if (identity == lastRecoveryIdentity && revision == lastRecoveryRevision)
        return;
    // The pair is stored before the try. If capture or scheduling throws, the same state is not
    // retried until the document changes again.
    lastRecoveryIdentity = identity;
    lastRecoveryRevision = revision;
    try
    {
        // The previous document's unsaved state reaches the history before it is replaced.
        if (pendingHistoryContext && pendingHistoryContext->identity != identity)
            checkpointRecordingHistory();
        // A clean document, or one still matching the starter context, has nothing to recover. Its
        // delayed save is cancelled and its pending checkpoint is dropped, so a later save or
        // close writes no history for it.
        if (!documentSession.hasUnsavedChanges() ||
            (starterContext && documentSession.isCurrent(*starterContext)))
        {
            persistence->cancelRecovery();
            pendingHistoryContext.reset();
            return;
        }
        // pendingHistoryContext is set before scheduling. If scheduleRecovery throws, this state
        // still becomes a checkpoint later.
        EditContext context = documentSession.captureEditContext({}, true);
        pendingHistoryContext = context;
        // The snapshot is copied out first, because context is moved into the same call.
        auto snapshot = context.snapshot;
        persistence->scheduleRecovery(
            std::move(snapshot), std::move(context), recoveryPath,
            toWorkspace(*this,
                        [](Workspace& workspace, Result result)
                        {
                            // Both checks must pass. An answer for an earlier revision, or one
                            // from before a document switch, is dropped without a message.
                            if (workspace.persistence == nullptr ||
                                !workspace.persistence->isCurrentRecovery(result) ||
                                !workspace.documentSession.isCurrent(result.editContext))
                                return;
                            if (result.status == Status::completed)
                            {
                                // Success clears the last failure text. A storage warning, if any,
                                // then takes its place.
                                workspace.persistenceMessage.clear();
                                showStorageWarning(workspace);
                            }
                            else if (reportsFailure(result))
                            {
                                showFailure(workspace, "Recovery save failed: ", result);
                            }
                        }));
    }
    catch (const std::exception& error)
    {
        // A thrown error is reported with the same prefix as a failed result.
        persistenceMessage = error.what();
        setStatusText(juce::String::fromUTF8(("Recovery save failed: " + persistenceMessage).c_str()));
    }
}

void Workspace::checkpointRecordingHistory()
{
    // Without a pending context there is nothing to record, so a second call in a row does
    // nothing.
    if (persistence == nullptr || persistenceClosed || !pendingHistoryContext)
        return;
    persistence->checkpointHistory(*pendingHistoryContext, recoveryPath, historyCheckpointStamp(), true,
                                   toWorkspace(*this,
                                               [](Workspace& workspace, Result result)
                                               {
                                                   if (reportsFailure(result))
                                                       showFailure(workspace, "Project history: ", result);
                                               }));
    // The context is dropped as soon as the request is handed over, not when it completes. A
    // repeat call therefore cannot checkpoint the same state twice.
    pendingHistoryContext.reset();
}

void Workspace::registerRecordingCheckpoint(const RecordingProjectPublication& publication)
{
    if (persistence == nullptr || persistenceClosed)
        return;
    try
    {
        // Failures use the same prefix whether they come back later or are thrown now. The thrown
        // case sets only the status line, not persistenceMessage.
        persistence->registerRecordingHistory(
            publication,
            toWorkspace(*this,
                        [](Workspace& workspace, Result result)
                        {
                            if (reportsFailure(result))
                                showFailure(workspace, "History cleanup could not be confirmed. ", result);
                        }),
            documentSession.projectPath());
    }
    catch (const std::exception& error)
    {
        setStatusText(juce::String::fromUTF8(
            (std::string("History cleanup could not be confirmed. ") + error.what()).c_str()));
    }
}

void Workspace::closeRecordingPersistence()
{
    // Closed for good, also without a service: a closed Workspace never makes one.
    const bool wasClosed = persistenceClosed;
    persistenceClosed = true;
    // wasClosed makes a second close a no-op even though the flag was just set.
    if (persistence == nullptr || wasClosed)
        return;
    try
    {
        // Queued recovery work settles before the final checkpoint is written.
        persistence->waitUntilIdle(false);
        if (pendingHistoryContext)
        {
            // The final checkpoint uses the waiting call because persistenceClosed is already
            // true, so any queued completion would be dropped by toWorkspace. Its failure is
            // logged rather than shown.
            const Result result =
                persistence->checkpointHistoryAndWait(pendingHistoryContext->snapshot, *pendingHistoryContext,
                                                      recoveryPath, historyCheckpointStamp(), true, false);
            if (reportsFailure(result))
            {
                persistenceMessage = persistenceFailureText(result);
                juce::Logger::writeToLog(
                    juce::String::fromUTF8(("Project history at close: " + persistenceMessage).c_str()));
            }
        }
        // The service is idle again before it is destroyed.
        persistence->waitUntilIdle(false);
    }
    catch (const std::exception& error)
    {
        juce::Logger::writeToLog(
            juce::String::fromUTF8((std::string("Recovery storage at close: ") + error.what()).c_str()));
    }
    // Destruction has its own try, so a throw from the waits above still leads to teardown.
    try
    {
        // Moving out first leaves persistence null while the service is destroyed.
        auto going = std::move(persistence);
        going.reset();
    }
    catch (const std::exception& error)
    {
        juce::Logger::writeToLog(
            juce::String::fromUTF8((std::string("Recovery storage at close: ") + error.what()).c_str()));
    }
    // Cleared whether or not the final checkpoint succeeded.
    pendingHistoryContext.reset();
}

} // namespace quillvane::desktop
