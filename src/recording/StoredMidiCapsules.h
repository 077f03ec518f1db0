#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingState.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <filesystem>

namespace quillvane
{

// The checks a capsule stored in a Recording State folder ("Midi/<digest>.plvp") passes each
// time the state is read, prepared or published. A stored capsule is never written again; these
// checks speak of it in their own words, apart from those of a capsule being made.

// The folder must be a directory holding only "Project.plv" (a regular file: "MIDI source
// manifest is missing." otherwise) and "Media" (a directory), names compared byte for byte:
// "A MIDI source capsule contains unsupported supplemental files." A folder without
// "Project.plv" passes here.
void checkMidiCapsuleLayout(const std::filesystem::path& folder);

// The layout, then the musical document proved against the source's projectSha256 before and
// after it is read; every medium must be an external file ("A MIDI source capsule must use
// portable external media."), and "Media" may hold only regular files the Song refers to ("A
// MIDI source capsule contains unreferenced or invalid media."). Returns the capsule's Song.
[[nodiscard]] Song loadMidiSourceCapsule(const std::filesystem::path& folder,
                                         const RecordingMidiSource& source,
                                         const RecordingStorageOptions& options);

// The few facts of a capsule Song that the Recording State validation reads: the arrangement
// end tick as explicit end, and per track (in order) a default Track with the identity, kind,
// non-recordable flag and shared-kit owner identity and flag copied. No events, clips or media.
[[nodiscard]] Song midiSourceOutline(const Song& capsule);

} // namespace quillvane
