/*
 * Copies recovery entries into a private directory by hand, always one regular file at a time
 * through descriptors. copyRecoveryPackage chooses the shape: a lone plain file, a plain file with
 * companions turned into a ".plvp" folder, or a package whose media is filtered by the references
 * in its document. copyRecoveryTree recurses through folders, and copyRecoveryFile does every byte
 * copy. Each file copy checks the type and the free space, runs the test hook, opens the source
 * without following a final link, and writes a new exclusive destination, which it flushes and
 * closes with any error reported.
 */
#include "persistence/RecoveryPackageCopy.h"

#include "persistence/RecoveryPackageContents.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "platform/DiskSpace.h"
#include "platform/FileDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using platform::OpenFlag;

// Example: copying a 100 MiB file needs at least 116 MiB available in the destination folder.
constexpr std::uint64_t spareBytes = 16'777'216; // 16 MiB kept free beyond each copied file
// Each copy_file_range call asks for at most 1 GiB; the loop repeats until a call returns 0 at end
// of file.
constexpr std::size_t copyChunk = std::size_t { 1 } << 30;

// hookMutex guards only copyHook. runHook copies the function under the lock and calls it after
// releasing it, so a hook may itself exchange the hook without deadlocking.
std::mutex hookMutex;
std::function<void(const fs::path&)> copyHook;

[[noreturn]] void unsupported()
{
    throw std::runtime_error("Recovery storage contains an unsupported file or symbolic link.");
}

fs::file_type typeOf(const fs::path& path)
{
    return recoveryEntryStatus(path).type();
}

void runHook(const fs::path& source)
{
    std::function<void(const fs::path&)> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = copyHook;
    }
    if (hook)
        hook(source);
}

// Closes a descriptor once; the copy reports a failing close of its destination.
class Descriptor
{
public:
    // Takes ownership of an opened descriptor. A negative value from a failed open is never
    // closed.
    explicit Descriptor(int opened) noexcept
        : descriptor(opened)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Close errors are ignored here; the destination's close is checked through close() on the
    // success path.
    ~Descriptor()
    {
        if (descriptor >= 0)
            (void)::close(descriptor);
    }
    [[nodiscard]] int get() const noexcept { return descriptor; }
    // The stored descriptor becomes -1 before closing, so the destructor never closes it a second
    // time, and close's result reaches the caller.
    [[nodiscard]] int close() noexcept { return ::close(std::exchange(descriptor, -1)); }

private:
    int descriptor;
};

// The errors on which copy_file_range is treated as unavailable for this pair of files. EXDEV is
// one such case, returned when the files lie on different file systems.
bool kernelCopyUnsupported(int error) noexcept
{
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == EPERM;
}

// Copies the rest of `in` to `out`: copy_file_range where the file systems allow it, else plain
// reads and writes. 0, or -1 with errno.
int copyContents(int in, int out) noexcept
{
    std::uint64_t copied = 0;
    for (;;)
    {
        // The null offsets use and advance the file positions of both descriptors.
        const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, copyChunk, 0);
        if (moved > 0)
            copied += static_cast<std::uint64_t>(moved);
        else if (moved == 0)
            return 0;
        else if (errno == EINTR)
            continue;
        else if (copied == 0 && kernelCopyUnsupported(errno))
            break;
        else
            return -1;
    }
    std::array<char, 65536> buffer {};
    for (;;)
    {
        const std::int64_t read = platform::readFully(in, buffer.data(), buffer.size());
        if (read < 0)
            return -1;
        // A read of 0 bytes marks end of file and ends the copy successfully.
        if (read == 0)
            return 0;
        if (platform::writeFully(out, buffer.data(), static_cast<std::size_t>(read)) != 0)
            return -1;
    }
}

// Wraps errno in generic_category and names both paths in the exception.
[[noreturn]] void copyFailed(const fs::path& source, const fs::path& destination, int error)
{
    throw fs::filesystem_error("copy_file", source, destination,
                               std::error_code(error, std::generic_category()));
}

void createFolder(const fs::path& path, bool mayExist)
{
    std::error_code error;
    const bool created = fs::create_directory(path, error);
    if (error)
        throw fs::filesystem_error("create_directory", path, error);
    // create_directory returns false with no error when the path already existed. With mayExist
    // false that becomes file_exists, so a package destination is never merged into an existing
    // folder.
    if (!created && !mayExist)
        throw fs::filesystem_error("create_directory", path, std::make_error_code(std::errc::file_exists));
}

template <typename Visit>
void forEachEntry(const fs::path& folder, Visit&& visit)
{
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", folder, error);
    for (; listing != fs::directory_iterator(); listing.increment(error))
    {
        if (error)
            break;
        visit(listing->path());
    }
    if (error)
        throw fs::filesystem_error("directory_iterator::operator++", folder, error);
}

} // namespace

