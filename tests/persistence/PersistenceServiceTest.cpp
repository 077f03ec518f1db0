/*
 * Tests PersistenceService: waiting recoveries, saves, history checkpoints, copies and storage
 * inspection, run on the service's worker, with the outcomes handed back through a completion
 * dispatcher. The fixture's dispatcher only stores each posted completion under a mutex, and
 * drain() runs them on the test thread, so `delivered` changes only when a test drains, as it
 * would on a message thread. save and copy return their Result to the caller, while scheduled
 * requests report through the Completion from collect(). Generation numbers order the requests: a
 * newer recovery supersedes a waiting one, waitUntilIdle(false) writes what is pending and
 * waitUntilIdle(true) cancels it. PersistenceTakesTest adds a recording session, so saves also
 * publish takes and archive detached ones.
 */
#include "persistence/PersistenceService.h"

#include "persistence/ProjectFileVersion.h"
#include "platform/FileFaults.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingStateLoad.h"

#include "RecoveryPackageFixture.h"
#include "recording/RecordingSessionFixture.h"
#include "support/Eventually.h"
#include "support/Refusal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using Status = PersistenceService::Status;
using Kind = PersistenceService::RequestKind;
using Result = PersistenceService::Result;

// Shared fixture: builds service options whose completions are held back, and makes songs that
// differ only in one named track, so readProject can tell which save landed.
class PersistenceServiceTest : public testing::RecoveryPackageTest
{
protected:
    // The recovery package lives in the workspace folder that prepareStorage creates, and history
    // checkpoints are placed beside it.
    fs::path recoveryPackage = root / "workspace" / "Recovery.plvp";
    fs::path project = root / "Song.plvp";

    // Completions wait here until the test runs them, as the message thread would.
    std::mutex postedMutex;
    std::condition_variable postedChanged;
    std::vector<std::function<void()>> posted;
    std::vector<Result> delivered;

    // With the default delay, a scheduled recovery stays waiting unless a test forces it with
    // waitUntilIdle or a later request settles it; options(0) is used where it should be written
    // at once.
    PersistenceService::Options options(std::int64_t delay = 60000)
    {
        PersistenceService::Options made;
        made.recoveryDelay = delay;
        // Called from the service's threads, so it only queues under the mutex; notify_all wakes
        // the closer thread below, which waits for a particular completion to be posted.
        made.completionDispatcher = [this](std::function<void()> function)
        {
            const std::lock_guard lock(postedMutex);
            posted.push_back(std::move(function));
            postedChanged.notify_all();
        };
        made.unplacedTakesDirectory = root / "workspace" / "Unplaced Takes";
        made.prepareStorage = [folder = recoveryPackage.parent_path()] { fs::create_directories(folder); };
        return made;
    }

    // Appends to `delivered` only when drain() runs the posted function, so tests read `delivered`
    // on their own thread without a lock.
    PersistenceService::Completion collect()
    {
        return [this](Result result) { delivered.push_back(std::move(result)); };
    }

    // Runs the posted completions in order.
    void drain()
    {
        // Swaps the queue out under the lock and runs it afterwards, so a completion that triggers
        // another post does not block on postedMutex while it is held.
        std::vector<std::function<void()>> taken;
        {
            const std::lock_guard lock(postedMutex);
            taken.swap(posted);
        }
        for (auto& function : taken)
            function();
    }

    // Each song is the recording base song plus one plain track with the given name; two songs are
    // equal only when the names are equal.
    static Song songNamed(const std::string& track)
    {
        Song song = testing::recordingBaseSong();
        song.tracks.push_back(testing::plainTrack(track, 0));
        return song;
    }

    // Identity defaults to 7 because identity 0 is refused as an uncaptured snapshot (see the
    // refusal test).
    static EditContext contextOf(std::shared_ptr<const Song> song, std::uint64_t identity = 7)
    {
        EditContext context;
        context.identity = identity;
        context.snapshot = std::move(song);
        return context;
    }

