#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace quillvane::desktop
{

// A path as a message shows it: its UTF-8 text, with any byte that is not UTF-8 shown as
// U+FFFD. Never throws, so a message can always say where a take is kept.
[[nodiscard]] juce::String pathDisplayText(const std::filesystem::path& path);

} // namespace quillvane::desktop
