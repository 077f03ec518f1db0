#pragma once

#include "plugins/ScannerLauncher.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{

// The classes of a test plug-in as the real scanner reports them, ready to be picked.
inline std::vector<PluginCatalogEntry> scanTestModule(const std::string& module)
{
    PluginCandidate candidate;
    candidate.name = "fixture";
    candidate.format = "VST3";
    candidate.identifier = module;
    candidate.location = module;
    candidate.fingerprint = "fixture";
    candidate.architecture = "x86_64";
    PluginCatalogOptions options;
    options.scannerPath = QUILLVANE_PLUGIN_SCANNER;
    const std::atomic<bool> cancel { false };
    auto result = runScannerProcess(candidate, options, cancel);
    if (!result.message.empty() || result.entries.empty())
        throw std::runtime_error("scanning the test plug-in failed: " + result.message);
    return result.entries;
}

} // namespace quillvane::tests
