/*
 * Implements the catalog's message-thread side: loading its file at construction, saving under the
 * shared mutex, starting and cancelling the background scan, and handing out snapshots of status,
 * records and folders. Construction resolves default paths and loads the records, plus the stored
 * scan folders when none were configured. An unreadable file leaves the records empty, sets its
 * error as the message and marks the file to be moved aside at the next save. startScan merges the
 * built-in candidates into the records, saves, and passes the candidate list to a new scan thread.
 * The destructor raises the cancel flag and joins that thread.
 */
#include "plugins/PluginCatalog.h"

#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/GuardedJsonFile.h"
#include "plugins/PluginCatalogFile.h"
#include "plugins/PluginCatalogImpl.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/PluginHost.h"
#include "plugins/ReadyPluginRecords.h"
#include "plugins/ScannerLauncher.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quillvane
{
namespace
{
namespace fs = std::filesystem;

// Shown when the scanner path is not an executable regular file.
const char* const missingScanner =
    "The isolated audio plug-in scanner is missing. Reinstall this Quillvane build.";

// A path that cannot name anything (a folder on the way is missing, is a file, or is a loop of
// links) holds nothing: the save then stops at the folder it cannot create and says so. A path
// we may not inspect could hold the user's catalog, so it counts as present and the reader
// reports why it cannot be read.
bool somethingExistsAt(const fs::path& path)
{
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (!error)
        return fs::exists(status);
    return error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory &&
           error != std::errc::too_many_symbolic_link_levels;
}

// is_regular_file follows links, so a link to an executable counts. X_OK asks whether this process
// may run the file.
bool isExecutableFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A relative folder is resolved against the current working directory, giving the full path that
// setFolders stores and compares.
std::string fullFolderPath(const std::string& folder)
{
    return juce::File::getCurrentWorkingDirectory()
        .getChildFile(juce::String::fromUTF8(folder.c_str()))
        .getFullPathName()
        .toStdString();
}

} // namespace

// For example, "VST3\n/usr/lib/vst3/Synth.vst3". Every class of one module shares the key, so
// duplicates and lookups are judged per module.
std::string pluginModuleKey(const PluginCatalogEntry& entry)
{
    return entry.format + "\n" + entry.identifier;
}

std::string defaultPluginCatalogPath()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quillvane")
        .getChildFile("PluginCatalog.json")
        .getFullPathName()
        .toStdString();
}

PluginCatalog::Impl::Impl(PluginCatalogOptions given)
    : options(std::move(given))
{
    // Empty paths are replaced with defaults before anything is read, so every later save has a
    // concrete path.
    if (options.catalogPath.empty())
        options.catalogPath = defaultPluginCatalogPath();
    if (options.scannerPath.empty())
        options.scannerPath = defaultScannerPath();
    const fs::path path(options.catalogPath);
    // No catalog yet: start with no records and publish that empty list.
    if (!somethingExistsAt(path))
    {
        publishReady();
        return;
    }
    try
    {
        std::error_code error;
        // The size is checked before reading, so an oversized file is refused with its own
        // message. If the size cannot be read, the guarded reader decides.
        const auto size = fs::file_size(path, error);
        if (!error && size > pluginCatalogByteLimit)
            throw std::runtime_error("Plug-in catalog exceeds its size limit.");
        const juce::var document =
            readGuardedJsonFile(juce::File(juce::String::fromUTF8(options.catalogPath.c_str())));
        // Throws on any invalid record, so one bad record leaves the whole file unread.
        auto loaded = readPluginCatalogDocument(document);
        std::vector<std::string> storedFolders;
        // Stored folders are taken only when the caller configured none.
        if (options.folders.empty())
            if (const auto* stored = document.getProperty("folders", {}).getArray())
                for (const auto& folder : *stored)
                    if (folder.isString() && folder.toString().isNotEmpty())
                        storedFolders.push_back(folder.toString().toStdString());
        // Records and folders are assigned only after the whole document was read, so a throw
        // leaves neither half-loaded.
        records = std::move(loaded);
        if (options.folders.empty())
            options.folders = std::move(storedFolders);
    }
    catch (const std::exception& error)
    {
        // Records stay empty, and the file is marked to be moved aside before the first save would
        // overwrite it.
        message = error.what();
        records.clear();
        keepUnreadableFile = true;
    }
    // Reached on both paths, so a failed load publishes the empty list.
    publishReady();
}

void PluginCatalog::Impl::savePluginCatalog()
{
    const fs::path path(options.catalogPath);
    if (keepUnreadableFile)
    {
        // The unreadable file may be the user's only copy of a catalog a newer or older build
        // wrote; it is kept beside the new one rather than overwritten.
        std::error_code error;
        fs::path aside = path;
        // For the default path this gives PluginCatalog.json.invalid.
        aside += ".invalid";
        // A folder in the file's place is left alone; the save then reports that it cannot
        // write.
        if (somethingExistsAt(path) && !fs::is_directory(fs::symlink_status(path, error)))
            fs::rename(path, aside, error);
        // error holds a failure of symlink_status or rename. The flag stays set, so the next save
        // tries the move again before writing.
        if (error)
        {
            message = "Cannot save the plug-in catalog. Completed results remain available in this session.";
            return;
        }
        keepUnreadableFile = false;
    }
    // An empty result means the write succeeded; the message is then left as it was.
    if (auto failure = savePluginCatalogFile(path, records, options.folders); !failure.empty())
        message = std::move(failure);
}

