/*
 * Refreshes the renders of tempo-following audio clips on a copy of the song, and the copy
 * replaces the song only after the whole run finishes. TempoRefreshRun walks every clip and
 * gathers its timing group. It skips groups whose members are all current, and otherwise plans one
 * render over the leader's window and checks that each member agrees with the leader. The group
 * then plays the original source, reuses renders (from this run's cache or each clip's own earlier
 * render), or renders all stems in one stretcher call. Each member is cropped to its own range and
 * recorded in the done set and the cache, so its group is not handled again and later matching
 * windows can share the render.
 */
#include "audio/tempo/TempoFollowRender.h"

#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioEditFrame.h"
#include "audio/clips/AudioLimits.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/tempo/LinkedStemRender.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowPlan.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// The largest signed 32-bit value; both the window render's output length and its source range
// must stay within it.
constexpr std::uint64_t maxRenderFrames = 2'147'483'647;
// Half a frame plus a margin: when every anchor reads within this many frames of its own output
// frame, the plan counts as identical to the source, so rounding to whole frames does not force a
// render.
constexpr double identityTolerance = 0.501; // frames
// Applies only when a new render is needed; playing the original or reusing a render has no
// minimum.
constexpr std::int64_t minRenderSourceFrames = 64;
// Bounds the ratio of source frames to output frames in each plan segment, from 1/16 up to 16.
constexpr double maxStretch = 16.0;

// A window render made in this run, and what it was made from.
struct CachedRender
{
    AudioClipTempoFollow block; // widened to its window, with the window plan as anchors
    bool reversed = false;
    std::shared_ptr<const AudioAsset> asset;
    std::uint64_t offset = 0; // the window render's first frame inside the asset
};

// The confirmed markers as {tick, frame from the retained window start}.
bool sameRelativeMarkers(const AudioClipTempoFollow& a, const AudioClipTempoFollow& b) noexcept
{
    if (a.warpMarkers.size() != b.warpMarkers.size())
        return false;
    for (std::size_t i = 0; i < a.warpMarkers.size(); ++i)
    {
        const auto& x = a.warpMarkers[i];
        const auto& y = b.warpMarkers[i];
        // Frames are compared relative to each block's own sourceStartFrame, so stems cut from
        // different places in their assets can still match. For example, markers at 1100 and 2100
        // with window starts 1000 and 2000 are equal.
        if (x.tick != y.tick || x.sourceFrame - a.sourceStartFrame != y.sourceFrame - b.sourceStartFrame)
            return false;
    }
    return true;
}

// One member of a group being rendered.
struct Member
{
    // Points into the run's song copy, which stays alive for the whole run.
    AudioClip* clip = nullptr;
    // widened is the clip stretched to the shared window, and stem is the source slice handed to
    // the stretcher.
    AudioClip widened;
    AudioClip stem;
    // The asset this clip will play, and the frame inside it where the window render begins.
    std::shared_ptr<const AudioAsset> asset;
    std::uint64_t offset = 0;
};

// Holds the state of one refresh: the song copy, its tempo timeline, the ids already handled and
// the window renders made so far.
class TempoRefreshRun
{
public:
    // cancel is stored by reference, so the caller's function must outlive the run.
    TempoRefreshRun(Song& working, const std::function<bool()>& cancelQuery)
        : copy(working)
        , timeline(working.tempoTimeline())
        , cancel(cancelQuery)
    {
    }

    void run()
    {
        for (auto& track : copy.tracks)
            for (auto& clip : track.audioClips)
            {
                // Checked before every clip, including clips that are then skipped.
                checkTempoFollowCancel(cancel);
                // A clip handled earlier as a member of another clip's group is skipped by id.
                if (clip.tempoFollow.has_value() && !done.contains(clip.id))
                    handleGroup(clip);
            }
    }

private:
    [[nodiscard]] double secondsAt(std::int64_t tick) const noexcept
    {
        return timeline->secondsAtTick(static_cast<double>(tick));
    }

