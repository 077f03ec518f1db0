#pragma once

#include "plugins/PluginCatalogEntry.h"
#include "plugins/PluginCatalogOptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

// The application's list of the plug-in classes it knows, kept in its catalog file, and the
// background scan that keeps it current. The interface never waits for a scan: a scan runs on
// one thread of its own, and the message thread only reads a status snapshot or cancels. A
// scan runs the scanner program once per new or changed module, merges the result, marks what
// has disappeared (records are never deleted) and saves after every change, so a crash loses
// at most the module being scanned. A bad file never throws and never wipes the catalog: it
// loads empty with its message and is kept aside before the first save replaces it.

enum class PluginScanMode : std::int32_t
{
    scanChanges = 0, // new, changed, never scanned and missing modules
    rescanAll = 1,   // every candidate
    retryFailed = 2, // as scanChanges, and modules that failed or have the wrong architecture
};

// One consistent snapshot of the catalog's status.
struct PluginScanStatus
{
    bool scanning = false;
    bool cancelled = false; // the last scan ended by cancellation
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    std::string current; // name of the candidate being scanned
    std::string message; // the catalog's last message
    std::uint64_t generation = 0;
};

// The key all classes of one module share: the format, a line feed and the identifier.
[[nodiscard]] std::string pluginModuleKey(const PluginCatalogEntry& entry);

// "Quillvane/PluginCatalog.json" in the user's application-data folder, as a full path.
[[nodiscard]] std::string defaultPluginCatalogPath();

class PluginCatalog
{
public:
    // Resolves the default paths and loads the catalog file. Message thread.
    explicit PluginCatalog(PluginCatalogOptions options);
    // Cancels a running scan and waits for its thread. Never call it on the scan thread.
    ~PluginCatalog();
    PluginCatalog(const PluginCatalog&) = delete;
    PluginCatalog& operator=(const PluginCatalog&) = delete;

    // True when a scan thread was started. Message thread.
    bool startScan(PluginScanMode mode);
    // Asks the running scan to stop; the previous request. Any thread.
    bool cancelScan();
    [[nodiscard]] PluginScanStatus status() const;
    // All records, bundled first, then by name ignoring letter case.
    [[nodiscard]] std::vector<PluginCatalogEntry> plugins() const;
    [[nodiscard]] std::vector<std::string> folders() const;
    // Throws std::runtime_error "Cancel the active scan before changing folders." while a scan
    // runs.
    void setFolders(std::vector<std::string> folders);

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace quillvane
