/*
 * Manages one temporary export file from creation to publication. The static checks (name,
 * destination type, free space) run before create. create opens a unique file in the destination's
 * folder, write adds bytes at the file position, and publish syncs, closes and renames it onto the
 * destination. descriptor_ and temporaryPath_ record what is still owned, and the destructor
 * releases whatever publish did not hand over.
 */
#include "delivery/StagedExportFile.h"

#include "platform/DiskSpace.h"
#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/NewFileMode.h"
#include "platform/UniqueNames.h"
#include "platform/WindowsFileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane
{

// After a successful publish both fields are cleared, so nothing is closed or removed. After a
// failed one, the temporary file is unlinked.
StagedExportFile::~StagedExportFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    if (!temporaryPath_.empty())
        ::unlink(temporaryPath_.c_str());
}

std::filesystem::path StagedExportFile::folderOf(const std::filesystem::path& destination)
{
    std::filesystem::path folder = destination.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

bool StagedExportFile::hasUsableFileName(const std::filesystem::path& destination)
{
    // A path ending in a separator, such as "out/", has an empty file name and fails. The NUL
    // check matters because the path later reaches C calls through c_str.
    return !destination.empty() && !destination.filename().empty() &&
           destination.native().find('\0') == std::string::npos;
}

void StagedExportFile::requireRegularDestination(const std::filesystem::path& destination,
                                                 const char* inspectLabel, const char* notRegularText)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(destination, identity) != 0)
    {
        // errno is saved at once. A missing destination is accepted, since the rename will create
        // it.
        const int error = errno;
        if (error == ENOENT)
            return;
        throw std::system_error(error, std::generic_category(), inspectLabel);
    }
    const std::uint32_t type = identity.type & platform::FileType::mask;
    if (type != platform::FileType::regular && type != platform::FileType::link)
        throw std::invalid_argument(notRegularText);
}

void StagedExportFile::requireSpace(const std::filesystem::path& destination, std::uintmax_t bytes,
                                    const char* text)
{
    // Space is measured in the folder where the temporary file will live.
    const std::filesystem::path folder = folderOf(destination);
    std::uint64_t available = 0;
    if (platform::queryAvailableSpace(folder, available) != 0)
        throw std::filesystem::filesystem_error("space", folder,
                                                std::error_code(errno, std::generic_category()));
    if (available < bytes)
        throw std::runtime_error(text);
}

void StagedExportFile::create(const std::filesystem::path& destination, const std::string& suffix,
                              const char* createLabel)
{
    // "mix/song.wav" with ".audio-XXXXXX" gives "mix/.song.wav.audio-XXXXXX". Staying in the same
    // folder keeps the later rename on one file system.
    const std::filesystem::path name =
        folderOf(destination) / ("." + destination.filename().string() + suffix);
    // makeUniqueFile gets a writable NUL-terminated copy, and the created file's name is read back
    // from that buffer.
    std::vector<char> templateText(name.native().begin(), name.native().end());
    templateText.push_back('\0');
    const int descriptor = platform::makeUniqueFile(templateText.data());
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), createLabel);
    descriptor_ = descriptor;
    temporaryPath_ = std::filesystem::path(templateText.data());
}

bool StagedExportFile::write(const void* data, std::size_t size) noexcept
{
    return descriptor_ >= 0 && platform::writeFully(descriptor_, data, size) == 0;
}

void StagedExportFile::publish(const std::filesystem::path& destination, const char* flushText,
                               const char* closeText, const char* replaceLabel)
{
    // The export was created owner-only; once published it is an ordinary file of the user's.
    if (::fchmod(descriptor_, platform::newUserFileMode()) != 0 || ::fsync(descriptor_) != 0)
        throw std::runtime_error(flushText);
    // descriptor_ is cleared before close, so neither a failed close nor the destructor closes the
    // descriptor again.
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // An interrupted close has still released the descriptor on Linux.
    if (::close(descriptor) != 0 && errno != EINTR)
        throw std::runtime_error(closeText);
    if (platform::renameReplacing(temporaryPath_, destination) != 0)
        throw std::system_error(errno, std::generic_category(), replaceLabel);
    // Cleared only after the rename, so the destructor never unlinks the published file.
    temporaryPath_.clear();
}

} // namespace quillvane
