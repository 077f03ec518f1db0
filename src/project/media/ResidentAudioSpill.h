#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>

namespace quillvane
{

// Keeps a freshly made resident asset in memory when its PCM is at most `thresholdBytes` and
// fits the resident budget (it is then counted there); otherwise moves the PCM, unchanged and
// in its own format, into a private media file behind a temporary AudioPCMSource, sets the
// asset's checksum to the file's SHA-256 and frees the resident samples. Call it before the
// asset is shared with another thread: it changes the asset without a lock. Nothing happens
// to an empty pointer or a disk-backed asset.
//
// std::invalid_argument "Cannot prepare empty audio media." for an asset without channels,
// frames or samples; std::runtime_error "Not enough disk space to preserve audio within the
// resident memory budget." below the PCM size plus 16 MiB of free space; std::system_error
// "Create bounded audio source" when the file cannot be made; the write, checksum, flush and
// close errors of the media files. On failure the asset is unchanged and no file is left.
void boundResidentAudio(const std::shared_ptr<AudioAsset>& asset, std::uint64_t thresholdBytes);

} // namespace quillvane
