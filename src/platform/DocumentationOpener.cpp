/*
 * Locates a documentation page and hands it to the desktop's opener. findDocumentationPage tries
 * the executable's docs folder with only the plain-file test. It then walks up from the working
 * folder, where isTrustedPage also demands that the page, docs/windows, docs and the folder itself
 * each pass isPrivatelyOwned. openWithDesktopHandler forks and execs xdg-open, learns of a failed
 * exec through a close-on-exec pipe, and leaves reaping the child to a detached thread.
 */
#include "platform/DocumentationOpener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace quillvane::platform
{

namespace
{

// Compares against the real user id from getuid, so root-owned system folders pass as well as the
// user's own.
bool ownedByUserOrRoot(const struct stat& status) noexcept
{
    return status.st_uid == ::getuid() || status.st_uid == 0;
}

bool writableByOthers(const struct stat& status) noexcept
{
    // Only the group and other write bits count; the owner's own write bit is allowed.
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool isTrustedPage(const std::filesystem::path& folder, const std::filesystem::path& page)
{
    const auto docs = folder / "docs";
    const auto windows = docs / "windows";
    return isPlainDocumentFile(page) && isPrivatelyOwned(page) && isPrivatelyOwned(windows) &&
           isPrivatelyOwned(docs) && isPrivatelyOwned(folder);
}

} // namespace

bool isPlainDocumentFile(const std::filesystem::path& file)
{
    struct stat status
    {
    };
    if (::lstat(file.c_str(), &status) != 0)
        return false;
    // Because lstat does not follow links, a symbolic link fails S_ISREG; a missing file or any
    // lstat error also gives false.
    return S_ISREG(status.st_mode) && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

bool isPrivatelyOwned(const std::filesystem::path& entry)
{
    struct stat status
    {
    };
    // A missing entry and a link both fail, so the owner and mode tested are always those of the
    // entry itself.
    if (::lstat(entry.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return false;
    return ownedByUserOrRoot(status) && !writableByOthers(status);
}

std::optional<std::filesystem::path> findDocumentationPage(const std::string& fileName,
                                                           const std::filesystem::path& executableFolder,
                                                           const std::filesystem::path& workingFolder)
{
    if (!executableFolder.empty())
    {
        const auto beside = executableFolder / "docs" / fileName;
        if (isPlainDocumentFile(beside))
            return beside;
    }
    if (workingFolder.empty())
        return std::nullopt;
    // Normalising first makes parent_path climb lexically clean ancestors: "/a/b/../c" becomes
    // "/a/c", so the next folder is "/a" instead of "/a/b/..".
    auto folder = workingFolder.lexically_normal();
    // Step 0 checks the working folder itself; from "/home/u/p/build" the folders tried are build,
    // p, u, home and "/", and then the walk stops.
    for (int step = 0; step < 6; ++step)
    {
        const auto page = folder / "docs" / "windows" / fileName;
        if (isTrustedPage(folder, page))
            return page;
        const auto parent = folder.parent_path();
        // Stops at the root, whose parent is itself, or at the top of a relative path such as
        // "build", whose parent is empty.
        if (parent == folder || parent.empty())
            break;
        folder = parent;
    }
    return std::nullopt;
}

bool openWithDesktopHandler(const std::filesystem::path& file)
{
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    const std::string program = "xdg-open";
    const std::string argument = file.string();
    char* const arguments[] = { const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                                nullptr };

    // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
    int report[2] = { -1, -1 };
    // Close-on-exec on both ends means a successful exec closes the child's write end, so the
    // parent's read sees end of file.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0)
    {
        ::close(report[0]);
        // The opener inherits no descriptor of ours but the standard three.
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup2 leaves descriptor 0 without close-on-exec, so the opener reads /dev/null; if the
        // open fails, the inherited stdin stays.
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        // CLOSE_RANGE_CLOEXEC only marks descriptors from 3 up, which keeps the report pipe open
        // until exec; when close_range fails, the loop marks 3 to 1023 instead.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < 1024; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::execvp(program.c_str(), arguments);
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }

    ::close(report[1]);
    int childError = 0;
    ssize_t got = 0;
    do
        got = ::read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);

    // The opener may run for as long as the desktop likes; a thread of its own waits for it.
    try
    {
        std::thread(
            [child]
            {
                int status = 0;
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
                {
                }
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the finished opener stays a zombie until this process ends.
    }
    // True only on end of file; an exec error report or a failed read both give false.
    return got == 0;
}

} // namespace quillvane::platform
