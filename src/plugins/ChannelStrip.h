#pragma once

#include "document/model/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <string>

namespace quillvane
{

// Fitting a plug-in into a mixer channel strip: the strip carries mono or stereo audio, so a
// plug-in is given the first mono or stereo bus layout it accepts, and its saved settings are
// captured within the size a project can hold. Message thread.

inline constexpr std::size_t pluginStateByteLimit = 16u * 1024u * 1024u;

// Throws std::runtime_error when the loaded plug-in does not suit the slot: an instrument slot
// needs a plug-in that takes MIDI and says it is an instrument; an effect slot refuses an
// instrument.
void checkSlotKind(juce::AudioPluginInstance& instance, bool instrumentSlot, const std::string& name);

// Applies the first acceptable layout: for an effect (in, out) = (2, 2), (1, 2), (1, 1),
// (2, 1); for an instrument first (0, 2), (0, 1), then those. Extra buses are disabled; a side
// chain (none, mono, stereo, or the reverse order when preferred) is offered only to a plug-in
// with a second input bus. False, when none is accepted.
bool chooseChannelStripLayout(juce::AudioProcessor& processor, bool instrument, bool preferSidechain);

// The layout (std::runtime_error "Plug-in does not support a mono or stereo channel-strip
// layout." when there is none), then the rate, 512-sample blocks and preparation.
void prepareChannelStrip(juce::AudioProcessor& processor, bool instrument, double sampleRate,
                         bool nonRealtime);

// `state` with its `state` replaced by the Base64 of the processor's current state data;
// std::runtime_error "This plug-in's preset exceeds the 16 MiB project limit." above 16 MiB.
[[nodiscard]] PluginState capturePluginState(juce::AudioProcessor& processor, PluginState state);

} // namespace quillvane
