#include "audio/tempo/TempoFollowPlan.h"

#include "audio/clips/AudioLimits.h"
#include "document/model/Song.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr double quarterFrame = 0.25;
constexpr int maxSubdivisionDepth = 32;

// Appends anchors left to right over one clip. f(x) is the unrounded frame at clip tick x from
// the clip's own start; stored frames are rounded from the window start, then made relative to
// the clip, so that every clip of a window render shares one frame grid. The seconds of a span's
// ends and middle are carried along rather than asked of the tempo map again, since the planner
// runs for every following clip before every playback.
class AnchorPlanner
{
public:
    AnchorPlanner(const TempoTimeline& timeline, std::int64_t clipStart, double windowStartSeconds,
                  double sampleRate)
        : tempo(timeline)
        , start(clipStart)
        , startSeconds(timeline.secondsAtTick(static_cast<double>(clipStart)))
        , windowSeconds(windowStartSeconds)
        , rate(sampleRate)
        , clipOffset(std::llround((startSeconds - windowStartSeconds) * sampleRate))
        , lastSeconds(startSeconds)
    {
        anchors.push_back({ 0, 0 });
    }

    // Plans the span from the last appended anchor to `to`.
    void planSpan(std::int64_t to)
    {
        const Point from { anchors.back().tick, lastSeconds };
        const Point end { to, secondsAt(to) };
        double middle = 0.0;
        if (offAtQuarterPoints(from, end, middle) && to - from.tick > 1)
        {
            const Point split { from.tick + (to - from.tick) / 2, middle };
            subdivide(from, split, 1);
            subdivide(split, end, 1);
            return;
        }
        append(end);
    }

    [[nodiscard]] std::vector<TempoAnchor> finish()
    {
        if (anchors.back().frame == 0)
            throw std::invalid_argument("Tempo-follow render must contain audio.");
        return std::move(anchors);
    }

private:
    struct Point
    {
        std::int64_t tick = 0; // clip tick
        double seconds = 0.0;  // song seconds at it
    };

    [[nodiscard]] double secondsAt(std::int64_t clipTick) const noexcept
    {
        return tempo.secondsAtTick(static_cast<double>(start) + static_cast<double>(clipTick));
    }

    [[nodiscard]] double frameOf(double seconds) const noexcept { return (seconds - startSeconds) * rate; }

    // Whether a straight line from `from` to `to` misses the tempo map by more than a quarter
    // frame at any of the three quarter points. The middle quarter point is where a split falls,
    // so its seconds are handed back.
    [[nodiscard]] bool offAtQuarterPoints(const Point& from, const Point& to,
                                          double& middleSeconds) const noexcept
    {
        const double fromFrame = frameOf(from.seconds);
        const double toFrame = frameOf(to.seconds);
        const auto span = to.tick - from.tick;
        bool off = false;
        for (std::int64_t k = 1; k <= 3; ++k)
        {
            const auto q = from.tick + (k * span) / 4;
            if (q <= from.tick || q >= to.tick)
                continue;
            const double seconds = secondsAt(q);
            if (k == 2)
                middleSeconds = seconds;
            const double line = fromFrame + (toFrame - fromFrame) * static_cast<double>(q - from.tick) /
                                                static_cast<double>(span);
            off = off || std::abs(frameOf(seconds) - line) > quarterFrame;
            if (off && k >= 2)
                return true;
        }
        return off;
    }

    void subdivide(Point from, const Point& to, int depth)
    {
        for (;;)
        {
            double middle = 0.0;
            if (!offAtQuarterPoints(from, to, middle) || to.tick - from.tick < 2 ||
                depth >= maxSubdivisionDepth)
            {
                append(to);
                return;
            }
            ++depth;
            // A span of at least two ticks always has its middle quarter point inside it.
            const Point split { from.tick + (to.tick - from.tick) / 2, middle };
            subdivide(from, split, depth);
            from = split;
        }
    }

    void append(const Point& point)
    {
        const double y = frameOf(point.seconds);
        if (!std::isfinite(y) || y < 0.0 || y > rate * static_cast<double>(audio_limits::maxSourceSeconds))
            throw std::invalid_argument("Tempo-follow render exceeds two hours.");
        if (anchors.size() >= audio_limits::maxAnchorsPerBlock)
            throw std::invalid_argument("Tempo-follow map contains too many anchors.");
        // Rounding is monotonic and the clip starts at or after the window start, so the frame
        // never falls below the clip's own offset.
        const auto frame = std::llround((point.seconds - windowSeconds) * rate) - clipOffset;
        anchors.push_back({ point.tick, static_cast<std::uint64_t>(std::max<long long>(frame, 0)) });
        lastSeconds = point.seconds;
    }

    const TempoTimeline& tempo;
    std::int64_t start;
    double startSeconds;
    double windowSeconds;
    double rate;
    long long clipOffset;
    double lastSeconds;
    std::vector<TempoAnchor> anchors;
};

