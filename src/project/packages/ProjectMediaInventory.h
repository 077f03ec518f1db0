#pragma once

#include "document/model/AudioAsset.h"
#include "document/model/Song.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quillvane::io_detail
{

// Every distinct audio asset a song references, by id in byte order, each once: what the
// project writer lists, stores or embeds, and what a package's full state document resolves
// its media against.
using ProjectMediaInventory = std::map<std::string, std::shared_ptr<const AudioAsset>, std::less<>>;

inline constexpr std::uint64_t residentProjectMediaLimit = 134'217'728;       // 128 MiB
inline constexpr std::uint64_t arrangedProjectMediaLimit = 1'099'511'627'776; // 1 TiB
inline constexpr std::uint64_t sketchProjectMediaLimit = 83'886'080;          // 80 MiB
inline constexpr std::size_t projectMediaAssetLimit = 256;
inline constexpr std::uint64_t embeddedMediaLimit = 67'108'864; // 64 MiB

// Visits, track by track: each audio clip's asset, its tempo-follow original, then the assets
// and originals of its processing history's source clips; then the sampler's main zone and its
// pads' zones (empty sampler slots are skipped). The first asset found for an id is kept; an
// equal asset under that id adds nothing. Throws std::runtime_error at the first broken limit:
//   a missing clip asset or original:          "An audio source is missing.";
//   two different contents under one id:       "Different media shares the same asset identity.";
//   resident media above 128 MiB in all:       "Resident audio exceeds128MiB. Use disk-backed media for
//                                               long sources.";
//   all media above 1 TiB (80 MiB for a song without arrangement bars):
//                                              "Project media exceeds its memory budget.";
//   more than 256 distinct ids:                "Too many media assets.".
[[nodiscard]] ProjectMediaInventory collectProjectMedia(const Song& song);

// The asset's PCM bytes, for embedding in a project text. std::runtime_error "Large audio must
// be saved in a portable .plvp project." above 64 MiB; the asset's read errors propagate.
[[nodiscard]] std::string embeddedMediaBytes(const AudioAsset& asset);

// Canonical padded Base64 of embeddedMediaBytes: exactly 4 x ceil(n / 3) characters, which a
// writer that only measures relies on.
[[nodiscard]] std::string encodeEmbeddedMedia(const AudioAsset& asset);

// The length of encodeEmbeddedMedia for `byteCount` bytes.
[[nodiscard]] constexpr std::uint64_t embeddedMediaTextLength(std::uint64_t byteCount) noexcept
{
    return 4 * ((byteCount + 2) / 3);
}

} // namespace quillvane::io_detail
