#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace quillvane
{

// The latency a plug-in reports once a render is done, asked right before the render is
// published: a VST3 plug-in is asked through its own processor interface (JUCE's cached value
// may be stale), any other through JUCE's value. Negative values, values beyond a signed
// 32-bit count and more than ten seconds at `sampleRate` are refused with
// std::runtime_error; a bad rate with std::invalid_argument. Message thread only
// (std::logic_error otherwise).
[[nodiscard]] std::uint64_t finalPluginLatency(juce::AudioPluginInstance& plugin, double sampleRate);

} // namespace quillvane
