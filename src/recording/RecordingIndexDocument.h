#pragma once

#include "recording/RecordingIndex.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillvane
{

// The Recording Index document ("manifest.json"): the constant header members format
// "QUILLVANE_RECORDING_INDEX" and version 1, the document identity and the generations sorted
// by the digest of their musical document.

inline constexpr std::size_t recordingIndexDocumentByteLimit = 131'072;

// A valid index with its entries in canonical order, or RecordingStateError.
[[nodiscard]] RecordingIndex parseRecordingIndex(std::string_view text);

// The compact document text ending in one line feed; the index is validated first.
[[nodiscard]] std::string serializeRecordingIndex(const RecordingIndex& index);

} // namespace quillvane
