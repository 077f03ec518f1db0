#include "platform/ContainedProcess.h"

#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{
// Drains the child's output until `done` holds for it or the child ends, and returns the output.
// The generous timeout only turns a child that never gets there into a failure (a shorter
// output) instead of a hang.
std::string readUntil(ContainedProcess& child, const std::function<bool(const std::string&)>& done)
{
    std::string output;
    char buffer[1024];
    // Generous timeout (see support/Eventually.h), not a speed check.
    const auto giveUp = std::chrono::steady_clock::now() + tests::generousTimeout;
    for (;;)
    {
        const auto state = child.poll();
        ssize_t got;
        while ((got = ::read(child.outputDescriptor(), buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        if (state != ContainedProcess::State::running || done(output) ||
            std::chrono::steady_clock::now() > giveUp)
            return output;
        child.waitForActivity(1000);
    }
}

// Drains the child's output until it ends and returns the output.
std::string runToEnd(ContainedProcess& child)
{
    return readUntil(child, [](const std::string&) { return false; });
}

TEST(ContainedProcess, ReportsOutputAndHowTheChildEnded)
{
    tests::TemporaryDirectory scratch;
    struct Case
    {
        const char* script;
        std::string output;
        int exitCode;
    };
    const Case cases[] = {
        { "echo out; echo err >&2; exit 3", "out\nerr\n", 3 },
        { "pwd", scratch.path().string() + "\n", 0 },
        { "cat; echo read-nothing", "read-nothing\n", 0 },
        { "kill -9 $$", "", 128 + 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.script);
        ContainedProcess child;
        ASSERT_EQ(child.start("/bin/sh", { "sh", "-c", c.script }, scratch.path()),
                  ContainedProcess::StartFailure::none);
        EXPECT_EQ(runToEnd(child), c.output);
        EXPECT_EQ(child.poll(), ContainedProcess::State::exited);
        EXPECT_EQ(child.exitCode(), c.exitCode);
    }
}

TEST(ContainedProcess, AProgramThatCannotStartLeavesNoChild)
{
    tests::TemporaryDirectory scratch;
    ContainedProcess missing;
    EXPECT_EQ(missing.start((scratch / "absent").string(), { "absent" }, scratch.path()),
              ContainedProcess::StartFailure::launch);
    EXPECT_EQ(missing.error(), ENOENT);

    ContainedProcess nowhere;
    EXPECT_EQ(nowhere.start("/bin/sh", { "sh", "-c", "exit 0" }, scratch / "no-folder"),
              ContainedProcess::StartFailure::launch);
    EXPECT_EQ(nowhere.error(), ENOENT);
}

TEST(ContainedProcess, TerminateEndsTheWholeGroupAtOnce)
{
    tests::TemporaryDirectory scratch;
    ContainedProcess child;
    // Both ignore SIGTERM (the grandchild inherits that), so only a kill ends them.
    ASSERT_EQ(
        child.start("/bin/sh", { "sh", "-c", "trap '' TERM; sleep 300 & echo $!; wait" }, scratch.path()),
        ContainedProcess::StartFailure::none);
    const std::string line =
        readUntil(child, [](const std::string& output) { return output.ends_with('\n'); });
    const pid_t grandchild = std::atoi(line.c_str());
    ASSERT_GT(grandchild, 0) << line;
    // Watched through a descriptor of its own, so that its end is an event to wait for.
    const int watched = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
    ASSERT_GE(watched, 0);

    // At once: SIGKILL to the whole group, no polite signal first and no wait for the children's
    // own end (the grandchild would sleep for five minutes). terminate reaps the child when it
    // is gone within its short wait; on a machine too busy for that a thread of its own reaps
    // it, and the code is not known here.
    child.terminate();
    if (child.poll() == ContainedProcess::State::exited)
    {
        EXPECT_EQ(child.exitCode(), 128 + 9);
    }
    pollfd ended { watched, POLLIN, 0 };
    // Generous timeout: a killed process is gone long before; only a survivor reaches it.
    EXPECT_EQ(::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(tests::generousTimeout).count())),
              1)
        << "the grandchild outlived the group kill";
    ::close(watched);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
