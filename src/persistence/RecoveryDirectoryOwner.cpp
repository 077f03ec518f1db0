/*
 * Manages the life of private recovery directories. stageRecoveryDirectory creates a directory,
 * claims it, locks its lease and writes its first journal. markRecoveryReady and
 * writeRecoveryJournal then rewrite that journal atomically through ".journal-next", and
 * adoptRecoveryDirectory re-checks a directory left by an earlier run before taking it over.
 * Owners live in shared_ptrs whose deleter either destroys them at once, on a thread with a
 * recovery observer, or queues them on a background reaper. The destructor removes the held
 * entries, then the journal files, then the lease and the directory.
 */
#include "persistence/RecoveryDirectoryOwner.h"

#include "persistence/ProjectFileVersion.h"
#include "persistence/RecoveryDirectoryOwnership.h"
#include "persistence/RecoveryJournal.h"
#include "persistence/RecoveryObserver.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "platform/BackgroundReaper.h"
#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/FilePaths.h"
#include "platform/RemoveTree.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/UniqueNames.h"
#include "platform/WindowsFileIdentity.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using detail::RecoveryDirectoryOwner;

// A journal larger than this is refused at adoption before any of its text is read.
constexpr std::uintmax_t journalByteLimit = 8'192;
// This prefix marks the private recording folders that a held package's writers may leave inside
// the directory.
constexpr std::string_view recordingFolderPrefix = ".quillvane-recording-";

using OwnerReaper = platform::BackgroundReaper<RecoveryDirectoryOwner, &RecoveryDirectoryOwner::next>;

// The reaper calls this for each queued owner, which runs the destructor away from the releasing
// thread.
void destroyOwner(RecoveryDirectoryOwner* owner) noexcept
{
    delete owner;
}

// This is set once the reaper exists, so releaseOwner and drainRecoveryOwners can reach it without
// constructing it.
std::atomic<OwnerReaper*> existingReaper { nullptr };

OwnerReaper& reaper()
{
    // A failed start throws out of the initialisation, which the next call attempts again.
    static OwnerReaper* const instance = []
    {
        // The exit hook is registered only after construction succeeds, and only once, because the
        // static initialiser completes at most once.
        auto* made = new OwnerReaper(&destroyOwner);
        existingReaper.store(made, std::memory_order_release);
        std::atexit(&detail::drainRecoveryOwners);
        return made;
    }();
    return *instance;
}

void releaseOwner(RecoveryDirectoryOwner* owner) noexcept
{
    // The persistence worker inside a request removes its directories itself, so that the
    // request's result already reflects the removal.
    if (currentRecoveryObserver() != nullptr)
    {
        delete owner;
        return;
    }
    // The reaper exists here, because every owner comes from recoveryOwner, which calls reaper()
    // first.
    existingReaper.load(std::memory_order_acquire)->release(owner);
}

void closeLease(RecoveryDirectoryOwner& owner) noexcept
{
    // Resetting to -1 makes a second call, such as the destructor's final one, do nothing.
    if (owner.leaseDescriptor >= 0)
        ::close(owner.leaseDescriptor);
    owner.leaseDescriptor = -1;
}

bool isFileNamed(std::string_view name) noexcept
{
    // These are the directory's own bookkeeping files. The destructor never counts them as held
    // entries and removes them last.
    return name == ".lease" || name == ".journal" || name == ".journal-next";
}

// Whether an entry of a private directory is one its journal explains: the directory's own
// files, the held item, and what the held item's writers leave when they are interrupted.
bool isExplainedEntry(const std::string& name, fs::file_type type, const RecoveryJournal& journal)
{
    // Take the held name "Recovery.plvp": these pass: that entry, a staging directory of it, a
    // recording folder, a recovery's "Previous.plvp", the journal and lease files,
    // ".retention-marker" and ".Recovery.plvp.windows-save.lock".
    const bool directory = type == fs::file_type::directory;
    const bool regular = type == fs::file_type::regular;
    if (name == journal.heldName)
        return true;
    if (directory &&
        (isRecoveryStagingName(name, journal.heldName) ||
         isRecoveryStagingName("." + name, journal.heldName) || // the package writer's own staging
         name.starts_with(recordingFolderPrefix)))
        return true;
    if (directory && name == "Previous.plvp" && journal.workKind == "recovery")
        return true;
    if (regular && (isFileNamed(name) || name == ".retention-marker" ||
                    name == "." + journal.heldName + ".windows-save.lock"))
        return true;
    return false;
}

