#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <functional>
#include <string>
#include <vector>

namespace quillvane
{

// Finding the VST3 modules to scan, and telling whether a cached description still names a
// module on disk. Nothing here keeps state between calls or throws for a missing, unreadable or
// strange path.

// The standard VST3 folders of this system, in order: "/usr/lib/vst3", "/usr/local/lib/vst3"
// and ".vst3" in the user's home folder. None is tested for existence.
[[nodiscard]] std::vector<std::string> defaultVST3Folders();

// Walks each folder in order (never following directory links, skipping what it may not read)
// and turns every file or folder whose extension is ".vst3" in any letter case into one
// not-yet-scanned VST3 record, without descending into it. A module reached twice (through two
// folders, or two spellings of one path) is listed once. `cancel` (may be empty) is asked before
// every entry; true returns what was found so far.
[[nodiscard]] std::vector<PluginCatalogEntry> findVST3Modules(const std::vector<std::string>& folders,
                                                              const std::function<bool()>& cancel);

// True when `descriptionPath` (a cached description's file) names the module at `modulePath`:
// the same text; or, for "VST3", the same file; or the module's binary inside its bundle,
// "<module>/Contents/<architecture>-linux/<stem>.so", while the bundle is a folder and the
// binary a file.
[[nodiscard]] bool moduleMatchesDescription(const std::string& format, const std::string& descriptionPath,
                                            const std::string& modulePath);

} // namespace quillvane
