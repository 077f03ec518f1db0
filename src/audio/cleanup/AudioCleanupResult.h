#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>

namespace quillvane
{

// What a cleanup render produced: the rendered span (the source's own asset when nothing
// changed) and what click repair did.
struct AudioCleanupResult
{
    std::shared_ptr<const AudioAsset> audio;
    std::uint64_t startFrame = 0;
    std::uint64_t frameCount = 0;
    std::uint64_t clicksRepaired = 0;
    std::uint64_t clickFramesRepaired = 0;
    bool changed = false; // new media was written
};

} // namespace quillvane
