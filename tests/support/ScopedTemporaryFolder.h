#pragma once

#include "support/TemporaryDirectory.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace quillvane::tests
{

// Points the process's temporary folder, where private media is written, at a folder of the
// test's own for its lifetime, so that media written by tests running beside it does not count.
// Set it before any thread of the test reads the environment.
class ScopedTemporaryFolder
{
public:
    ScopedTemporaryFolder()
    {
        if (const char* current = std::getenv("TMPDIR"))
            previous = current;
        ::setenv("TMPDIR", folder.path().c_str(), 1);
    }
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;
    ~ScopedTemporaryFolder()
    {
        if (previous.has_value())
            ::setenv("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    TemporaryDirectory folder;
    std::optional<std::string> previous;
};

// The media store's workers may still hold a released source for a moment, and its file goes
// with the last holder: waits up to five seconds for `done` to hold and returns its last answer.
template <typename Condition>
bool eventually(Condition&& done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace quillvane::tests
