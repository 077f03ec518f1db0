#pragma once

#include "audio/AudioTestSongs.h"
#include "audio/tempo/TempoFollowPlan.h"
#include "document/model/Song.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace quillvane::tests
{

// A clip that has just been made to follow tempo: it plays the whole original, whose window is
// `lengthTicks` long, and has never been rendered.
inline AudioClip followingClip(std::string id, std::shared_ptr<const AudioAsset> original, std::int64_t start,
                               std::int64_t lengthTicks)
{
    auto clip = clipOf(std::move(id), original, start);
    AudioClipTempoFollow block;
    block.originalSource = std::move(original);
    block.sourceFrameCount = clip.frameCount;
    block.sourceLengthTicks = lengthTicks;
    block.lengthTicks = lengthTicks;
    clip.tempoFollow = std::move(block);
    return clip;
}

// Stamps the clip as a render would leave it, without rendering: a silent source of the planned
// length at the original's format, and the plan, markers and identity of this song.
inline void markRendered(const Song& song, AudioClip& clip)
{
    auto& block = *clip.tempoFollow;
    block.renderedLengthTicks = block.lengthTicks;
    block.renderedOffsetTicks = block.offsetTicks;
    block.renderedReversed = clip.reversed;
    block.renderedWarpMarkers = block.warpMarkers;
    block.tempoAnchors = planTempoFollowRender(song, clip);
    block.renderedContext = tempoFollowRenderIdentity(song, clip);
    const auto frames = block.tempoAnchors.back().frame;
    clip.asset = floatAsset("render-" + clip.id, frames, block.originalSource->channels,
                            block.originalSource->sampleRate, 0.0f);
    clip.sourceStartFrame = 0;
    clip.frameCount = frames;
}

inline TempoPoint tempoPoint(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::step)
{
    TempoPoint point;
    point.tick = tick;
    point.bpm = bpm;
    point.curve = curve;
    return point;
}

} // namespace quillvane::tests
