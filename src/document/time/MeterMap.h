#pragma once

#include "document/model/MeterPoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct BarBeatTick
{
    std::int32_t bar = 0;  // 0-based
    std::int32_t beat = 0; // 0-based, in beats of 3840 / denominator ticks
    std::int64_t tick = 0; // within the beat

    bool operator==(const BarBeatTick&) const = default;
};

// Bar, beat and tick arithmetic over a list of meter points: the one place where bar numbers
// are derived. Every point starts a new bar; a meter change that falls inside a bar ends that
// bar early (the interrupted bar keeps its number and is shorter than its meter says).
//
// Immutable once built, so any thread may read it; the queries are total (negative ticks and
// bars are clamped) and allocate nothing except positionText().
class MeterMap
{
public:
    // 4/4 from tick 0, as built from an empty list.
    MeterMap();

    // Sorted by tick with strictly increasing ticks, the first at tick 0.
    [[nodiscard]] const std::vector<MeterPoint>& points() const noexcept { return meterPoints; }
    // Per point, the 0-based index of the first bar it starts.
    [[nodiscard]] const std::vector<std::int32_t>& firstBarIndexes() const noexcept { return barIndexes; }

    [[nodiscard]] const MeterPoint& pointAt(std::int64_t tick) const noexcept;
    // Saturates at 2,147,483,647 for ticks far past the last point.
    [[nodiscard]] std::int32_t barAtTick(std::int64_t tick) const noexcept;
    [[nodiscard]] std::int64_t tickAtBar(std::int32_t bar) const noexcept;
    [[nodiscard]] std::int64_t nextBarStart(std::int64_t tick) const noexcept;
    [[nodiscard]] std::int64_t beatLengthAt(std::int64_t tick) const noexcept;
    // Where the metronome's click at or before the tick falls: click groups when the meter has
    // them, dotted beats in a compound meter, else plain beats.
    [[nodiscard]] std::int64_t beatStartAtOrBefore(std::int64_t tick) const noexcept;
    [[nodiscard]] std::int64_t beatSpanAt(std::int64_t tick) const noexcept;
    [[nodiscard]] BarBeatTick barBeatTickAt(std::int64_t tick) const noexcept;
    // "bar.beat.tick", bar and beat counted from 1: "1.1.0" at tick 0.
    [[nodiscard]] std::string positionText(std::int64_t tick) const;

private:
    friend MeterMap buildMeterMap(const std::vector<MeterPoint>& points);

    [[nodiscard]] std::size_t pointIndexAt(std::int64_t tick) const noexcept;
    [[nodiscard]] std::int64_t barIndexAt(std::int64_t tick) const noexcept;
    [[nodiscard]] std::int64_t barStartTick(std::int64_t bar) const noexcept;

    std::vector<MeterPoint> meterPoints;
    std::vector<std::int32_t> barIndexes;
};

// Throws std::invalid_argument when the point's tick, numerator, denominator or click groups
// are out of range.
void validateMeterPoint(const MeterPoint& point);

// Stable sort by tick; of several points at one tick only the one given last survives.
void normalizeMeterPoints(std::vector<MeterPoint>& points);

// Removes the points at or after the tick, keeping the others in order; returns how many went.
std::size_t removeMeterPointsFrom(std::vector<MeterPoint>& points, std::int64_t tick);

// Validates, normalises and indexes a copy of the list, putting 4/4 at tick 0 when no point
// lies there. Throws std::invalid_argument.
[[nodiscard]] MeterMap buildMeterMap(const std::vector<MeterPoint>& points);

// Ticks of one bar of the meter (numerator x 3840 / denominator).
[[nodiscard]] std::int64_t meterBarLength(const MeterPoint& point) noexcept;

// Ticks of one beat unit of the meter (3840 / denominator).
[[nodiscard]] std::int64_t meterBeatUnit(const MeterPoint& point) noexcept;

// 6/8, 9/8, 12/8, 6/16 and the like: more than three beats, divisible by three, eighths or
// shorter. 3/8 is not compound.
[[nodiscard]] bool isCompoundMeter(const MeterPoint& point) noexcept;

} // namespace quillvane