    // The same shared pointer must be both the source and context.snapshot; a different pointer to
    // an equal song is refused as a mismatch.
    static std::shared_ptr<const Song> snapshot(const std::string& track)
    {
        return std::make_shared<const Song>(songNamed(track));
    }

    // Returns the generation number the service gave this recovery, which is later compared with
    // Result::generation.
    std::uint64_t schedule(PersistenceService& service, const std::string& track)
    {
        auto song = snapshot(track);
        return service.scheduleRecovery(song, contextOf(song), recoveryPackage, collect());
    }

    // `expected` is the file version the caller last saw; passing a stale one makes the save
    // report a conflict instead of writing.
    Result saveSong(PersistenceService& service, const std::string& track, const fs::path& destination,
                    std::optional<PersistenceService::FileVersion> expected = std::nullopt)
    {
        auto song = snapshot(track);
        return service.save(song, contextOf(song), destination, std::move(expected));
    }
};

// Each option set differs from the valid defaults in one field, so each refusal message belongs to
// that field alone.
TEST_F(PersistenceServiceTest, TheConstructorRefusesUnusableOptions)
{
    auto negative = options(-1);
    EXPECT_EQ(tests::refusal([&] { PersistenceService service(negative); }),
              "Recovery delay cannot be negative.");
    auto noLimit = options();
    noLimit.historyLimits.maxBytes = 0;
    EXPECT_EQ(tests::refusal([&] { PersistenceService service(noLimit); }),
              "Recovery history limits must be greater than zero.");
    auto noDispatcher = options();
    noDispatcher.completionDispatcher = nullptr;
    EXPECT_EQ(tests::refusal([&] { PersistenceService service(noDispatcher); }),
              "A completion dispatcher is required on this platform.");
}

// Scheduling "second" retires "first" at once: its superseded completion is posted before anything
// is written, and no package exists yet.
TEST_F(PersistenceServiceTest, ANewerRecoverySupersedesTheWaitingOneAndOnlyItIsCurrent)
{
    PersistenceService service(options());
    const auto first = schedule(service, "first");
    const auto second = schedule(service, "second");
    EXPECT_LT(first, second);
    drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].status, Status::superseded);
    EXPECT_EQ(delivered[0].generation, first);
    EXPECT_FALSE(fs::exists(recoveryPackage));

    // Waiting writes the pending recovery at once instead of at its deadline.
    service.waitUntilIdle(false);
    // The completed write of "second" is the second delivery, and only its result counts as the
    // current recovery.
    drain();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].status, Status::completed) << delivered[1].message;
    EXPECT_EQ(readProject(recoveryPackage), songNamed("second"));
    EXPECT_FALSE(service.isCurrentRecovery(delivered[0]));
    EXPECT_TRUE(service.isCurrentRecovery(delivered[1]));

    // Cancelling with nothing pending still retires every earlier result.
    service.cancelRecovery();
    // After cancelRecovery even the completed result stops being current, since cancelling moves
    // the generation on.
    EXPECT_FALSE(service.isCurrentRecovery(delivered[1]));
}

