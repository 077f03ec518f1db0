#pragma once

#include "delivery/midi/ImportedMidi.h"
#include "document/model/Song.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// Standard MIDI File import. A pure function of the file: it never touches an open Song. The
// reader is strict and bounded: every length is checked against the data before use and every
// count against its limit before anything grows (2,000,000 events; 1,000,000 notes,
// controllers and pitch bends; 65,536 tempo and meter events; 64 tracks; 120,000 quarter
// notes). A damaged or oversized file throws std::runtime_error with the user's text and
// yields nothing. Runs on a worker thread; shares nothing.

// Reads the file at `path` (at most 64 MiB) and imports it.
[[nodiscard]] ImportedMidi importMidiFile(const std::filesystem::path& path);

// Imports the bytes of a whole file held in memory.
[[nodiscard]] ImportedMidi importMidiBytes(std::string_view bytes);

// Lays the import's tempo and meter over [importTick, importTick + imported.endTick] of `song`
// and switches the song to its tempo map; the tempo and meter outside that span are kept.
// Appends a note to `messages` and returns true. Refuses with "Imported timing exceeds the
// timeline limit." (std::runtime_error) or the Song's own tempo and meter refusals
// (std::invalid_argument); on any refusal `song` and `messages` are unchanged.
bool applyImportedMidiTiming(Song& song, const ImportedMidi& imported, std::int64_t importTick,
                             std::vector<std::string>& messages);

} // namespace quillvane
