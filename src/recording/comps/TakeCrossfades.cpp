/*
 * Adds short linear crossfades to the boundaries of an audio comp that a take choice created. Each
 * adjacent pair of segments is tested in order; pairs beside silence, continuous in one pass,
 * unchanged from `before` or already faded are skipped. For the rest, a transition is inserted
 * into a copy and checked with checkCompStillCurrent; the length is halved after each refusal, and
 * only an accepted copy replaces the comp.
 */
#include "recording/comps/TakeCrossfades.h"

#include "document/recordings/RecordingStateError.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quillvane
{
namespace
{

// The boundary between these two segments was already there in `before`.
bool existedBefore(const RecordingComp& before, const RecordingCompSegment& left,
                   const RecordingCompSegment& right)
{
    // The first segment of `before` with left's id decides; the last segment is never a left side,
    // as it has no right neighbour.
    for (std::size_t i = 0; i + 1 < before.segments.size(); ++i)
        if (before.segments[i].id == left.id)
            return before.segments[i].end == right.start && before.segments[i + 1].id == right.id;
    return false;
}

bool alreadyCrossfaded(const RecordingComp& comp, const RecordingCompSegment& left,
                       const RecordingCompSegment& right)
{
    return std::any_of(comp.transitions.begin(), comp.transitions.end(),
                       [&](const RecordingCompTransition& t)
                       { return t.leftSegmentId == left.id && t.rightSegmentId == right.id; });
}

} // namespace

RecordingComp addTakeCrossfades(const RecordingState& state, const RecordingComp& before, RecordingComp comp,
                                const TakeEditIdentityFactory& factory)
{
    const RecordingGroup& group = findCompGroup(state.groups, comp);
    if (group.kind == RecordingMediaKind::midi)
        return comp;
    // Five milliseconds rounded to frames, 240 at 48000 Hz; a negative result clamps to 0, which
    // skips every boundary.
    const auto fiveMs =
        static_cast<std::uint64_t>(std::max<long long>(0, std::llround(group.sampleRate * 0.005)));

    for (std::size_t i = 1; i < comp.segments.size(); ++i)
    {
        // Copies, because comp is move-assigned inside the loop and references into its segments
        // would dangle.
        const RecordingCompSegment left = comp.segments[i - 1];
        const RecordingCompSegment right = comp.segments[i];
        // A segment without a pass is silence, so no crossfade is needed beside it.
        if (!left.passId || !right.passId)
            continue;
        // Left covering 50 frames from source 100 and right starting at source 150 of the same
        // pass are one continuous stretch with no seam.
        if (*left.passId == *right.passId && left.sourceStart + (left.end - left.start) == right.sourceStart)
            continue;
        if (existedBefore(before, left, right) || alreadyCrossfaded(comp, left, right))
            continue;

        // At 48000 Hz with segments of 100 and 1000 frames the fade starts at 100 frames.
        std::uint64_t length = std::min({ fiveMs, left.end - left.start, right.end - right.start });
        // From 100 the tries are 100, 50, 25, 12, 6, 3; at 1 the loop ends and the boundary keeps
        // no crossfade.
        while (length >= 2)
        {
            RecordingComp candidate = comp;
            // Kept in boundary order, as the transition windows must run left to right.
            const auto at =
                std::find_if(candidate.transitions.begin(), candidate.transitions.end(),
                             [&](const RecordingCompTransition& t) { return t.boundary > right.start; });
            candidate.transitions.insert(at,
                                         RecordingCompTransition { factory(), left.id, right.id, right.start,
                                                                   length, RecordingCrossfadeCurve::linear });
            try
            {
                checkCompStillCurrent(state, candidate);
                comp = std::move(candidate);
                break;
            }
            catch (const RecordingStateError&)
            {
                // Any RecordingStateError from the check counts as refusing this length.
                length /= 2;
            }
        }
    }
    return comp;
}

} // namespace quillvane
