#include "platform/ContainedProcess.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quillvane::platform
{
namespace
{
using Clock = std::chrono::steady_clock;

// Drains the child's output until it ends (or 10 s pass) and returns the output.
std::string runToEnd(ContainedProcess& child)
{
    std::string output;
    char buffer[1024];
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        const auto state = child.poll();
        ssize_t got;
        while ((got = ::read(child.outputDescriptor(), buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        if (state != ContainedProcess::State::running || Clock::now() > deadline)
            return output;
        child.waitForActivity(10);
    }
}

bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'Z' || text[close + 2] == 'X');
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
    const auto pidFile = scratch / "pid";
    ContainedProcess child;
    ASSERT_EQ(child.start("/bin/sh", { "sh", "-c", "sleep 30 & echo $! > pid; wait" }, scratch.path()),
              ContainedProcess::StartFailure::none);
    pid_t grandchild = 0;
    for (int i = 0; i < 500 && grandchild == 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(pidFile) >> grandchild;
    }
    ASSERT_GT(grandchild, 0);

    const auto start = Clock::now();
    child.terminate();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(child.exitCode(), 128 + 9);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i)
    {
        gone = processGone(grandchild);
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace quillvane::platform
