#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillvane
{

// Writes the catalog file: the records and the configured scan folders, replacing the file
// atomically (a private sibling, flushed, renamed, the folder flushed), so a crash or a failure
// leaves the previous file complete. Never throws: returns "" on success, otherwise the
// message the catalog shows. A catalog beyond the reader's bounds (16 MiB, 2,000,000 counted
// values) is not written, so a save never replaces a readable file with one the next start
// would refuse.
[[nodiscard]] std::string savePluginCatalogFile(const std::filesystem::path& path,
                                                const std::vector<PluginCatalogEntry>& entries,
                                                const std::vector<std::string>& folders) noexcept;

} // namespace quillvane
