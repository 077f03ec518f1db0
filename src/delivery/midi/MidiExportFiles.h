#pragma once

#include "delivery/midi/MidiExportSelection.h"
#include "document/model/Song.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillvane
{

// The three ways MIDI exports reach the disk. Each runs every check before its first byte is
// written and writes each file atomically (a reader sees the old file or the complete new one).
// Refusals are std::runtime_error or std::invalid_argument with the user's sentence.

// The MIDI file at `path` and its companion manifest beside it (the extension replaced by, or
// added as, ".json"). The MIDI file is written first.
void writeMidiFileExport(const Song& song, const std::filesystem::path& path, MidiExportSelection selection);

// One MIDI file and manifest per MIDI track and "arrangement.json" into `folder`, which must be
// new or empty (it is created with its parents).
void writeMidiStemsExport(const Song& song, const std::filesystem::path& folder);

// The whole-song manifest on its own.
void writeSongManifestFile(const Song& song, const std::filesystem::path& path);

// "01_Lead_Synth_2.mid" for the first track named "Lead Synth #2".
[[nodiscard]] std::string stemFileName(std::int32_t trackIndex, std::string_view trackName);

// The path with its extension replaced by ".json" (added when it has none).
[[nodiscard]] std::filesystem::path companionManifestPath(const std::filesystem::path& path);

// Whether the path's extension, ASCII letters lower-cased, is ".json".
[[nodiscard]] bool hasJsonExtension(const std::filesystem::path& path);

inline constexpr std::uint64_t midiExportByteLimit = 67108864; // 64 MiB

} // namespace quillvane
