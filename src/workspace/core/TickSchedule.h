#pragma once

#include <cstdint>
#include <string>

namespace quillvane::desktop
{

// When the Workspace's 20 Hz tick runs its slower steps. `ticksRun` counts the ticks including
// the current one.

inline constexpr std::uint64_t ticksPerSecond = 20;

// The MIDI housekeeping (device list, input routes, the automatic live-play preparation): once a
// second, never in a headless Workspace, and only while something can use MIDI input: a track
// recording, the live keyboard, or the work area (the start page hidden).
[[nodiscard]] constexpr bool midiHousekeepingDue(std::uint64_t ticksRun, bool headless, bool trackRecording,
                                                 bool keyboardVisible, bool startPageVisible) noexcept
{
    return ticksRun % ticksPerSecond == 0 && !headless &&
           (trackRecording || keyboardVisible || !startPageVisible);
}

// The MIDI status texts: five times a second.
[[nodiscard]] constexpr bool midiStatusDue(std::uint64_t ticksRun) noexcept
{
    return ticksRun % 4 == 0;
}

// The meters: every tick while the transport runs, once more after it stopped, and five times a
// second while live input plays.
[[nodiscard]] constexpr bool meterRefreshDue(bool active, bool wasActive, bool liveActive,
                                             std::uint64_t ticksRun) noexcept
{
    return active || wasActive || (liveActive && ticksRun % 4 == 0);
}

// Failures of steps that run every second go to the status line only, and the same text once:
// true when `text` is to be written, remembering it in `lastShown`.
[[nodiscard]] inline bool showQuietFailure(std::string& lastShown, const std::string& text)
{
    if (text == lastShown)
        return false;
    lastShown = text;
    return true;
}

} // namespace quillvane::desktop
