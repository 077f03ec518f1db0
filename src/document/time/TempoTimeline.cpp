/*
 * Builds a tempo timeline from tempo points and converts between ticks and seconds over it.
 * `buildTempoTimeline` validates and normalizes the points, puts the project tempo at tick 0 when
 * no point is there, drops points past the first one after the end, and makes one segment per
 * remaining point, with `startSeconds` summed from the durations before it. Queries find the
 * segment by binary search, on `startTick` for tick-to-time or on `startSeconds` for the inverse,
 * and then integrate inside that segment. Flat and linear segments use closed forms. Smooth
 * segments use the build-time table plus one Gauss-Legendre evaluation, and `tickAtSeconds`
 * inverts those same integrals.
 */
#include "document/time/TempoTimeline.h"

#include "document/time/MusicalTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr double flatRampBpm = 1e-12;    // below this a ramp counts as flat
constexpr double tableTolerance = 1e-11; // relative, for refining a smooth table
constexpr int maxTableDepth = 24;
constexpr double inverseTolerance = 1e-10; // seconds
constexpr int maxInverseIterations = 32;
// A point's own ramp domain may start up to one arrangement length before tick 0 and end up to
// twice the arrangement limit, so a ramp can reach past either end of the timeline.
constexpr std::int64_t minRampStartTick = -maxArrangementTicks;
constexpr std::int64_t maxRampEndTick = 2 * maxArrangementTicks;

// 8-point Gauss-Legendre rule on [-1, 1]: positive abscissae and their weights.
constexpr std::array<double, 4> gaussAbscissae { 0.1834346424956498049394761, 0.5255324099163289858177390,
                                                 0.7966664774136267395915539, 0.9602898564975362316835609 };
constexpr std::array<double, 4> gaussWeights { 0.3626837833783619829651504, 0.3137066458778872873379622,
                                               0.2223810344533744705443560, 0.1012285362903762591525314 };

// Cubic easing 3r²−2r³. It maps 0 to 0 and 1 to 1 with zero slope at both ends, and r = 0.5 gives
// (3−1)·0.25 = 0.5. Clamping r makes the start and end tempos hold outside the ramp domain.
double smoothShape(double r) noexcept
{
    r = std::clamp(r, 0.0, 1.0);
    return (3.0 - 2.0 * r) * r * r;
}

bool isValidBpm(double bpm) noexcept
{
    return std::isfinite(bpm) && bpm >= minTempoBpm && bpm <= maxTempoBpm;
}

[[noreturn]] void throwTempoRange()
{
    throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
}

void validateTempoPoint(const TempoPoint& point)
{
    if (!isValidBpm(point.bpm))
        throwTempoRange();
    // Casting to unsigned turns a negative tick into a huge value, so this one comparison rejects
    // ticks below 0 as well as ticks above the maximum. Curve values above 2 are also rejected.
    if (static_cast<std::uint64_t>(point.tick) > static_cast<std::uint64_t>(maxArrangementTicks) ||
        static_cast<std::uint32_t>(point.curve) > 2)
        throw std::invalid_argument("Invalid tempo position or curve.");
    if (!point.hasRamp)
        return;
    // An own ramp needs a non-empty domain inside the allowed bounds, and the domain must start at
    // or before the point itself.
    if (point.rampStartTick < minRampStartTick || point.rampStartTick >= point.rampEndTick ||
        point.rampEndTick > maxRampEndTick || point.rampStartTick > point.tick)
        throw std::invalid_argument("Invalid tempo ramp domain.");
    if (!isValidBpm(point.rampStartBpm) || !isValidBpm(point.rampEndBpm))
        throwTempoRange();
}

double clampTick(double tick, std::int64_t end) noexcept
{
    if (std::isnan(tick))
        return 0.0;
    return std::clamp(tick, 0.0, static_cast<double>(end));
}

// The quantities the integrals share.
struct SegmentTerms
{
    double length;   // ticks
    double atOneBpm; // seconds the segment lasts at 1 BPM
    double b0;
    double d; // end minus start tempo of the ramp
    double f; // ramp fraction per segment fraction
    double c; // ramp fraction at the segment start
};