// The three deliveries come in this order: the recovery cancelled when the history checkpoint was
// queued, the checkpoint itself, and the recovery cancelled by waitUntilIdle(true).
TEST_F(PersistenceServiceTest, PendingRecoveriesAreCancelledByHistoryWaitingAndDestruction)
{
    {
        PersistenceService service(options());
        schedule(service, "dropped by history");
        auto song = snapshot("history");
        service.checkpointHistory(contextOf(song), recoveryPackage, "2026-01-01 10-00-00 a", false,
                                  collect());
        service.waitUntilIdle(false);
        schedule(service, "dropped by waiting");
        // true cancels the pending recovery instead of writing it, unlike waitUntilIdle(false)
        // above.
        service.waitUntilIdle(true);
        drain();
        ASSERT_EQ(delivered.size(), 3u);
        EXPECT_EQ(delivered[0].status, Status::cancelled);
        EXPECT_EQ(delivered[0].kind, Kind::recovery);
        // Nothing to copy and no project asked for: skipped, and no history folder made.
        EXPECT_EQ(delivered[1].kind, Kind::history);
        EXPECT_EQ(delivered[1].status, Status::skipped) << delivered[1].message;
        EXPECT_FALSE(fs::exists(recoveryPackage.parent_path() / "Project History"));
        EXPECT_EQ(delivered[2].status, Status::cancelled);
        EXPECT_FALSE(fs::exists(recoveryPackage));
    }
    // Cleared so the second half counts only its own completions.
    delivered.clear();

    // A save queued behind a busy writer still runs after the service began to close, while the
    // pending recovery is cancelled first.
    std::promise<void> writerEntered;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto blocking = options();
    std::atomic<int> writes = 0;
    // Only the first write blocks: it signals writerEntered and waits for release, while later
    // writes go straight to saveProjectPackage.
    blocking.projectWriter = [&](const Song& song, const fs::path& path)
    {
        if (writes++ == 0)
        {
            writerEntered.set_value();
            released.wait();
        }
        saveProjectPackage(song, path);
    };
    std::optional<Result> firstSave;
    std::optional<Result> queuedSave;
    std::thread first;
    std::thread queued;
    std::thread closer;
    {
        PersistenceService service(blocking);
        // This save blocks inside the writer and holds the worker until the closer thread releases
        // it.
        first = std::thread([&] { firstSave = saveSong(service, "busy", root / "Busy.plvp"); });
        writerEntered.get_future().wait();
        schedule(service, "pending");
        // The queued save takes the next generation number as it joins the queue.
        const std::uint64_t beforeQueued = persistence_detail::generationCounter(service);
        queued = std::thread([&] { queuedSave = saveSong(service, "queued", project); });
        // Polls until the queued save has taken its number, so it is already in the queue when the
        // service's destructor starts at the end of this block.
        EXPECT_TRUE(
            tests::eventually([&] { return persistence_detail::generationCounter(service) > beforeQueued; }));
        // The busy writer is let go only once the service has begun to close: its first act,
        // cancelling the pending recovery, posts that recovery's completion.
        std::size_t postedBefore = 0;
        {
            const std::lock_guard lock(postedMutex);
            postedBefore = posted.size();
        }
        // The service is destroyed on this thread at the closing brace while the writer is still
        // blocked; this thread frees the writer only after the destructor has posted the pending
        // recovery's cancellation.
        closer = std::thread(
            [&, postedBefore]
            {
                std::unique_lock lock(postedMutex);
                postedChanged.wait(lock, [&] { return posted.size() > postedBefore; });
                lock.unlock();
                release.set_value();
            });
    }
    closer.join();
    first.join();
    queued.join();
    drain();
    // Saves return their results to their callers, so the only posted completion is the cancelled
    // recovery.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].status, Status::cancelled);
    ASSERT_TRUE(queuedSave);
    EXPECT_EQ(queuedSave->status, Status::completed) << queuedSave->message;
    EXPECT_EQ(readProject(project), songNamed("queued"));
    EXPECT_FALSE(fs::exists(recoveryPackage));
}

// A save that arrives while a recovery waits is written first; the recovery stays pending, posts
// nothing, and is written only by the later waitUntilIdle(false).
TEST_F(PersistenceServiceTest, ASaveOvertakesAWaitingRecovery)
{
    PersistenceService service(options());
    schedule(service, "recovery");
    const Result saved = saveSong(service, "saved", project);
    EXPECT_EQ(saved.status, Status::completed) << saved.message;
    EXPECT_EQ(saved.kind, Kind::save);
    ASSERT_TRUE(saved.fileVersion);
    EXPECT_EQ(*saved.fileVersion, inspectProjectFileVersion(project));
    EXPECT_FALSE(fs::exists(recoveryPackage));
    drain();
    EXPECT_TRUE(delivered.empty());
    service.waitUntilIdle(false);
    drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].status, Status::completed) << delivered[0].message;
}

