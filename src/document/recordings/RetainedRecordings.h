#pragma once

#include "document/recordings/RecordingSessionState.h"
#include "document/session/DocumentSessionServices.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace quillvane
{

// The rules a document session applies to its retained recordings, and how it carries them
// across an edit of the song. Every refusal throws RecordingStateError, except the project check
// of captured and capsule songs, whose refusal passes through unchanged; the project and
// Recording State checks come through the DocumentSessionServices. Nothing here changes its
// inputs.

inline constexpr std::size_t maxDetachedRecordings = 64;
inline constexpr std::size_t maxRecordingResourceEntries = 4096;
inline constexpr std::size_t maxDetachedExplanationBytes = 1024;

// A private, checked copy of the state: the attached state and every detached entry are
// validated against their songs and originals, and resources shared by several entries are
// copied once and stay shared. A state that holds nothing normalises to null.
[[nodiscard]] std::shared_ptr<const RecordingSessionState>
normalizeRecordingSessionState(const std::shared_ptr<const RecordingSessionState>& input, const Song& song,
                               const DocumentSessionServices& services);

// Refuses a next state that gives a source id of its own, or of the previous state, a different
// meaning: a source id names one original for as long as anything refers to it.
void checkSourceIdentityReuse(const std::shared_ptr<const RecordingSessionState>& previous,
                              const std::shared_ptr<const RecordingSessionState>& next);

// Carries the recordings across an edit from `before` (the current snapshot) to `after`: a
// group whose output the edit touched stops claiming its comp; a group that no longer fits the
// song is cut loose with the reason. Returns `current` itself when nothing changes.
[[nodiscard]] std::shared_ptr<const RecordingSessionState>
reconcileRecordingsWithEdit(const std::shared_ptr<const RecordingSessionState>& current,
                            const std::shared_ptr<const Song>& before, const Song& after,
                            const DocumentSessionServices& services);

// The state reduced to the given groups and what they use: their comps and lanes, the takes
// those lanes name and the sources those takes name.
[[nodiscard]] RecordingState restrictToGroups(const RecordingState& state,
                                              const std::set<std::string>& groupIds);

// Withdraws the claim that a comp of the group is what the document holds: no active comp and
// no materialised references. The takes stay.
void dematerializeGroup(RecordingState& state, std::string_view groupId);

// Whether the edit left untouched what the group put into the song: its destination tracks,
// the events of an applied MIDI comp inside the group's range, and every artifact its comps
// materialised.
[[nodiscard]] bool groupOutputUnchanged(const RecordingGroup& group, const RecordingState& state,
                                        const Song& before, const Song& after);

// The originals of the state's sources only; null when it has none. A source missing from the
// resources throws std::out_of_range.
[[nodiscard]] std::shared_ptr<const RecordingSessionResources>
resourcesForState(const RecordingState& state,
                  const std::shared_ptr<const RecordingSessionResources>& resources);

// As resourcesForState, but a state with sources and no resources at all is a RecordingStateError.
[[nodiscard]] std::shared_ptr<const RecordingSessionResources>
requireResourcesForState(const RecordingState& state,
                         const std::shared_ptr<const RecordingSessionResources>& resources);

[[nodiscard]] RecordingCapsuleSongs
capsuleSongsById(const std::shared_ptr<const RecordingSessionResources>& resources);

// The originals must be exactly the state's sources, each matching its descriptor.
void checkResourcesMatchDescriptors(const RecordingState& state,
                                    const std::shared_ptr<const RecordingSessionResources>& resources,
                                    const DocumentSessionServices& services);

} // namespace quillvane
