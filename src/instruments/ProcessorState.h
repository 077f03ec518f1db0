#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace quillvane
{

// The state blob of the built-in processors (also the whole content of their preset files),
// little-endian: int32 version 2, the kind as UTF-8 with a 0 byte, int32 count, then for every
// parameter its id (UTF-8, 0 byte) and float32 normalised value. Entries name their parameter,
// so a blob survives parameters being added; the kind keeps one processor's blob out of another.

// Replaces the block's content with the blob of these parameters in list order.
void writeProcessorState(std::string_view kind, std::span<juce::AudioParameterFloat* const> parameters,
                         juce::MemoryBlock& destination);

// Validates the whole blob, then sets every parameter to its default (`character` to 0, the
// Classic engine) and applies the values the blob names. Version 1 (bare values in list order,
// with the stock effects' legacy counts) is read only when `acceptVersion1` holds. Throws
// std::invalid_argument with the user's text, leaving every parameter unchanged.
void readProcessorState(std::string_view kind, std::span<juce::AudioParameterFloat* const> parameters,
                        const void* data, std::size_t size, bool acceptVersion1);

} // namespace quillvane
