/*
 * Applies warp-marker edits to a tempo-following clip on a copy of the song. The result is carried
 * to every linked clip in the clip's timing group, and the copy replaces the song only when every
 * clip validates. editAudioWarpMarkers is the shared path; the other two entry points only supply
 * its edit callback. Every touched block has its rendered warp state cleared, so the next refresh
 * re-renders it.
 */
#include "audio/tempo/WarpMarkerEdits.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioWarpMap.h"
#include "document/model/Song.h"

#include <algorithm>
#include <utility>

namespace quillvane
{
namespace
{

void followLinkedEdit(AudioClip& member, const AudioClipTempoFollow& old, const AudioClipTempoFollow& edited)
{
    require(member.tempoFollow.has_value(), "A linked timing member is not following tempo.");
    auto& block = *member.tempoFollow;
    // Members must share the frame count, musical length and sample rate of the edited clip's
    // previous state, because its markers are copied one for one.
    require(block.sourceFrameCount == old.sourceFrameCount &&
                block.sourceLengthTicks == old.sourceLengthTicks && block.originalSource != nullptr &&
                block.originalSource->sampleRate == old.originalSource->sampleRate,
            "Linked stems have incompatible source timing. Unlink them before editing.");

    // The edited list is valid, so every frame lies at or after the old window start.
    block.warpMarkers = edited.warpMarkers;
    for (auto& marker : block.warpMarkers)
        marker.sourceFrame = marker.sourceFrame - old.sourceStartFrame + block.sourceStartFrame;
    block.sourceLengthTicks = edited.sourceLengthTicks;
    block.warpDownbeat = edited.warpDownbeat;
    clearRenderedWarp(block);
    validateAudioWarpMaps(block);
}

} // namespace

void editAudioWarpMarkers(Song& song, int trackIndex, const std::string& clipId,
                          const std::function<void(AudioClipTempoFollow&)>& edit)
{
    validateAudioClips(song);
    Song copy = song;
    auto& track = findAudioTrack(copy, trackIndex);
    auto& clip = findAudioClip(track, clipId);
    checkAudioClipLocks(copy, track, clip);
    require(clip.tempoFollow.has_value(), "Enable Follow tempo before editing beat markers.");

    // The block before the edit, because linked members are checked against and shifted from the
    // old window while block changes in place.
    const auto old = *clip.tempoFollow;
    auto& block = *clip.tempoFollow;
    edit(block);
    // A refused edit throws here, with only the copy changed.
    validateAudioWarpMaps(block);
    clearRenderedWarp(block);

    if (!clip.timingGroupId.empty())
        for (auto& memberTrack : copy.tracks)
            for (auto& member : memberTrack.audioClips)
            {
                if (&member == &clip || member.timingGroupId != clip.timingGroupId)
                    continue;
                // Every linked member must also pass its own lock check.
                checkAudioClipLocks(copy, memberTrack, member);
                followLinkedEdit(member, old, block);
            }

    validateAudioClips(copy);
    song = std::move(copy);
}

std::string addAudioWarpMarker(Song& song, int trackIndex, const std::string& clipId,
                               std::uint64_t sourceFrame, std::int64_t tick, bool pinned)
{
    // The id is made before the edit so that it can be returned.
    auto id = makeUniqueAudioId("warp-");
    editAudioWarpMarkers(song, trackIndex, clipId,
                         [&](AudioClipTempoFollow& block)
                         {
                             auto markers = audioWarpMarkersOrEndpoints(block);
                             markers.push_back({ id, sourceFrame, tick, pinned });
                             // Sorted by tick only; validateAudioWarpMaps decides whether the new
                             // marker fits.
                             std::sort(markers.begin(), markers.end(),
                                       [](const AudioWarpMarker& a, const AudioWarpMarker& b)
                                       { return a.tick < b.tick; });
                             block.warpMarkers = std::move(markers);
                         });
    return id;
}

void setAudioWarpMarkers(Song& song, int trackIndex, const std::string& clipId,
                         std::vector<AudioWarpMarker> markers)
{
    editAudioWarpMarkers(song, trackIndex, clipId,
                         [&](AudioClipTempoFollow& block) { block.warpMarkers = std::move(markers); });
}

} // namespace quillvane
