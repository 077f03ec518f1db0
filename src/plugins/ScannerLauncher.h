#pragma once

#include "plugins/PluginCatalogEntry.h"
#include "plugins/PluginCatalogOptions.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane
{

// Runs the scanner program on one module. Loading an unknown module can crash or hang the
// process that loads it, so the application never loads one itself: the scanner runs as a
// contained child under a time limit and a cancel flag, writes its result into a private run
// folder, and every class it reports is checked against the module that was asked for before
// it is believed. Whatever the child does, the run returns within its limit (plus the final
// 100 ms reap), leaves no process of its own group and no run folder behind, and never throws
// for an ordinary failure.

struct ScannerRunResult
{
    bool cancelled = false;                  // the run ended because the cancel flag was set
    std::vector<PluginCatalogEntry> entries; // the checked classes; empty unless it succeeded
    std::string message;                     // empty on success, else the run's one failure text
};

// Blocks the calling thread for the whole run. The module given to the scanner is the
// candidate's `location`, or its `identifier` when that is empty, made absolute against the
// current folder (the scanner runs in its run folder).
[[nodiscard]] ScannerRunResult runScannerProcess(const PluginCandidate& candidate,
                                                 const PluginCatalogOptions& options,
                                                 const std::atomic<bool>& cancel);

// One module with the default scanner and a 30,000 ms limit; a failure's message becomes a
// std::runtime_error with that exact text.
[[nodiscard]] std::vector<PluginCatalogEntry> scanPluginModule(const PluginCandidate& candidate);

// "quillvane_plugin_scanner" beside the running program, as a full path.
[[nodiscard]] std::string defaultScannerPath();

// The system temporary folder (std::filesystem::temp_directory_path); sets `error` on failure.
[[nodiscard]] std::filesystem::path systemTemporaryFolder(std::error_code& error);

// Reads what waits on the non-blocking descriptor, at most 16 reads of 4,096 bytes, keeping
// the first 1,024 bytes ever read in `diagnostics` and dropping the rest. Whether it read
// anything.
bool drainScannerDiagnostics(int readDescriptor, std::string& diagnostics);

// The argument as the Windows command-line parser reads it back: always in double quotes,
// a double quote escaped with a backslash, backslashes doubled only before a double quote or
// the closing quote. The scanner itself gets its arguments unquoted, one per argv entry.
[[nodiscard]] std::wstring quoteCommandLineArgument(const juce::String& argument);

} // namespace quillvane
