#pragma once

#include "document/model/Song.h"
#include "project/text/ProjectTextAudioClips.h"

#include <cstdint>
#include <istream>
#include <ostream>

namespace quillvane
{

// The tracks of the project text. The "tracks" block holds each track record with its notes,
// controllers, phrases, instrument, effects and audio clips; later blocks hold tables with one
// entry per track, in song order, that carry what the record does not (the fields of one note
// or one placement are spread over several of them, as the format grew). Every table entry
// starts with its track's id, which must equal that track's id; every count is checked against
// its limit, and the running budgets of the whole document, before anything is read for it.

inline constexpr std::int64_t maxProjectTextTracks = 1024;
inline constexpr std::int64_t maxTrackTableEntries = 64;
inline constexpr std::int64_t maxTrackPerformanceItems = 1'000'000; // notes, controllers, phrases
inline constexpr std::int64_t maxProjectAudioClips = 4096;
inline constexpr std::uint64_t maxProjectPlacements = 16'384; // MIDI clips; separately retained placements
inline constexpr std::uint64_t maxStepRowsPerTrackRecord = 128;

// The "tracks" count and each track's records.
void writeTrackRecords(std::ostream& out, const Song& song);

// Replaces the song's tracks with those read. `clips` carries the document's version, assets
// and audio budgets.
void readTrackRecords(std::istream& in, Song& song, const AudioClipReadContext& clips);

// The tables, each a count line (equal to the number of tracks) and one entry per track. The
// readers fill tracks read already.
void writeClipTracks(std::ostream& out, const Song& song);         // "clipTracks", from version 8
void writeEventTracks(std::ostream& out, const Song& song);        // "eventTracks", from version 8
void writePerformanceTracks(std::ostream& out, const Song& song);  // "performanceTracks", from version 11
void writeSharedKitTracks(std::ostream& out, const Song& song);    // "sharedKitTracks", from version 11
void writePresentationTracks(std::ostream& out, const Song& song); // "presentationTracks", from version 12
void writeStepRowTracks(std::ostream& out, const Song& song);      // "stepRowTracks", from version 14

void readClipTracks(std::istream& in, Song& song);
void readEventTracks(std::istream& in, Song& song);
void readPerformanceTracks(std::istream& in, Song& song);
void readSharedKitTracks(std::istream& in, Song& song);
void readPresentationTracks(std::istream& in, Song& song);
void readStepRowTracks(std::istream& in, Song& song);

} // namespace quillvane
