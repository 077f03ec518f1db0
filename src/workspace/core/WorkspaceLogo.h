#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillvane::desktop
{

// The brand mark drawn in the Workspace's top bar: a quill over a weather vane's arrow on a
// rounded tile, drawn once into an image of `size` pixels square.
[[nodiscard]] juce::Image makeWorkspaceLogo(int size = 64);

} // namespace quillvane::desktop
