#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>

namespace quillvane
{

// The played range of a sample held in memory for the sampler: a resident float asset with
// exactly `count` frames of `source` from `startFrame`, counted in the resident budget. Callers
// asking for the same window of the same source while an earlier result is still held share
// one asset; the list of windows remembers at most 512, and never keeps a window or a source
// alive. The window's id is "<source id>-sampler-<start>-<count>"; its checksum stays empty.
//
// std::invalid_argument "Select a valid sample window no larger than 64 MiB." for a missing
// source, a range outside it, an empty window or one above 64 MiB of floats; std::runtime_error
// "Sample memory is full (...)" when it does not fit the resident budget; the source's read
// errors.
[[nodiscard]] std::shared_ptr<const AudioAsset>
sampleWindowAsset(const std::shared_ptr<const AudioAsset>& source, std::uint64_t startFrame,
                  std::uint64_t count);

} // namespace quillvane
