#pragma once

#include "document/model/AudioAsset.h"
#include "document/recordings/RecordingState.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
class RecordingMidiCapsule;

// The recordings a document session keeps beside its song: the Recording State of the current
// document, the originals its takes were recorded into, and the take groups that later edits
// cut loose ("detached"), each with the song as it was then and the reason. All three types are
// immutable once shared: the current state, the undo steps and edit contexts share them through
// shared pointers to const, and a change always makes a new object.

// The originals behind a Recording State's sources, by source id.
struct RecordingSessionResources
{
    std::map<std::string, std::shared_ptr<const AudioAsset>> audioOriginals;
    std::map<std::string, std::shared_ptr<const Song>> midiCapsuleSongs;
    std::map<std::string, std::shared_ptr<const RecordingMidiCapsule>> midiCapsuleOwners;

    [[nodiscard]] bool empty() const noexcept
    {
        return audioOriginals.empty() && midiCapsuleSongs.empty() && midiCapsuleOwners.empty();
    }
};

// One take group that an edit cut loose from the document.
struct RetainedRecording
{
    RecordingState state; // exactly one group, with only its own comps, lanes, takes and sources
    std::shared_ptr<const Song> capturedSong; // the document when the group was cut loose
    std::shared_ptr<const RecordingSessionResources> resources;
    std::string explanation; // why the group no longer fits, 1 to 1024 bytes
};

struct RecordingSessionState
{
    std::optional<RecordingState> state;
    std::shared_ptr<const RecordingSessionResources> resources; // null without sources
    std::vector<RetainedRecording> detached;                    // oldest first, at most 64
};

// Equal when the same object, both null, or both present with the same originals: every audio
// original the same object or an equal asset, every capsule song the same object or an equal
// song. Capsule owners do not take part.
[[nodiscard]] bool equalRecordingSessionResources(const std::shared_ptr<const RecordingSessionResources>& a,
                                                  const std::shared_ptr<const RecordingSessionResources>& b);

// Equal when the same object, or both present with equal states, equal resources and equal
// detached entries in order.
[[nodiscard]] bool equalRecordingSessionStates(const std::shared_ptr<const RecordingSessionState>& a,
                                               const std::shared_ptr<const RecordingSessionState>& b);

} // namespace quillvane
