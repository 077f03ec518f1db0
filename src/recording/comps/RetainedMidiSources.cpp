/*
 * Copies each id and capsule owner of resources.midiCapsuleOwners into a map of non-owning
 * pointers, ordered with std::less<> so it can be searched by string_view.
 */
#include "recording/comps/RetainedMidiSources.h"

#include "document/recordings/RecordingSessionState.h"
#include "recording/comps/CompExpression.h"

namespace quillvane
{

std::map<std::string, const RecordingMidiCapsule*, std::less<>>
retainedMidiSourceMap(const RecordingSessionResources& resources)
{
    std::map<std::string, const RecordingMidiCapsule*, std::less<>> sources;
    for (const auto& [id, capsule] : resources.midiCapsuleOwners)
    {
        // The check comes before emplace, so a null capsule refuses the whole build and is never
        // stored.
        requireRecordingState(capsule != nullptr, "A retained MIDI source is missing.");
        sources.emplace(id, capsule.get());
    }
    return sources;
}

} // namespace quillvane
