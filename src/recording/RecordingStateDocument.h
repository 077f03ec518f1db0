#pragma once

#include "document/recordings/RecordingState.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillvane
{

// The Recording State document ("state.json" of a generation): one strict-JSON object with the
// constant header members baseSchema 13, format "QUILLVANE_RECORDING_STATE", ppq 960 and
// version 1 beside the state's fields. Reading and writing both validate, and both use the
// canonical order, so a written document reads back equal to the canonical form of what was
// written, and writing that again gives the same bytes: the store hashes these bytes.

inline constexpr std::size_t recordingStateDocumentByteLimit = 16'777'216;

// A valid state in canonical order, or RecordingStateError / RecordingStateCapacityError.
[[nodiscard]] RecordingState parseRecordingState(std::string_view text);

// The compact document text ending in one line feed; the state is validated first.
[[nodiscard]] std::string serializeRecordingState(const RecordingState& state);

// Sorts every entity array of a valid state into canonical order; the arrays inside a group
// (destinations, passes, lanes, comps) are content and keep their order.
void canonicalizeRecordingState(RecordingState& state);

} // namespace quillvane
