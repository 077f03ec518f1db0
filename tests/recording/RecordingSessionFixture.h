/*
 * Builds in-memory recording session inputs for save and load tests. RecordingSessionParts starts
 * from the valid fixture state, rewrites its audio source digests and formats to match sample
 * vectors it holds, and points its MIDI source at a capsule created under `work`. It bundles the
 * audio assets and that capsule as shared resources; session() then pairs any state with those
 * same resources. The free helpers encode 16-bit PCM, lay a folder over a song's tracks, and build
 * save targets either from a prior load or for a fresh destination.
 */
#pragma once

#include "document/folders/TrackFolderState.h"
#include "document/recordings/RecordingSessionState.h"
#include "platform/Sha256.h"
#include "recording/RecordingMidiCapsule.h"
#include "recording/RecordingProjectLoad.h"
#include "recording/RecordingProjectSave.h"
#include "recording/RecordingStateDocument.h"

#include "RecordingProjectFixture.h"
#include "RecordingStateFixture.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::testing
{

// Little-endian 16-bit PCM.
inline std::string int16PcmBytes(const std::vector<std::int16_t>& samples)
{
    std::string bytes;
    for (const auto sample : samples)
    {
        // The cast keeps the two's-complement bits, so a negative sample splits correctly: -2
        // becomes 0xFFFE and is written FE FF, while 1000 (0x03E8) is written E8 03.
        const auto bits = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<char>(bits & 0xFF));
        bytes.push_back(static_cast<char>(bits >> 8));
    }
    return bytes;
}

// A document session's recordings as a save receives them: the valid state of
// RecordingStateFixture.h with its two audio originals held in memory (an f32le and an s16le
// one, 2,000 frames each) and its MIDI source backed by a real capsule made in `work`.
struct RecordingSessionParts
{
    std::vector<float> floatSamples = std::vector<float>(2000, 0.25f);
    std::vector<std::int16_t> int16Samples = std::vector<std::int16_t>(2000, 1000);
    std::shared_ptr<const RecordingMidiCapsule> capsule;
    RecordingState state;
    std::shared_ptr<const RecordingSessionResources> resources;

    explicit RecordingSessionParts(const std::filesystem::path& work)
    {
        Song captured = recordingBaseSong();
        captured.tracks.push_back(plainTrack("capsule-track", 0));
        capsule = createRecordingMidiCapsule(captured, work, {});

        state = validRecordingState();
        auto& floatSource = state.audioSources[0];
        // Each digest is taken over the same samples the matching asset below holds, so the state
        // and its resources agree byte for byte.
        floatSource.sha256 = platform::sha256Hex(floatPcmBytes(floatSamples));
        auto& int16Source = state.audioSources[1];
        int16Source.sha256 = platform::sha256Hex(int16PcmBytes(int16Samples));
        int16Source.sampleFormat = RecordingSampleFormat::s16le;
        // Two bytes per sample: 2,000 samples give 4,000 bytes.
        int16Source.byteCount = int16Samples.size() * 2;
        // The MIDI source is tied to the capsule through its digest, which is why the capsule is
        // made before the state is edited.
        state.midiSources[0].projectSha256 = capsule->digest();
        for (auto& comp : state.comps)
            comp.materialized.clear();
        canonicalizeRecordingState(state);

        auto floatAsset = std::make_shared<AudioAsset>();
        floatAsset->id = floatSource.assetId;
        floatAsset->name = floatSource.name;
        floatAsset->sampleRate = 48000;
        floatAsset->channels = 1;
        floatAsset->floatSamples = floatSamples;
        // The copy inherits name, rate and channel count from the float asset; only the id and the
        // sample storage change, from floatSamples to samples.
        auto int16Asset = std::make_shared<AudioAsset>(*floatAsset);
        int16Asset->id = int16Source.assetId;
        int16Asset->floatSamples.clear();
        int16Asset->samples = int16Samples;

        auto made = std::make_shared<RecordingSessionResources>();
        // Originals are keyed by source id, while each asset carries its asset id.
        made->audioOriginals = { { floatSource.id, floatAsset }, { int16Source.id, int16Asset } };
        made->midiCapsuleSongs = { { ids::midiSource, capsule->song() } };
        made->midiCapsuleOwners = { { ids::midiSource, capsule } };
        resources = made;
    }

    // Every session made here shares the one resources object; only the attached state differs.
    [[nodiscard]] std::shared_ptr<const RecordingSessionState> session(const RecordingState& attached) const
    {
        auto made = std::make_shared<RecordingSessionState>();
        made->state = attached;
        made->resources = resources;
        return made;
    }
};

// The folder organisation of a song with its first two tracks in one folder "Group".
inline TrackFolderState groupedFolders(const Song& song, bool collapsed)
{
    TrackFolderState state;
    TrackFolder folder;
    folder.id = uuid(900);
    folder.name = "Group";
    // Tracks 0 and 1 go into the folder and the rest stay at root, then the folder is put first
    // among the roots: with three tracks the roots become [Group, track 2].
    for (std::size_t n = 0; n < song.tracks.size(); ++n)
        (n < 2 ? folder.children : state.roots).push_back({ TrackFolderChildKind::track, song.tracks[n].id });
    state.roots.insert(state.roots.begin(), { TrackFolderChildKind::folder, folder.id });
    state.folders.push_back(folder);
    if (collapsed)
        state.collapsed.insert(folder.id);
    return state;
}

// A save target for a destination as a load found it: the expectations of the next save.
inline RecordingProjectTarget targetAfterLoad(const std::filesystem::path& path,
                                              const RecordingProjectLoadResult& load,
                                              std::uint64_t generation)
{
    RecordingProjectTarget target;
    target.path = path;
    // Copies what the load reported, so the next save carries the digests it expects to find at
    // the destination.
    target.projectSha256 = load.projectSha256;
    target.indexSha256 = load.indexSha256;
    target.generationId = uuid(generation);
    target.windowsStateSha256 = load.windowsStateSha256;
    target.foldersSha256 = load.folders.digest;
    return target;
}

inline RecordingProjectTarget newTarget(const std::filesystem::path& path, std::uint64_t generation)
{
    // Unlike targetAfterLoad, no digests are set, only the path and generation.
    RecordingProjectTarget target;
    target.path = path;
    target.generationId = uuid(generation);
    return target;
}

} // namespace quillvane::testing
