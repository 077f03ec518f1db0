/*
 * Guards a self-check fixture folder and deletes its whole tree when the guard is destroyed. The
 * constructor refuses a path that is empty, relative, a filesystem root, or equal to or above
 * HOME, TMPDIR or the system temporary folder. Each side is compared in both its written form and
 * its link-resolved form. Each refusal clears path_ before it throws. makeUnique only creates a
 * fresh folder through the run-folder helper and turns an empty result into an exception; it does
 * not wrap the folder in a guard.
 */
#include "selfcheck/support/ScopedDirectory.h"

#include "selfcheck/harness/RunFolder.h"

#include "platform/RemoveTree.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane_test
{
namespace
{
// The path without "." and ".." steps and without a trailing separator.
std::filesystem::path normalised(const std::filesystem::path& path)
{
    std::filesystem::path out = path.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty last element, so /a/b/ has no
    // filename; taking its parent gives /a/b, so holds compares whole names. The root / is left as
    // it is.
    if (!out.has_filename() && out.has_parent_path() && out != out.root_path())
        out = out.parent_path();
    return out;
}

// Whether `folder` is `kept` or one of the folders above it.
bool holds(const std::filesystem::path& folder, const std::filesystem::path& kept)
{
    // std::mismatch walks both element lists; folder holds kept only if folder runs out first with
    // every element equal. For example, /home against /home/user gives true, /home/user against
    // /home gives false, and /ho against /home gives false because whole elements are compared.
    return std::mismatch(folder.begin(), folder.end(), kept.begin(), kept.end()).first == folder.end();
}

std::vector<std::filesystem::path> protectedFolders()
{
    std::vector<std::filesystem::path> out;
    // Only absolute values are taken; an unset or relative HOME or TMPDIR adds nothing to the
    // list.
    for (const char* name : { "HOME", "TMPDIR" })
        if (const char* value = std::getenv(name); value != nullptr && value[0] == '/')
            out.emplace_back(value);
    std::error_code error;
    // The error-code overload keeps a failed lookup from throwing; the temporary folder is then
    // simply not in the list.
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (!error)
        out.push_back(temporary);
    return out;
}

// Both the written form and, where the folders exist, the form with links resolved.
std::vector<std::filesystem::path> forms(const std::filesystem::path& path)
{
    // The written form always comes first. weakly_canonical resolves links through the part of the
    // path that exists, so a link leading into a protected folder is caught as well. On error,
    // only the written form is compared.
    std::vector<std::filesystem::path> out { normalised(path) };
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (!error)
        out.push_back(normalised(resolved));
    return out;
}
} // namespace

ScopedDirectory::ScopedDirectory(std::filesystem::path path)
    : path_(std::move(path))
{
    if (path_.empty() || !path_.is_absolute())
    {
        path_.clear();
        throw std::invalid_argument("A self-check folder must be given as an absolute path.");
    }
    // Every form of the candidate is tested against every form of every protected folder. Only a
    // candidate that is a root, or that sits at or above a protected folder, throws. For example,
    // /tmp/check-x passes against /tmp, because holds asks about folders above, not below.
    for (const std::filesystem::path& candidate : forms(path_))
        for (const std::filesystem::path& kept : protectedFolders())
            for (const std::filesystem::path& keptForm : forms(kept))
                if (candidate == candidate.root_path() || holds(candidate, keptForm))
                {
                    // Cleared before the throw, so a refused path is never left held in path_.
                    path_.clear();
                    throw std::invalid_argument(
                        "A self-check folder may not be the root, the home folder, the "
                        "temporary folder or a folder that holds one of them.");
                }
}

ScopedDirectory::~ScopedDirectory()
{
    // An empty path_ means there is nothing to remove; the removal's result is discarded.
    if (!path_.empty())
        (void)quillvane::platform::removeDirectoryTree(path_);
}

std::filesystem::path ScopedDirectory::makeUnique(const std::string& prefix, const std::string& failureText)
{
    std::filesystem::path made = quillvane::desktop::makeUniqueTemporaryFolder(prefix);
    // An empty path is how the run-folder helper signals failure.
    if (made.empty())
        throw std::runtime_error(failureText);
    return made;
}

} // namespace quillvane_test