// Segment fraction u maps to ramp fraction r = c + f·u. For example, a segment from 960 to 1920
// with a ramp domain from 0 to 1920 gives f = 0.5 and c = 0.5, so u = 0 gives r = 0.5. Dividing
// `atOneBpm` by a tempo gives real seconds: 960 ticks take 60 s at 1 BPM and 0.5 s at 120 BPM.
SegmentTerms termsOf(const TempoSegment& s) noexcept
{
    const double length = s.endTick - s.startTick;
    const double domain = s.rampEndTick - s.rampStartTick;
    return { length,          length * 60.0 / static_cast<double>(ticksPerQuarterNote),
             s.rampStartBpm,  s.rampEndBpm - s.rampStartBpm,
             length / domain, (s.startTick - s.rampStartTick) / domain };
}

bool isFlat(const TempoSegment& s, const SegmentTerms& t) noexcept
{
    // Step segments, and ramps whose tempos differ by less than `flatRampBpm`, play at the
    // constant `rampStartBpm`.
    return (s.curve != TempoCurve::linear && s.curve != TempoCurve::smooth) || std::abs(t.d) < flatRampBpm;
}

// Exact integral of a linear ramp between two segment fractions that both lie in its domain.
double linearRampSeconds(const SegmentTerms& t, double a, double b) noexcept
{
    // Integrates 1/(b0 + d·(c + f·u)) over [a, b], which is a logarithm of the ratio of the tempos
    // at b and a. `log1p` keeps precision when the interval is short.
    const double fd = t.f * t.d;
    return t.atOneBpm / fd * std::log1p(fd * (b - a) / (t.c * t.d + t.b0 + fd * a));
}

// Adaptive bisection. When the whole-interval estimate and the two-half estimate disagree beyond
// the relative tolerance and the depth limit is not reached, the left half is refined by recursion
// and the loop then continues on the right half. Entries are therefore appended in increasing
// fraction order, each holding cumulative seconds.
void appendRefined(const TempoSegment& segment, double a, double b, int depth, double& sum,
                   std::vector<SmoothTableEntry>& table)
{
    for (;;)
    {
        const double m = (a + b) / 2.0;
        const double whole = segment.secondsBetween(a, b);
        const double halves = segment.secondsBetween(a, m) + segment.secondsBetween(m, b);
        if (depth < maxTableDepth && std::abs(halves - whole) > tableTolerance * std::max(halves, 1.0))
        {
            ++depth;
            appendRefined(segment, a, m, depth, sum, table);
            a = m;
            continue;
        }
        sum += halves;
        table.push_back({ b, sum });
        return;
    }
}

// The last entry always has fraction 1.0 and the whole segment's seconds, and the build uses it as
// the segment duration.
std::vector<SmoothTableEntry> buildSmoothTable(const TempoSegment& segment)
{
    std::vector<SmoothTableEntry> table;
    table.reserve(1);
    double sum = 0.0;
    const double whole = segment.secondsBetween(0.0, 1.0);
    const double halves = segment.secondsBetween(0.0, 0.5) + segment.secondsBetween(0.5, 1.0);
    if (std::abs(halves - whole) > tableTolerance * std::max(halves, 1.0))
    {
        appendRefined(segment, 0.0, 0.5, 1, sum, table);
        appendRefined(segment, 0.5, 1.0, 1, sum, table);
    }
    else
    {
        sum += halves;
        table.push_back({ 1.0, sum });
    }
    return table;
}

// Fallback first point: a step at tick 0 at the project tempo.
TempoPoint projectTempoPoint(double projectTempo)
{
    TempoPoint point;
    point.tick = 0;
    point.bpm = projectTempo;
    point.curve = TempoCurve::step;
    point.rampStartBpm = projectTempo;
    point.rampEndBpm = projectTempo;
    return point;
}

} // namespace

double TempoSegment::bpmAtFraction(double u) const noexcept
{
    const auto t = termsOf(*this);
    // Besides giving the tempo, this serves as the Newton derivative in `tickAtSeconds`, since
    // d(seconds)/du = `atOneBpm` / bpm.
    if (isFlat(*this, t))
        return t.b0;
    const double r = t.c + t.f * u;
    return t.b0 + t.d * (curve == TempoCurve::linear ? std::clamp(r, 0.0, 1.0) : smoothShape(r));
}