void PluginCatalog::Impl::publishReady()
{
    publishReadyPluginRecords(records);
}

PluginCatalog::PluginCatalog(PluginCatalogOptions options)
    : impl(std::make_unique<Impl>(std::move(options)))
{
}

PluginCatalog::~PluginCatalog()
{
    // Raising cancel before joining lets a running scan notice the request and end.
    impl->cancel.exchange(true);
    if (impl->scanThread.joinable())
        impl->scanThread.join();
}

bool PluginCatalog::startScan(PluginScanMode mode)
{
    {
        const std::lock_guard lock(impl->mutex);
        if (impl->scanning)
            return false;
    }
    // A finished scan's thread stays joinable, and assigning a new std::thread to a joinable one
    // calls std::terminate, so it is joined first.
    if (impl->scanThread.joinable())
        impl->scanThread.join();

    auto host = makePluginHost();
    auto builtins = listBuiltinPlugins(impl->options.includeDefaults);

    std::unique_lock lock(impl->mutex);
    impl->message.clear();
    impl->cancelled = false;
    impl->completed = 0;
    impl->total = 0;

    // Built-ins sharing a module key are scanned once.
    std::vector<PluginCandidate> scanList;
    std::set<std::string> seen;
    for (auto& candidate : builtins)
    {
        const std::string key = pluginModuleKey(candidate);
        if (!seen.insert(key).second)
            continue;
        const bool known =
            std::any_of(impl->records.begin(), impl->records.end(),
                        [&](const PluginCatalogEntry& record) { return pluginModuleKey(record) == key; });
        // A built-in not yet in the records is added as-is, and known ones keep their stored
        // record. Every distinct built-in still goes on the scan list.
        if (!known)
            impl->records.push_back(candidate);
        scanList.push_back(std::move(candidate));
    }
    // Saved and generation bumped even if the scanner check below fails, so the added built-ins
    // are kept and visible.
    impl->savePluginCatalog();
    ++impl->generation;
    impl->total = scanList.size();

    // Returning false here leaves scanning false, with the message set.
    if (!isExecutableFile(impl->options.scannerPath))
    {
        impl->message = missingScanner;
        return false;
    }

    // Reset under the lock before the thread starts, so a cancel left from an earlier scan does
    // not stop this one at once.
    impl->cancel.store(false);
    impl->scanning = true;
    try
    {
        // The thread gets the raw Impl pointer; the destructor joins it before impl is freed.
        impl->scanThread = std::thread(&Impl::runScanThread, impl.get(), std::move(scanList), mode);
    }
    catch (const std::exception& error)
    {
        // std::thread throws std::system_error when no thread can be created. The flag is rolled
        // back and generation bumped so status() shows the message.
        impl->scanning = false;
        impl->message = error.what();
        ++impl->generation;
        return false;
    }
    // The mutex is released before the host is destroyed.
    lock.unlock();
    host.reset();
    return true;
}

bool PluginCatalog::cancelScan()
{
    // Returns true when a cancel had already been requested.
    return impl->cancel.exchange(true);
}

PluginScanStatus PluginCatalog::status() const
{
    const std::lock_guard lock(impl->mutex);
    return { impl->scanning, impl->cancelled, impl->completed, impl->total,
             impl->current,  impl->message,   impl->generation };
}

std::vector<PluginCatalogEntry> PluginCatalog::plugins() const
{
    // The records are copied under the lock and sorted outside it.
    std::vector<PluginCatalogEntry> copy;
    {
        const std::lock_guard lock(impl->mutex);
        copy = impl->records;
    }
    // Names are converted to juce::String once instead of once per comparison.
    std::vector<juce::String> names;
    names.reserve(copy.size());
    for (const auto& entry : copy)
        names.push_back(juce::String::fromUTF8(entry.name.c_str()));
    std::vector<std::size_t> order(copy.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    // Stable, so equal names keep catalog order. For example, bundled "Zeta" precedes "alpha",
    // which precedes "Beta".
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b)
                     {
                         if (copy[a].bundled != copy[b].bundled)
                             return copy[a].bundled;
                         return names[a].compareIgnoreCase(names[b]) < 0;
                     });
    std::vector<PluginCatalogEntry> sorted;
    sorted.reserve(copy.size());
    for (const auto index : order)
        sorted.push_back(std::move(copy[index]));
    return sorted;
}

std::vector<std::string> PluginCatalog::folders() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->options.folders;
}

void PluginCatalog::setFolders(std::vector<std::string> given)
{
    const std::lock_guard lock(impl->mutex);
    // Checked under the lock that guards the scanning flag.
    if (impl->scanning)
        throw std::runtime_error("Cancel the active scan before changing folders.");
    std::vector<std::string> normalised;
    for (const auto& folder : given)
    {
        // An empty text would otherwise name the working folder, which nobody chose to scan.
        if (folder.empty())
            continue;
        auto full = fullFolderPath(folder);
        // Duplicates are compared after resolution: the same folder given twice is kept once, in
        // first-seen order.
        if (std::find(normalised.begin(), normalised.end(), full) == normalised.end())
            normalised.push_back(std::move(full));
    }
    impl->options.folders = std::move(normalised);
    // A failed save only sets the message; the new folders stay in memory.
    impl->savePluginCatalog();
    ++impl->generation;
}

} // namespace quillvane
