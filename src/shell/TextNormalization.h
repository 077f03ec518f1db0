#pragma once

#include <juce_core/juce_core.h>

namespace quillvane
{

// The text in Unicode normalisation form C, so a name typed or stored decomposed ("e" + U+0301)
// compares, sorts and searches like its composed form (U+00E9). Text that cannot be normalised
// comes back unchanged.
[[nodiscard]] juce::String normalizeNfc(const juce::String& text);

} // namespace quillvane
