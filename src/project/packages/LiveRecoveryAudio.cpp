/*
 * Preserves live disk-backed audio sources before a folder operation runs. Each registered source
 * whose canonical path lies inside the target directories gets a private temporary copy. The
 * copies are compared with the live files, and then every source is switched to its copy under its
 * own mutex. preserveLiveRecoveryAudio loops over the store's registry, copying in one pass and
 * validating in the next, until a pass after validation finds nothing new; the registry mutex then
 * stays held through the switch and the operation. Copies are RetainedPCMFile objects whose
 * deleter removes the file at once on a thread inside a run, and elsewhere hands it to a
 * background reaper.
 */
#include "project/packages/LiveRecoveryAudio.h"

#include "platform/BackgroundReaper.h"
#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/WindowsFileIdentity.h"
#include "project/media/AlignedMediaBuffer.h"
#include "project/media/AudioMediaStore.h"
#include "project/media/AudioPCMSourceState.h"
#include "project/media/MediaFiles.h"
#include "project/packages/FileStatusQueries.h"
#include "project/packages/RuntimeErrors.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

// Space left free on the temporary volume beyond the copy's size, 16 MiB. A 100 MiB copy therefore
// needs at least 116 MiB available.
constexpr std::uint64_t temporarySpaceMargin = 16ull * 1024 * 1024;
// Limit on registry passes in one run. Every pass that does not end the loop counts, and the
// sixteenth such pass throws.
constexpr int maximumPasses = 16;
constexpr const char* changedWhilePreserved = "Live recovery audio changed while it was being preserved.";

// ---- The reaper -------------------------------------------------------------------------------

void removeAndFree(RetainedPCMFile* file) noexcept
{
    // A retained file that was never given a name has an empty path. Only a named file is removed,
    // and removal errors are ignored because this runs on noexcept release paths.
    if (!file->path.empty())
    {
        std::error_code ignored;
        fs::remove(file->path, ignored);
    }
    delete file;
}

using RetainedFileReaper = platform::BackgroundReaper<RetainedPCMFile>;

// Created with the first retained file and never destroyed: copies can be released by objects
// that outlive every other static.
std::atomic<RetainedFileReaper*> existingReaper {
    nullptr
}; // set once, before the first retained file exists

// The function-local static makes the reaper once, even under concurrent first callers.
// existingReaper is published with release ordering, so releaseRetainedFile and
// drainRetainedPCMFiles, which load it with acquire, see a constructed object. retainedPCMFile
// calls this before making any copy, so a released copy always finds a reaper.
RetainedFileReaper& reaper()
{
    static RetainedFileReaper* const instance = []
    {
        auto* made = new RetainedFileReaper(&removeAndFree);
        existingReaper.store(made, std::memory_order_release);
        return made;
    }();
    return *instance;
}

// Deleter of every retained file made by retainedPCMFile. Outside a run the file is queued on the
// reaper, whose thread removes it.
void releaseRetainedFile(RetainedPCMFile* file) noexcept
{
    // Inside a run the copies of a failed run must be gone before it returns.
    if (preservingLiveAudioOnThisThread())
        removeAndFree(file);
    else
        existingReaper.load(std::memory_order_acquire)->release(file);
}

// ---- Stages and the per-thread flag -----------------------------------------------------------

LiveAudioStageObserver& stageObserver() noexcept
{
    // Thread-local, so an observer installed by a test acts only on runs on its own thread. It is
    // empty until one is installed.
    thread_local LiveAudioStageObserver observer;
    return observer;
}

void notifyStage(std::string_view stage)
{
    // An empty std::function tests false, so stages cost only this check when no observer is
    // installed.
    if (const LiveAudioStageObserver& observer = stageObserver())
        observer(stage);
}

// Sets this thread's preservation flag for the scope. On exit it restores the value it found,
// instead of clearing it.
class PreservationFlagScope
{
public:
    PreservationFlagScope() noexcept
        : previous(std::exchange(preservingLiveAudioOnThisThread(), true))
    {
    }
    PreservationFlagScope(const PreservationFlagScope&) = delete;
    PreservationFlagScope& operator=(const PreservationFlagScope&) = delete;
    ~PreservationFlagScope() { preservingLiveAudioOnThisThread() = previous; }

private:
    bool previous;
};

// ---- Paths and identities ---------------------------------------------------------------------

