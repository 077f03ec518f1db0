#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

// New audio sources from PCM in memory, under a fresh "audio-" id. The samples are moved in
// (the caller's vector is left empty) and checked by the source rules. A small source stays
// resident when the shared resident budget has room for it; anything larger, or anything that
// does not fit, moves to a private media file so that memory stays bounded. The asset is not
// shared yet when these return.

// Interleaved float PCM; resident up to 8 MiB.
[[nodiscard]] std::shared_ptr<AudioAsset> makeAudioAssetFromPcm(const std::string& name, unsigned sampleRate,
                                                                unsigned channels,
                                                                std::vector<float>&& samples);

// Interleaved 16-bit PCM; resident up to 64 MiB.
[[nodiscard]] std::shared_ptr<AudioAsset> makeAudioAssetFromPcm16(const std::string& name,
                                                                  unsigned sampleRate, unsigned channels,
                                                                  std::vector<std::int16_t>&& samples);

} // namespace quillvane
