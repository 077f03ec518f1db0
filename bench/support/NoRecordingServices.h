#pragma once

#include "document/session/DocumentSessionServices.h"

#include <stdexcept>

namespace quillvane::bench
{

// Session services for songs that have no recordings: the session never asks them anything,
// and any question is a fault of the benchmark.
class NoRecordingServices final : public DocumentSessionServices
{
public:
    void validateRecordingState(const RecordingState&) const override { unused(); }
    void validateRecordingStateForSong(const RecordingState&, const Song&,
                                       const RecordingCapsuleSongs&) const override
    {
        unused();
    }
    [[nodiscard]] std::string_view midiCapsuleDigest(const RecordingMidiCapsule&) const override { unused(); }
    [[nodiscard]] std::shared_ptr<const Song> midiCapsuleSong(const RecordingMidiCapsule&) const override
    {
        unused();
    }
    [[nodiscard]] std::uint64_t midiCapsuleFootprint(const RecordingMidiCapsule&) const override { unused(); }

private:
    [[noreturn]] static void unused() { throw std::logic_error("This benchmark has no recordings."); }
};

} // namespace quillvane::bench
