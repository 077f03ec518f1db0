#pragma once

#include "document/model/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace quillvane
{

// Plug-in hosting's answers about an outside plug-in slot. Declared here for the engine, which
// admits a slot only when both hold; plug-in hosting defines them.

// False for a bypassed slot and a built-in; otherwise whether the slot's module, at its resolved
// and validated path, still exists. Throws std::runtime_error "Invalid plug-in identity: " + the
// slot's display name when the saved description does not match the slot's identity.
[[nodiscard]] bool hostedPluginStillExists(juce::AudioPluginFormatManager& formats, const PluginState& state);

// The module path of an outside plug-in: its identifier, or the collection file a collection
// identity names. Throws when that file or its saved description does not match.
[[nodiscard]] std::string resolvePluginModulePath(const PluginState& state);

} // namespace quillvane
