#pragma once

#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"
#include "platform/Sha256.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quillvane::tests
{

inline constexpr std::uint64_t vocalTakeFrames = 48'000;

// Adds to `group`'s pass `passId` a take of `length` frames of constant mono PCM at 48 kHz for
// `track`: its retained source (asset `assetId`), the take and its lane, with ids from `next` on.
inline void addConstantAudioTake(RecordingState& state, RecordingSessionResources& resources,
                                 RecordingGroup& group, const std::string& passId, const std::string& track,
                                 const std::string& assetId, std::uint64_t length, float value,
                                 std::uint64_t& next)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = assetId;
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->floatSamples.assign(length, value);
    asset->checksum = platform::sha256Hex(testing::floatPcmBytes(asset->floatSamples));
    RecordingAudioSource source { testing::uuid(next++),        asset->id, "Source", asset->checksum,
                                  RecordingSampleFormat::f32le, 48'000,    1,        length,
                                  asset->sampleDataBytes() };
    state.audioSources.push_back(source);
    resources.audioOriginals[source.id] = asset;
    const std::string take = testing::uuid(next++);
    state.takes.push_back(RecordingAudioTake { take, source.id, 0, length });
    const std::string lane = testing::uuid(next++);
    state.lanes.push_back({ lane, group.id, passId, track, take, "Take", false });
    group.laneIds.push_back(lane);
}

// The session of `group` with one comp, "Vocal comp", of pass `passId` over its first `length`
// frames, not audible yet.
inline std::shared_ptr<RecordingSessionState>
sessionWithOneComp(RecordingState state, RecordingGroup group,
                   std::shared_ptr<RecordingSessionResources> resources, const std::string& passId,
                   std::uint64_t length)
{
    RecordingComp comp;
    comp.id = testing::uuid(90);
    comp.groupId = group.id;
    comp.name = "Vocal comp";
    comp.segments = { { testing::uuid(91), 0, length, passId, 0 } };
    group.compIds = { comp.id };
    state.groups.push_back(group);
    state.comps.push_back(comp);
    auto session = std::make_shared<RecordingSessionState>();
    session->state = std::move(state);
    session->resources = std::move(resources);
    return session;
}

// An audio take group on the track "voc" over one second from tick 1,920, with two passes of
// constant PCM and a comp of the second pass that is not audible yet.
inline std::shared_ptr<RecordingSessionState> vocalTakes()
{
    RecordingState state;
    state.documentId = testing::uuid(1);
    state.generationId = testing::uuid(2);
    state.baseSha256 = testing::digest('b');
    RecordingGroup group;
    group.id = testing::uuid(10);
    group.name = "Vocal";
    group.destinationTrackIds = { "voc" };
    group.startTick = 1920;
    group.length = vocalTakeFrames;
    auto resources = std::make_shared<RecordingSessionResources>();
    std::uint64_t next = 20;
    for (int p = 0; p < 2; ++p)
    {
        const RecordingPass pass { testing::uuid(next++), "Take " + std::to_string(p + 1),
                                   testing::uuid(next++) };
        group.passes.push_back(pass);
        addConstantAudioTake(state, *resources, group, pass.id, "voc", "pcm-" + std::to_string(p),
                             vocalTakeFrames, 0.25f * static_cast<float>(p + 1), next);
    }
    const std::string compedPass = group.passes[1].id;
    return sessionWithOneComp(std::move(state), std::move(group), std::move(resources), compedPass,
                              vocalTakeFrames);
}

} // namespace quillvane::tests
