/*
 * Checks a Recording State against a Song together with the retained originals its sources refer
 * to. The state is validated alone first. Each audio source must then have an asset in the session
 * resources with matching identity and counts. Each MIDI source must have a capsule whose digest
 * and Song match what was captured. The capsule Songs gathered this way go to
 * validateRecordingStateForSong, which checks the state against the Song.
 */
#include "recording/RetainedSourceValidation.h"

#include "document/recordings/RecordingCapsuleSongs.h"
#include "document/recordings/RecordingStateError.h"
#include "recording/RecordingMidiCapsule.h"
#include "recording/RecordingSongValidation.h"
#include "recording/RecordingStateValidation.h"

namespace quillvane
{
namespace
{

void requireAudioOriginal(const RecordingAudioSource& source, const RecordingSessionResources& resources)
{
    const auto found = resources.audioOriginals.find(source.id);
    // A key that is present with a null asset counts as missing.
    if (found == resources.audioOriginals.end() || found->second == nullptr)
        throw RecordingStateError("Retained original audio is missing.");
    const AudioAsset& asset = *found->second;
    // The asset reports its own counts; one without channels has no frames rather than a division
    // by zero, and so never matches a valid descriptor.
    const bool matches = asset.id == source.assetId && asset.sampleRate == source.sampleRate &&
                         asset.channels == source.channels && asset.frameCount() == source.frameCount &&
                         asset.sampleDataBytes() == source.byteCount &&
                         asset.isFloat() == (source.sampleFormat == RecordingSampleFormat::f32le);
    if (!matches)
        throw RecordingStateError("Retained original audio metadata differs.");
}

std::shared_ptr<const Song> requireCapsule(const RecordingMidiSource& source,
                                           const RecordingSessionResources& resources)
{
    const auto song = resources.midiCapsuleSongs.find(source.id);
    const auto owner = resources.midiCapsuleOwners.find(source.id);
    if (song == resources.midiCapsuleSongs.end() || song->second == nullptr ||
        owner == resources.midiCapsuleOwners.end() || owner->second == nullptr)
        throw RecordingStateError(
            "MIDI original lacks immutable capsule provenance. Prepare it before attaching takes.");
    const RecordingMidiCapsule& capsule = *owner->second;
    const auto& capsuleSong = capsule.song();
    const bool sameSong =
        capsuleSong != nullptr && (capsuleSong == song->second || *capsuleSong == *song->second);
    // The capsule's digest must equal the project digest the source recorded at capture.
    if (capsule.digest() != source.projectSha256 || !sameSong)
        throw RecordingStateError("MIDI capsule provenance differs from its captured source.");
    return song->second;
}

} // namespace

void validateRetainedSources(const RecordingState& state, const Song& song,
                             const std::shared_ptr<const RecordingSessionResources>& resources)
{
    // Validating the state alone first bounds its counts and text before any per-source lookups
    // run.
    validateRecordingState(state);
    RecordingCapsuleSongs capsules;
    if (resources == nullptr)
    {
        // Without resources, only a state with no retained sources can pass, and it is checked
        // with an empty capsule map.
        if (!state.audioSources.empty() || !state.midiSources.empty())
            throw RecordingStateError("Retained recording sources are missing.");
        validateRecordingStateForSong(state, song, capsules);
        return;
    }
    // Equal sizes catch orphan entries that the per-source lookups below would never visit.
    if (resources->audioOriginals.size() != state.audioSources.size() ||
        resources->midiCapsuleSongs.size() != state.midiSources.size() ||
        resources->midiCapsuleOwners.size() != state.midiSources.size())
        throw RecordingStateError(
            "Recording source/provenance maps are incomplete or contain orphan entries.");
    for (const auto& source : state.audioSources)
        requireAudioOriginal(source, *resources);
    // Capsule Songs are kept by source id for the song validation that follows.
    for (const auto& source : state.midiSources)
        capsules.emplace(source.id, requireCapsule(source, *resources));
    validateRecordingStateForSong(state, song, capsules);
}

} // namespace quillvane
