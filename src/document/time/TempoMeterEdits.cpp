#include "document/model/Song.h"

#include "document/time/MusicalTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

bool isValidBpm(double bpm) noexcept
{
    return std::isfinite(bpm) && bpm >= minTempoBpm && bpm <= maxTempoBpm;
}

void requireBpm(double bpm)
{
    if (!isValidBpm(bpm))
        throw std::invalid_argument("Tempo must be between 4 and 1000 BPM.");
}

// True when [start, start + length) with length >= minimumLength lies inside the timeline.
bool isRangeInsideTimeline(std::int64_t start, std::int64_t length, std::int64_t minimumLength) noexcept
{
    return start >= 0 && length >= minimumLength && start <= maxArrangementTicks &&
           length <= maxArrangementTicks - start;
}

std::int32_t clampedBar(std::int64_t bar) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bar, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int64_t saturatedAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The section and chord fields a meter edit touches, worked on as copies so that the song
// changes only once every step has succeeded.
struct Anchors
{
    std::vector<Section> sections;
    std::vector<Chord> chords;
    std::int64_t explicitEndTick = 0;
};

void anchorUnder(Anchors& anchors, const MeterMap& map, std::int64_t arrangementEnd)
{
    // The song's end stays at its tick through a meter change; from now on its bar count is
    // derived from that tick.
    if (anchors.explicitEndTick <= 0)
        anchors.explicitEndTick = arrangementEnd;
    for (auto& section : anchors.sections)
    {
        if (section.startTick >= 0)
            continue;
        const auto startBar = std::max(section.startBar, 0);
        section.startTick = map.tickAtBar(startBar);
        const auto endBar = clampedBar(static_cast<std::int64_t>(section.startBar) + section.bars);
        section.lengthTicks = map.tickAtBar(endBar) - section.startTick;
    }
    for (auto& chord : anchors.chords)
    {
        if (chord.tick < 0)
            chord.tick = map.tickAtBar(chord.bar);
    }
}

void rebarUnder(Anchors& anchors, const MeterMap& map)
{
    for (auto& section : anchors.sections)
    {
        if (section.startTick < 0 || section.lengthTicks <= 0)
            continue;
        const auto startBar = map.barAtTick(section.startTick);
        const auto lastBar = map.barAtTick(saturatedAdd(section.startTick, section.lengthTicks) - 1);
        section.startBar = startBar;
        section.bars = clampedBar(static_cast<std::int64_t>(lastBar) - startBar + 1);
    }
    for (auto& chord : anchors.chords)
    {
        if (chord.tick >= 0)
            chord.bar = map.barAtTick(chord.tick);
    }
}

// Stores new meters: sections and chords are anchored under the old map and re-barred under
// the new one. Nothing here can fail once the copies are made.
void storeMeters(Song& song, std::vector<MeterPoint> meters, const MeterMap& oldMap, const MeterMap& newMap)
{
    Anchors anchors { song.sections, song.chords, song.explicitEndTick };
    anchorUnder(anchors, oldMap, song.explicitEndTick > 0 ? song.explicitEndTick : arrangementEndTick(song));
    rebarUnder(anchors, newMap);
    song.meters.swap(meters);
    song.sections.swap(anchors.sections);
    song.chords.swap(anchors.chords);
    song.explicitEndTick = anchors.explicitEndTick;
}

TempoPoint stepPoint(std::int64_t tick, double bpm)
{
    TempoPoint point;
    point.tick = tick;
    point.bpm = bpm;
    point.curve = TempoCurve::step;
    point.rampStartTick = tick;
    point.rampEndTick = tick;
    point.rampStartBpm = bpm;
    point.rampEndBpm = bpm;
    point.hasRamp = false;
    return point;
}

bool rampsWithoutDomain(const TempoPoint& point) noexcept
{
    return point.curve != TempoCurve::step && !point.hasRamp;
}

