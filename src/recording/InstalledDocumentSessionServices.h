#pragma once

#include "document/session/DocumentSessionServices.h"

namespace quillvane
{

// The services the application hands its document sessions: each member forwards to the
// recording library's own rule or to the capsule itself, so a session checks Recording State
// exactly as loading and saving do.
class InstalledDocumentSessionServices final : public DocumentSessionServices
{
public:
    void validateRecordingState(const RecordingState& state) const override;
    void validateRecordingStateForSong(const RecordingState& state, const Song& song,
                                       const RecordingCapsuleSongs& capsuleSongs) const override;
    [[nodiscard]] std::string_view midiCapsuleDigest(const RecordingMidiCapsule& capsule) const override;
    [[nodiscard]] std::shared_ptr<const Song>
    midiCapsuleSong(const RecordingMidiCapsule& capsule) const override;
    [[nodiscard]] std::uint64_t midiCapsuleFootprint(const RecordingMidiCapsule& capsule) const override;
};

} // namespace quillvane
