#pragma once

#include "document/model/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillvane
{

// The instance of the built-in instrument or stock effect a slot of format "Quillvane" names,
// with its saved parameters applied. Throws std::runtime_error for an identifier it does not
// know. Declared here for the engine; the built-in plug-in registry defines it.
[[nodiscard]] std::unique_ptr<juce::AudioPluginInstance> createBuiltinProcessor(const PluginState& state);

} // namespace quillvane