// Adoption after the lease is locked; false for every refusal.
bool adoptLocked(RecoveryDirectoryOwner& owner, const fs::path& path)
{
    // The checks run from cheapest to costliest: identity and ownership, journal type, size,
    // parse, then the full listing. The journal's volume and file index must equal the directory's
    // own.
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(path, identity) != 0 ||
        (identity.type & platform::FileType::mask) != platform::FileType::directory ||
        !isOwnedRecoveryDirectory(path, identity))
        return false;

    const fs::path journalPath = path / ".journal";
    try
    {
        if (recoveryEntryStatus(journalPath).type() != fs::file_type::regular)
            return false;
    }
    catch (const std::system_error&)
    {
        return false;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(journalPath, error);
    if (error)
        throw fs::filesystem_error("file_size", journalPath, error);
    if (size > journalByteLimit)
        return false;

    // The journal is read through fileVersionText into `content`. Any read error counts as a
    // refusal, not a throw.
    std::string content;
    try
    {
        (void)fileVersionText(journalPath, projectDocumentByteLimit, &content);
    }
    catch (const std::exception&)
    {
        return false;
    }
    const std::optional<RecoveryJournal> journal = parseRecoveryJournal(content);
    if (!journal || !isActionableRecoveryJournal(*journal) || journal->volume != identity.volume ||
        journal->fileIndex != identity.fileIndex)
        return false;

    fs::directory_iterator entries(path, error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", path, error);
    // A listing error ends the loop and is thrown below. An entry status error instead refuses
    // adoption.
    for (; entries != fs::directory_iterator(); entries.increment(error))
    {
        if (error)
            break;
        fs::file_type type = fs::file_type::unknown;
        try
        {
            type = recoveryEntryStatus(entries->path()).type();
        }
        catch (const std::system_error&)
        {
            return false;
        }
        if (!isExplainedEntry(entries->path().filename().string(), type, *journal))
            return false;
    }
    if (error)
        throw fs::filesystem_error("directory_iterator::operator++", path, error);

    // The owner's fields are filled only after every check has passed, so a refused owner carries
    // nothing from the journal.
    owner.path = path;
    owner.workKind = journal->workKind;
    owner.referenceName = journal->referenceName;
    owner.heldName = journal->heldName;
    owner.workState = journal->workState;
    owner.heldFingerprint = journal->heldFingerprint;
    owner.heldBytes = journal->heldBytes;
    owner.referenceFingerprint = journal->referenceFingerprint;
    owner.referenceBytes = journal->referenceBytes;
    return true;
}

} // namespace

namespace detail
{

RecoveryDirectoryOwner::~RecoveryDirectoryOwner()
{
    try
    {
        // Removal needs both removeOnRelease and a path. Clearing the path keeps a directory
        // whatever the flag says.
        const fs::path directory =
            removeOnRelease && !path.empty() ? platform::toExtendedLengthPath(path) : fs::path();
        if (!directory.empty())
        {
            std::error_code error;
            std::vector<fs::path> held;
            for (fs::directory_iterator entries(directory, error);
                 !error && entries != fs::directory_iterator(); entries.increment(error))
            {
                if (!isFileNamed(entries->path().filename().string()))
                    held.push_back(entries->path());
            }
            // A listing error skips every removal and leaves the directory whole.
            bool failed = static_cast<bool>(error);
            for (const fs::path& entry : held)
            {
                if (failed)
                    break;
                failed = platform::removeDirectoryTree(entry) != 0;
            }
            // The journal goes only after everything it explains, and the lease last, so that an
            // interrupted removal still leaves a directory a later run can recognise.
            for (const char* name : { ".journal-next", ".journal", ".lease" })
            {
                if (failed)
                    break;
                // A missing file, such as an absent ".journal-next", is not a failure. Any other
                // error stops before the lease is touched.
                failed = platform::deleteFile(directory / name) != 0 && errno != ENOENT;
            }
            if (!failed)
            {
                // The lease stays locked until every file is gone, which blocks adoption of a
                // half-removed directory. The result of removing the directory is ignored.
                closeLease(*this);
                (void)platform::removeDirectory(directory);
            }
        }
    }
    catch (...)
    {
    }
    // This closes the lease on paths that skipped or failed removal. Exceptions are swallowed
    // because this runs in a destructor.
    closeLease(*this);
}

std::shared_ptr<RecoveryDirectoryOwner> recoveryOwner()
{
    (void)reaper();
    // reaper() runs first, so existingReaper is set before any owner can reach releaseOwner, its
    // deleter.
    return std::shared_ptr<RecoveryDirectoryOwner>(new RecoveryDirectoryOwner, &releaseOwner);
}

void drainRecoveryOwners() noexcept
{
    OwnerReaper* const queue = existingReaper.load(std::memory_order_acquire);
    // There is nothing to drain when no owner was ever made.
    if (queue != nullptr)
        queue->drain();
}

} // namespace detail

