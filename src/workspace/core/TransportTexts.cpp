/*
 * Turns transport numbers into display strings: a position in one of six modes, a caption for each
 * mode, count-in and progress texts, the quick-take label and a fitted font height. Non-finite
 * values and out-of-range modes are clamped, and whole counts go through a saturating conversion,
 * so huge positions show the largest 64-bit value.
 */
#include "workspace/core/TransportTexts.h"

#include "document/time/MeterMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quillvane::desktop
{
namespace
{

constexpr std::int64_t maxDisplayTick = 115'200'000;
constexpr double fallbackSampleRate = 44'100.0;

// A non-negative whole number of display units; values that are not finite or do not fit in 64
// bits give the largest 64-bit value instead of undefined behaviour.
std::int64_t saturatingWhole(double whole) noexcept
{
    // 2^63 is exact as a double while the largest 64-bit integer is not, so the test is >= against
    // this limit.
    constexpr double limit = 9'223'372'036'854'775'808.0; // 2^63
    if (!std::isfinite(whole) || whole >= limit)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(whole);
}

std::int64_t saturatingRound(double value) noexcept
{
    return saturatingWhole(std::round(value));
}

std::int64_t saturatingFloor(double value) noexcept
{
    return saturatingWhole(std::floor(value));
}

// The value in decimal, padded with zeros on the left to at least `width` digits.
std::string zeroFilled(std::int64_t value, std::size_t width)
{
    std::string digits = std::to_string(value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string minutesText(std::int64_t milliseconds, bool negative)
{
    // Example: 65,250 ms gives 1 minute, 65 s mod 60 = 5 and 250 ms, "01:05.250"; minutes keep
    // growing past 99 rather than wrapping.
    return std::string(negative ? "-" : "") + zeroFilled(milliseconds / 60'000, 2) + ":" +
           zeroFilled((milliseconds / 1'000) % 60, 2) + "." + zeroFilled(milliseconds % 1'000, 3);
}

std::string fixedDecimals(double value, int decimals)
{
    std::array<char, 64> buffer {};
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
    // snprintf returns the full length it wanted, which can exceed the 63 characters the buffer
    // holds, or a negative number on error; clamping keeps the copy within what was written.
    return std::string(buffer.data(), static_cast<std::size_t>(std::clamp(length, 0, 63)));
}

} // namespace

TransportDisplayMode transportDisplayModeFromIndex(int index) noexcept
{
    // Example: -3 shows bars, beats and ticks, and 7 shows the time to the end.
    return static_cast<TransportDisplayMode>(std::clamp(index, 0, 5));
}

std::string formatTransportPosition(const MeterMap& meters, int mode, double positionSeconds,
                                    double sampleRate, double endSeconds, std::int64_t positionTicks)
{
    // Bars, beats and ticks ignore this value and read positionTicks instead.
    double position = std::isfinite(positionSeconds) ? std::max(positionSeconds, 0.0) : 0.0;
    const bool endKnown = std::isfinite(endSeconds) && endSeconds >= 0.0;
    if (endKnown)
        position = std::min(position, endSeconds);

    switch (transportDisplayModeFromIndex(mode))
    {
        case TransportDisplayMode::barsBeatsTicks:
        {
            // The tick count is bounded to 0..maxDisplayTick before the meter map sees it; bar and
            // beat come back zero-based and are shown one-based.
            const BarBeatTick at =
                meters.barBeatTickAt(std::clamp<std::int64_t>(positionTicks, 0, maxDisplayTick));
            return zeroFilled(std::int64_t { at.bar } + 1, 3) + " : " + std::to_string(at.beat + 1) + " : " +
                   zeroFilled(at.tick, 3);
        }
        case TransportDisplayMode::minutesSeconds:
            return minutesText(saturatingRound(position * 1'000.0), false);
        case TransportDisplayMode::seconds:
            return fixedDecimals(position, 3) + " s";
        case TransportDisplayMode::sampleFrames:
        {
            const double rate =
                std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
            // Example: 1.5 s at 48,000 Hz gives 72,000 frames.
            return std::to_string(saturatingRound(position * rate));
        }
        case TransportDisplayMode::timecode:
        {
            // The 1e-7 stops a product that rounding left just under a whole frame from losing
            // that frame. Example: 65.25 s is 1,957.5 frames, floored to 1,957, read as 0 h (1,957
            // / 108,000), 1 min (1,957 / 1,800), 5 s (65 mod 60) and frame 7: "00:01:05:07".
            const std::int64_t frames = saturatingFloor(position * 30.0 + 1e-7);
            return zeroFilled(frames / 108'000, 2) + ":" + zeroFilled((frames / 1'800) % 60, 2) + ":" +
                   zeroFilled((frames / 30) % 60, 2) + ":" + zeroFilled(frames % 30, 2);
        }
        case TransportDisplayMode::timeToEnd:
            break;
    }
    // Time to end falls out of the switch; with the end at 90 s and the position at 65.25 s it
    // shows "-00:24.750".
    const double left = endKnown ? std::max(endSeconds - position, 0.0) : 0.0;
    return minutesText(saturatingRound(left * 1'000.0), true);
}

std::string_view transportDisplayModeName(int mode) noexcept
{
    switch (transportDisplayModeFromIndex(mode))
    {
        case TransportDisplayMode::barsBeatsTicks:
            return "BARS / BEATS / TICKS";
        case TransportDisplayMode::minutesSeconds:
            return "MINUTES / SECONDS";
        case TransportDisplayMode::seconds:
            return "SECONDS";
        case TransportDisplayMode::sampleFrames:
            return "SAMPLE FRAMES";
        case TransportDisplayMode::timecode:
            return "TIMECODE / 30 FPS";
        case TransportDisplayMode::timeToEnd:
            break;
    }
    // Reached only for timeToEnd, since the mode was clamped into range.
    return "TIME TO END";
}

std::string countInRemainingText(double remainingSeconds)
{
    // Example: 1.46 s reads "1.5 s"; negative or non-finite values read "0.0 s".
    return fixedDecimals(std::isfinite(remainingSeconds) ? std::max(remainingSeconds, 0.0) : 0.0, 1) + " s";
}

std::string jobProgressStatusText(std::string_view title, double progress)
{
    // A non-finite progress shows 0%.
    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    const auto percent = static_cast<int>(clamped * 100.0); // truncated: 0.999 is not yet done
    return std::string(title) + "  " + std::to_string(percent) + "%  - Escape cancels";
}

std::string pluginScanStatusText(std::string_view moduleUtf8, std::int64_t completed, std::int64_t total)
{
    return "Scanning " + std::string(moduleUtf8) + "  " + std::to_string(completed) + "/" +
           std::to_string(total);
}

std::string_view quickTakeButtonText(bool recording, int workspaceWidth) noexcept
{
    if (recording)
        return "Stop Audio";
    // At exactly 1,180 pixels the long label is used.
    return workspaceWidth >= quickTakeLongLabelMinWidth ? "Quick audio take" : "Quick take";
}

float positionFontHeight(int displayWidth, float textWidthAtEighteen) noexcept
{
    // Example: a display 208 pixels wide with text 250 pixels wide at 18 gives 18 × 200 / 250 =
    // 14.4; very long text stops at 10, and a width of 8 or less counts as 1 pixel.
    const float available = static_cast<float>(std::max(displayWidth - 8, 1));
    const float measured = std::isfinite(textWidthAtEighteen) ? std::max(textWidthAtEighteen, 1.0f) : 1.0f;
    return std::clamp(18.0f * available / measured, 10.0f, 18.0f);
}

} // namespace quillvane::desktop
