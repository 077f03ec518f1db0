#pragma once

#include "plugins/PluginCatalog.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace quillvane
{

// The catalog's state, shared by the message thread and the scan thread. The mutex guards the
// records, the folders, the status fields and the catalog file; it is never held while a
// scanner runs, a fingerprint is computed or the folders are walked.
class PluginCatalog::Impl
{
public:
    explicit Impl(PluginCatalogOptions options);

    // Writes the records and folders; a failure becomes the message. Hold the mutex.
    void savePluginCatalog();
    // Hands the ready records to the process-wide list the engines admit modules by. Hold the
    // mutex.
    void publishReady();
    // The scan thread's work.
    void scan(std::vector<PluginCandidate> candidates, PluginScanMode mode);
    void runScanThread(std::vector<PluginCandidate> candidates, PluginScanMode mode) noexcept;

    PluginCatalogOptions options;
    mutable std::mutex mutex;
    std::vector<PluginCatalogEntry> records;
    bool scanning = false;
    bool cancelled = false;
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    std::string current;
    std::string message;
    std::uint64_t generation = 0;
    // The file at the catalog path could not be read: it is moved aside before the first save
    // replaces it, so what the user had is never lost to a rewrite.
    bool keepUnreadableFile = false;
    std::atomic<bool> cancel { false };
    std::thread scanThread;
};

} // namespace quillvane
