#pragma once

#include "document/model/SamplerState.h"

#include <memory>

namespace quillvane
{

// A melodic sampler playing the whole of `source` across the keyboard, with `rootKey` at the
// sample's own pitch and the default envelope, 64 voices and 0.08 s glide. Its zone is already
// resident (see makeResidentZone). std::invalid_argument "Choose a source sample." without a
// source; otherwise the zone and sampler rules and the resident-memory refusals.
[[nodiscard]] SamplerState makeMelodicSampler(std::shared_ptr<const AudioAsset> source, int rootKey);

// The zone as the realtime player needs it: every sample in memory. A resident source is
// counted in the shared resident-audio budget and kept; a disk-backed source is replaced by a
// resident copy of just the played window (shared with other players of the same window),
// the zone's start, end and loop points rebased onto it. Validates the zone first.
[[nodiscard]] SamplerZone makeResidentZone(const SamplerZone& zone);

} // namespace quillvane