fs::path canonicalForm(const fs::path& path)
{
    // Windows path forms are resolved first. Links are then resolved as far as the path exists.
    fs::path canonical = weaklyCanonicalPath(platform::resolveWindowsPath(path));
    // Drops the empty final component that a trailing separator leaves, so /tmp/rec/ becomes
    // /tmp/rec and liesWithin compares like with like. A bare root such as / is kept as it is.
    if (!canonical.has_filename() && canonical != canonical.root_path())
        canonical = canonical.parent_path();
    return canonical;
}

// True when `root`'s components are a leading run of `path`'s (equal paths count).
bool liesWithin(const fs::path& path, const fs::path& root)
{
    // Walks both paths component by component. With root /a/b, the path /a/b/c.pcm matches on /, a
    // and b and returns true. The path /a runs out before b and returns false.
    auto inner = path.begin();
    for (auto outer = root.begin(); outer != root.end(); ++outer, ++inner)
        if (inner == path.end() || *inner != *outer)
            return false;
    return true;
}

bool liesWithinAny(const fs::path& path, const std::vector<fs::path>& roots)
{
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return liesWithin(path, root); });
}

bool isRegular(const platform::WindowsFileIdentity& identity) noexcept
{
    return (identity.type & platform::FileType::mask) == platform::FileType::regular;
}

// Both identities must be regular files and agree by sameFileVersion. Used to tell whether a live
// file is still the version that was copied.
bool isSameLiveFile(const platform::WindowsFileIdentity& a, const platform::WindowsFileIdentity& b) noexcept
{
    return isRegular(a) && isRegular(b) && platform::sameFileVersion(a, b);
}

// The identity of the file a source reads now; false when it cannot be read. Under the source's
// mutex by the caller.
bool descriptorIdentity(const AudioPCMSource::Impl& state, platform::WindowsFileIdentity& identity) noexcept
{
    return platform::queryDescriptorIdentity(state.descriptor, identity) == 0;
}

// True when the source's open descriptor and the file now at canonicalPath are the same regular
// file, judged by volume and file index. A name that now points to a different file gives false.
bool readsLiveFileAt(const AudioPCMSource::Impl& state, const fs::path& canonicalPath)
{
    platform::WindowsFileIdentity live;
    platform::WindowsFileIdentity named;
    return descriptorIdentity(state, live) && platform::queryPathIdentity(canonicalPath, named) == 0 &&
           isRegular(live) && isRegular(named) && live.volume == named.volume &&
           live.fileIndex == named.fileIndex;
}

