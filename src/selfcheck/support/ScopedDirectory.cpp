#include "selfcheck/support/ScopedDirectory.h"

#include "selfcheck/harness/RunFolder.h"

#include "platform/RemoveTree.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane_test
{

ScopedDirectory::ScopedDirectory(std::filesystem::path path)
    : path_(std::move(path))
{
}

ScopedDirectory::~ScopedDirectory()
{
    if (!path_.empty())
        (void)quillvane::platform::removeDirectoryTree(path_);
}

std::filesystem::path ScopedDirectory::makeUnique(const std::string& prefix, const std::string& failureText)
{
    std::filesystem::path made = quillvane::desktop::makeUniqueTemporaryFolder(prefix);
    if (made.empty())
        throw std::runtime_error(failureText);
    return made;
}

} // namespace quillvane_test
