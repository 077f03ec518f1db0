#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingStateError.h"
#include "document/session/DocumentSessionServices.h"
#include "document/support/ProjectSerializationDouble.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace quillvane
{

// The test suite's stand-in for the recording library's retained MIDI capsule: only the facts
// the document session asks of it.
class RecordingMidiCapsule
{
public:
    std::string digest;
    std::shared_ptr<const Song> song;
    std::uint64_t footprint = 208;
};

namespace test
{

// Stands in for the Recording State checks (the project check is the suite's
// ProjectSerializationDouble, accepting unless a test makes it refuse and counting calls). A
// Recording State by itself is accepted unless a refusal is set; against a song it applies a
// small, real part of the rules: destination tracks and comp audio clips must exist, and every
// MIDI source needs its capsule song.
class DocumentSessionServicesDouble final : public DocumentSessionServices
{
public:
    std::string stateRefusal;
    mutable int stateChecks = 0;
    mutable int songChecks = 0;

    void validateRecordingState(const RecordingState&) const override
    {
        ++stateChecks;
        if (!stateRefusal.empty())
            throw RecordingStateError(stateRefusal);
    }

    void validateRecordingStateForSong(const RecordingState& state, const Song& song,
                                       const RecordingCapsuleSongs& capsuleSongs) const override
    {
        ++songChecks;
        const auto findTrack = [&](const std::string& id) -> const Track*
        {
            const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                            [&](const Track& track) { return track.id == id; });
            return found == song.tracks.end() ? nullptr : &*found;
        };
        for (const auto& group : state.groups)
        {
            for (const auto& trackId : group.destinationTrackIds)
            {
                if (findTrack(trackId) == nullptr)
                    throw RecordingStateError("Recording destination/source track is absent from its Song.");
            }
        }
        for (const auto& source : state.midiSources)
        {
            const auto found = capsuleSongs.find(source.id);
            if (found == capsuleSongs.end() || found->second == nullptr)
                throw RecordingStateError(
                    "A recording MIDI source capsule was not supplied for attachment validation.");
        }
        for (const auto& comp : state.comps)
        {
            for (const auto& reference : comp.materialized)
            {
                const Track* track = findTrack(reference.trackId);
                if (track == nullptr)
                    throw RecordingStateError("Recording destination/source track is absent from its Song.");
                if (reference.kind == RecordingArtifactKind::audioClip &&
                    std::none_of(track->audioClips.begin(), track->audioClips.end(),
                                 [&](const AudioClip& clip) { return clip.id == reference.id; }))
                    throw RecordingStateError("Comp audio clip is absent from the base.");
            }
        }
    }

    std::string_view midiCapsuleDigest(const RecordingMidiCapsule& capsule) const override
    {
        return capsule.digest;
    }

    std::shared_ptr<const Song> midiCapsuleSong(const RecordingMidiCapsule& capsule) const override
    {
        return capsule.song;
    }

    std::uint64_t midiCapsuleFootprint(const RecordingMidiCapsule& capsule) const override
    {
        return capsule.footprint;
    }
};

} // namespace test
} // namespace quillvane
