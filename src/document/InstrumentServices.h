#pragma once

#include "instruments/SamplerState.h"
#include "plugins/PluginState.h"

namespace quillvane
{

struct Song;

// What the document asks of the built-in instruments. The instruments library, built on top of
// this one, defines these functions; this library only declares them, so a program that calls
// one without linking the instruments library fails to link. There is no accepting fallback.
// Test suites of this library link doubles of their own.

// Every sampler of the song sits on a MIDI instrument track and sends its separate outputs
// only to existing buses or returns; throws std::invalid_argument with the user's text.
void validateSongSamplers(const Song& song);

// The starter Drum Rack a new song's drum track plays (fifteen synthesized pads).
[[nodiscard]] SamplerState starterDrumKit();

// Whether the plug-in state is the built-in multi-mode synth set to its Drum mode; false for a
// bypassed slot and for any state that cannot be read as that synth's.
[[nodiscard]] bool isSoundLabDrumMode(const PluginState& state);

} // namespace quillvane
