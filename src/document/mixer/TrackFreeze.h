#pragma once

#include "document/model/AudioAsset.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillvane
{

struct Song;

// Freezing swaps a MIDI instrument track's live instrument for a rendered audio track. It runs in
// three steps: freezeRenderSong builds the song to render (the source alone, dry, through an
// empty mixer); the caller renders it offline into a stereo float asset that covers the whole
// arrangement plus at most ten seconds of release tail; applyTrackFreeze checks that the
// song did not change meanwhile and builds the frozen pair. The source stays in the song, muted
// and locked; the audio track plays through the source's former effects, sends and mix, which
// stay editable and go back to the source on unfreeze.
//
// Refusals are std::invalid_argument with the user's text; the song is then unchanged.

[[nodiscard]] Song freezeRenderSong(const Song& song, std::string_view trackId);

// Returns the new freeze link's id.
std::string applyTrackFreeze(Song& song, const Song& renderSource, std::string_view trackId,
                             std::shared_ptr<const AudioAsset> renderedAsset);

void unfreezeTrack(Song& song, std::string_view linkId);

} // namespace quillvane
