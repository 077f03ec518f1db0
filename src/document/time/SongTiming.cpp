/*
 * Derives a song's timing from its meters, tempos and arrangement length. meterMap and
 * tempoTimeline build their structure once per thread and return the cached one while the inputs
 * are unchanged. The other methods convert between bars, ticks and seconds through these two,
 * clamping to the arrangement and saturating bar and tick sums instead of overflowing.
 */
#include "document/model/Song.h"

#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillvane
{
namespace
{

constexpr std::int32_t maxBar = std::numeric_limits<std::int32_t>::max();

// One cached map of each kind per thread, keyed by copies of the inputs it was built from. The
// maps are handed out as shared pointers, so a caller that still holds one keeps it valid when
// a query about another song replaces the cache entry.
struct MeterCache
{
    std::vector<MeterPoint> points;
    std::shared_ptr<const MeterMap> map;
};

struct TempoCache
{
    double projectTempo = 0.0;
    TempoMode mode = TempoMode::fixed;
    std::int64_t endTick = 0;
    std::vector<TempoPoint> points;
    std::shared_ptr<const TempoTimeline> timeline;
};

thread_local MeterCache meterCache;
thread_local TempoCache tempoCache;

std::int32_t saturatedBar(std::int64_t bar) noexcept
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(bar, std::numeric_limits<std::int32_t>::min(), maxBar));
}

std::int64_t saturatedAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

} // namespace

std::shared_ptr<const MeterMap> Song::meterMap() const
{
    auto& cache = meterCache;
    if (cache.map != nullptr && cache.points == meters)
        return cache.map;
    // Build first: a refused build leaves the cache as it was.
    auto map = std::make_shared<const MeterMap>(buildMeterMap(meters));
    auto key = meters;
    // The key is copied before any cache field changes, so a failed copy also leaves the old entry
    // whole.
    cache.points.swap(key);
    cache.map = std::move(map);
    return cache.map;
}

std::shared_ptr<const TempoTimeline> Song::tempoTimeline() const
{
    auto& cache = tempoCache;
    // The timeline depends on the arrangement end too, so lengthening the song rebuilds it.
    const auto endTick = arrangementEndTick(*this);
    if (cache.timeline != nullptr && cache.projectTempo == settings.tempo && cache.mode == tempoMode &&
        cache.endTick == endTick && cache.points == tempos)
        return cache.timeline;
    auto timeline =
        std::make_shared<const TempoTimeline>(buildTempoTimeline(tempos, settings.tempo, tempoMode, endTick));
    auto key = tempos;
    cache.projectTempo = settings.tempo;
    cache.mode = tempoMode;
    cache.endTick = endTick;
    cache.points.swap(key);
    cache.timeline = std::move(timeline);
    return cache.timeline;
}

std::int32_t Song::arrangementBarCount() const
{
    // An explicit end tick wins over the stored bar count, which wins over the sections' extent;
    // in 4/4 an end of 7680 puts tick 7679 in bar 1, so two bars.
    if (explicitEndTick > 0)
    {
        const auto bar = meterMap()->barAtTick(explicitEndTick - 1);
        // Adding one to the saturated bar would overflow int32, so it stays at the ceiling.
        return bar == maxBar ? maxBar : bar + 1;
    }
    if (arrangementBars > 0)
        return arrangementBars;
    std::int64_t largest = 0;
    for (const auto& section : sections)
        largest = std::max(largest, static_cast<std::int64_t>(section.startBar) + section.bars);
    return static_cast<std::int32_t>(std::min<std::int64_t>(largest, maxBar));
}

std::int64_t arrangementEndTick(const Song& song)
{
    if (song.explicitEndTick > 0)
        return song.explicitEndTick;
    // Without an explicit end tick, bars count as 3840 ticks each whatever the meters say.
    return static_cast<std::int64_t>(song.arrangementBarCount()) * ticksPerWholeNote;
}

TempoTimeline songTempoTimeline(const Song& song)
{
    return buildTempoTimeline(song.tempos, song.settings.tempo, song.tempoMode, arrangementEndTick(song));
}

std::int32_t Song::barAtTick(std::int64_t tick) const
{
    return meterMap()->barAtTick(tick);
}

std::int64_t Song::tickAtBar(std::int32_t bar) const
{
    return meterMap()->tickAtBar(bar);
}

double Song::bpmAtTick(std::int64_t tick) const
{
    return tempoTimeline()->bpmAtTick(static_cast<double>(tick));
}

double secondsAtTick(const Song& song, std::int64_t tick)
{
    return song.tempoTimeline()->secondsAtTick(static_cast<double>(tick));
}

std::int64_t Song::tickAtSeconds(double seconds) const
{
    const auto end = arrangementEndTick(*this);
    const double tick = std::round(tempoTimeline()->tickAtSeconds(seconds));
    // Negated so that a NaN from the timeline also maps to tick 0.
    if (!(tick > 0.0))
        return 0;
    if (tick > static_cast<double>(end))
        return end;
    return static_cast<std::int64_t>(tick);
}

double Song::secondsAtFractionalTick(double tick) const
{
    const auto end = static_cast<double>(arrangementEndTick(*this));
    const auto timeline = tempoTimeline();
    const double clamped = tick > 0.0 ? std::min(tick, end) : 0.0;
    const double whole = std::floor(clamped);
    const double atWhole = timeline->secondsAtTick(whole);
    if (whole >= end)
        return atWhole;
    // Time between whole ticks is interpolated linearly: tick 10.25 lies a quarter of the way from
    // tick 10's time to tick 11's.
    return atWhole + (timeline->secondsAtTick(whole + 1.0) - atWhole) * (clamped - whole);
}

double Song::fractionalTickAtSeconds(double seconds) const
{
    const std::int64_t end = arrangementEndTick(*this);
    const auto timeline = tempoTimeline();
    const double endSeconds = timeline->secondsAtTick(static_cast<double>(end));
    const double clamped = seconds > 0.0 ? std::min(seconds, endSeconds) : 0.0;
    std::int64_t whole = tickAtSeconds(clamped);
    // tickAtSeconds rounds to nearest and may land on the tick after the time; stepping back makes
    // whole the tick at or before it, keeping the fraction in 0..1.
    if (whole > 0 && timeline->secondsAtTick(static_cast<double>(whole)) > clamped)
        --whole;
    if (whole >= end)
        return static_cast<double>(end);
    const double atWhole = timeline->secondsAtTick(static_cast<double>(whole));
    const double step = timeline->secondsAtTick(static_cast<double>(whole + 1)) - atWhole;
    // A non-positive step gives fraction 0 instead of a division by zero.
    const double fraction = step > 0.0 ? std::clamp((clamped - atWhole) / step, 0.0, 1.0) : 0.0;
    return static_cast<double>(whole) + fraction;
}

std::int64_t Song::chordTick(const Chord& chord) const
{
    // A negative tick means the chord is placed by bar and follows the meter map.
    return chord.tick >= 0 ? chord.tick : tickAtBar(chord.bar);
}

std::int64_t Song::sectionStartTick(const Section& section) const
{
    return section.startTick >= 0 ? section.startTick : tickAtBar(section.startBar);
}

std::int64_t Song::sectionEndTick(const Section& section) const
{
    if (section.startTick >= 0)
        return saturatedAdd(section.startTick, section.lengthTicks);
    // The bar sum is widened and saturated to int32 before the bar is turned into a tick.
    return tickAtBar(saturatedBar(static_cast<std::int64_t>(section.startBar) + section.bars));
}

} // namespace quillvane