double TempoSegment::secondsBetween(double a, double b) const noexcept
{
    if (!(a < b))
        return 0.0;
    const auto t = termsOf(*this);
    if (isFlat(*this, t))
        return (b - a) * t.atOneBpm / t.b0;

    if (curve == TempoCurve::linear)
    {
        // The ramp runs between ramp fractions 0 and 1; outside them its end tempos hold, so a
        // ramp cut short by a later point, or a point after its ramp's end, never extrapolates.
        const double rampStarts = -t.c / t.f;
        const double rampEnds = (1.0 - t.c) / t.f;
        double seconds = 0.0;
        if (a < rampStarts)
        {
            const double to = std::min(b, rampStarts);
            seconds += (to - a) * t.atOneBpm / t.b0;
            a = to;
        }
        if (a < b && a < rampEnds)
        {
            const double to = std::min(b, rampEnds);
            seconds += linearRampSeconds(t, a, to);
            a = to;
        }
        if (a < b)
            seconds += (b - a) * t.atOneBpm / (t.b0 + t.d);
        return seconds;
    }

    // 8-point Gauss-Legendre rule on [a, b]: each weight is applied to the symmetric node pair m ±
    // h·x, and h times the sum approximates the integral of 1/bpm.
    const double h = (b - a) / 2.0;
    const double m = (a + b) / 2.0;
    auto inverseTempo = [&](double u) { return 1.0 / (t.b0 + t.d * smoothShape(t.c + t.f * u)); };
    double sum = 0.0;
    for (std::size_t k = 0; k < gaussAbscissae.size(); ++k)
        sum += gaussWeights[k] *
               (inverseTempo(m - h * gaussAbscissae[k]) + inverseTempo(m + h * gaussAbscissae[k]));
    return h * t.atOneBpm * sum;
}

double TempoSegment::secondsAt(double tick) const noexcept
{
    // The build gives every segment at least one tick of length, so this division is defined.
    const double x = std::clamp((tick - startTick) / (endTick - startTick), 0.0, 1.0);
    const auto after =
        std::upper_bound(smoothTable.begin(), smoothTable.end(), x,
                         [](double value, const SmoothTableEntry& e) { return value < e.fraction; });
    // Non-smooth segments have an empty table and integrate directly from 0. Smooth segments start
    // from the last table entry at or below x, so only the remainder is integrated.
    if (after == smoothTable.begin())
        return secondsBetween(0.0, x);
    const auto& base = *(after - 1);
    return base.seconds + secondsBetween(base.fraction, x);
}

TempoTimeline::TempoTimeline()
{
    // Gives a default timeline one step segment over ticks 0 to 1, so `segmentAt` always has a
    // front segment to return.
    effectivePoints.push_back(projectTempoPoint(120.0));
    TempoSegment segment;
    segment.startTick = 0.0;
    segment.endTick = 1.0;
    segment.rampEndTick = 1.0;
    segment.durationSeconds = segment.secondsBetween(0.0, 1.0);
    segmentList.push_back(std::move(segment));
}

const TempoSegment& TempoTimeline::segmentAt(double tick) const noexcept
{
    if (std::isnan(tick))
        tick = 0.0;
    const auto after = std::upper_bound(segmentList.begin(), segmentList.end(), tick,
                                        [](double t, const TempoSegment& s) { return t < s.startTick; });
    // Returns the last segment starting at or before the tick; ticks before the first segment fall
    // back to the first one.
    return after == segmentList.begin() ? segmentList.front() : *(after - 1);
}

double TempoTimeline::bpmAtTick(double tick) const noexcept
{
    tick = clampTick(tick, end);
    const auto& segment = segmentAt(tick);
    const double b0 = segment.rampStartBpm;
    const double d = segment.rampEndBpm - segment.rampStartBpm;
    // Clamping x to the ramp domain holds the start or end tempo outside it, which matches
    // `secondsBetween`.
    const double x =
        std::clamp((tick - segment.rampStartTick) / (segment.rampEndTick - segment.rampStartTick), 0.0, 1.0);
    switch (segment.curve)
    {
        case TempoCurve::linear:
            return b0 + d * x;
        case TempoCurve::smooth:
            return b0 + d * smoothShape(x);
        case TempoCurve::step:
            break;
    }
    return b0;
}

double TempoTimeline::secondsAtTick(double tick) const noexcept
{
    tick = clampTick(tick, end);
    const auto& segment = segmentAt(tick);
    return segment.startSeconds + segment.secondsAt(tick);
}

