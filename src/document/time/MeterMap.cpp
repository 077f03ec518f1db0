/*
 * Derives bar and beat positions from a list of meter points. buildMeterMap validates each point,
 * sorts and deduplicates a copy, puts 4/4 at tick 0 when no point lies there, and stores per point
 * the index of its first bar. Queries then binary-search the point in force by tick, or by
 * first-bar index, and divide within that point's bar length. Click groups, then compound meters,
 * then plain beats decide where metronome beats start and how long they last.
 */
#include "document/time/MeterMap.h"

#include "document/time/MusicalTime.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace
{

constexpr std::int32_t maxBar = std::numeric_limits<std::int32_t>::max();

MeterPoint fourFourAtZero()
{
    return MeterPoint {};
}

bool isPowerOfTwo(std::int32_t value) noexcept
{
    // Clearing the lowest set bit leaves zero only for a single set bit: 8 & 7 is 0, 12 & 11 is 8.
    return value > 0 && (value & (value - 1)) == 0;
}

} // namespace

std::int64_t meterBarLength(const MeterPoint& point) noexcept
{
    return static_cast<std::int64_t>(point.numerator) * ticksPerWholeNote / point.denominator;
}

std::int64_t meterBeatUnit(const MeterPoint& point) noexcept
{
    return ticksPerWholeNote / point.denominator;
}

bool isCompoundMeter(const MeterPoint& point) noexcept
{
    // 6/8 passes all three tests; 3/8 fails the first and 6/4 the last.
    return point.numerator > 3 && point.numerator % 3 == 0 && point.denominator >= 8;
}

void validateMeterPoint(const MeterPoint& point)
{
    // The unsigned cast turns a negative tick into a huge value, so one comparison refuses both
    // ends; a denominator of zero or less fails isPowerOfTwo, so the bar and beat lengths never
    // divide by zero.
    if (static_cast<std::uint64_t>(point.tick) > static_cast<std::uint64_t>(maxArrangementTicks) ||
        point.numerator < 1 || point.numerator > 64 || point.denominator > 64 ||
        !isPowerOfTwo(point.denominator))
        throw std::invalid_argument(
            "Invalid meter: use 1\u201364 beats and a power-of-two denominator through 64.");
    if (point.clickGroups.empty())
        return;
    std::int64_t sum = 0;
    for (const auto group : point.clickGroups)
    {
        if (group <= 0 || group > point.numerator)
            throw std::invalid_argument("Invalid meter click grouping.");
        sum += group;
    }
    if (sum != point.numerator)
        throw std::invalid_argument("Meter click groups must add to the numerator.");
}

void normalizeMeterPoints(std::vector<MeterPoint>& points)
{
    std::stable_sort(points.begin(), points.end(),
                     [](const MeterPoint& a, const MeterPoint& b) { return a.tick < b.tick; });
    // Keep the last point of every run of equal ticks.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        // A point whose successor has the same tick is skipped; the stable sort kept equal ticks
        // in input order, so the survivor is the one given last.
        if (i + 1 < points.size() && points[i + 1].tick == points[i].tick)
            continue;
        if (kept != i)
            points[kept] = std::move(points[i]);
        ++kept;
    }
    points.resize(kept);
}

std::size_t removeMeterPointsFrom(std::vector<MeterPoint>& points, std::int64_t tick)
{
    return std::erase_if(points, [tick](const MeterPoint& point) { return point.tick >= tick; });
}

MeterMap buildMeterMap(const std::vector<MeterPoint>& points)
{
    if (points.size() > maxMeterPoints)
        throw std::invalid_argument("Meter maps support at most 65,536 points.");
    for (const auto& point : points)
        validateMeterPoint(point);

    MeterMap map;
    map.meterPoints = points;
    normalizeMeterPoints(map.meterPoints);
    // Every map has a point at tick 0, which lets pointIndexAt fall back to index 0 for earlier
    // ticks.
    if (map.meterPoints.empty() || map.meterPoints.front().tick != 0)
        map.meterPoints.insert(map.meterPoints.begin(), fourFourAtZero());

    map.barIndexes.assign(map.meterPoints.size(), 0);
    std::int64_t index = 0;
    for (std::size_t i = 1; i < map.meterPoints.size(); ++i)
    {
        const auto length = meterBarLength(map.meterPoints[i - 1]);
        const auto distance = map.meterPoints[i].tick - map.meterPoints[i - 1].tick;
        // Ceiling division counts a bar cut short by the next point: 4/4 at 0 and a point at 5760
        // give (5760 + 3839) / 3840 = 2, so bar 1 lasts only 1920 ticks.
        index += (distance + length - 1) / length;
        // Validated ticks and bar lengths keep this far below the int32 range.
        map.barIndexes[i] = static_cast<std::int32_t>(index);
    }
    return map;
}

