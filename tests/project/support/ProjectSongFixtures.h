#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <string>

namespace quillvane::test
{

// Songs that pass the project validation, for the project text and size check suites.

// A plug-in slot as the validation wants it: every text present, a description and a small
// canonical Base64 state.
[[nodiscard]] PluginState pluginSlot(std::string id, bool instrument);

// One 8-bar section, one MIDI track "t1", one tempo point.
[[nodiscard]] Song minimalProjectSong();

// A 32-bar song in which every block of the project text carries something: settings and a
// scale, generation history, anchored and unanchored sections, a melodic track with clips,
// notes, controllers, phrases, plug-ins and step rows, a split drum kit with its parts and
// retained sources, a Drum Rack with a sampled pad, an audio track with tempo-follow and
// history clips, a frozen pair, chords, a tempo ramp, meters, markers, a loop, patterns with
// meters, buses, a return, sends, automation and master effects. Texts hold quotes,
// backslashes, line breaks and multi-byte UTF-8.
[[nodiscard]] Song richProjectSong();

// A valid song made from a seed: a few tracks, patterns, clips, notes and the song-wide lists,
// with random values inside every range and random texts.
[[nodiscard]] Song randomProjectSong(std::uint32_t seed);

} // namespace quillvane::test
