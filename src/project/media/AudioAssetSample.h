#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>

namespace quillvane
{

// Realtime reads of an asset's audio. Audio thread: no locks, no allocation, no I/O. These may
// be called from any thread at the same time as everything else of the media store.

// One sample of `channel` at `frame`: resident audio straight from memory, disk audio from the
// media store's block cache. 0 for a frame or channel outside the asset, and for a disk block
// not in the cache, which then is requested from the fill worker (served within a few
// milliseconds, together with about two seconds around it). A hit near either end of its
// block also asks for the block again, so the neighbourhood is kept warm ahead of playback.
[[nodiscard]] float audioAssetSample(const AudioAsset& asset, std::uint64_t frame,
                                     std::uint32_t channel) noexcept;

// Asks the fill worker for the block of `frame` of a disk-backed asset; nothing for resident
// audio or a frame outside the asset. Used to ask ahead of the play position.
void requestAudioAssetBlock(const AudioAsset& asset, std::uint64_t frame) noexcept;

} // namespace quillvane
