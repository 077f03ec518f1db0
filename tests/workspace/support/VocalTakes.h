#pragma once

#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"
#include "platform/Sha256.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/RecordingStateFixture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillvane::tests
{

inline constexpr std::uint64_t vocalTakeFrames = 48'000;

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
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "pcm-" + std::to_string(p);
        asset->sampleRate = 48'000;
        asset->channels = 1;
        asset->floatSamples.assign(vocalTakeFrames, 0.25f * static_cast<float>(p + 1));
        asset->checksum = platform::sha256Hex(testing::floatPcmBytes(asset->floatSamples));
        RecordingAudioSource source { testing::uuid(next++),        asset->id, "Source", asset->checksum,
                                      RecordingSampleFormat::f32le, 48'000,    1,        vocalTakeFrames,
                                      asset->sampleDataBytes() };
        state.audioSources.push_back(source);
        resources->audioOriginals[source.id] = asset;
        const std::string take = testing::uuid(next++);
        state.takes.push_back(RecordingAudioTake { take, source.id, 0, vocalTakeFrames });
        const std::string lane = testing::uuid(next++);
        state.lanes.push_back({ lane, group.id, pass.id, "voc", take, "Take", false });
        group.laneIds.push_back(lane);
    }
    RecordingComp comp;
    comp.id = testing::uuid(90);
    comp.groupId = group.id;
    comp.name = "Vocal comp";
    comp.segments = { { testing::uuid(91), 0, vocalTakeFrames, group.passes[1].id, 0 } };
    group.compIds = { comp.id };
    state.groups.push_back(group);
    state.comps.push_back(comp);
    auto session = std::make_shared<RecordingSessionState>();
    session->state = state;
    session->resources = resources;
    return session;
}

} // namespace quillvane::tests