// With a zero delay and a dispatcher that runs completions where they are posted, the completion
// runs on the worker; a save from there would wait on its own queue, so it must throw logic_error.
TEST_F(PersistenceServiceTest, AWaitingOperationOnTheWorkerIsRefused)
{
    auto synchronous = options(0);
    synchronous.completionDispatcher = [](std::function<void()> function) { function(); };
    PersistenceService service(synchronous);
    std::promise<std::string> refusal;
    auto song = snapshot("recovery");
    service.scheduleRecovery(song, contextOf(song), recoveryPackage,
                             [&](Result)
                             {
                                 try
                                 {
                                     (void)saveSong(service, "inner", project);
                                     refusal.set_value("accepted");
                                 }
                                 catch (const std::logic_error& error)
                                 {
                                     refusal.set_value(error.what());
                                 }
                             });
    // A refusal here also means nothing was written to the project path.
    EXPECT_EQ(refusal.get_future().get(), "A persistence writer cannot wait on its own queue.");
    EXPECT_FALSE(fs::exists(project));
}

// Each submission is checked before it is queued; a refusal returns the message instead of queuing
// work.
TEST_F(PersistenceServiceTest, SubmissionsRefuseBadSnapshotsPathsAndStamps)
{
    PersistenceService service(options());
    auto song = snapshot("a");
    const auto history = [&](const std::string& stamp)
    {
        return tests::refusal(
            [&] { service.checkpointHistory(contextOf(song), recoveryPackage, stamp, true, {}); });
    };
    // The last stamp is built with an explicit length of 3, so it keeps an embedded NUL; "a\0b"
    // alone would stop at "a".
    for (const std::string& stamp :
         std::vector<std::string> { "", ".", "..", "a/b", "a\\b", std::string("a\0b", 3) })
        EXPECT_EQ(history(stamp), "History requires a single unique filename stamp.") << stamp;
    EXPECT_EQ(history("2026-01-01 10-00-00 unique"), "accepted");

    // A null snapshot and a context with identity 0 give the same message.
    EXPECT_EQ(tests::refusal([&] { (void)service.save(nullptr, contextOf(song), project); }),
              "Persistence requires a captured document snapshot.");
    EXPECT_EQ(tests::refusal([&] { (void)service.save(song, contextOf(song, 0), project); }),
              "Persistence requires a captured document snapshot.");
    EXPECT_EQ(tests::refusal([&] { (void)service.save(snapshot("other"), contextOf(song), project); }),
              "Persistence source does not match its edit context.");
    EXPECT_EQ(tests::refusal([&] { (void)service.save(song, contextOf(song), fs::path()); }),
              "Persistence requires a valid destination path.");
    EXPECT_EQ(tests::refusal([&] { service.inspectRecoveryStorage(std::string("a\0b", 3), {}); }),
              "Recovery storage inspection requires a valid path.");
    // This receipt names a path, a digest and a published project, yet it is still refused.
    RecordingProjectPublication receipt;
    receipt.path = project;
    receipt.projectSha256 = "digest";
    receipt.projectPublished = true;
    EXPECT_EQ(tests::refusal([&] { service.registerRecordingHistory(receipt, {}); }),
              "Managed recording history requires an exact confirmed publication receipt.");
    // Lets the accepted history checkpoint finish before the fixture tears down its folder.
    service.waitUntilIdle(false);
}

