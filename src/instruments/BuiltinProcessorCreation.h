#pragma once

#include "document/model/PluginState.h"
#include "instruments/ParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillvane
{

// Turns a built-in slot state into its processor, ready to be prepared: the processor of the
// identifier's kind, with the factory preset named by the description text (or the
// instrument's default preset), the Classic engine for states made before the current factory
// sounds, the description's initial parameters and its `wet` switch applied in that order. A
// Vuzuz Odi slot is read by its own parser (parseSoundLabState) and gets the patch it names.
// The caller restores the slot's saved state blob afterwards.
//
// The description comes from a project file, so it is read as untrusted: a text holding "<!"
// other than a comment opener is refused before the XML parser sees it (no document type
// declarations, hence no entity expansion), and every refusal is a std::invalid_argument with
// the user's text; no processor survives a refusal. Message thread.
[[nodiscard]] std::unique_ptr<juce::AudioPluginInstance> createBuiltinProcessor(const PluginState& state);

// Sets named plain values on the processor's float parameters, all or none: every id must name
// a juce::AudioParameterFloat of the processor ("Unresolved factory parameter: " + id) and every
// value must be finite and inside its range ("Invalid factory parameter: " + id), checked in id
// order, before any parameter changes. Message thread.
void applyParameterValues(juce::AudioProcessor& processor, const ParameterValues& values);

} // namespace quillvane