void writeRecoveryJournal(RecoveryDirectoryOwner& owner)
{
    platform::WindowsFileIdentity identity;
    // The identity is queried on every write, so the journal names the directory as it is now.
    // Adoption later compares this identity with the directory it finds.
    if (owner.path.empty() || platform::queryPathIdentity(owner.path, identity) != 0 ||
        (identity.type & platform::FileType::mask) != platform::FileType::directory)
        throw std::runtime_error("Private recovery storage changed while preparing its journal.");

    RecoveryJournal journal;
    journal.volume = identity.volume;
    journal.fileIndex = identity.fileIndex;
    journal.workKind = owner.workKind;
    journal.referenceName = owner.referenceName;
    journal.heldName = owner.heldName;
    journal.workState = owner.workState;
    journal.heldFingerprint = owner.heldFingerprint;
    journal.heldBytes = owner.heldBytes;
    journal.referenceFingerprint = owner.referenceFingerprint;
    journal.referenceBytes = owner.referenceBytes;
    const std::string text = composeRecoveryJournal(journal);

    const fs::path next = owner.path / ".journal-next";
    // Under our lease nobody else writes here: a ".journal-next" is what a killed writer left.
    if (owner.leaseDescriptor >= 0)
        (void)platform::deleteFile(next);
    using platform::OpenFlag;
    // Exclusive, no-follow creation fails if ".journal-next" still exists or is a symbolic link,
    // so that file is never written through.
    platform::UniqueFileDescriptor file(platform::openRegularFile(
        next, OpenFlag::writeOnly | OpenFlag::create | OpenFlag::exclusive | OpenFlag::noFollow, 0600));
    if (!file.isOpen())
        throw std::system_error(errno, std::generic_category(), "Prepare recovery journal");

    const bool written = platform::writeFully(file.get(), text.data(), text.size()) == 0 &&
                         platform::flushFile(file.get()) == 0;
    const bool closed = file.close() == 0;
    // ".journal" is replaced only after the data has been written, flushed and closed, so the
    // journal seen before this point is still the previous one.
    if (!written || !closed || platform::renameReplacing(next, owner.path / ".journal") != 0)
    {
        (void)platform::deleteFile(next);
        throw std::runtime_error("Could not finish the recovery ownership journal. Check free disk space.");
    }
}

std::shared_ptr<RecoveryDirectoryOwner> stageRecoveryDirectory(const fs::path& parent,
                                                               const std::string& workKind,
                                                               const std::string& referenceName,
                                                               const std::string& heldName)
{
    std::shared_ptr<RecoveryDirectoryOwner> owner = detail::recoveryOwner();
    // makeUniqueDirectory replaces the trailing XXXXXX in place, inside `name`'s buffer.
    std::string name = (platform::resolveWindowsPath(parent) / ".quillvane-recovery-XXXXXX").string();
    if (platform::makeUniqueDirectory(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "Stage recovery storage");
    owner->path = name; // from here on a failure's release removes the directory
    owner->workKind = workKind;
    owner->referenceName = referenceName;
    owner->heldName = heldName;

    // Claiming, locking the lease and writing the journal follow in this order. Any throw here
    // releases the owner, whose default removeOnRelease then removes the directory.
    claimRecoveryDirectoryOwnership(owner->path);
    owner->leaseDescriptor = lockRecoveryLease(owner->path / ".lease", true);
    if (owner->leaseDescriptor < 0)
        throw std::runtime_error("Could not lock private recovery storage.");
    writeRecoveryJournal(*owner);
    notifyRecoveryStage(0);
    return owner;
}

void markRecoveryReady(RecoveryDirectoryOwner& owner, const fs::path& held, const fs::path& reference)
{
    // The root digest is included. The publishing code rechecks these fingerprints just before
    // renaming.
    const RecoveryFingerprint heldPrint = fingerprintRecoveryStorage(held, true);
    owner.heldFingerprint = heldPrint.text;
    owner.heldBytes = heldPrint.bytes;
    // An empty reference leaves the reference fingerprint and bytes as they were, which is empty
    // and zero for a freshly staged owner.
    if (!reference.empty())
    {
        const RecoveryFingerprint referencePrint = fingerprintRecoveryStorage(reference, true);
        owner.referenceFingerprint = referencePrint.text;
        owner.referenceBytes = referencePrint.bytes;
    }
    owner.workState = "ready";
    writeRecoveryJournal(owner);
    notifyRecoveryStage(1);
}

std::shared_ptr<RecoveryDirectoryOwner> adoptRecoveryDirectory(const fs::path& path, bool& busy)
{
    busy = false;
    try
    {
        if (recoveryEntryStatus(path).type() != fs::file_type::directory)
            return nullptr;
    }
    catch (const std::system_error&)
    {
        return nullptr;
    }

    std::shared_ptr<RecoveryDirectoryOwner> owner = detail::recoveryOwner();
    // This flag is cleared before the lease is tried, so releasing a refused owner never removes
    // anything.
    owner->removeOnRelease = false; // an adopted directory is never removed by its release
    owner->leaseDescriptor = lockRecoveryLease(path / ".lease", false);
    if (owner->leaseDescriptor < 0)
    {
        // Only a lock already held elsewhere sets `busy`. Other lock failures just return null.
        busy = errno == EWOULDBLOCK || errno == EAGAIN;
        return nullptr;
    }
    // A refused directory's lease is closed here, not later on the reaper thread, so that the
    // directory is free again the moment adoption returns.
    bool adopted = false;
    try
    {
        adopted = adoptLocked(*owner, path);
    }
    catch (...)
    {
        closeLease(*owner);
        throw;
    }
    if (!adopted)
    {
        closeLease(*owner);
        return nullptr;
    }
    return owner;
}

} // namespace quillvane::recovery_storage
