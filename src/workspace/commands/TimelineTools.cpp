/*
 * Converts between timeline x, ticks, song seconds and take positions, and finds the timeline tool
 * rows for the status line. roundedTick is the double-to-tick conversion behind snapToGrid and
 * takePositionAtX, keeping NaN and huge values out of an overflowing cast. takePositionAtX and
 * tickAtTakePosition map in opposite directions across a take, in frames or in ticks.
 */
#include "workspace/commands/TimelineTools.h"

#include "document/model/Song.h"
#include "shell/ToolTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillvane::desktop
{
namespace
{

// 2^63 is exact as a double while the int64 maximum is not, so the upper test is >= 2^63 and the
// lower one < -2^63, which lets -2^63 itself through the cast.
constexpr double int64Limit = 9'223'372'036'854'775'808.0; // 2^63

// Rounds half away from zero and saturates instead of overflowing.
std::int64_t roundedTick(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded >= int64Limit)
        return std::numeric_limits<std::int64_t>::max();
    if (rounded < -int64Limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to)
{
    // The next search starts past the inserted text, so a replacement that itself contains `from`
    // is not matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

const TimelineToolInfo* timelineToolByNumber(int number) noexcept
{
    for (const auto& tool : timelineTools)
        if (timelineToolNumber(tool.code) == number)
            return &tool;
    return nullptr;
}

bool timelineToolNeedsAudioTrack(int number) noexcept
{
    const auto* tool = timelineToolByNumber(number);
    return tool != nullptr && tool->audioOnly;
}

std::string timelineToolStatusText(int number)
{
    const auto* tool = timelineToolByNumber(number);
    if (tool == nullptr)
        return {};
    return std::string(tool->name) + " \xe2\x80\x94 " + replacedAll(tool->help, "Option-drag", "Ctrl-drag");
}

std::int64_t snapToGrid(double tick, std::int64_t grid) noexcept
{
    const auto step = static_cast<double>(std::max<std::int64_t>(grid, 1));
    // With grid 240, 359.9 gives 240 and 360 (1.5 steps) rounds away from zero to 480; a negative
    // or NaN result becomes 0.
    const double snapped = std::round(tick / step) * step;
    if (!(snapped > 0.0))
        return 0;
    return roundedTick(snapped);
}

int folderRowIndent(int nestingLevel) noexcept
{
    return std::clamp(nestingLevel, 0, 4) * 10;
}

std::int64_t paintedPatternLength(std::int64_t patternLength, std::int64_t tick,
                                  std::int64_t arrangementEnd) noexcept
{
    if (tick >= arrangementEnd)
        return 0;
    // A pattern 3840 ticks long at tick 6000, with the end at 7680, is placed 1680 long; a
    // negative pattern length gives 0.
    return std::max<std::int64_t>(std::min(patternLength, arrangementEnd - tick), 0);
}

std::uint64_t takePositionAtX(const Song& song, const TakeSpan& take, double x, double pixelsPerTick)
{
    // Without a positive scale, the tick is the take's start, so the position is 0.
    const std::int64_t tick = pixelsPerTick > 0.0 ? roundedTick(x / pixelsPerTick) : take.startTick;
    if (tick <= take.startTick)
        return 0;
    if (tick >= take.endTick)
        return take.length;
    if (!take.countsFrames)
        return std::min(static_cast<std::uint64_t>(tick - take.startTick), take.length);
    // Frame-counted takes go through song time, so tempo changes inside the take count: 0.5 s past
    // the take's start at 48000 Hz is frame 24000. A rate below 1 counts as 1.
    const double frames = std::max(take.sampleRate, 1.0) * (secondsAtTick(song, tick) - take.startSeconds);
    if (!(frames > 0.0))
        return 0;
    const double rounded = std::round(frames);
    if (rounded >= static_cast<double>(take.length))
        return take.length;
    return static_cast<std::uint64_t>(rounded);
}

std::int64_t tickAtTakePosition(const Song& song, const TakeSpan& take, std::uint64_t position)
{
    if (!take.countsFrames)
    {
        // Caps the position so that startTick plus it cannot pass the int64 maximum; a negative
        // start counts as 0 for the cap.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() -
                                                      std::max<std::int64_t>(take.startTick, 0));
        return take.startTick + static_cast<std::int64_t>(std::min(position, limit));
    }
    // Frames become seconds from the take's start time, and the song turns those seconds into a
    // tick.
    return song.tickAtSeconds(static_cast<double>(position) / std::max(take.sampleRate, 1.0) +
                              take.startSeconds);
}

double secondsAtFractionalTick(const Song& song, double tick)
{
    const std::int64_t end = arrangementEndTick(song);
    if (tick < 0.0)
        return (secondsAtTick(song, 1) - secondsAtTick(song, 0)) * tick;
    const auto endTick = static_cast<double>(end);
    if (tick > endTick)
    {
        const double atEnd = secondsAtTick(song, end);
        return atEnd + (atEnd - secondsAtTick(song, std::max<std::int64_t>(end - 1, 0))) * (tick - endTick);
    }
    const double whole = std::floor(tick);
    const auto wholeTick = static_cast<std::int64_t>(whole);
    const double atWhole = secondsAtTick(song, wholeTick);
    // For tick 10.25: the seconds at 10, plus a quarter of the step to 11. The min keeps the upper
    // lookup at the end tick.
    return atWhole + (secondsAtTick(song, std::min(wholeTick + 1, end)) - atWhole) * (tick - whole);
}

} // namespace quillvane::desktop