    // Returns the leader first, then every other clip that shares its non-empty timingGroupId, in
    // track and clip order. Members are not filtered for tempoFollow here; checkedMember refuses
    // them later.
    std::vector<AudioClip*> groupOf(AudioClip& leader)
    {
        std::vector<AudioClip*> members { &leader };
        if (leader.timingGroupId.empty())
            return members;
        for (auto& track : copy.tracks)
            for (auto& clip : track.audioClips)
                if (clip.id != leader.id && clip.timingGroupId == leader.timingGroupId)
                    members.push_back(&clip);
        return members;
    }

    void handleGroup(AudioClip& leader)
    {
        const auto clips = groupOf(leader);
        // A single stale member re-renders the whole group, so linked stems always come from one
        // stretcher run.
        if (std::all_of(clips.begin(), clips.end(),
                        [&](const AudioClip* clip) { return isTempoFollowRenderCurrent(copy, *clip); }))
        {
            for (const auto* clip : clips)
                done.insert(clip->id);
            return;
        }
        renderGroup(leader, clips);
    }

    void renderGroup(AudioClip& leader, const std::vector<AudioClip*>& clips)
    {
        // The window and plan come from the leader alone, and checkedMember makes every member
        // match them.
        const auto window = tempoFollowRenderWindow(copy, leader);
        const AudioClip widened = tempoFollowWindowClip(leader, window);
        const auto plan = planTempoFollowRender(copy, widened);
        const auto range = tempoFollowSourceRange(*widened.tempoFollow);
        const auto& original = *leader.tempoFollow->originalSource;
        const double rate = original.sampleRate;
        // The last anchor's frame is the output length of the window render.
        const std::uint64_t frames = plan.back().frame;
        const auto identity = tempoFollowRenderIdentity(copy, leader);
        // Refused before any member is built or any audio is stretched.
        require(frames <= audio_limits::maxSourceFrames(original.sampleRate) && frames <= maxRenderFrames &&
                    range.frameCount <= maxRenderFrames,
                "Tempo-follow render exceeds supported audio duration.");

        const double windowSeconds = secondsAt(window.startTick);
        const auto offsetAt = [&](double tick) { return tempoFollowSourceOffset(widened, range, tick); };
        // Maps an output frame x of the window render to a source offset. Frames become seconds at
        // the source rate, are shifted into song time by the window start, and become a tick
        // relative to the window, which is then read through the warp map. For example, at 48000
        // Hz, x = 48000 reads the tick one second after the window start.
        const auto sourcePosition = [&, tl = timeline](double x)
        {
            const double tick =
                tl->tickAtSeconds(x / rate + windowSeconds) - static_cast<double>(window.startTick);
            return offsetAt(tick);
        };

        // For example, an anchor at output frame 96000 whose tick reads offset 96000.3 still
        // matches.
        bool sameAsOriginal = frames == range.frameCount;
        for (const auto& anchor : plan)
            sameAsOriginal =
                sameAsOriginal && std::abs(offsetAt(static_cast<double>(anchor.tick)) -
                                           static_cast<double>(anchor.frame)) <= identityTolerance;
        // Segments with no output frames are skipped, which also avoids a division by zero. For
        // example, 48000 source frames over 24000 output frames is a stretch of 2.
        for (std::size_t i = 1; i < plan.size(); ++i)
        {
            if (plan[i].frame <= plan[i - 1].frame)
                continue;
            const double outputFrames = static_cast<double>(plan[i].frame - plan[i - 1].frame);
            const double sourceFrames =
                offsetAt(static_cast<double>(plan[i].tick)) - offsetAt(static_cast<double>(plan[i - 1].tick));
            const double stretch = sourceFrames / outputFrames;
            require(stretch >= 1.0 / maxStretch && stretch <= maxStretch,
                    "Tempo-follow stretch exceeds 16 times faster or slower than the source.");
        }

        std::vector<Member> members;
        members.reserve(clips.size());
        // Every member is checked before anything is reused or rendered, so one mismatched stem
        // refuses the whole group.
        for (auto* clip : clips)
            members.push_back(checkedMember(*clip, leader, widened, window, range, sameAsOriginal, frames));

        // Reuse is tried only when the result would differ from the original. If reuse fails, no
        // member holds an asset, and all stems then go through one call that shares the same
        // length and position function.
        if (!sameAsOriginal && !reuseRenders(members, widened, plan, window, identity, frames, windowSeconds))
        {
            require(range.frameCount >= static_cast<std::uint64_t>(minRenderSourceFrames),
                    "Pitch-preserving tempo following needs at least 64 source frames.");
            std::vector<AudioClip> stems;
            stems.reserve(members.size());
            for (const auto& member : members)
                stems.push_back(member.stem);
            auto assets = renderLinkedStemTiming(stems, frames, sourcePosition, cancel);
            for (std::size_t i = 0; i < members.size(); ++i)
            {
                // The returned assets follow the order of stems. A fresh render begins at its own
                // first frame, hence offset 0.
                members[i].asset = std::move(assets[i]);
                members[i].offset = 0;
            }
        }

        for (auto& member : members)
            update(member, plan, identity, frames, windowSeconds, rate);
    }

