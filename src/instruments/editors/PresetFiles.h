#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quillvane
{

// The .plvpreset files of the built-in sounds hold a processor's state block and nothing else.
// No state block is larger than this, so no larger file is read.
inline constexpr std::uint64_t presetFileByteLimit = 1'048'576;

// Replaces the file's whole content with `bytes` (written to a private sibling, flushed and
// renamed into place, so a crash leaves the old or the new content). The name is used as chosen.
// Throws std::runtime_error when the file cannot be written; the old content then stays.
void writePresetFile(const juce::File& file, const juce::MemoryBlock& bytes);

// The whole content of a regular file of at most presetFileByteLimit bytes. A larger file, one
// that changes size while it is read, a pipe, device or folder, or one that cannot be read throws
// std::runtime_error "Cannot read preset."; opening a pipe never waits for a writer.
[[nodiscard]] juce::MemoryBlock readPresetFile(const juce::File& file);

} // namespace quillvane
