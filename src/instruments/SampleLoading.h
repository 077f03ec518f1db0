#pragma once

#include "document/model/SamplerState.h"

#include <memory>

namespace quillvane
{

struct Track;

// The MIDI note a sample loaded into the track will answer. A melodic sampler answers its root
// key; a Drum Rack the given pad note when it is 0-127, else its first pad's note, else 36. A
// track without a sampler: 60 unless it is a drum track (channel 10 or a kick, snare or hats
// role); a drum track the one pitch all its notes share, else 38 for snares, 42 for hats and 36
// otherwise.
[[nodiscard]] int sampleTargetNote(const Track& track, int padNote);

// The track's sampler once `audio` is loaded into it: the melodic zone, the drum pad on the
// target note, or a new one-shot pad. A replaced slot keeps its gain, pan, choke group and
// output (and, with `keepRoot`, its root key and tune); everything else starts afresh at the
// sample's own pitch with a sharp attack, held sustain and 0.08 s release. The new zone is made
// resident and the whole sampler validated. std::invalid_argument with the user's text when
// the track cannot take the sample; the track is not changed.
[[nodiscard]] SamplerState samplerWithLoadedSample(const Track& track,
                                                   std::shared_ptr<const AudioAsset> audio, int padNote,
                                                   bool keepRoot);

} // namespace quillvane