double TempoTimeline::tickAtSeconds(double seconds) const noexcept
{
    // A NaN time fails this test and also returns 0.
    if (!(seconds > 0.0))
        return 0.0;
    if (seconds >= secondsAtTick(static_cast<double>(end)))
        return static_cast<double>(end);

    const auto after =
        std::upper_bound(segmentList.begin(), segmentList.end(), seconds,
                         [](double s, const TempoSegment& seg) { return s < seg.startSeconds; });
    const auto& segment = after == segmentList.begin() ? segmentList.front() : *(after - 1);
    double s = seconds - segment.startSeconds;
    const auto t = termsOf(segment);
    const double ticksPerSecondPerBpm = static_cast<double>(ticksPerQuarterNote) / 60.0;

    // For example, 1 s at 120 BPM is 1 × 960/60 × 120 = 1920 ticks.
    if (isFlat(segment, t))
        return segment.startTick + s * ticksPerSecondPerBpm * t.b0;

    if (segment.curve == TempoCurve::linear)
    {
        // The inverse of secondsBetween, piece by piece: start tempo before the ramp domain,
        // the exact inverse of the ramp integral inside it, end tempo after it.
        const double rampStarts = -t.c / t.f;
        const double rampEnds = (1.0 - t.c) / t.f;
        double u = 0.0;
        // The domain starts inside the segment, so the constant start tempo plays first.
        if (rampStarts > 0.0)
        {
            const double before = rampStarts * t.atOneBpm / t.b0;
            if (s < before)
                return segment.startTick + s * ticksPerSecondPerBpm * t.b0;
            s -= before;
            u = rampStarts;
        }
        if (rampEnds > u)
        {
            const double inside = linearRampSeconds(t, u, rampEnds);
            if (s < inside)
            {
                // Solving s = `atOneBpm`/fd · ln(1 + fd·Δu/B(u)) for Δu gives
                // B(u)·expm1(fd·s/`atOneBpm`)/fd, which is multiplied by the length to get ticks.
                const double fd = t.f * t.d;
                return segment.startTick + t.length * u +
                       std::expm1(fd * s / t.atOneBpm) * (t.c * t.d + t.b0 + fd * u) * t.length / fd;
            }
            s -= inside;
            u = rampEnds;
        }
        return segment.startTick + t.length * u + s * ticksPerSecondPerBpm * (t.b0 + t.d);
    }

    // Smooth: bracket the time in the table, then Newton steps guarded by bisection.
    const auto& table = segment.smoothTable;
    const auto past =
        std::upper_bound(table.begin(), table.end(), s,
                         [](double value, const SmoothTableEntry& e) { return value < e.seconds; });
    // The first entry whose cumulative seconds exceed s bounds the answer from above, and the
    // entry before it bounds it from below.
    double lo = past == table.begin() ? 0.0 : (past - 1)->fraction;
    double hi = past == table.end() ? 1.0 : past->fraction;
    auto errorAt = [&](double u) { return segment.secondsAt(segment.startTick + t.length * u) - s; };
    if (std::abs(errorAt(lo)) < inverseTolerance)
        return segment.startTick + t.length * lo;
    double u = (lo + hi) / 2.0;
    for (int i = 0; i < maxInverseIterations; ++i)
    {
        const double e = errorAt(u);
        if (std::abs(e) < inverseTolerance)
            break;
        // A positive error means u overshoots, so the bracket shrinks from the side the error
        // shows.
        if (e > 0.0)
            hi = u;
        else
            lo = u;
        // Newton step Δu = −e·bpm/`atOneBpm`. If the step leaves the bracket, bisection takes
        // over. After the iteration limit, the last estimate is returned.
        u -= e * segment.bpmAtFraction(u) / t.atOneBpm;
        if (!(u > lo && u < hi))
            u = (lo + hi) / 2.0;
    }
    return segment.startTick + u * t.length;
}

std::int64_t TempoTimeline::sampleAtTick(double tick, double sampleRate) const noexcept
{
    const double frame = std::round(secondsAtTick(tick) * sampleRate);
    if (std::isnan(frame))
        return 0;
    // Clamping keeps the cast to int64 defined for huge times or sample rates.
    constexpr double limit = 9.2e18; // inside the int64 range
    return static_cast<std::int64_t>(std::clamp(frame, -limit, limit));
}

