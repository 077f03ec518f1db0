#pragma once

#include "plugins/PluginCatalogEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// How a plug-in catalog is set up: where its file and the scanner program are, which folders it
// scans and how long one scanner run may take.
struct PluginCatalogOptions
{
    std::string catalogPath;          // UTF-8; empty: the user's default catalog file
    std::string scannerPath;          // UTF-8; empty: defaultScannerPath()
    std::vector<std::string> folders; // empty: the folders stored in the catalog file
    std::int32_t scanTimeLimitMs = 30000;
    bool includeDefaults = true;
};

// One module or built-in plug-in to scan. It carries exactly the record's fields: a candidate
// becomes a catalog record, and a record a candidate, by copying every field.
using PluginCandidate = PluginCatalogEntry;

} // namespace quillvane