// Uses generic_category, so `error` must be an errno value such as EBUSY.
[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

// ---- One run ----------------------------------------------------------------------------------

struct PreservedSource
{
    PreservedSource(std::shared_ptr<AudioPCMSource> preservedSource,
                    const platform::WindowsFileIdentity& live, std::shared_ptr<RetainedPCMFile> copy,
                    int descriptor) noexcept
        : source(std::move(preservedSource))
        , identity(live)
        , retained(std::move(copy))
        , copyDescriptor(descriptor)
    {
    }
    PreservedSource(const PreservedSource&) = delete;
    PreservedSource& operator=(const PreservedSource&) = delete;
    // Closes the copy's read descriptor unless switchToCopies has handed it to the source. It sets
    // the field to -1 when it does.
    ~PreservedSource()
    {
        if (copyDescriptor >= 0)
            ::close(copyDescriptor);
    }

    [[nodiscard]] AudioPCMSource::Impl& state() const { return requireStoreState(*source); }

    std::shared_ptr<AudioPCMSource> source;
    platform::WindowsFileIdentity identity; // of the live file, just before the copy
    std::shared_ptr<RetainedPCMFile> retained;
    int copyDescriptor = -1; // read-only, on the copy
};

using PreservedSources = std::vector<std::unique_ptr<PreservedSource>>;

// Compares shared pointers, so a source is matched by object, not by path.
bool isPreserved(const PreservedSources& preserved, const std::shared_ptr<AudioPCMSource>& source)
{
    return std::any_of(preserved.begin(), preserved.end(),
                       [&](const std::unique_ptr<PreservedSource>& entry)
                       { return entry->source == source; });
}

// Writes a new private copy of the source's bytes and returns it, its file flushed and closed.
std::shared_ptr<RetainedPCMFile> writeRetainedCopy(const AudioPCMSource& source,
                                                   const std::vector<fs::path>& directories)
{
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (error)
        throw fs::filesystem_error("temp_directory_path", error);
    // Canonicalized like the target directories, so liesWithinAny can refuse a temporary folder
    // inside a folder the operation moves.
    const fs::path temporaryFolder = canonicalForm(temporary);
    requireOrThrow(!liesWithinAny(temporaryFolder, directories),
                   "Temporary audio storage must be outside the directory being renamed.");

    const std::uint64_t size = source.byteSize();
    const fs::space_info space = fs::space(temporaryFolder, error);
    if (error)
        throw fs::filesystem_error("space", temporaryFolder, error);
    // The subtraction follows the margin check, so it cannot wrap. With 20 MiB available and a 10
    // MiB source, 20 - 16 = 4 < 10, and the copy is refused.
    requireOrThrow(
        space.available >= temporarySpaceMargin && space.available - temporarySpaceMargin >= size,
        "Not enough temporary disk space to preserve live recovery audio. Free space and save again.");

    std::shared_ptr<RetainedPCMFile> retained = retainedPCMFile();
    TemporaryMediaFile file =
        createPrivateMediaFile("quillvane-retained-pcm-", "Preserve live recovery audio");
    // From here the retained file owns the name: any failure below deletes it.
    retained->path = std::exchange(file.path, {});

    const AlignedMediaBuffer buffer;
    // Copies through one buffer in pieces of at most AlignedMediaBuffer::size bytes, reading
    // through the source's own readBytes. Each piece reports copy-block.
    for (std::uint64_t offset = 0; offset < size;)
    {
        const std::uint64_t count = std::min(size - offset, AlignedMediaBuffer::size);
        source.readBytes(offset, count, buffer.data());
        writeFully(file.descriptor, buffer.data(), count);
        offset += count;
        notifyStage("copy-block");
    }
    // fsync is retried while a signal interrupts it. Any other failure throws with its errno.
    int flushed = -1;
    do
        flushed = ::fsync(file.descriptor);
    while (flushed != 0 && errno == EINTR);
    if (flushed != 0)
        throwErrno(errno, "Flush preserved recovery audio");
    // An interrupted close has still released the descriptor on Linux.
    if (::close(std::exchange(file.descriptor, -1)) != 0 && errno != EINTR)
        throwErrno(errno, "Close preserved recovery audio");
    return retained;
}

void copySource(const std::shared_ptr<AudioPCMSource>& source, PreservedSources& preserved,
                const std::vector<fs::path>& directories)
{
    // Takes the live identity under the source mutex. The file must be regular and its size must
    // equal the source's byte size, or it changed before copying.
    AudioPCMSource::Impl& state = requireStoreState(*source);
    platform::WindowsFileIdentity live;
    bool readable = false;
    {
        const std::scoped_lock lock(state.mutex);
        readable = descriptorIdentity(state, live);
    }
    requireOrThrow(readable && isRegular(live) && live.size >= 0 &&
                       static_cast<std::uint64_t>(live.size) == state.byteSize(),
                   "Live recovery audio changed before it could be preserved.");
    notifyStage("copy-start");

    // Sources that read one live file share one copy.
    std::shared_ptr<RetainedPCMFile> retained;
    // A source reading the same file version as an earlier entry reuses that entry's copy and only
    // opens a new read descriptor on it.
    for (const auto& entry : preserved)
        if (isSameLiveFile(entry->identity, live))
        {
            retained = entry->retained;
            break;
        }
    if (retained == nullptr)
        retained = writeRetainedCopy(*source, directories);

    // The copy is reopened read-only without following a final link. This descriptor is the one
    // the source reads after the switch.
    auto entry = std::make_unique<PreservedSource>(
        source, live, retained,
        platform::openRegularFile(retained->path, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow,
                                  0));
    bool unchanged = false;
    {
        const std::scoped_lock lock(state.mutex);
        platform::WindowsFileIdentity copy;
        platform::WindowsFileIdentity now;
        // Under the source mutex, the copy must open as a regular file of the live size, and the
        // live descriptor must still be the version seen before copying. Otherwise the run throws,
        // and the entry's destructor closes the copy descriptor.
        unchanged = entry->copyDescriptor >= 0 &&
                    platform::queryDescriptorIdentity(entry->copyDescriptor, copy) == 0 && isRegular(copy) &&
                    copy.size == live.size && descriptorIdentity(state, now) && isSameLiveFile(now, live);
    }
    requireOrThrow(unchanged, changedWhilePreserved);
    // Only verified entries are kept. On a throw above, the new copy is released on this thread,
    // where the flag makes its file go at once.
    preserved.push_back(std::move(entry));
    notifyStage("copy-complete");
}

// Reads every preserved source's live file once more and compares it with its copy. The file
// must not change meanwhile: its identity (size and both times) is taken before and after, and
// any difference means something is writing it.
void validatePreservedSources(const PreservedSources& preserved)
{
    constexpr const char* writerActive = "Cannot preserve live audio while another application is writing it";
    // Throws an EBUSY system_error when the source's descriptor can no longer be queried, or no
    // longer matches the identity taken when it was copied.
    auto requireUnwritten = [&](const PreservedSource& entry)
    {
        AudioPCMSource::Impl& state = entry.state();
        const std::scoped_lock lock(state.mutex);
        platform::WindowsFileIdentity now;
        if (!descriptorIdentity(state, now) || !isSameLiveFile(now, entry.identity))
            throwErrno(EBUSY, writerActive);
    };

    // The first check fails fast when a file already changed before any bytes are compared.
    for (const auto& entry : preserved)
        requireUnwritten(*entry);
    notifyStage("validation-start");

    const AlignedMediaBuffer live;
    const AlignedMediaBuffer copy;
    // A copy shared by several sources is compared once, by the first entry that holds it.
    std::unordered_set<const RetainedPCMFile*> compared;
    for (const auto& entry : preserved)
    {
        if (!compared.insert(entry->retained.get()).second)
            continue;
        // The size comes from the source. The copy is read at the same offset through the entry's
        // own descriptor.
        const std::uint64_t size = entry->source->byteSize();
        for (std::uint64_t offset = 0; offset < size;)
        {
            const std::uint64_t count = std::min(size - offset, AlignedMediaBuffer::size);
            entry->source->readBytes(offset, count, live.data());
            readFullyAt(entry->copyDescriptor, offset, copy.data(), count);
            requireOrThrow(std::memcmp(live.data(), copy.data(), static_cast<std::size_t>(count)) == 0,
                           changedWhilePreserved);
            offset += count;
            notifyStage("validation-block");
        }
    }

    // The second check catches a write made while the bytes were being compared.
    for (const auto& entry : preserved)
        requireUnwritten(*entry);
}

// Every preserved source reads its copy from now on. All source mutexes are held while the
// identities are checked and the descriptors exchanged, so either every source is switched or
// none.
void switchToCopies(PreservedSources& preserved)
{
    // Locks every preserved source's mutex in the order of `preserved`. All identities are checked
    // before any descriptor changes, so a failed check switches none.
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(preserved.size());
    for (const auto& entry : preserved)
        locks.emplace_back(entry->state().mutex);
    for (const auto& entry : preserved)
    {
        platform::WindowsFileIdentity now;
        requireOrThrow(descriptorIdentity(entry->state(), now) && isSameLiveFile(now, entry->identity),
                       "Live recovery audio changed before directory publication.");
    }
    for (const auto& entry : preserved)
    {
        AudioPCMSource::Impl& state = entry->state();
        // The source takes the copy's descriptor and the entry gets -1, so the entry's destructor
        // leaves it open. retainedFile keeps the copy alive for the source, and the old live
        // descriptor is then closed.
        const int previous = std::exchange(state.descriptor, std::exchange(entry->copyDescriptor, -1));
        state.retainedFile = entry->retained;
        ::close(previous);
    }
}

} // namespace