// With the counter at its maximum, no request can take a new number, so every call that would need
// one fails and leaves the queue as it was.
TEST_F(PersistenceServiceTest, TheLastGenerationNumberRefusesEverySubmissionAndChangesNothing)
{
    PersistenceService service(options());
    const auto pending = schedule(service, "pending");
    persistence_detail::setGenerationCounter(service, std::numeric_limits<std::uint64_t>::max());
    auto song = snapshot("late");
    const std::string limit = "Persistence generation limit reached.";
    EXPECT_EQ(tests::failure([&] { schedule(service, "late"); }), limit);
    // cancelRecovery and waitUntilIdle(true) fail too, since cancelling also consumes a
    // generation.
    EXPECT_EQ(tests::failure([&] { service.cancelRecovery(); }), limit);
    EXPECT_EQ(tests::failure([&] { (void)saveSong(service, "late", project); }), limit);
    EXPECT_EQ(
        tests::failure([&] { service.checkpointHistory(contextOf(song), recoveryPackage, "s", true, {}); }),
        limit);
    EXPECT_EQ(tests::failure([&] { service.inspectRecoveryStorage(recoveryPackage, {}); }), limit);
    EXPECT_EQ(tests::failure([&] { service.waitUntilIdle(true); }), limit);
    drain();
    // No completion is posted for any failed call, not even a cancellation of the pending
    // recovery.
    EXPECT_TRUE(delivered.empty());
    // The pending recovery is still the current one and is still written.
    service.waitUntilIdle(false);
    drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].generation, pending);
    EXPECT_EQ(delivered[0].status, Status::completed) << delivered[0].message;
    EXPECT_TRUE(service.isCurrentRecovery(delivered[0]));
    // The failed save wrote nothing, so the project path still does not exist.
    EXPECT_FALSE(fs::exists(project));
}

// The version from the first save no longer matches after the outside rewrite; the save with it is
// a conflict, while the version read from the file afterwards lets the next save through.
TEST_F(PersistenceServiceTest, ASaveDoesNotOverwriteAProjectChangedBehindItsBack)
{
    PersistenceService service(options());
    const Result first = saveSong(service, "first", project);
    ASSERT_EQ(first.status, Status::completed) << first.message;
    saveProjectPackage(songNamed("elsewhere"), project);
    const auto outside = inspectProjectFileVersion(project);
    const Result stale = saveSong(service, "second", project, first.fileVersion);
    EXPECT_EQ(stale.status, Status::conflict);
    EXPECT_EQ(stale.message,
              "The project file changed, moved or was removed outside Quillvane. Use Save As to "
              "preserve your current work in a separate project.");
    // A conflict leaves the outside file untouched, down to its version.
    EXPECT_EQ(inspectProjectFileVersion(project), outside);
    EXPECT_EQ(readProject(project), songNamed("elsewhere"));
    const Result current = saveSong(service, "third", project, outside);
    EXPECT_EQ(current.status, Status::completed) << current.message;
    EXPECT_EQ(readProject(project), songNamed("third"));
}

// Adds recording session parts under root/work so saves carry takes; each test gets its own parts.
class PersistenceTakesTest : public PersistenceServiceTest
{
protected:
    std::shared_ptr<testing::RecordingSessionParts> parts;

    PersistenceTakesTest()
    {
        fs::create_directories(root / "work");
        parts = std::make_shared<testing::RecordingSessionParts>(root / "work");
    }

    // The session copies the parts' state and resources; with detached set it also lists a take
    // cut loose from this song, which a save must archive in the unplaced takes folder.
    EditContext takesContext(std::shared_ptr<const Song> song, bool detached = false)
    {
        EditContext context = contextOf(song);
        auto session = std::make_shared<RecordingSessionState>();
        session->state = parts->state;
        session->resources = parts->resources;
        if (detached)
            session->detached.push_back({ parts->state, song, parts->resources, "Cut loose by an edit." });
        context.recordings = session;
        return context;
    }