// Gives `point` the ramp that runs from `from` to `to`: the domain a ramping point without
// one implicitly has.
void setRampDomain(TempoPoint& point, const TempoPoint& from, const TempoPoint& to) noexcept
{
    point.hasRamp = true;
    point.rampStartTick = from.tick;
    point.rampEndTick = to.tick;
    point.rampStartBpm = from.bpm;
    point.rampEndBpm = to.bpm;
}

} // namespace

void Song::anchorSectionsAndChords()
{
    const auto map = buildMeterMap(meters);
    Anchors anchors { sections, chords, explicitEndTick };
    anchorUnder(anchors, map, explicitEndTick > 0 ? explicitEndTick : arrangementEndTick(*this));
    sections.swap(anchors.sections);
    chords.swap(anchors.chords);
    explicitEndTick = anchors.explicitEndTick;
}

void Song::rebarSectionsAndChords()
{
    const auto map = buildMeterMap(meters);
    Anchors anchors { sections, chords, explicitEndTick };
    rebarUnder(anchors, map);
    sections.swap(anchors.sections);
    chords.swap(anchors.chords);
}

void Song::setMeterPoint(MeterPoint point, bool snapToBar)
{
    const auto oldMap = buildMeterMap(meters);
    if (snapToBar)
        point.tick = oldMap.tickAtBar(oldMap.barAtTick(point.tick));
    validateMeterPoint(point);
    auto changed = meters;
    changed.push_back(std::move(point));
    normalizeMeterPoints(changed);
    const auto newMap = buildMeterMap(changed);
    storeMeters(*this, std::move(changed), oldMap, newMap);
}

void Song::replaceMeterRange(const std::vector<MeterPoint>& points, std::int64_t start, std::int64_t length)
{
    if (!isRangeInsideTimeline(start, length, 1))
        throw std::invalid_argument("Meter range is outside the timeline.");
    const std::int64_t end = start + length;
    const auto oldMap = buildMeterMap(meters);
    const auto replacement = buildMeterMap(points);

    std::vector<MeterPoint> changed;
    changed.reserve(meters.size() + replacement.points().size() + 1);
    for (const auto& meter : meters)
    {
        if (meter.tick < start || meter.tick >= end)
            changed.push_back(meter);
    }
    // The meter that was playing at the end of the range resumes there.
    auto resumed = oldMap.pointAt(end);
    resumed.tick = end;
    changed.push_back(std::move(resumed));
    for (const auto& meter : replacement.points())
    {
        if (meter.tick >= length)
            break;
        auto moved = meter;
        moved.tick += start;
        changed.push_back(std::move(moved));
    }
    normalizeMeterPoints(changed);
    const auto newMap = buildMeterMap(changed);
    storeMeters(*this, std::move(changed), oldMap, newMap);
}

void Song::setTempoPoint(std::int64_t tick, double bpm, TempoCurve curve)
{
    requireBpm(bpm);
    const auto endTick = arrangementEndTick(*this);
    if (tick < 0 || tick > endTick)
        throw std::invalid_argument("Tempo point is outside the arrangement.");
    auto changed = tempos;
    normalizeTempoPoints(changed);
    // The point before the new one now ramps to the new point, not along its old domain.
    const auto after = std::find_if(changed.begin(), changed.end(),
                                    [tick](const TempoPoint& point) { return point.tick >= tick; });
    if (after != changed.begin())
        (after - 1)->hasRamp = false;
    auto added = stepPoint(tick, bpm);
    added.curve = curve;
    changed.push_back(added);
    normalizeTempoPoints(changed);
    (void)buildTempoTimeline(changed, settings.tempo, TempoMode::tempoMap, endTick);
    tempos.swap(changed);
}

