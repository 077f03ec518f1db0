#pragma once

#include "plugins/PluginCatalogEntry.h"
#include "plugins/PluginCatalogOptions.h"

#include <string>
#include <vector>

namespace quillvane
{

// Checks the classes a scanner reported for `modulePath` (the path it was given) and completes
// them from the candidate: each description must load, have the candidate's format, lie inside
// the module (its record identifier and its description's file both), agree with its class
// identifier and kind, and name a class no earlier record named. A std::runtime_error with the
// user's text refuses the whole result.
[[nodiscard]] std::vector<PluginCatalogEntry> checkScannedClasses(std::vector<PluginCatalogEntry> entries,
                                                                  const PluginCandidate& candidate,
                                                                  const std::string& modulePath);

} // namespace quillvane