// Calls reaper() first, so existingReaper is set before any retained file can be released.
std::shared_ptr<RetainedPCMFile> retainedPCMFile()
{
    (void)reaper();
    return std::shared_ptr<RetainedPCMFile>(new RetainedPCMFile, &releaseRetainedFile);
}

void preserveLiveRecoveryAudio(const fs::path& ownerRoot, std::shared_ptr<void> owner,
                               const std::function<void()>& operation,
                               const std::vector<fs::path>& directories)
{
    if (!operation)
        throw std::invalid_argument("Storage publication requires an operation.");

    // Declared in the order of release, last first: the registry mutex, then the run's
    // references (copies not adopted by a source are deleted here, on this thread), then the
    // preservation mutex, then the flag.
    const PreservationFlagScope flag;
    AudioMediaStore& store = AudioMediaStore::instance();
    const std::scoped_lock preservation(store.preservationMutex);

    // root is canonicalized only when an owner is given. Otherwise it stays empty and no source is
    // counted as owned.
    fs::path root;
    if (owner)
        root = canonicalForm(ownerRoot);
    std::vector<fs::path> canonicalDirectories;
    canonicalDirectories.reserve(directories.size());
    for (const fs::path& directory : directories)
        canonicalDirectories.push_back(canonicalForm(directory));

    PreservedSources preserved;
    std::vector<std::shared_ptr<AudioPCMSource>> toCopy;
    std::vector<std::shared_ptr<AudioPCMSource>> owned;
    // Deferred so that each pass locks it anew. The pass that ends the loop leaves it locked.
    std::unique_lock registry(store.registryMutex, std::defer_lock);
    bool validated = false;
    int passes = 0;
    // Each pass rebuilds toCopy and owned from the registry. A pass with sources to copy copies
    // them and clears validated; a pass with none validates the copies; a pass finding nothing new
    // after validation ends the loop. For one new source: pass 1 copies, pass 2 validates, pass 3
    // breaks with the registry held.
    for (;;)
    {
        registry.lock();
        toCopy.clear();
        owned.clear();
        for (const std::weak_ptr<AudioPCMSource>& entry : store.registry)
        {
            std::shared_ptr<AudioPCMSource> source = entry.lock();
            // Registry entries whose source has expired are skipped.
            if (source == nullptr)
                continue;
            AudioPCMSource::Impl& state = requireStoreState(*source);
            const fs::path canonicalPath = canonicalForm(state.path);
            bool alreadyRetained = false;
            {
                const std::scoped_lock lock(state.mutex);
                alreadyRetained = state.retainedFile != nullptr;
                // owned is rebuilt on every pass, so after the last pass it holds the sources
                // under root whose descriptor still reads the file named there.
                if (owner && liesWithin(canonicalPath, root) && readsLiveFileAt(state, canonicalPath))
                {
                    state.owners.reserve(state.owners.size() + 1);
                    owned.push_back(source);
                }
            }
            // A source that already has a retained file reads a copy, so it needs no new one.
            if (!alreadyRetained && liesWithinAny(canonicalPath, canonicalDirectories) &&
                !isPreserved(preserved, source))
                toCopy.push_back(std::move(source));
        }

        if (toCopy.empty())
        {
            // Ends the loop when nothing was ever preserved, or when the previous pass validated
            // and this pass found nothing new.
            if (preserved.empty() || validated)
                break; // the registry mutex stays held through the operation
            // The registry is released while the copies are compared, since comparison reads every
            // copied file.
            registry.unlock();
            validatePreservedSources(preserved);
            validated = true;
        }
        else
        {
            registry.unlock();
            validated = false;
            for (const auto& source : toCopy)
                copySource(source, preserved, canonicalDirectories);
        }
        if (++passes >= maximumPasses)
            throwRuntimeError("Audio sources kept changing while preparing recovery. Save again after they "
                              "finish loading.");
    }

    // Still under the registry mutex, so no source can be opened between the switch and the
    // operation.
    switchToCopies(preserved);
    // If the operation throws, the sources stay on their copies and no owner is added.
    operation();
    if (owner)
        for (const auto& source : owned)
        {
            AudioPCMSource::Impl& state = requireStoreState(*source);
            const std::scoped_lock lock(state.mutex);
            state.owners.push_back(owner); // room was reserved in the last pass
        }

    // The registry is unlocked before the run's references are dropped. Copies that no source
    // adopted are then removed while the preservation mutex and the flag are still held.
    registry.unlock();
    toCopy.clear();
    owned.clear();
    preserved.clear();
}

void publishDirectoryPreservingLiveAudio(const fs::path& directory, const std::function<void()>& operation)
{
    // Without an owner, the run only preserves. The single directory is the one being renamed into
    // place.
    preserveLiveRecoveryAudio({}, nullptr, operation, { directory });
}

void retireStoragePreservingLiveAudio(const fs::path& ownerRoot, std::shared_ptr<void> owner,
                                      const std::function<void()>& operation,
                                      const std::vector<fs::path>& directories)
{
    if (!owner)
        throw std::invalid_argument("Storage retirement requires an owner.");
    preserveLiveRecoveryAudio(ownerRoot, std::move(owner), operation, directories);
}

LiveAudioStageObserver exchangeLiveAudioStageObserver(LiveAudioStageObserver observer)
{
    // Swaps only the calling thread's observer.
    return std::exchange(stageObserver(), std::move(observer));
}

void drainRetainedPCMFiles() noexcept
{
    // A null reaper means no retained file was ever made, so there is nothing to drain.
    RetainedFileReaper* const queue = existingReaper.load(std::memory_order_acquire);
    if (queue != nullptr)
        queue->drain();
}

} // namespace quillvane
