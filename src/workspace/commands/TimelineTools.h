#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{
struct Song;
struct TimelineToolInfo;
} // namespace quillvane

namespace quillvane::desktop
{

// The Workspace's timeline tools are numbered 1 to 10 (1 Select, 2 Trim, 3 Fade, 4 Scissors /
// Split, 5 Erase, 6 Move, 7 Slip source, 8 Clip gain, 9 Loop / Repeat, 10 Time stretch); the
// shared tool table lists them in key order. The table row of a tool number, or null outside 1-10.
[[nodiscard]] const TimelineToolInfo* timelineToolByNumber(int number) noexcept;

// Fade, Slip source, Clip gain, Loop / Repeat and Time stretch work only on audio clips.
[[nodiscard]] bool timelineToolNeedsAudioTrack(int number) noexcept;

inline constexpr std::string_view audioTrackToolRefusal =
    "This tool requires an audio track. Select an audio track first.";

// The status line after choosing a tool: its name, an em dash and its help, with the copy
// modifier named as it is on this platform ("Ctrl-drag"). Empty outside 1-10.
[[nodiscard]] std::string timelineToolStatusText(int number);

// The tick on the grid nearest to `tick` (halves away from zero); never below 0. A grid below 1
// counts as 1.
[[nodiscard]] std::int64_t snapToGrid(double tick, std::int64_t grid) noexcept;

// How far a folder row's disclosure button is indented: 10 pixels a nesting level, at most 40.
[[nodiscard]] int folderRowIndent(int nestingLevel) noexcept;

// How long a pattern painted at `tick` is placed: its length, cut at the arrangement's end; 0
// (nothing placed) at or after the end.
[[nodiscard]] std::int64_t paintedPatternLength(std::int64_t patternLength, std::int64_t tick,
                                                std::int64_t arrangementEnd) noexcept;

// A take of a take lane as the timeline draws it: where it sits and how its positions count,
// sample frames at its rate from its start time, or ticks from its start tick.
struct TakeSpan
{
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    double startSeconds = 0.0;
    std::uint64_t length = 0;
    double sampleRate = 48'000.0;
    bool countsFrames = false;
};

// The take position under a timeline x. The tick is worked out in double precision: single
// precision loses whole ticks past 2^24, which is under an hour at common tempos. At or before
// the take's start gives 0, at or after its end its length.
[[nodiscard]] std::uint64_t takePositionAtX(const Song& song, const TakeSpan& take, double x,
                                            double pixelsPerTick);

// The tick at which a take position lies.
[[nodiscard]] std::int64_t tickAtTakePosition(const Song& song, const TakeSpan& take, std::uint64_t position);

// The song time of a fractional tick, also before tick 0 (at the pace of the first tick) and past
// the arrangement's end (at the pace of its last tick); linear between whole ticks.
[[nodiscard]] double secondsAtFractionalTick(const Song& song, double tick);

} // namespace quillvane::desktop
