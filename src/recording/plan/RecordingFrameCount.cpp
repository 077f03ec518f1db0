/*
 * Turns a recording plan into the number of audio frames it covers. Each tick boundary is mapped
 * to seconds through the song's tempo, scaled by the rate and rounded to a whole frame. The first
 * pass spans rangeStart to rangeEnd, and every further loop pass adds one loop length. Each sum is
 * checked against floor(rate × 7200) before it is formed, so no unsigned arithmetic wraps.
 */
#include "recording/plan/RecordingFrameCount.h"

#include "document/model/Song.h"
#include "recording/plan/RecordingPlan.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr double sessionLimitSeconds = 7200.0;

[[noreturn]] void refuseLength()
{
    throw std::invalid_argument("The recording exceeds the two-hour session limit.");
}

[[noreturn]] void refusePasses()
{
    throw std::invalid_argument(
        "These passes exceed two hours. Reduce the pass limit or shorten the loop in Recording Setup.");
}

// llround of a position far past any session (or not a number at all) is undefined; such a
// position can only belong to a recording longer than the limit.
std::int64_t frameAt(const Song& song, std::int64_t tick, double rate, void (*refuse)())
{
    const double frame = secondsAtTick(song, tick) * rate;
    // The negated comparison also catches NaN, and 4e18 stays below the largest int64, so llround
    // below is always defined.
    if (!(std::fabs(frame) < 4.0e18))
        refuse();
    return std::llround(frame);
}

} // namespace

std::uint64_t recordingFrameCount(const Song& song, const RecordingPlan& plan, double rate)
{
    if (!std::isfinite(rate) || rate <= 0.0)
        throw std::invalid_argument("A recording sample rate is required.");

    const std::int64_t first = frameAt(song, plan.rangeStart, rate, refuseLength);
    const std::int64_t last = frameAt(song, plan.rangeEnd, rate, refuseLength);
    if (first >= last)
        throw std::invalid_argument("The recording range must contain at least one audio frame.");

    // At 48,000 frames a second the limit is 345,600,000 frames; a rate so large that the limit
    // nears 4e18 is refused as if no rate were given.
    const double limitFrames = std::floor(rate * sessionLimitSeconds);
    if (!(limitFrames < 4.0e18))
        throw std::invalid_argument("A recording sample rate is required.");
    const auto limit = static_cast<std::uint64_t>(limitFrames);
    auto total = static_cast<std::uint64_t>(last - first);

    if (plan.loop)
    {
        const std::int64_t loopStart = frameAt(song, plan.loopStart, rate, refusePasses);
        const std::int64_t loopEnd = frameAt(song, plan.loopEnd, rate, refusePasses);
        // Checking limit < total first keeps limit - total below from wrapping.
        if (loopEnd <= loopStart || limit < total)
            refusePasses();
        const auto loopFrames = static_cast<std::uint64_t>(loopEnd - loopStart);
        // The first pass is already in total, so three passes add two loops: a 4-second loop at
        // 48,000 adds 2 × 192,000 frames, and the division test refuses before that product could
        // overflow.
        const std::uint64_t repeats = plan.passes > 0 ? plan.passes - 1 : 0;
        if ((limit - total) / loopFrames < repeats)
            refusePasses();
        total += loopFrames * repeats;
    }
    if (total > limit)
        refuseLength();
    return total;
}

} // namespace quillvane
