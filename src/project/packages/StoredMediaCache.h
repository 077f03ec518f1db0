#pragma once

#include "document/model/AudioAsset.h"
#include "project/packages/ProjectMediaIdentity.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillvane::io_detail
{

// Where this process last stored or verified each live asset's media: the file name (so a save
// into another package needs no digest) and, per media folder, the identity the file had then
// (so a save into the same package, while the file is untouched, needs no read at all). Assets
// are held weakly and drop out once destroyed. Bounded: 256 assets, the least recently used
// evicted first, and 8 folders per asset, the one whose key sorts first evicted first. One
// mutex guards it, held only for the lookup or update itself, never during file access.

inline constexpr std::size_t storedMediaAssetLimit = 256;
inline constexpr std::size_t storedMediaLocationLimit = 8;

struct StoredMediaLookup
{
    std::string fileName; // empty when the asset has no entry
    std::array<ProjectMediaIdentity, storedMediaLocationLimit> identities {};
    std::size_t count = 0; // identities filled, in the key order of the entry's folders
};

// The entry of this very asset object (not of an equal one); marks it as just used.
[[nodiscard]] StoredMediaLookup lookupStoredMedia(const std::shared_ptr<const AudioAsset>& asset);

// Records that `fileName` holding the asset's media had `identity` in the media folder
// `folderKey` (the folder's resolved path in UTF-8).
void rememberStoredMedia(const std::shared_ptr<const AudioAsset>& asset, const std::string& folderKey,
                         const std::string& fileName, const ProjectMediaIdentity& identity);

} // namespace quillvane::io_detail
