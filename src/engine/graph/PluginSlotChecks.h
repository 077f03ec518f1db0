#pragma once

#include "document/model/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace quillvane
{

// The checks a plug-in slot of a song passes on its way into the playback graph. A project file
// is untrusted input: its slot texts are bounded and checked before any of them reaches a
// parser or a plug-in, and a plug-in must fit the slot it sits in. Every refusal is a
// std::runtime_error with the user's text. Message thread, during a load.

// The slot's instrument flag matches where it sits and its descriptor text is at most 1 MiB:
// else "Invalid arrangement plug-in slot: <name>".
void checkArrangementSlotState(const PluginState& state, bool instrumentSlot);

// An outside slot's saved description, checked and pointing at the module the slot resolves
// to: a format this host offers, a descriptor of bounded size and structure, and a description
// that names the slot's own identifier and format.
[[nodiscard]] juce::PluginDescription arrangementPluginDescription(const PluginState& state);

// The made instance says instrument exactly when the slot is an instrument slot, and an
// instrument takes MIDI: else "Plug-in does not support its arrangement slot: <name>".
void checkArrangementSlotSupport(juce::AudioPluginInstance& instance, bool instrumentSlot,
                                 const std::string& name);

// Gives the instance the slot's saved settings (canonical Base64 of at most 16 MiB).
void restoreArrangementPreset(juce::AudioPluginInstance& instance, const PluginState& state);

// A latency of 0 .. 10 seconds of samples at `rate`: else "Arrangement plug-in reports
// unsupported latency.".
void checkArrangementLatency(int latencySamples, double rate);

} // namespace quillvane