    // Lists the unplaced takes folder without staging folders, sorted so lists from separate calls
    // compare equal.
    std::vector<fs::path> archives() const
    {
        std::vector<fs::path> found;
        const fs::path folder = root / "workspace" / "Unplaced Takes";
        // A save's private staging folder is removed by a background reaper after the save
        // returns, so it may still be listed here for a moment: it is not an archive.
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                if (!entry.path().filename().string().starts_with(".quillvane-recording-owned-"))
                    found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Status 0 and a confirmed main pair mean the project and its recording state were published
// together; reading the state back gives the same state and index digest.
TEST_F(PersistenceTakesTest, ASaveWithTakesPublishesAndConfirmsThePair)
{
    PersistenceService service(options());
    auto song = snapshot("takes");
    const Result saved = service.save(song, takesContext(song), project);
    ASSERT_EQ(saved.status, Status::completed) << saved.message;
    ASSERT_TRUE(saved.recording);
    EXPECT_EQ(saved.recording->status, 0);
    EXPECT_TRUE(saved.recording->main.confirmed);
    const auto loaded = loadRecordingState(project, {});
    EXPECT_EQ(loaded.status, RecordingStateLoadStatus::loaded);
    EXPECT_EQ(loaded.state, saved.recording->main.state);
    EXPECT_EQ(saved.fileVersion->indexSha256, loaded.indexSha256);
}

// The observer is called at named steps of recording storage; meddle runs once, since exchange
// empties it before the call, and rewrites Project.plv just before publication.
TEST_F(PersistenceTakesTest, AChangeRightBeforePublicationIsAConflictAndNothingIsPublished)
{
    auto observed = options();
    std::function<void()> meddle;
    observed.recordingStorage.checkpointObserver = [&](std::string_view step)
    {
        if (step == "before-project-publication" && meddle)
            std::exchange(meddle, nullptr)();
    };
    PersistenceService service(observed);
    auto song = snapshot("takes");
    const Result first = service.save(song, takesContext(song), project);
    ASSERT_EQ(first.status, Status::completed) << first.message;
    const auto before = inspectProjectFileVersion(project);
    meddle = [&] { tests::writeTestFile(project / "Project.plv", "changed elsewhere"); };
    auto next = snapshot("next");
    const Result second = service.save(next, takesContext(next), project, first.fileVersion);
    EXPECT_EQ(second.status, Status::conflict) << second.message;
    ASSERT_TRUE(second.recording);
    // The conflict is found before publication, so the outside change stays and the index digest
    // is the one read before the save.
    EXPECT_FALSE(second.recording->main.projectPublished);
    EXPECT_EQ(tests::readTestFile(project / "Project.plv"), "changed elsewhere");
    EXPECT_EQ(inspectProjectFileVersion(project).indexSha256, before.indexSha256);
}

// A custom projectWriter cannot carry takes, so any save with a session fails; with the default
// writer, detached takes still need an archive folder.
TEST_F(PersistenceTakesTest, TakesNeedThePackageWriterAndAnArchiveFolder)
{
    auto custom = options();
    custom.projectWriter = [](const Song& song, const fs::path& path) { saveProjectPackage(song, path); };
    auto song = snapshot("takes");
    {
        PersistenceService service(custom);
        const Result refused = service.save(song, takesContext(song), project);
        EXPECT_EQ(refused.status, Status::failed);
        EXPECT_EQ(refused.message,
                  "The configured project writer does not support saved takes or track folders.");
    }
    auto noFolder = options();
    noFolder.unplacedTakesDirectory.clear();
    PersistenceService service(noFolder);
    // Only this save has a detached take, so only it needs the unplaced takes folder.
    const Result refused = service.save(song, takesContext(song, true), project);
    EXPECT_EQ(refused.status, Status::failed);
    EXPECT_EQ(refused.message, "Choose a recording recovery location before saving detached takes.");
    EXPECT_FALSE(fs::exists(project));
}

TEST_F(PersistenceTakesTest, AnUnchangedRetainedRecordingReusesItsArchive)
{
    PersistenceService service(options());
    auto song = snapshot("takes");
    const EditContext context = takesContext(song, true);
    const Result first = service.save(song, context, project);
    ASSERT_EQ(first.status, Status::completed) << first.message;
    const auto made = archives();
    ASSERT_EQ(made.size(), 1u);
    const std::string name = made[0].filename().string();
    ASSERT_TRUE(name.starts_with("Retained takes ") && name.ends_with(".plvp")) << name;
    // "Retained takes " is 15 characters, so the 36-character UUID starts at index 15; in its
    // 8-4-4-4-12 form, index 14 holds the version digit and index 19 the variant digit of a random
    // UUID.
    const std::string uuid = name.substr(15, 36);
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);

    // The same context saved again reuses the archive, so the folder lists exactly the same
    // entries.
    const Result second = service.save(song, context, project, first.fileVersion);
    ASSERT_EQ(second.status, Status::completed) << second.message;
    EXPECT_EQ(archives(), made);

    // Changed by something else: the next save makes a new archive and leaves that one alone.
    saveProjectPackage(songNamed("elsewhere"), made[0]);
    const Result third = service.save(song, context, project, second.fileVersion);
    ASSERT_EQ(third.status, Status::completed) << third.message;
    EXPECT_EQ(archives().size(), 2u);
    EXPECT_EQ(readProject(made[0]), songNamed("elsewhere"));
}

// Each fault makes the save fail partway; the project must still load as one whole pair, and it
// holds the new song only if the result says it was published.
TEST_F(PersistenceTakesTest, AFailingDiskLeavesTheOldPairAndClaimsOnlyWhatIsThere)
{
    PersistenceService service(options());
    auto song = snapshot("old");
    const Result first = service.save(song, takesContext(song), project);
    ASSERT_EQ(first.status, Status::completed) << first.message;
    const struct
    {
        platform::FileFault kind;
        int error;
    } diskFaults[] = {
        { platform::FileFault::write, ENOSPC },
        { platform::FileFault::fileFlush, EIO },
        { platform::FileFault::rename, EIO },
    };
    // Updated after each round so the next save starts from what is on disk and does not report a
    // conflict.
    auto version = first.fileVersion;
    for (const auto& fault : diskFaults)
    {
        platform::detail::armFileFault(fault.kind, 1, fault.error);
        auto next = snapshot("new");
        const Result failed = service.save(next, takesContext(next), project, version);
        platform::detail::clearFileFaults();
        EXPECT_EQ(failed.status, Status::failed) << static_cast<int>(fault.kind);
        EXPECT_FALSE(failed.message.empty());
        ASSERT_TRUE(failed.recording);
        EXPECT_EQ(failed.recording->status, 2);
        const auto opened = loadRecordingState(project, {});
        EXPECT_EQ(opened.status, RecordingStateLoadStatus::loaded) << opened.message;
        const bool claimed = failed.recording->main.projectPublished;
        EXPECT_EQ(readProject(project), songNamed(claimed ? "new" : "old")) << static_cast<int>(fault.kind);
        // The loaded digest matches the failed save's digest exactly when that save claimed
        // publication.
        EXPECT_EQ(opened.projectSha256 == failed.recording->main.projectSha256, claimed);
        if (!claimed)
        {
            EXPECT_EQ(inspectProjectFileVersion(project), *version);
        }
        version = inspectProjectFileVersion(project);
    }
}

// A Project History symlink to another folder must be refused before anything is written through
// it.
TEST_F(PersistenceServiceTest, HistoryCheckpointsRefuseARedirectedFolderAndInspectionStoresTheStatus)
{
    PersistenceService service(options());
    fs::create_directories(root / "elsewhere");
    fs::create_directories(recoveryPackage.parent_path());
    fs::create_directory_symlink(root / "elsewhere", recoveryPackage.parent_path() / "Project History");
    auto song = snapshot("history");
    const Result redirected = service.checkpointHistoryAndWait(song, contextOf(song), recoveryPackage,
                                                               "2026-01-01 10-00-00 a", true, true);
    EXPECT_EQ(redirected.status, Status::failed);
    EXPECT_EQ(redirected.message, "Project History cannot redirect to another folder.");
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));

    // Once the link is gone, the checkpoint is written as the stamp followed by "-project.plv"
    // inside Project History.
    fs::remove(recoveryPackage.parent_path() / "Project History");
    const Result written = service.checkpointHistoryAndWait(song, contextOf(song), recoveryPackage,
                                                            "2026-01-01 10-00-00 b", true, true);
    EXPECT_EQ(written.status, Status::completed) << written.message;
    const fs::path checkpoint =
        recoveryPackage.parent_path() / "Project History" / "2026-01-01 10-00-00 b-project.plv";
    EXPECT_EQ(readProject(checkpoint), songNamed("history"));

    // Inspection reports skipped, yet it still stores a storage status that counts the checkpoint
    // written above.
    service.inspectRecoveryStorage(recoveryPackage, collect());
    service.waitUntilIdle(false);
    drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].status, Status::skipped) << delivered[0].message;
    ASSERT_TRUE(service.recoveryStorageStatus());
    EXPECT_GE(service.recoveryStorageStatus()->checkpoints, 1u);
}

