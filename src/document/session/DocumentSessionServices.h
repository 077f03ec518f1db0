#pragma once

#include "document/recordings/RecordingCapsuleSongs.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace quillvane
{

struct Song;
struct RecordingState;
class RecordingMidiCapsule;

// What the document session needs of the libraries built on top of the document model: the
// Recording State rules and the facts a retained MIDI capsule carries (the project check is
// one of the installed SongRules). The document library cannot link those libraries, so the
// application hands its session one object that answers with the real ones. The session calls
// nothing else above its own layer, so it links and runs without them; there is no built-in
// fallback that accepts everything. Each check throws with the text the user sees.
//
// An implementation forwarding to the free functions of the same names must qualify them
// (quillvane::validateRecordingState): unqualified, the member itself is found.
class DocumentSessionServices
{
public:
    virtual ~DocumentSessionServices() = default;

    // Refuses, with a RecordingStateError, a Recording State that breaks its own rules.
    virtual void validateRecordingState(const RecordingState& state) const = 0;

    // Refuses, with a RecordingStateError, a Recording State that does not fit the song it
    // belongs to and the capsule songs of its MIDI sources.
    virtual void validateRecordingStateForSong(const RecordingState& state, const Song& song,
                                               const RecordingCapsuleSongs& capsuleSongs) const = 0;

    // The lower-case hexadecimal SHA-256 of the capsule's project file.
    [[nodiscard]] virtual std::string_view midiCapsuleDigest(const RecordingMidiCapsule& capsule) const = 0;

    // The song the capsule holds.
    [[nodiscard]] virtual std::shared_ptr<const Song>
    midiCapsuleSong(const RecordingMidiCapsule& capsule) const = 0;

    // The capsule's estimate of its own memory, its song not included.
    [[nodiscard]] virtual std::uint64_t midiCapsuleFootprint(const RecordingMidiCapsule& capsule) const = 0;
};

} // namespace quillvane
