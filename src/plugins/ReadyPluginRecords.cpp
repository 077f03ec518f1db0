/*
 * Keeps two fixed snapshots of ready records behind one mutex: the set the catalog published and a
 * set a self-check admitted for a while. Writers build the new vector outside the lock and only
 * swap the pointer under it. Readers copy the shared pointer under the lock and search outside it,
 * so a reader keeps a consistent set while a newer one is published. A match looks in both
 * snapshots, and the scoped object puts the earlier admitted set back when it ends.
 */
#include "plugins/ReadyPluginRecords.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

namespace quillvane
{
namespace
{

std::mutex& publicationMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const std::vector<PluginCatalogEntry>>& published()
{
    static std::shared_ptr<const std::vector<PluginCatalogEntry>> records =
        std::make_shared<const std::vector<PluginCatalogEntry>>();
    return records;
}

// The records a self-check admitted for its own scanned modules.
std::shared_ptr<const std::vector<PluginCatalogEntry>>& admitted()
{
    static std::shared_ptr<const std::vector<PluginCatalogEntry>> records =
        std::make_shared<const std::vector<PluginCatalogEntry>>();
    return records;
}

} // namespace

void publishReadyPluginRecords(const std::vector<PluginCatalogEntry>& catalog)
{
    auto ready = std::make_shared<std::vector<PluginCatalogEntry>>();
    std::copy_if(catalog.begin(), catalog.end(), std::back_inserter(*ready),
                 [](const PluginCatalogEntry& entry) { return entry.status == PluginCatalogStatus::ready; });
    // This is declared before the lock so it is destroyed after the lock is released. The old
    // vector is then freed outside the mutex, unless a reader still holds it.
    std::shared_ptr<const std::vector<PluginCatalogEntry>> replaced;
    const std::lock_guard lock(publicationMutex());
    replaced = std::exchange(published(), std::move(ready)); // released after the lock
}

std::shared_ptr<const std::vector<PluginCatalogEntry>> readyPluginRecords()
{
    const std::lock_guard lock(publicationMutex());
    return published();
}

bool readyPluginRecordMatches(const std::string& modulePath, const std::string& fingerprint)
{
    // An empty fingerprint never matches, so a published record without one can never admit its
    // module.
    if (modulePath.empty() || fingerprint.empty())
        return false;
    std::shared_ptr<const std::vector<PluginCatalogEntry>> extra;
    {
        const std::lock_guard lock(publicationMutex());
        extra = admitted();
    }
    const auto matches = [&](const PluginCatalogEntry& entry)
    { return entry.location == modulePath && entry.fingerprint == fingerprint; };
    const auto records = readyPluginRecords();
    return std::any_of(records->begin(), records->end(), matches) ||
           std::any_of(extra->begin(), extra->end(), matches);
}

ScopedReadyPluginRecords::ScopedReadyPluginRecords(std::vector<PluginCatalogEntry> records)
{
    // Records without a fingerprint are dropped here, since they could never match.
    std::erase_if(records, [](const PluginCatalogEntry& entry)
                  { return entry.status != PluginCatalogStatus::ready || entry.fingerprint.empty(); });
    auto shared = std::make_shared<const std::vector<PluginCatalogEntry>>(std::move(records));
    const std::lock_guard lock(publicationMutex());
    previous = std::exchange(admitted(), std::move(shared));
}

ScopedReadyPluginRecords::~ScopedReadyPluginRecords()
{
    std::shared_ptr<const std::vector<PluginCatalogEntry>> replaced;
    const std::lock_guard lock(publicationMutex());
    replaced = std::exchange(admitted(), std::move(previous)); // released after the lock
}

} // namespace quillvane