void Song::scaleTempo(double factor)
{
    if (!std::isfinite(factor) || !(factor > 0.0))
        throw std::invalid_argument("Tempo scale must be positive.");
    auto changed = tempos;
    if (changed.empty())
        changed.push_back(stepPoint(0, settings.tempo));
    for (auto& point : changed)
    {
        point.bpm *= factor;
        requireBpm(point.bpm);
        if (point.hasRamp)
        {
            point.rampStartBpm *= factor;
            point.rampEndBpm *= factor;
            requireBpm(point.rampStartBpm);
            requireBpm(point.rampEndBpm);
        }
    }
    (void)buildTempoTimeline(changed, settings.tempo, TempoMode::tempoMap, arrangementEndTick(*this));
    tempos.swap(changed);
}

void Song::setTempoOverRange(std::int64_t start, std::int64_t end, double bpm)
{
    requireBpm(bpm);
    std::int64_t length = 0;
    if (__builtin_sub_overflow(end, start, &length))
        throw std::invalid_argument("Tempo range is outside the timeline.");
    replaceTempoRange({ stepPoint(0, bpm) }, start, length);
}

void Song::setConstantTempo(std::int64_t start, std::int64_t end, double bpm)
{
    setTempoOverRange(start, end, bpm);
}

void Song::replaceTempoRange(const std::vector<TempoPoint>& points, std::int64_t start, std::int64_t length)
{
    if (!isRangeInsideTimeline(start, length, 1))
        throw std::invalid_argument("Tempo range is outside the timeline.");
    const std::int64_t end = start + length;

    // The effective points are the base, so a song in fixed mode becomes the equivalent
    // one-point map.
    const auto oldTimeline = buildTempoTimeline(tempos, settings.tempo, tempoMode, maxArrangementTicks);
    const auto& oldPoints = oldTimeline.points();
    const auto replacement = buildTempoTimeline(points, settings.tempo, TempoMode::tempoMap, length);
    const auto& newPoints = replacement.points();

    std::vector<TempoPoint> changed;
    changed.reserve(oldPoints.size() + newPoints.size() + 1);
    for (std::size_t i = 0; i < oldPoints.size(); ++i)
    {
        const auto& point = oldPoints[i];
        if (point.tick >= start && point.tick <= end)
            continue;
        changed.push_back(point);
        // A ramp that runs into the range keeps the shape it had.
        if (point.tick < start && rampsWithoutDomain(point) && i + 1 < oldPoints.size() &&
            oldPoints[i + 1].tick >= start)
            setRampDomain(changed.back(), point, oldPoints[i + 1]);
    }

    // Resume at the end of the range with what was playing there.
    const auto inForce =
        std::upper_bound(oldPoints.begin(), oldPoints.end(), end,
                         [](std::int64_t tick, const TempoPoint& point) { return tick < point.tick; }) -
        1;
    const auto following = inForce + 1;
    auto resumed = *inForce;
    resumed.tick = end;
    resumed.bpm = oldTimeline.bpmAtTick(static_cast<double>(end));
    const bool hasOwnDomain = inForce->hasRamp && inForce->curve != TempoCurve::step;
    if (rampsWithoutDomain(*inForce) && following != oldPoints.end())
        setRampDomain(resumed, *inForce, *following);
    else if (following == oldPoints.end() && !hasOwnDomain)
        resumed = stepPoint(end, resumed.bpm);
    // A ramp with its own domain keeps it also when nothing follows: the domain describes the
    // ramp by itself, and a step here would change the tempo after the range.
    changed.push_back(resumed);

    for (std::size_t i = 0; i < newPoints.size(); ++i)
    {
        auto point = newPoints[i];
        if (point.tick >= length)
            break;
        if (rampsWithoutDomain(point) && i + 1 < newPoints.size())
            setRampDomain(point, newPoints[i], newPoints[i + 1]);
        point.tick += start;
        if (point.hasRamp)
        {
            point.rampStartTick += start;
            point.rampEndTick += start;
        }
        changed.push_back(point);
    }

    normalizeTempoPoints(changed);
    (void)buildTempoTimeline(changed, settings.tempo, TempoMode::tempoMap, maxArrangementTicks);
    tempos.swap(changed);
}

} // namespace quillvane
