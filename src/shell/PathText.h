#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace quillvane
{

// Paths cross between JUCE's text and the standard library's paths through UTF-8 only, so a
// name with accents or other scripts means the same file on both sides.

[[nodiscard]] std::filesystem::path toFilesystemPath(const juce::String& text);
[[nodiscard]] juce::String pathToJuceString(const std::filesystem::path& path);

} // namespace quillvane
