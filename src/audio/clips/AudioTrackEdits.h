#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillvane
{

struct Song;

// Appends an audio track named `name` ("Audio" when empty) at unity gain, centred, and returns
// its index. The song is changed only when the result is valid.
int addAudioTrack(Song& song, const std::string& name);

// Places `source` on the audio track at `trackIndex` from `startTick`, playing `frameCount`
// frames from `sourceStartFrame` (0 = to the end of the source). Returns the new clip's id.
// The song is changed only when the result is valid.
std::string addAudioClip(Song& song, int trackIndex, std::shared_ptr<const AudioAsset> source,
                         std::int64_t startTick, std::uint64_t sourceStartFrame, std::uint64_t frameCount);

} // namespace quillvane
