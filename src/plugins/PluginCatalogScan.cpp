// The scan thread: discovery, the decision which modules need the scanner, the scanner runs and
// the merges. Every wait (walk, fingerprint, scanner run) happens without the catalog mutex.

#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginCatalogImpl.h"
#include "plugins/ScannerLauncher.h"
#include "plugins/VST3ModuleDiscovery.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace quillvane
{
namespace
{
namespace fs = std::filesystem;

const char* const builtinFormat = "Quillvane";
const char* const missingMessage = "Plug-in is no longer present in the configured locations. Reinstall it "
                                   "or add its folder, then Scan Changes.";

std::string canonicalRoot(const std::string& location)
{
    std::error_code error;
    auto canonical = fs::weakly_canonical(fs::path(location), error);
    return error ? location : canonical.string();
}

bool matchingArchitecture(const std::string& architecture)
{
    return architecture.empty() || architecture.find("x86_64") != std::string::npos;
}

} // namespace

void PluginCatalog::Impl::runScanThread(std::vector<PluginCandidate> candidates, PluginScanMode mode) noexcept
{
    std::string failure;
    try
    {
        scan(std::move(candidates), mode);
        return;
    }
    catch (const std::exception& error)
    {
        failure = error.what();
    }
    catch (...)
    {
        failure = "Plug-in scanning stopped unexpectedly. Completed results were retained.";
    }
    const std::lock_guard lock(mutex);
    message = std::move(failure);
    current.clear();
    scanning = false;
    cancelled = cancel.load();
    ++generation;
}

void PluginCatalog::Impl::scan(std::vector<PluginCandidate> candidates, PluginScanMode mode)
{
    std::vector<std::string> walked = options.folders;
    if (options.includeDefaults)
        for (auto& folder : defaultVST3Folders())
            walked.push_back(std::move(folder));

    std::set<std::string> roots;
    for (const auto& candidate : candidates)
        if (candidate.format == "VST3")
            roots.insert(canonicalRoot(candidate.location));
    for (auto& module : findVST3Modules(walked, [this] { return cancel.load(); }))
        if (roots.insert(module.location).second)
            candidates.push_back(std::move(module));

    if (cancel.load())
    {
        const std::lock_guard lock(mutex);
        scanning = false;
        cancelled = true;
        ++generation;
        return;
    }

    {
        const std::lock_guard lock(mutex);
        std::set<std::string> candidateKeys;
        for (const auto& candidate : candidates)
            candidateKeys.insert(pluginModuleKey(candidate));
        std::set<std::string> recordKeys;
        for (const auto& record : records)
            recordKeys.insert(pluginModuleKey(record));
        for (const auto& candidate : candidates)
            if (recordKeys.insert(pluginModuleKey(candidate)).second)
                records.push_back(candidate);
        for (auto& record : records)
            if (!candidateKeys.contains(pluginModuleKey(record)))
            {
                record.status = PluginCatalogStatus::missing;
                record.statusMessage = missingMessage;
            }
        total = candidates.size();
        ++generation;
        savePluginCatalog();
        publishReady();
    }

    for (const auto& original : candidates)
    {
        if (cancel.load())
            break;
        PluginCandidate candidate = original;
        const bool builtin = candidate.format == builtinFormat;
        candidate.fingerprint =
            builtin ? "builtin-1" : moduleFingerprint(fs::path(candidate.location), &cancel);
        if (cancel.load())
            break;
        if (candidate.format == "VST3")
            candidate.architecture = moduleArchitecture(fs::path(candidate.location));
        const std::string key = pluginModuleKey(candidate);

        {
            const std::lock_guard lock(mutex);
            const auto record =
                std::find_if(records.begin(), records.end(),
                             [&](const PluginCatalogEntry& entry) { return pluginModuleKey(entry) == key; });
            const bool retrying = mode == PluginScanMode::retryFailed && record != records.end() &&
                                  (record->status == PluginCatalogStatus::scanFailed ||
                                   record->status == PluginCatalogStatus::wrongArchitecture);
            if (mode != PluginScanMode::rescanAll && !retrying && record != records.end() &&
                record->fingerprint == candidate.fingerprint &&
                record->status != PluginCatalogStatus::notScanned &&
                record->status != PluginCatalogStatus::missing)
            {
                ++completed;
                ++generation;
                continue;
            }
            current = candidate.name;
            ++generation;
        }

        ScannerRunResult result;
        if (builtin)
        {
            PluginCatalogEntry ready = candidate;
            ready.status = PluginCatalogStatus::ready;
            result.entries.push_back(std::move(ready));
        }
        else if (matchingArchitecture(candidate.architecture))
            result = runScannerProcess(candidate, options, cancel);
        else
            result.message = "This binary is " + candidate.architecture +
                             ". Install a version matching this Quillvane architecture.";
        if (result.cancelled || cancel.load())
            break;

        const std::lock_guard lock(mutex);
        std::vector<PluginCatalogEntry> old;
        for (const auto& record : records)
            if (pluginModuleKey(record) == key)
                old.push_back(record);
        std::vector<PluginCatalogEntry> merged;
        if (result.entries.empty())
        {
            if (old.empty())
                old.push_back(candidate);
            for (auto& record : old)
            {
                record.fingerprint = candidate.fingerprint;
                record.architecture = candidate.architecture;
                record.status = matchingArchitecture(candidate.architecture)
                                    ? PluginCatalogStatus::scanFailed
                                    : PluginCatalogStatus::wrongArchitecture;
                record.statusMessage = result.message;
            }
            merged = std::move(old);
        }
        else
        {
            merged = std::move(result.entries);
            for (auto& record : merged)
            {
                const auto earlier =
                    std::find_if(old.begin(), old.end(),
                                 [&](const PluginCatalogEntry& entry) {
                                     return entry.classIdentifier == record.classIdentifier ||
                                            entry.classIdentifier.empty();
                                 });
                if (earlier != old.end())
                {
                    record.favorite = earlier->favorite;
                    record.lastUsed = earlier->lastUsed;
                }
            }
        }
        std::erase_if(records,
                      [&](const PluginCatalogEntry& record) { return pluginModuleKey(record) == key; });
        for (auto& record : merged)
            records.push_back(std::move(record));
        ++completed;
        ++generation;
        savePluginCatalog();
        publishReady();
    }

    const std::lock_guard lock(mutex);
    scanning = false;
    cancelled = cancel.load();
    current.clear();
    ++generation;
}

} // namespace quillvane