// Clip ticks where the plan must break: the ends, every tempo point strictly inside the clip and
// every confirmed warp marker strictly inside it.
std::vector<std::int64_t> breakpoints(const TempoTimeline& timeline, const AudioClip& clip)
{
    const auto& block = *clip.tempoFollow;
    const auto start = clip.start;
    const auto length = block.lengthTicks;
    std::vector<std::int64_t> ticks { 0, length };

    const auto& points = timeline.points();
    auto point = std::upper_bound(points.begin(), points.end(), start,
                                  [](std::int64_t tick, const TempoPoint& p) { return tick < p.tick; });
    for (; point != points.end() && point->tick < start + length; ++point)
        ticks.push_back(point->tick - start);

    for (const auto& marker : block.warpMarkers)
    {
        const auto clipTick =
            clip.reversed ? length + block.offsetTicks - marker.tick : marker.tick - block.offsetTicks;
        if (clipTick > 0 && clipTick < length)
            ticks.push_back(clipTick);
    }
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    return ticks;
}

} // namespace

TempoFollowWindow tempoFollowRenderWindow(const Song& song, const AudioClip& clip)
{
    const auto& block = *clip.tempoFollow;
    const auto start = clip.start;
    const auto a = block.sourceLengthTicks;
    const auto b = block.offsetTicks;
    const auto length = block.lengthTicks;

    std::int64_t origin = 0;
    std::int64_t extent = 0;
    std::int64_t before = 0;
    if (clip.reversed)
    {
        // The song runs through the original backwards from its musical end.
        origin = length + b + start - a;
        extent = std::max(a, a - b);
        before = std::min<std::int64_t>(a - length - b, 0);
    }
    else
    {
        origin = start - b;
        extent = std::max(a, b + length);
        before = std::min<std::int64_t>(b, 0);
    }
    return { std::max<std::int64_t>(origin + before, 0),
             std::min(origin + extent, arrangementEndTick(song)) };
}

AudioClip tempoFollowWindowClip(const AudioClip& clip, TempoFollowWindow window)
{
    AudioClip widened = clip;
    auto& block = *widened.tempoFollow;
    if (clip.reversed)
        block.offsetTicks += clip.start + block.lengthTicks - window.endTick;
    else
        block.offsetTicks += window.startTick - clip.start;
    widened.start = window.startTick;
    block.lengthTicks = window.endTick - window.startTick;
    return widened;
}

std::vector<TempoAnchor> planTempoFollowRender(const Song& song, const AudioClip& clip)
{
    if (!clip.tempoFollow.has_value())
        throw std::invalid_argument("This audio clip is not following tempo.");
    const auto& block = *clip.tempoFollow;
    const auto start = clip.start;
    const auto length = block.lengthTicks;
    const auto endTick = arrangementEndTick(song);
    if (start < 0 || start >= endTick || length <= 0 || endTick - start < length)
        throw std::invalid_argument("Tempo-follow clip exceeds the arrangement.");
    if (block.originalSource == nullptr)
        throw std::invalid_argument("The original audio is missing.");

    const auto timeline = song.tempoTimeline();
    const auto windowStart = tempoFollowRenderWindow(song, clip).startTick;
    AnchorPlanner planner(*timeline, start, timeline->secondsAtTick(static_cast<double>(windowStart)),
                          static_cast<double>(block.originalSource->sampleRate));
    const auto ticks = breakpoints(*timeline, clip);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        planner.planSpan(ticks[i]);
    return planner.finish();
}

std::uint64_t tempoFollowRenderIdentity(const Song& song, const AudioClip& clip)
{
    return tempoFollowRenderIdentity(song, clip, nullptr);
}

std::uint64_t tempoFollowRenderIdentity(const Song& song, const AudioClip& clip,
                                        const std::vector<TempoAnchor>* clipPlan)
{
    // 64-bit FNV-1a over each value's eight bytes, least significant first.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto feed = [&hash](std::uint64_t value)
    {
        for (int byte = 0; byte < 8; ++byte)
        {
            hash ^= (value >> (8 * byte)) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    };

    const auto window = tempoFollowRenderWindow(song, clip);
    const auto widened = tempoFollowWindowClip(clip, window);
    const auto& block = *clip.tempoFollow;
    const auto& widenedBlock = *widened.tempoFollow;
    // A clip that fills its window plans exactly like the window.
    const bool sameAsClip = clipPlan != nullptr && widened.start == clip.start &&
                            widenedBlock.offsetTicks == block.offsetTicks &&
                            widenedBlock.lengthTicks == block.lengthTicks;
    const auto plan = sameAsClip ? std::vector<TempoAnchor> {} : planTempoFollowRender(song, widened);
    feed(static_cast<std::uint64_t>(widenedBlock.offsetTicks));
    feed(static_cast<std::uint64_t>(window.endTick - window.startTick));
    for (const auto& anchor : sameAsClip ? *clipPlan : plan)
    {
        feed(static_cast<std::uint64_t>(anchor.tick));
        feed(anchor.frame);
    }
    return hash == 0 ? 1 : hash;
}

} // namespace quillvane