    Member checkedMember(AudioClip& clip, const AudioClip& leader, const AudioClip& widened,
                         TempoFollowWindow window, AudioFrameRange range, bool sameAsOriginal,
                         std::uint64_t frames)
    {
        require(clip.tempoFollow.has_value(), "A timing group member is not following tempo.");
        const auto& block = *clip.tempoFollow;
        const auto& lead = *leader.tempoFollow;
        // Members must share the leader's start, musical length, offset and direction, because
        // each is cropped from a render laid out on the leader's window.
        require(clip.start == leader.start && block.lengthTicks == lead.lengthTicks &&
                    block.offsetTicks == lead.offsetTicks && clip.reversed == leader.reversed,
                "Linked stem timing differs. Unlink or realign these clips before processing.");

        Member member;
        member.clip = &clip;
        member.widened = tempoFollowWindowClip(clip, window);
        const auto& memberBlock = *member.widened.tempoFollow;
        const auto memberRange = tempoFollowSourceRange(memberBlock);
        // Without markers the musical length of the window decides how source frames map to
        // ticks, so members must share it as well as the frame count.
        require(memberRange.frameCount == range.frameCount && memberBlock.originalSource != nullptr &&
                    memberBlock.originalSource->sampleRate == lead.originalSource->sampleRate &&
                    memberBlock.sourceLengthTicks == widened.tempoFollow->sourceLengthTicks,
                "Linked stem source timing differs.");
        require(sameRelativeMarkers(*widened.tempoFollow, memberBlock),
                "Linked stems have different warp markers.");

        member.stem.name = clip.name;
        member.stem.asset = memberBlock.originalSource;
        member.stem.sourceStartFrame = memberRange.startFrame;
        member.stem.frameCount = memberRange.frameCount;
        member.stem.reversed = clip.reversed;

        // Played as is, the member's own source and window start serve as its render. Otherwise
        // the processed-audio budget is checked for this member's channel count.
        if (sameAsOriginal)
        {
            member.asset = memberBlock.originalSource;
            member.offset = memberRange.startFrame;
        }
        else
            requireProcessedAudioBudget(copy, frames, memberBlock.originalSource->channels);
        return member;
    }

    // Takes an existing render for every member, or for none.
    bool reuseRenders(std::vector<Member>& members, const AudioClip& widened,
                      const std::vector<TempoAnchor>& plan, TempoFollowWindow window, std::uint64_t identity,
                      std::uint64_t frames, double windowSeconds)
    {
        // Each member may reuse a render from either source on its own. The first member with
        // neither clears every asset already taken, so a group never mixes reused and fresh audio.
        for (auto& member : members)
            if (!fromCache(member, widened.reversed, plan) &&
                !fromOwnRender(member, window, identity, frames, windowSeconds))
            {
                for (auto& other : members)
                    other.asset.reset();
                return false;
            }
        return true;
    }

