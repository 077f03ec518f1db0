#pragma once

#include <utility>

namespace quillvane
{
struct AudioClip;
} // namespace quillvane

namespace quillvane::desktop
{

// The first channel's value at the middle source frame (source start + frame count / 2) of each
// clip's audio, `before` first. Reads the clips' assets only, so it may run on any thread while
// the clips are kept alive. std::invalid_argument for a clip without audio; the read's own
// errors (outside the asset, disk) pass through.
[[nodiscard]] std::pair<float, float> readClipMidpointSamples(const AudioClip& before,
                                                              const AudioClip& after);

} // namespace quillvane::desktop