MeterMap::MeterMap()
    : meterPoints { fourFourAtZero() }
    , barIndexes { 0 }
{
}

std::size_t MeterMap::pointIndexAt(std::int64_t tick) const noexcept
{
    // upper_bound finds the first point after the tick, so the one before it is in force,
    // including a point exactly at the tick.
    const auto after = std::upper_bound(meterPoints.begin(), meterPoints.end(), tick,
                                        [](std::int64_t t, const MeterPoint& p) { return t < p.tick; });
    if (after == meterPoints.begin())
        return 0;
    return static_cast<std::size_t>(after - meterPoints.begin()) - 1;
}

const MeterPoint& MeterMap::pointAt(std::int64_t tick) const noexcept
{
    return meterPoints[pointIndexAt(tick)];
}

std::int64_t MeterMap::barIndexAt(std::int64_t tick) const noexcept
{
    const auto i = pointIndexAt(tick);
    const auto& point = meterPoints[i];
    const std::int64_t offset = tick > point.tick ? tick - point.tick : 0;
    return barIndexes[i] + offset / meterBarLength(point);
}

std::int64_t MeterMap::barStartTick(std::int64_t bar) const noexcept
{
    if (bar < 0)
        bar = 0;
    const auto after = std::upper_bound(barIndexes.begin(), barIndexes.end(), bar,
                                        [](std::int64_t b, std::int32_t index) { return b < index; });
    // Takes the last point whose first bar is at or before the requested bar, then counts whole
    // bars of its meter from its tick.
    const auto i = after == barIndexes.begin() ? 0 : static_cast<std::size_t>(after - barIndexes.begin()) - 1;
    return meterPoints[i].tick + meterBarLength(meterPoints[i]) * (bar - barIndexes[i]);
}

std::int32_t MeterMap::barAtTick(std::int64_t tick) const noexcept
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(barIndexAt(tick), maxBar));
}

std::int64_t MeterMap::tickAtBar(std::int32_t bar) const noexcept
{
    return barStartTick(bar);
}

std::int64_t MeterMap::nextBarStart(std::int64_t tick) const noexcept
{
    return barStartTick(barIndexAt(tick) + 1);
}

std::int64_t MeterMap::beatLengthAt(std::int64_t tick) const noexcept
{
    return meterBeatUnit(pointAt(tick));
}

std::int64_t MeterMap::beatStartAtOrBefore(std::int64_t tick) const noexcept
{
    const auto barStart = barStartTick(barIndexAt(tick));
    const std::int64_t offset = tick > barStart ? tick - barStart : 0;
    const auto& point = pointAt(tick);
    const auto unit = meterBeatUnit(point);
    if (point.clickGroups.empty())
    {
        // In a compound meter a click spans three units: 6/8 has unit 480 and click 1440, so tick
        // 2000 in a bar at 0 gives 1440.
        const auto beat = isCompoundMeter(point) ? unit * 3 : unit;
        return barStart + offset - offset % beat;
    }
    auto boundary = barStart;
    for (const auto group : point.clickGroups)
    {
        const auto length = group * unit;
        // Walks the groups to the one holding the tick: 7/8 grouped 2+2+3 has boundaries at 0, 960
        // and 1920 from the bar start.
        if (tick < boundary + length)
            return boundary;
        boundary += length;
    }
    return barStart;
}

std::int64_t MeterMap::beatSpanAt(std::int64_t tick) const noexcept
{
    const auto& point = pointAt(tick);
    const auto unit = meterBeatUnit(point);
    if (point.clickGroups.empty())
        return isCompoundMeter(point) ? unit * 3 : unit;
    const auto barStart = barStartTick(barIndexAt(tick));
    std::int64_t offset = tick > barStart ? tick - barStart : 0;
    for (const auto group : point.clickGroups)
    {
        const auto length = group * unit;
        if (offset < length)
            return length;
        offset -= length;
    }
    return point.clickGroups.front() * unit;
}

BarBeatTick MeterMap::barBeatTickAt(std::int64_t tick) const noexcept
{
    const auto bar = barIndexAt(tick);
    const auto barStart = barStartTick(bar);
    const std::int64_t offset = tick > barStart ? tick - barStart : 0;
    // The beat here is always the plain unit, even in compound or grouped meters, matching how
    // parseBarBeatTick reads typed positions.
    const auto unit = beatLengthAt(tick);
    return { static_cast<std::int32_t>(std::min<std::int64_t>(bar, maxBar)),
             static_cast<std::int32_t>(offset / unit), offset % unit };
}

std::string MeterMap::positionText(std::int64_t tick) const
{
    const auto position = barBeatTickAt(tick);
    return std::to_string(static_cast<std::int64_t>(position.bar) + 1) + "." +
           std::to_string(position.beat + 1) + "." + std::to_string(position.tick);
}

} // namespace quillvane
