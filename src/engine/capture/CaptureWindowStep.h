#pragma once

#include "engine/capture/CaptureWindow.h"

#include <cstdint>

namespace quillvane
{

// The transport as the device thread sees it at a sub-block start.
struct CaptureTransport
{
    std::int64_t position = 0;
    std::uint64_t deviceClock = 0;
    bool running = false;
    bool unchanged = true; // same graph, schedule, seek generation and loop as the window's
};

enum class CaptureWindowOutcome
{
    recording,
    endedNormally,
    failed, // the clock or start position changed: reason 8
};

struct CaptureWindowStepResult
{
    std::int64_t frames = 0; // how many frames the sub-block may have
    CaptureWindowOutcome outcome = CaptureWindowOutcome::recording;
    bool closedPass = false;
    bool closedComplete = false;
    bool openedPass = false;
};

// Keeps a fenced take inside its window, pass after pass. The render core asks before every
// sub-block how far it may render; every window boundary then falls on a sub-block start, so
// passes open and close on exact samples without splitting work inside a block. Audio thread:
// no locks, no allocation.
class CaptureWindowStep
{
public:
    // A take armed at the window start with its first pass open (an unfenced take is never
    // stepped).
    void begin(const CaptureWindow& takeWindow, std::uint64_t deviceClock) noexcept;

    [[nodiscard]] CaptureWindowStepResult step(const CaptureTransport& transport,
                                               std::int64_t asked) noexcept;

    [[nodiscard]] bool passOpen() const noexcept { return open; }
    [[nodiscard]] std::uint32_t passesOpened() const noexcept { return opened; }

private:
    CaptureWindow window;
    bool open = false;
    std::uint32_t opened = 0;
    std::uint64_t lastPassEndClock = 0;
};

} // namespace quillvane