// A template copy must produce a package folder and must never replace an existing template or the
// open project.
TEST_F(PersistenceServiceTest, TemplatesAndCopiesKeepOutOfExistingProjects)
{
    auto plainFile = options();
    plainFile.projectWriter = [](const Song&, const fs::path& path)
    { tests::writeTestFile(path, "single file"); };
    auto song = snapshot("template");
    const fs::path templates = root / "Templates";
    {
        PersistenceService service(plainFile);
        const Result single = service.copy(song, contextOf(song), templates / "Single.plvp",
                                           Kind::copyThroughWriter, std::string("{}"));
        // The writer made a plain file, so the copy fails and leaves nothing in Templates.
        EXPECT_EQ(single.status, Status::failed);
        EXPECT_EQ(single.message, "Template writer did not create a portable project package.");
        EXPECT_TRUE(fs::is_empty(templates));
    }
    PersistenceService service(options());
    const Result made = service.copy(song, contextOf(song), templates / "Mine.plvp", Kind::copyThroughWriter,
                                     std::string("{\"a\":1}"));
    ASSERT_EQ(made.status, Status::completed) << made.message;
    // The string given to copy is written as Template.json inside the package, beside the song.
    EXPECT_EQ(tests::readTestFile(templates / "Mine.plvp" / "Template.json"), "{\"a\":1}");
    EXPECT_EQ(readProject(templates / "Mine.plvp"), songNamed("template"));
    const Result again = service.copy(song, contextOf(song), templates / "Mine.plvp", Kind::copyThroughWriter,
                                      std::string("{}"));
    // A second copy to the same name is refused, and Templates still holds one entry.
    EXPECT_EQ(again.message, "A template with this name already exists.");
    EXPECT_EQ(std::distance(fs::directory_iterator(templates), fs::directory_iterator()), 1);

    saveProjectPackage(songNamed("open"), project);
    EditContext open = contextOf(song);
    open.projectPath = project;
    const std::string refused = "Choose a different location for this copy. It cannot replace the active "
                                "project or be saved inside its package.";
    // Refused targets: the open project, a package inside it, and a path that reaches it through
    // ".".
    for (const fs::path& destination : { project, project / "Inner.plvp", root / "." / "Song.plvp" })
    {
        const Result copied = service.copy(song, open, destination, Kind::copy);
        EXPECT_EQ(copied.status, Status::failed) << destination;
        EXPECT_EQ(copied.message, refused) << destination;
    }
    EXPECT_EQ(readProject(project), songNamed("open"));
    // A destination outside the open project succeeds with the same context.
    const Result elsewhere = service.copy(song, open, root / "Copy.plvp", Kind::copy);
    EXPECT_EQ(elsewhere.status, Status::completed) << elsewhere.message;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
