#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{
class MeterMap;
} // namespace quillvane

namespace quillvane::desktop
{

// The position display's modes, as the position-mode chooser lists them (its item id minus 1).
// Any other number is clamped into this range, so 9 shows the time to the end.
enum class TransportDisplayMode : int
{
    barsBeatsTicks = 0,
    minutesSeconds = 1,
    seconds = 2,
    sampleFrames = 3,
    timecode = 4,
    timeToEnd = 5,
};

[[nodiscard]] TransportDisplayMode transportDisplayModeFromIndex(int index) noexcept;

// The text of the position display. The position is floored at 0 (0 when not finite) and, when
// the end is known (finite and not negative), capped at the end. Bars read "001 : 1 : 000" at
// the start; minutes "01:05.250"; seconds "65.250 s"; frames count at the sample rate, or at
// 44,100 Hz when the rate is not finite and positive; timecode counts 30 frames a second as
// "hh:mm:ss:ff"; the time to the end is minutes with a leading "-", zero when the end is unknown.
// Values too large for 64 bits saturate instead of overflowing.
[[nodiscard]] std::string formatTransportPosition(const MeterMap& meters, int mode, double positionSeconds,
                                                  double sampleRate, double endSeconds,
                                                  std::int64_t positionTicks);

// The upper-case caption under the position display, one per mode.
[[nodiscard]] std::string_view transportDisplayModeName(int mode) noexcept;

// The position display while the count-in runs: the seconds left with one decimal, "1.5 s".
[[nodiscard]] std::string countInRemainingText(double remainingSeconds);
inline constexpr std::string_view countInCaption = "COUNT-IN";

// The status line while the background job runs: its title, the progress truncated to a whole
// percent, and how to cancel ("Saving project  99%  - Escape cancels" at 0.999).
[[nodiscard]] std::string jobProgressStatusText(std::string_view title, double progress);

// The status line while the plug-in scan runs ("Scanning <module>  3/10"); it wins over the
// job's text because a scan blocks the instrument choosers.
[[nodiscard]] std::string pluginScanStatusText(std::string_view moduleUtf8, std::int64_t completed,
                                               std::int64_t total);

// The quick-take button: what it stops while recording, else the long label only where the
// Workspace is wide enough to hold it.
[[nodiscard]] std::string_view quickTakeButtonText(bool recording, int workspaceWidth) noexcept;
inline constexpr int quickTakeLongLabelMinWidth = 1'180;

// The height of the position display's bold monospaced font: the text measured at height 18 is
// scaled to fill the display's width less 8 pixels, kept within 10 to 18.
[[nodiscard]] float positionFontHeight(int displayWidth, float textWidthAtEighteen) noexcept;

} // namespace quillvane::desktop
