#pragma once

#include <map>
#include <memory>
#include <string>

namespace quillvane
{

struct RecordingSessionState;
struct RecordingState;
struct Song;

// The take choices: what the take editor, applying a comp and take preview offer. They are the
// document's Recording State with every detached take group folded back in that still fits the
// current song, so a group an earlier edit cut loose can be chosen again without its originals
// ever leaving the document's keeping. Everything here reads immutable snapshots and returns a
// new value; any thread may call it.

// The session state with every detached group absorbed whose group is not yet in the state and
// whose destination tracks still exist in the song exactly as they were recorded (kind, kit
// owner flag, kit owner, pad and the non-editable mark). An absorbed group claims no comp as
// heard. Returns `input` itself when nothing was absorbed (also when it is null or holds nothing
// detached), so a caller learns by comparing pointers whether anything was folded in. Refuses
// the whole merge with RecordingStateError, leaving every input as it was, when a detached entry
// has no captured song or not exactly one group, a destination no longer matches, two entries
// give one identity or original different meanings, or the merged state breaks a Recording State
// rule.
[[nodiscard]] std::shared_ptr<const RecordingSessionState>
mergeRetainedRecordings(const std::shared_ptr<const RecordingSessionState>& input, const Song& song);

// Refuses a state in which one identity names two entities (also of different kinds), a pass's
// capture identity is also an entity's identity, or audio sources of one asset disagree about
// its format, length or digest.
void checkRetainedIdentities(const RecordingState& state);

// Every track's name by its identity; the first track with an identity wins.
[[nodiscard]] std::map<std::string, std::string> trackNamesById(const Song& song);

} // namespace quillvane
