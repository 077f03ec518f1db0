#pragma once

#include "delivery/midi/MidiExportSelection.h"
#include "document/model/PluginState.h"
#include "document/model/Song.h"

#include <ostream>
#include <string>
#include <string_view>

namespace quillvane
{

// The JSON companion of every MIDI export: what a Standard MIDI File cannot hold (the song's
// settings and generation controls, sections, chords, tempo and meter points, and per track its
// identity, role, kind, port and channel, mix, plug-in identities, audio clips and step rows),
// with the exported tick range and its origin. Written, never read back, so the text below is
// the format: members always present and in a fixed order, numbers independent of the user's
// locale (17 significant digits in general form), non-finite numbers as null so the text is
// always valid JSON.
//
// Normalizes `selection` in place first; fails only through the selection, meter map, tempo
// map and scale checks it calls.
[[nodiscard]] std::string buildMidiManifest(const Song& song, MidiExportSelection& selection);

// The JSON string literal of a text: quote and backslash escaped, bytes 0x00-0x1F as \u00xx,
// every other byte (UTF-8 sequences included) as it is.
[[nodiscard]] std::string jsonQuoted(std::string_view text);

// One plug-in object: id, name, format, identifier, bypassed, instrument.
void writePluginManifestEntry(std::ostream& out, const PluginState& plugin);

} // namespace quillvane
