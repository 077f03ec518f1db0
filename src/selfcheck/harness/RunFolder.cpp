/*
 * Finds the process's temporary folder and makes a unique private folder under it. While a
 * SelfCheckRunFolder lives, TMPDIR points at that folder, so everything created through TMPDIR
 * lands there. finish decides whether the folder is removed, and the destructor restores TMPDIR.
 */
#include "selfcheck/harness/RunFolder.h"

#include "platform/RemoveTree.h"
#include "platform/UniqueNames.h"

#include <cstdlib>
#include <vector>

namespace quillvane::desktop
{

std::filesystem::path temporaryFolderBase()
{
    const char* variable = std::getenv("TMPDIR");
    if (variable != nullptr && *variable != '\0')
        return variable;
    return "/tmp";
}

std::filesystem::path makeUniqueTemporaryFolder(const std::string& prefix)
{
    // makeUniqueDirectory replaces the six X's in place, so it needs a writable, zero-terminated
    // copy of the pattern.
    const std::string pattern = (temporaryFolderBase() / (prefix + "XXXXXX")).string();
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (platform::makeUniqueDirectory(text.data()) == nullptr)
        return {};
    return std::filesystem::path(text.data());
}

SelfCheckRunFolder::SelfCheckRunFolder()
{
    // TMPDIR is saved before it changes, so the destructor can restore an unset variable as unset
    // rather than as empty.
    if (const char* current = std::getenv("TMPDIR"))
        previousTmpdir = current;
    path_ = makeUniqueTemporaryFolder("quillvane-selfcheck-");
    if (!path_.empty())
        ::setenv("TMPDIR", path_.c_str(), 1);
}

SelfCheckRunFolder::~SelfCheckRunFolder()
{
    // When no folder was made, TMPDIR was never changed, so there is nothing to restore.
    if (path_.empty())
        return;
    if (previousTmpdir.has_value())
        ::setenv("TMPDIR", previousTmpdir->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

void SelfCheckRunFolder::finish(bool passed)
{
    // The removal's result is ignored. After a failed run the folder stays.
    if (passed && !path_.empty())
        (void)platform::removeDirectoryTree(path_);
}

} // namespace quillvane::desktop
