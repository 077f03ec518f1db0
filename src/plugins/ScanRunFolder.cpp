#include "plugins/ScanRunFolder.h"

#include "platform/RemoveTree.h"
#include "plugins/RandomUuid.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace quillvane
{

ScanRunFolder::~ScanRunFolder()
{
    if (!folder.empty())
        platform::removeDirectoryTree(folder);
}

bool ScanRunFolder::create(const std::filesystem::path& parent)
{
    if (!folder.empty() || parent.empty())
        return false;
    std::string hex;
    // A taken name is astronomically unlikely; the bound only stops a broken random source or
    // file system from spinning.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        if (!randomUuidHex(hex))
            return false;
        const auto candidate = parent / ("quillvane-plugin-scan-" + hex);
        if (::mkdir(candidate.c_str(), 0700) == 0)
        {
            folder = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace quillvane
