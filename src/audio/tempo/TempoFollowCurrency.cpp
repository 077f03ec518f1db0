/*
 * Decides whether tempo-follow renders still match the song. isTempoFollowRenderCurrent tests the
 * cheap stored fields first and replans and fingerprints only when they all match.
 * tempoAudioClipsNeedRefresh bounds the total replanning work, then scans every clip and stops at
 * the first stale one.
 */
#include "audio/tempo/TempoFollowCurrency.h"

#include "audio/tempo/TempoFollowPlan.h"
#include "document/model/Song.h"

#include <cstdint>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Limit on following clips × (tempo points + 1), the work of replanning every following clip once.
constexpr std::uint64_t schedulingWorkBudget = 2'000'000;

} // namespace

bool isTempoFollowRenderCurrent(const Song& song, const AudioClip& clip)
{
    if (!clip.tempoFollow.has_value())
        return true;
    const auto& block = *clip.tempoFollow;
    if (block.lengthTicks != block.renderedLengthTicks || block.offsetTicks != block.renderedOffsetTicks)
        return false;
    if (clip.reversed != block.renderedReversed)
        return false;
    if (block.warpMarkers != block.renderedWarpMarkers)
        return false;
    const auto plan = planTempoFollowRender(song, clip);
    // Any refusal from the plan passes through to the caller.
    if (block.tempoAnchors != plan)
        return false;
    // The render must end exactly on the frames the clip plays.
    if (block.tempoAnchors.empty() || block.tempoAnchors.back().frame != clip.frameCount)
        return false;
    if (clip.asset == nullptr || block.originalSource == nullptr ||
        clip.asset->sampleRate != block.originalSource->sampleRate ||
        clip.asset->channels != block.originalSource->channels)
        return false;
    // Passing the fresh plan lets a clip that fills its window skip a second plan.
    return tempoFollowRenderIdentity(song, clip, &plan) == block.renderedContext;
}

bool tempoAudioClipsNeedRefresh(const Song& song)
{
    std::uint64_t following = 0;
    for (const auto& track : song.tracks)
        for (const auto& clip : track.audioClips)
            following += clip.tempoFollow.has_value() ? 1 : 0;
    const std::uint64_t tempoPoints = song.tempos.size();
    // Division keeps the product from overflowing. With 1,000 following clips the limit per clip
    // is 2,000, so 1,999 tempo points pass and 2,000 are refused.
    if (following > 0 && schedulingWorkBudget / following < tempoPoints + 1)
        throw std::invalid_argument(
            "Tempo-follow clips and tempo events exceed the supported scheduling-work budget.");

    for (const auto& track : song.tracks)
        for (const auto& clip : track.audioClips)
            if (!isTempoFollowRenderCurrent(song, clip))
                return true;
    return false;
}

} // namespace quillvane
