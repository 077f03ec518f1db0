/*
 * Writes whole files through a flushed temporary sibling that is renamed over the target. Reads
 * whole files under a size limit and checks that they did not grow meanwhile. writeFileAtomically
 * refuses targets that are neither regular files nor links, runs an optional hook between the
 * flush and the rename, and deletes its temporary when anything in the write fails.
 * writeBytesAtomically sends binary data through it under the MIDI limit.
 */
#include "project/packages/WholeFileIo.h"

#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/WindowsFileIdentity.h"
#include "project/packages/RuntimeErrors.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

namespace quillvane
{
namespace
{

constexpr int maximumTemporaryAttempts = 100;
constexpr std::uint64_t midiFileLimit = 64u * 1024u * 1024u;

// One counter for every write of the process, so concurrent writes never try the same name;
// the process id in the name separates processes.
std::atomic<std::uint32_t> temporaryCounter { 0 };

std::string reasonFor(int error)
{
    return std::generic_category().message(error);
}

// Whole units, rounded down: 134217728 gives "128 MiB", 1536 gives "1 KiB", and 100 gives "100
// byte".
std::string limitText(std::uint64_t limit)
{
    constexpr std::uint64_t kib = 1024;
    constexpr std::uint64_t mib = 1024 * kib;
    if (limit >= mib)
        return std::to_string(limit / mib) + " MiB";
    if (limit >= kib)
        return std::to_string(limit / kib) + " KiB";
    return std::to_string(limit) + " byte";
}

bool containsNul(const std::filesystem::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

// Example: /a/Song.plv with process id 4242 and counter 7 gives /a/Song.plv.tmp-4242-7, in the
// same folder as the target.
std::filesystem::path temporarySibling(const std::filesystem::path& path)
{
    std::string name = path.native();
    name += ".tmp-";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(temporaryCounter.fetch_add(1, std::memory_order_relaxed));
    return name;
}

void requireReplaceableTarget(const std::filesystem::path& path)
{
    // A pipe, socket, device or directory under the chosen name is never swapped for a file.
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(path, identity) != 0)
        return; // nothing there, or a problem the create or the rename reports precisely
    const std::uint32_t type = identity.type & platform::FileType::mask;
    requireOrThrow(type == platform::FileType::regular || type == platform::FileType::link,
                   "Choose a regular project or MIDI file, not a directory, device or pipe.");
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::uint64_t byteLimit,
                         const std::function<void()>& beforeReplace)
{
    requireOrThrow(!path.empty() && path.has_filename(), "Choose a file name before saving.");
    requireOrThrow(!containsNul(path), "File paths cannot contain NUL bytes.");
    // Checked before anything is created, so oversized output leaves no temporary file behind.
    if (bytes.size() > byteLimit)
        throwRuntimeError("Output exceeds the " + limitText(byteLimit) + " safety limit.");
    requireReplaceableTarget(path);

    std::filesystem::path temporary;
    platform::UniqueFileDescriptor descriptor;
    // Only EEXIST moves on to the next name. After 100 taken names the save gives up.
    for (int attempt = 0; attempt < maximumTemporaryAttempts && !descriptor.isOpen(); ++attempt)
    {
        temporary = temporarySibling(path);
        // exclusive makes the create fail rather than open a file made by another writer. Mode
        // 0600 keeps the temporary file private to its owner.
        const int opened = platform::openRegularFile(
            temporary,
            platform::OpenFlag::writeOnly | platform::OpenFlag::create | platform::OpenFlag::exclusive, 0600);
        if (opened >= 0)
            descriptor.reset(opened);
        else if (errno != EEXIST)
            throwRuntimeError("Cannot save " + path.string() + ": " + reasonFor(errno));
    }
    requireOrThrow(descriptor.isOpen(), "Could not create a unique temporary save file.");

    try
    {
        requireOrThrow(platform::writeFully(descriptor.get(), bytes.data(), bytes.size()) == 0,
                       "Could not write the save file. Check free disk space.");
        // The bytes are flushed to disk before the rename makes them visible under the target
        // name.
        int flushed = -1;
        do
            flushed = ::fsync(descriptor.get());
        while (flushed != 0 && errno == EINTR);
        requireOrThrow(flushed == 0, "Could not flush the save file to disk.");
        // An interrupted close has still released the descriptor on Linux.
        const bool closed = descriptor.close() == 0 || errno == EINTR;
        requireOrThrow(closed, "Could not close the save file.");
        // The hook runs once the file is complete but before the target changes. A throw from it
        // leaves the target as it was.
        if (beforeReplace)
            beforeReplace();
        if (platform::renameReplacing(temporary, path) != 0)
            throwRuntimeError("Cannot replace " + path.string() + ": " + reasonFor(errno));
    }
    catch (...)
    {
        // The descriptor can still be open if writing or flushing failed. Deleting the temporary
        // is attempted in every case, a failed rename included.
        if (descriptor.isOpen())
            (void)descriptor.close();
        (void)platform::deleteFile(temporary);
        throw;
    }
}

void writeBytesAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        midiFileLimit);
}

std::string readWholeFile(const std::filesystem::path& path, std::uint64_t byteLimit)
{
    requireOrThrow(!containsNul(path), "File paths cannot contain NUL bytes.");
    // Everything after the open is checked on this descriptor, so the size and the content belong
    // to one file.
    const platform::UniqueFileDescriptor descriptor(
        platform::openRegularFile(path, platform::OpenFlag::readOnly, 0600));
    if (!descriptor.isOpen())
        throwRuntimeError("Cannot open " + path.string() + ". Check the file and read permissions.");

    platform::WindowsFileIdentity identity;
    requireOrThrow(platform::queryDescriptorIdentity(descriptor.get(), identity) == 0 &&
                       (identity.type & platform::FileType::mask) == platform::FileType::regular,
                   "Choose a regular project or MIDI file, not a directory, device or pipe.");
    // Example: with the 128 MiB limit, a 200 MiB file is refused before any read.
    if (identity.size < 0 || static_cast<std::uint64_t>(identity.size) > byteLimit)
        throwRuntimeError("File exceeds the " + limitText(byteLimit) + " safety limit.");

    // Sized once from the identity. A file that shrank since then is caught by the short read
    // below.
    std::string content(static_cast<std::size_t>(identity.size), '\0');
    if (platform::readFully(descriptor.get(), content.data(), content.size()) !=
        static_cast<std::int64_t>(content.size()))
        throwRuntimeError("Could not read the entire file: " + path.string());

    char extra = 0;
    // Any byte beyond the expected size means the file grew while it was being read.
    requireOrThrow(platform::readFully(descriptor.get(), &extra, 1) == 0,
                   "The file changed while it was being read. Try opening it again.");
    return content;
}

} // namespace quillvane
