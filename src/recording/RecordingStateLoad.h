#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingCapsuleSongs.h"
#include "document/recordings/RecordingState.h"
#include "document/recordings/RecordingStorageOptions.h"
#include "recording/RecordingIndex.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quillvane
{

// Reading a project's Recording State back: only the generation written for the project's
// current musical document is ever used, and only once every retained file it names has been
// proved by size and SHA-256 and the state fits the project's Song. Takes never attach to a
// document they were not saved with; anything unproved does not count as loaded.

enum class RecordingStateLoadStatus : std::int32_t
{
    absent = 0,      // the project has no Recording State folder
    loaded = 1,      // the current document's generation was read, verified and validated
    baseChanged = 2, // no generation belongs to the current document; its takes need recovery
    loadFailed = 3,  // a read or check failed; `message` says why
};

struct RecordingStateLoad
{
    RecordingStateLoadStatus status = RecordingStateLoadStatus::loadFailed;
    std::string message;
    std::string projectSha256; // of the musical document as read at the start
    std::optional<std::string> indexSha256;
    std::optional<RecordingState> state;
    std::optional<RecordingIndex> index;
    std::map<std::string, std::filesystem::path> audioSourceFiles; // source id -> Media/<sha256>.pcm
    std::map<std::string, std::filesystem::path> midiSourceFiles;  // source id -> Midi/<digest>.plvp
};

inline constexpr const char* recordingBaseChangedMessage =
    "The musical project changed. Retained takes require separate recovery.";

// Never throws but RecordingStorageCancelled: every other failure is status 3 with its text, the
// state and both maps emptied. The files named in the result are neither locked nor copied.
[[nodiscard]] RecordingStateLoad loadRecordingState(const std::filesystem::path& project,
                                                    const RecordingStorageOptions& options);

// A retained PCM file must have the source's byteCount ("Retained audio is missing or its
// length changed.") and sha256 ("Retained audio checksum mismatch."); f32le samples must be
// finite. With a non-empty `destination` it is copied there in the same pass.
void retainAudioMedia(const std::filesystem::path& file, const RecordingAudioSource& source,
                      const RecordingStorageOptions& options, const std::filesystem::path& destination);

// validateRecordingStateForSong with the capsule outlines, then every audio source whose assetId
// names an asset of the base Song must hold exactly that asset's PCM ("Retained source identity
// differs from the base PCM.").
void validateRecordingStateSources(const RecordingState& state, const Song& base,
                                   const RecordingCapsuleSongs& outlines);

} // namespace quillvane