    bool fromCache(Member& member, bool reversed, const std::vector<TempoAnchor>& plan) const
    {
        const auto& block = *member.widened.tempoFollow;
        // Linear search, first match wins. An entry matches only when it was made from the same
        // source slice, musical range, direction and markers under the same window plan.
        for (const auto& entry : cache)
            if (entry.reversed == reversed && entry.block.originalSource == block.originalSource &&
                entry.block.sourceStartFrame == block.sourceStartFrame &&
                entry.block.sourceFrameCount == block.sourceFrameCount &&
                entry.block.sourceLengthTicks == block.sourceLengthTicks &&
                entry.block.offsetTicks == block.offsetTicks &&
                entry.block.lengthTicks == block.lengthTicks &&
                entry.block.warpMarkers == block.warpMarkers && entry.block.tempoAnchors == plan)
            {
                member.asset = entry.asset;
                member.offset = entry.offset;
                return true;
            }
        return false;
    }

    // The clip's own render still covers its musical range with the same identity: crop it.
    bool fromOwnRender(Member& member, TempoFollowWindow window, std::uint64_t identity, std::uint64_t frames,
                       double windowSeconds) const
    {
        const AudioClip& clip = *member.clip;
        const auto& block = *clip.tempoFollow;
        // The old render must exist, have a plan, cover the clip's current musical range, and
        // share its direction and markers. Its context must equal the current identity or be 0.
        if (clip.asset == nullptr || block.tempoAnchors.empty() || block.renderedLengthTicks <= 0 ||
            block.renderedOffsetTicks > block.offsetTicks ||
            block.offsetTicks + block.lengthTicks > block.renderedOffsetTicks + block.renderedLengthTicks ||
            block.renderedReversed != clip.reversed || block.warpMarkers != block.renderedWarpMarkers ||
            (block.renderedContext != identity && block.renderedContext != 0))
            return false;

        // The song tick where the old render starts. Forward, the clip start moves back by the
        // current offset and forward by the rendered one: start 1000, offset 200 and rendered
        // offset 100 give 900. Reversed, the rendered range is measured back from the clip's end.
        const std::int64_t renderedStart = clip.reversed
                                               ? clip.start + block.offsetTicks + block.lengthTicks -
                                                     block.renderedOffsetTicks - block.renderedLengthTicks
                                               : clip.start - block.offsetTicks + block.renderedOffsetTicks;
        // The old render must lie inside the current window, because members are addressed
        // relative to the window start.
        if (renderedStart < window.startTick || renderedStart + block.renderedLengthTicks > window.endTick)
            return false;

        AudioClip rendered = clip;
        rendered.start = renderedStart;
        rendered.tempoFollow->offsetTicks = block.renderedOffsetTicks;
        rendered.tempoFollow->lengthTicks = block.renderedLengthTicks;
        try
        {
            // Replanning the old range on the current tempo map must give exactly the stored
            // anchors; any tempo change since then makes the old audio unusable.
            if (planTempoFollowRender(copy, rendered) != block.tempoAnchors)
                return false;
        }
        catch (const std::invalid_argument&)
        {
            return false; // the old range no longer plans: render instead
        }

        const double rate = block.originalSource->sampleRate;
        // Frames from the window start to the old render's start at the source rate; for example,
        // 0.5 s at 48000 Hz is 24000.
        auto lead = std::llround(rate * (secondsAt(renderedStart) - windowSeconds));
        if (clip.reversed)
            lead = static_cast<long long>(frames) - static_cast<long long>(block.tempoAnchors.back().frame) -
                   lead;
        // lead may not exceed the clip's read start, and the asset must hold a full window length
        // from offset onward, because update crops members out of a window-length render.
        if (lead < 0 || static_cast<std::uint64_t>(lead) > clip.sourceStartFrame)
            return false;
        const auto offset = clip.sourceStartFrame - static_cast<std::uint64_t>(lead);
        if (offset > clip.asset->frameCount() || clip.asset->frameCount() - offset < frames)
            return false;
        member.asset = clip.asset;
        member.offset = offset;
        return true;
    }

