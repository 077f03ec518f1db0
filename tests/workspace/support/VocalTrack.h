#pragma once

// The audio track the clip tests edit: "vocals" ("Vocals") with two mono clips "a1" at tick 0
// and "a2" at `secondStart`, each a steady take of `frames` frames at `sampleRate`.

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/AudioClip.h"
#include "document/model/Track.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{

inline Track vocalTrack(std::int64_t secondStart, unsigned sampleRate, std::size_t frames)
{
    Track track;
    track.id = "vocals";
    track.name = "Vocals";
    track.trackKind = 1;
    for (const auto& [id, start] :
         { std::pair<const char*, std::int64_t> { "a1", 0 }, { "a2", secondStart } })
    {
        AudioClip clip;
        clip.id = id;
        clip.name = id;
        clip.start = start;
        clip.asset = makeAudioAssetFromPcm(std::string(id) + " take", sampleRate, 1,
                                           std::vector<float>(frames, 0.25f));
        clip.frameCount = clip.asset->frameCount();
        track.audioClips.push_back(std::move(clip));
    }
    return track;
}

} // namespace quillvane::tests
