#pragma once

#include <chrono>
#include <thread>

namespace quillvane::tests
{

// Tests wait for events, never for a speed: a machine shared with other work may take any time
// to get a thread going. Where the code under test offers a hook (a callback, a counter, a
// pause of its workers) a test waits on that. Where state is reached on a thread of the code's
// own with nothing to wait on (a folder a background reaper removes, a block the media store's
// fill worker caches on its own), a test polls for it with this bound.
//
// Generous timeout: far above anything a loaded machine needs, it only turns a hang into a
// failure well before the suite's own timeout. It is never a check of how quickly anything ran.
inline constexpr std::chrono::seconds generousTimeout { 120 };

// Polls `done` until it holds or the generous timeout passes; returns its last answer.
template <typename Condition>
[[nodiscard]] bool eventually(Condition&& done)
{
    // Generous timeout (see above), not a speed check.
    const auto giveUp = std::chrono::steady_clock::now() + generousTimeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// As eventually, calling `step` before each look: for state that moves only when the test
// drives it (a render that must run until a capture's writer has finished).
template <typename Step, typename Condition>
[[nodiscard]] bool eventuallyWhile(Step&& step, Condition&& done)
{
    // Generous timeout (see above), not a speed check.
    const auto giveUp = std::chrono::steady_clock::now() + generousTimeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return done();
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace quillvane::tests
