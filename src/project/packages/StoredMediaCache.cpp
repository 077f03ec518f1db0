/*
 * Keeps a process-wide table from live audio assets to the file name and per-folder identities
 * under which their media were last stored. Both entry points lock one mutex, drop entries whose
 * asset has been destroyed, then find the entry by exact shared ownership. Lookup returns a copy,
 * and remember creates or updates the entry, evicting by last use when the table is full.
 */
#include "project/packages/StoredMediaCache.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace quillvane::io_detail
{
namespace
{

struct StoredMediaEntry
{
    std::weak_ptr<const AudioAsset> asset;
    // Owner comparison alone also matches aliasing pointers that share a control block; the raw
    // address tells those apart.
    const AudioAsset* object = nullptr; // only compared, never followed
    std::string fileName;
    std::map<std::string, ProjectMediaIdentity> locations;
    // The value of useCounter at the last lookup or update. The smallest value is evicted first.
    std::uint64_t lastUse = 0;
};

struct StoredMediaCache
{
    std::mutex mutex;
    std::vector<StoredMediaEntry> entries;
    std::uint64_t useCounter = 0;

    void dropExpired()
    {
        // Keeps the table to live assets, so the size limit counts only those.
        std::erase_if(entries, [](const StoredMediaEntry& entry) { return entry.asset.expired(); });
    }

    // Compared by owner, without locking the weak pointers: a lock here could make this thread
    // the last owner of some other asset and run its destructor (which closes and deletes
    // media files) under the mutex.
    StoredMediaEntry* find(const std::shared_ptr<const AudioAsset>& asset)
    {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const StoredMediaEntry& entry)
                                        {
                                            return entry.object == asset.get() &&
                                                   !entry.asset.owner_before(asset) &&
                                                   !asset.owner_before(entry.asset);
                                        });
        // The returned pointer stays valid only while the mutex is held and the vector is
        // unchanged.
        return found == entries.end() ? nullptr : &*found;
    }
};

StoredMediaCache& storedMediaCache()
{
    static StoredMediaCache cache;
    return cache;
}

} // namespace

StoredMediaLookup lookupStoredMedia(const std::shared_ptr<const AudioAsset>& asset)
{
    StoredMediaLookup result;
    // A null asset gives an empty file name and no identities.
    if (asset == nullptr)
        return result;
    StoredMediaCache& cache = storedMediaCache();
    const std::scoped_lock lock(cache.mutex);
    cache.dropExpired();
    StoredMediaEntry* entry = cache.find(asset);
    if (entry == nullptr)
        return result;
    entry->lastUse = ++cache.useCounter;
    result.fileName = entry->fileName;
    for (const auto& [key, identity] : entry->locations)
        result.identities[result.count++] = identity;
    return result;
}

void rememberStoredMedia(const std::shared_ptr<const AudioAsset>& asset, const std::string& folderKey,
                         const std::string& fileName, const ProjectMediaIdentity& identity)
{
    if (asset == nullptr)
        return;
    StoredMediaCache& cache = storedMediaCache();
    const std::scoped_lock lock(cache.mutex);
    cache.dropExpired();
    StoredMediaEntry* entry = cache.find(asset);
    if (entry == nullptr)
    {
        // Evicting before push_back keeps the vector at 256 entries or fewer.
        if (cache.entries.size() >= storedMediaAssetLimit)
        {
            // The least recently used entry; the first of them on a tie.
            const auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                                 [](const StoredMediaEntry& a, const StoredMediaEntry& b)
                                                 { return a.lastUse < b.lastUse; });
            cache.entries.erase(oldest);
        }
        // lastUse starts at 0 and is overwritten just below.
        cache.entries.push_back(StoredMediaEntry { asset, asset.get(), {}, {}, 0 });
        entry = &cache.entries.back();
    }
    entry->fileName = fileName;
    entry->lastUse = ++cache.useCounter;
    // Only a new folder key can evict. The one evicted is the first in key order, not the least
    // recently used; an existing key is simply updated.
    if (!entry->locations.contains(folderKey) && entry->locations.size() >= storedMediaLocationLimit)
        entry->locations.erase(entry->locations.begin());
    entry->locations.insert_or_assign(folderKey, identity);
}

} // namespace quillvane::io_detail
