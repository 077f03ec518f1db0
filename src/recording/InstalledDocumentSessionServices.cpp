/*
 * Implements the session service calls by forwarding each one unchanged: both validations go to
 * the library's free functions of the same name, and the three capsule queries go to the capsule's
 * own digest, song and footprint.
 */
#include "recording/InstalledDocumentSessionServices.h"

#include "recording/RecordingMidiCapsule.h"
#include "recording/RecordingSongValidation.h"
#include "recording/RecordingStateValidation.h"

namespace quillvane
{

void InstalledDocumentSessionServices::validateRecordingState(const RecordingState& state) const
{
    // The namespace qualification selects the free function; unqualified, the name would resolve
    // to this member and call itself.
    quillvane::validateRecordingState(state);
}

void InstalledDocumentSessionServices::validateRecordingStateForSong(
    const RecordingState& state, const Song& song, const RecordingCapsuleSongs& capsuleSongs) const
{
    quillvane::validateRecordingStateForSong(state, song, capsuleSongs);
}

std::string_view
InstalledDocumentSessionServices::midiCapsuleDigest(const RecordingMidiCapsule& capsule) const
{
    return capsule.digest();
}

std::shared_ptr<const Song>
InstalledDocumentSessionServices::midiCapsuleSong(const RecordingMidiCapsule& capsule) const
{
    return capsule.song();
}

std::uint64_t
InstalledDocumentSessionServices::midiCapsuleFootprint(const RecordingMidiCapsule& capsule) const
{
    return capsule.footprint();
}

} // namespace quillvane
