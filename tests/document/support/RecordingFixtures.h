/*
 * Build recording state that matches songs made by songWithAudioTracks. recordedAudio makes a mono
 * 48 kHz asset with constant samples, and audioSourceFor describes that asset. addAudioGroup
 * derives every id from its group id and links the source, take, lane, comp and group to one
 * another by those ids. recordingsForTracks uses the same "aK" and "clip-aK" naming as
 * songWithAudioTracks, so group K's active comp names the clip that the song's track K holds.
 */
#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"

#include <memory>
#include <string>

namespace quillvane::test
{

// Recording States shaped like the real ones, small enough to read in a test. Ids only need
// to be distinct here: the recording double does not apply the identity rules.

inline std::shared_ptr<const AudioAsset> recordedAudio(const std::string& assetId, std::uint64_t frames = 480)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = assetId;
    asset->name = "Take audio";
    asset->sampleRate = 48000;
    asset->channels = 1;
    // With one channel, each sample is one frame. The 480 default is 10 ms at 48 kHz.
    asset->floatSamples.assign(frames, 0.25f);
    return asset;
}

inline RecordingAudioSource audioSourceFor(const std::string& sourceId, const AudioAsset& asset)
{
    RecordingAudioSource source;
    source.id = sourceId;
    source.assetId = asset.id;
    source.name = "Source " + sourceId;
    // Sixty-four characters, the length of a hex SHA-256 digest.
    source.sha256 = std::string(64, 'a');
    source.sampleFormat = RecordingSampleFormat::f32le;
    source.sampleRate = asset.sampleRate;
    source.channels = asset.channels;
    // Frame and byte counts come from the asset, so the source agrees with the data stored under
    // its id.
    source.frameCount = asset.frameCount();
    source.byteCount = asset.sampleDataBytes();
    return source;
}

// Adds an audio group recorded onto `trackId` whose active comp materialised the clip `clipId`.
inline void addAudioGroup(RecordingState& state, RecordingSessionResources& resources,
                          const std::string& groupId, const std::string& trackId, const std::string& clipId)
{
    // For "group-a1" the ids become "group-a1-source", "group-a1-asset", "group-a1-take",
    // "group-a1-lane" and so on. They stay distinct across groups as long as the group ids do.
    const std::string sourceId = groupId + "-source";
    const auto asset = recordedAudio(groupId + "-asset");
    state.audioSources.push_back(audioSourceFor(sourceId, *asset));
    // The asset is stored under the source id, the same key that the state's source entry and the
    // take name.
    resources.audioOriginals[sourceId] = asset;

    RecordingAudioTake take;
    take.id = groupId + "-take";
    take.audioSourceId = sourceId;
    take.frameCount = asset->frameCount();
    state.takes.emplace_back(take);

    RecordingLane lane;
    lane.id = groupId + "-lane";
    lane.groupId = groupId;
    lane.passId = groupId + "-pass";
    lane.destinationTrackId = trackId;
    lane.takeId = take.id;
    state.lanes.push_back(lane);

    RecordingComp comp;
    comp.id = groupId + "-comp";
    comp.groupId = groupId;
    // The entry names the track, the artifact kind and the clip, linking the comp to the clip that
    // the song already holds.
    comp.materialized.push_back({ trackId, RecordingArtifactKind::audioClip, clipId });
    state.comps.push_back(comp);

    RecordingGroup group;
    group.id = groupId;
    group.destinationTrackIds = { trackId };
    // The group length is in frames, matching the take.
    group.length = asset->frameCount();
    // A pass holds its id, its display name and a capture id.
    group.passes.push_back({ lane.passId, "Pass 1", groupId + "-capture" });
    group.laneIds = { lane.id };
    group.compIds = { comp.id };
    // The only comp is also the active one.
    group.activeCompId = comp.id;
    state.groups.push_back(group);
}

// A song whose audio tracks "a1" ... "aN" each hold one clip "clip-aK".
inline Song songWithAudioTracks(int count)
{
    Song song;
    for (int index = 1; index <= count; ++index)
    {
        Track track;
        track.id = "a" + std::to_string(index);
        track.name = track.id;
        track.trackKind = 1;
        AudioClip clip;
        clip.id = "clip-" + track.id;
        clip.asset = recordedAudio("asset-" + track.id);
        // 480 matches recordedAudio's default frame count.
        clip.frameCount = 480;
        track.audioClips.push_back(clip);
        song.tracks.push_back(track);
    }
    return song;
}

// One audio group per track of songWithAudioTracks(count), each materialising that track's clip.
inline std::shared_ptr<const RecordingSessionState> recordingsForTracks(int count)
{
    RecordingState state;
    state.documentId = "document";
    state.generationId = "generation";
    state.baseSha256 = std::string(64, 'b');
    auto resources = std::make_shared<RecordingSessionResources>();
    for (int index = 1; index <= count; ++index)
    {
        const std::string track = "a" + std::to_string(index);
        // The track and clip ids follow songWithAudioTracks, so index K pairs group "group-aK"
        // with clip "clip-aK".
        addAudioGroup(state, *resources, "group-" + track, track, "clip-" + track);
    }
    auto session = std::make_shared<RecordingSessionState>();
    session->state = state;
    session->resources = resources;
    return session;
}

} // namespace quillvane::test
