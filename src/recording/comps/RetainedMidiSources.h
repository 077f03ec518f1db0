#pragma once

#include <map>
#include <string>

namespace quillvane
{

class RecordingMidiCapsule;
struct RecordingSessionResources;

// The retained MIDI sources by identity, borrowed from `resources`, which must outlive the map.
// RecordingStateError "A retained MIDI source is missing." for an entry without its capsule.
[[nodiscard]] std::map<std::string, const RecordingMidiCapsule*, std::less<>>
retainedMidiSourceMap(const RecordingSessionResources& resources);

} // namespace quillvane