std::size_t TempoTimeline::footprintBytes() const noexcept
{
    std::size_t bytes = sizeof(TempoTimeline) + effectivePoints.capacity() * sizeof(TempoPoint) +
                        segmentList.capacity() * sizeof(TempoSegment);
    for (const auto& segment : segmentList)
        bytes += segment.smoothTable.capacity() * sizeof(SmoothTableEntry);
    return bytes;
}

void normalizeTempoPoints(std::vector<TempoPoint>& points)
{
    // A stable sort keeps the input order among equal ticks, so skipping each point that has a
    // successor at the same tick keeps the one given last.
    std::stable_sort(points.begin(), points.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        if (i + 1 < points.size() && points[i + 1].tick == points[i].tick)
            continue;
        if (kept != i)
            points[kept] = points[i];
        ++kept;
    }
    points.resize(kept);
}

TempoTimeline buildTempoTimeline(const std::vector<TempoPoint>& points, double projectTempo, TempoMode mode,
                                 std::int64_t endTick)
{
    const std::int64_t end = std::clamp<std::int64_t>(endTick, 0, maxArrangementTicks);
    if (!isValidBpm(projectTempo))
        throwTempoRange();
    if (points.size() > maxTempoPoints)
        throw std::invalid_argument("Tempo maps support at most 65,536 points.");
    for (const auto& point : points)
        validateTempoPoint(point);

    TempoTimeline timeline;
    timeline.end = end;
    auto& effective = timeline.effectivePoints;
    effective.clear();
    // In fixed mode `effective` stays empty, so only the project-tempo point below is inserted.
    if (mode == TempoMode::tempoMap)
        effective = points;
    normalizeTempoPoints(effective);
    if (effective.empty() || effective.front().tick != 0)
        effective.insert(effective.begin(), projectTempoPoint(projectTempo));

    // Keep the first point after the end: it gives the segment holding the end its ramp target.
    const auto firstAfterEnd =
        std::find_if(effective.begin(), effective.end(), [end](const TempoPoint& p) { return p.tick > end; });
    // For example, with end 1000 and points at 0, 960, 1920 and 2880, the points 0, 960 and 1920
    // remain, and the segment from 960 to 1920 takes its ramp target from the point at 1920.
    if (firstAfterEnd != effective.end())
        effective.erase(firstAfterEnd + 1, effective.end());

    auto& segments = timeline.segmentList;
    segments.clear();
    segments.reserve(effective.size());
    double runningSeconds = 0.0;
    for (std::size_t i = 0; i < effective.size(); ++i)
    {
        const auto& point = effective[i];
        const bool last = i + 1 == effective.size();
        TempoSegment segment;
        segment.startTick = static_cast<double>(point.tick);
        // The last segment reaches the end tick and is at least one tick long, even when its point
        // lies past the end.
        segment.endTick = static_cast<double>(last ? std::max(end, point.tick + 1) : effective[i + 1].tick);
        segment.startSeconds = runningSeconds;
        segment.curve = point.curve;
        segment.rampStartBpm = point.bpm;
        // By default a segment ramps across itself to the next point's tempo. A point with its own
        // non-step ramp replaces both the domain and the tempos below.
        segment.rampEndBpm = last ? point.bpm : effective[i + 1].bpm;
        segment.rampStartTick = segment.startTick;
        segment.rampEndTick = segment.endTick;
        if (point.hasRamp && point.curve != TempoCurve::step)
        {
            segment.rampStartTick = static_cast<double>(point.rampStartTick);
            segment.rampEndTick = static_cast<double>(point.rampEndTick);
            segment.rampStartBpm = point.rampStartBpm;
            segment.rampEndBpm = point.rampEndBpm;
        }
        // A smooth ramp between equal tempos counts as flat and needs no table.
        if (segment.curve == TempoCurve::smooth && segment.rampStartBpm != segment.rampEndBpm)
        {
            segment.smoothTable = buildSmoothTable(segment);
            segment.durationSeconds = segment.smoothTable.back().seconds;
        }
        else
        {
            segment.durationSeconds = segment.secondsBetween(0.0, 1.0);
        }
        runningSeconds += segment.durationSeconds;
        segments.push_back(std::move(segment));
    }
    return timeline;
}

} // namespace quillvane