    void update(Member& member, const std::vector<TempoAnchor>& windowPlan, std::uint64_t identity,
                std::uint64_t frames, double windowSeconds, double rate)
    {
        AudioClip& clip = *member.clip;
        auto& block = *clip.tempoFollow;
        // The duration before the change, used to rescale the fades.
        const double before = audioClipDurationSeconds(clip);
        // Fades are scaled by the duration ratio only when the musical range is unchanged since
        // the last render; otherwise they are only clamped. For example, a 0.5 s fade on a clip
        // that shrinks from 4 s to 2 s becomes 0.25 s.
        const bool sameRange =
            block.lengthTicks == block.renderedLengthTicks && block.offsetTicks == block.renderedOffsetTicks;

        auto plan = planTempoFollowRender(copy, clip);
        // Frames from the window start to this clip's start. The clip's own plan length must fit
        // in the rest of the window render.
        auto lead = std::llround(rate * (secondsAt(clip.start) - windowSeconds));
        const std::uint64_t played = plan.back().frame;
        require(lead >= 0 && static_cast<std::uint64_t>(lead) <= frames &&
                    frames - static_cast<std::uint64_t>(lead) >= played,
                "Tempo crop exceeds its shared render.");
        if (clip.reversed)
            lead = static_cast<long long>(frames - played) - lead;

        clip.asset = member.asset;
        clip.sourceStartFrame = static_cast<std::uint64_t>(lead) + member.offset;
        clip.frameCount = played;
        clip.releaseTailFrames = 0;

        const double after = audioClipDurationSeconds(clip);
        for (double* fade : { &clip.fadeInSeconds, &clip.fadeOutSeconds })
        {
            if (sameRange && before > 0.0)
                *fade *= after / before;
            *fade = std::min(*fade, after);
        }

        // Records what the render was made from, which fromOwnRender compares against in later
        // runs.
        block.renderedLengthTicks = block.lengthTicks;
        block.renderedOffsetTicks = block.offsetTicks;
        block.renderedReversed = clip.reversed;
        block.tempoAnchors = std::move(plan);
        block.renderedWarpMarkers = block.warpMarkers;
        block.renderedContext = identity;

        // The cache entry is stored under the window plan rather than the clip's own plan, because
        // fromCache compares against the window plan.
        done.insert(clip.id);
        CachedRender entry;
        entry.block = *member.widened.tempoFollow;
        entry.block.tempoAnchors = windowPlan;
        entry.reversed = clip.reversed;
        entry.asset = member.asset;
        entry.offset = member.offset;
        cache.push_back(std::move(entry));
    }

    Song& copy;
    std::shared_ptr<const TempoTimeline> timeline;
    const std::function<bool()>& cancel;
    std::unordered_set<std::string> done;
    std::vector<CachedRender> cache;
};

} // namespace

void checkTempoFollowCancel(const std::function<bool()>& cancel)
{
    // An empty function never cancels.
    if (cancel && cancel())
        throw std::runtime_error("Tempo-follow rendering cancelled.");
}

// Forward, the tick is shifted by the block's offset and read from the warp map, and the range
// start is subtracted. Reversed, the tick is mirrored from the end of the musical range and the
// result from the end of the frame range, so the offset still grows with the tick. For example,
// with range start 1000, count 500 and a mirrored warp frame of 1400, the offset is 100.
double tempoFollowSourceOffset(const AudioClip& widened, AudioFrameRange range, double tick) noexcept
{
    const auto& block = *widened.tempoFollow;
    const double start = static_cast<double>(range.startFrame);
    if (widened.reversed)
        return start + static_cast<double>(range.frameCount) -
               warpFrameAtTick(block, static_cast<double>(block.offsetTicks + block.lengthTicks) - tick);
    return warpFrameAtTick(block, static_cast<double>(block.offsetTicks) + tick) - start;
}

void refreshTempoAudioClips(Song& song, const std::function<bool()>& cancel)
{
    // Validated before the staleness test, so an invalid song is refused even when nothing is
    // stale.
    validateAudioClips(song);
    if (!tempoAudioClipsNeedRefresh(song))
        return;
    // All work happens on the copy. The song changes only at the final move, after one more cancel
    // check and a second validation.
    Song copy = song;
    TempoRefreshRun(copy, cancel).run();
    checkTempoFollowCancel(cancel);
    validateAudioClips(copy);
    song = std::move(copy);
}

} // namespace quillvane
