#pragma once

#include "document/model/SamplerState.h"
#include "document/model/Song.h"
#include "project/text/ProjectAssetMap.h"

#include <istream>
#include <ostream>

namespace quillvane
{

// The sampler of a MIDI instrument track in the project text: a "sampler" line (type, mono,
// legato, glide, voices), the main "zone" line, a "pads" count (at most 16) and per pad a "pad"
// line (note, name, one-shot) with its own "zone" line. A zone names its source by the id of an
// audio asset of the document; the samples themselves live with the project media.

void writeSamplerState(std::ostream& out, const SamplerState& sampler);
void writeSamplerZone(std::ostream& out, const SamplerZone& zone);

// Reads one sampler and holds it to the installed song rules' validateSampler. Zones resolve their media ids
// through `assets` ("Sampler references missing media." for an id the document does not declare) and add each
// id they use to `referenced`.
[[nodiscard]] SamplerState readSamplerState(std::istream& in, const ProjectAssetMap& assets,
                                            ReferencedAssetIds& referenced);
[[nodiscard]] SamplerZone readSamplerZone(std::istream& in, const ProjectAssetMap& assets,
                                          ReferencedAssetIds& referenced);

// The "samplerTracks" table: one "samplerTrack" entry per track in song order, the track's id
// and whether a sampler record follows.
void writeSamplerTracks(std::ostream& out, const Song& song);

// Reads the table into a song whose tracks have been read already ("Sampler track count
// mismatch.", "Sampler track identity mismatch.").
void readSamplerTracks(std::istream& in, Song& song, const ProjectAssetMap& assets,
                       ReferencedAssetIds& referenced);

} // namespace quillvane
