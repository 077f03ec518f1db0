#pragma once

#include "workspace/files/ImportTempo.h"

#include "delivery/midi/ImportedMidi.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{
struct AudioAsset;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The pure rules of importing audio and Standard MIDI files as new tracks. Everything here works
// on values and copies: a refusal (std::runtime_error or std::invalid_argument with the user's
// text) leaves the caller's song as it was, so an import lands completely or not at all.

inline constexpr int maxImportFiles = 64;
inline constexpr int maxImportTracks = 64;

// What the import read of one chosen file.
struct PreparedImport
{
    juce::File file;
    std::optional<ImportedMidi> midi;        // a MIDI file
    std::shared_ptr<const AudioAsset> asset; // an audio file: the decoded audio
    AudioImportTempo tempo;                  // an audio file: its detected source tempo
    std::string idPrefix;                    // "import-" + 32 hex digits: names what a MIDI file adds
};

// What insertImportedMidi added: the new tracks' ids in file order and the ids of their clips.
struct InsertedMidi
{
    std::vector<std::string> trackIds;
    std::vector<std::string> clipIds;
};

// What addImportedFiles added, for the selection and the remembered tempos.
struct ImportedTracks
{
    std::string firstTrackId;
    std::string firstClipId;
    ImportTempoMap tempos;
};

// A file with the extension mid or midi, in any letter case.
[[nodiscard]] bool isMidiImportFile(const juce::File& file);

// "import-" followed by a fresh random UUID as 32 lowercase hexadecimal digits.
[[nodiscard]] std::string newImportIdPrefix();

// Reads one file for the review (worker thread): a MIDI file is parsed; an audio file decoded
// and its tempo detected. A failure becomes std::runtime_error "<file name>: <reason>".
[[nodiscard]] PreparedImport prepareImportFile(const juce::String& path, const std::atomic<bool>* cancel);

// The review's line for a MIDI file: "3 MIDI track(s); 120.00 BPM, 2 tempo event(s); 4/4, 1 meter event(s)".
[[nodiscard]] std::string midiImportSummary(const ImportedMidi& midi);

// The review's text: each file's name, then its tempo text or MIDI summary (and the MIDI
// remarks the user has not seen before), indented.
[[nodiscard]] std::string importReviewText(const std::vector<PreparedImport>& files);

// Adds the tracks, automation and patterns of one MIDI file at `tick`; every id it makes starts
// with `idPrefix`. Its channels avoid those the song's MIDI tracks use (drums stay on 9).
InsertedMidi insertImportedMidi(Song& song, const ImportedMidi& midi, std::int64_t tick,
                                const std::string& idPrefix);

// After the tempo map changed: audio clips that do not follow tempo keep their place in time
// (an anchored clip its anchor) and the arrangement grows to hold them.
void refitFixedAudioClips(Song& song);

// Adds every prepared file at `tick` in order, after first laying the timing of the MIDI file
// at index `timingSource` (-1: keep the song's timing) over its span. `cancelled` is polled
// between the steps; when it answers true the import stops with "Import cancelled.".
[[nodiscard]] ImportedTracks addImportedFiles(Song& song, const std::vector<PreparedImport>& files,
                                              std::int64_t tick, int timingSource,
                                              const std::function<bool()>& cancelled);

// Merges an import's tempos into the remembered ones: the remembered map is emptied first when
// both together would exceed 512 entries; a key already remembered keeps its entry.
void mergeImportTempos(ImportTempoMap& remembered, const ImportTempoMap& imported);

// The playhead as an import position: the tick snapped to the grid (a grid below 2 counts as
// 1) and kept inside 0 to the timeline's end.
[[nodiscard]] std::int64_t importTickAtPlayhead(double tick, std::int64_t grid);

} // namespace quillvane::desktop