void copyRecoveryFile(const fs::path& source, const fs::path& destination)
{
    if (typeOf(source) != fs::file_type::regular)
        unsupported();
    std::error_code error;
    const std::uintmax_t size = fs::file_size(source, error);
    if (error)
        throw fs::filesystem_error("file_size", source, error);
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    std::uint64_t available = 0;
    // Free space is measured in the destination's parent folder, and errno is read straight after
    // the failing query.
    if (platform::queryAvailableSpace(folder, available) != 0)
        throw fs::filesystem_error("space", folder, std::error_code(errno, std::generic_category()));
    if (available < static_cast<std::uint64_t>(size) + spareBytes)
        throw std::runtime_error("Not enough disk space to prepare recovery history.");

    // The hook runs after every check and before the open, which is the gap a test uses to swap
    // the source.
    runHook(source);
    // The descriptor, not the path checked above, is what gets copied: a link swapped in since
    // then is refused by the open.
    Descriptor in(platform::openRegularFile(source, OpenFlag::readOnly | OpenFlag::noFollow, 0));
    if (in.get() < 0)
        copyFailed(source, destination, errno);
    // create with exclusive fails on any existing destination, a link included, rather than
    // overwriting it; 0600 keeps the copy readable by its owner only.
    Descriptor out(platform::openRegularFile(
        destination, OpenFlag::writeOnly | OpenFlag::create | OpenFlag::exclusive | OpenFlag::noFollow,
        0600));
    if (out.get() < 0)
        copyFailed(source, destination, errno);
    // The destination is flushed before it is closed, and either failure is reported with errno.
    if (copyContents(in.get(), out.get()) != 0 || platform::flushFile(out.get()) != 0)
        copyFailed(source, destination, errno);
    if (out.close() != 0)
        copyFailed(source, destination, errno);
}

void copyRecoveryTree(const fs::path& source, const fs::path& destination)
{
    const fs::file_type type = typeOf(source);
    if (type == fs::file_type::regular)
        return copyRecoveryFile(source, destination);
    if (type != fs::file_type::directory)
        unsupported();
    // The destination folder may already exist, so copying a tree into a package folder made
    // earlier is accepted.
    createFolder(destination, true);
    forEachEntry(source,
                 [&](const fs::path& entry) { copyRecoveryTree(entry, destination / entry.filename()); });
}

void copyRecoveryPackage(const fs::path& source, const fs::path& destination)
{
    if (typeOf(source) != fs::file_type::directory)
    {
        // A non-folder source without companions is copied as one file; copyRecoveryFile refuses
        // it unless it is a regular file.
        if (!hasSupplementalState(source))
            return copyRecoveryFile(source, destination);
        std::string extension = destination.extension().string();
        // Only ASCII letters are lowered, so ".PLVP" is accepted as the portable extension.
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (extension != ".plvp")
            throw std::runtime_error(
                "Embedded recording projects with supplemental state require a portable .plvp checkpoint.");
        createFolder(destination, false);
        copyRecoveryFile(source, destination / "Project.plv");
        // The three companion locations beside the file become the named items inside the new
        // package; any that are missing are skipped.
        const std::pair<fs::path, const char*> companions[] = {
            { recoveryRecordingStatePath(source), "RecordingState" },
            { recoveryWindowsStatePath(source), "WindowsState" },
            { recoveryWorkspaceStatePath(source), "WorkspaceState" },
        };
        for (const auto& [companion, name] : companions)
            if (recoveryEntryExists(companion))
                copyRecoveryTree(companion, destination / name);
        return;
    }

    // The references are read before anything is created. A missing document yields an empty set,
    // and then no media are copied.
    const std::set<std::string> references = collectMediaReferences(readRecoveryMusicalDocument(source));
    createFolder(destination, false);
    copyRecoveryFile(source / "Project.plv", destination / "Project.plv");
    // With no references, no "Media" folder is created in the copy, even if the source has one.
    if (!references.empty())
    {
        const fs::path media = source / "Media";
        if (typeOf(media) != fs::file_type::directory)
            throw std::runtime_error("Recovery media folder is missing or redirected.");
        createFolder(destination / "Media", false);
        for (const std::string& name : references)
            if (recoveryEntryExists(media / name))
                copyRecoveryFile(media / name, destination / "Media" / name);
    }
    // Everything else is copied whole. "Project.plv" and "Media" are excluded because they were
    // handled above, so unreferenced media never reach the copy.
    forEachEntry(source,
                 [&](const fs::path& entry)
                 {
                     const fs::path name = entry.filename();
                     if (name != "Project.plv" && name != "Media")
                         copyRecoveryTree(entry, destination / name);
                 });
}

namespace detail
{
// Returns the previous hook, so a test can put it back when it is done.
std::function<void(const fs::path&)> exchangeRecoveryCopyHook(std::function<void(const fs::path&)> hook)
{
    const std::lock_guard lock(hookMutex);
    return std::exchange(copyHook, std::move(hook));
}
} // namespace detail

} // namespace quillvane::recovery_storage
