#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace quillvane::tests
{

// Crash tests kill a writer at random points. The writer is this test program started afresh
// (so it inherits no threads, locks or reapers) with `variable` set in its environment: a global
// test environment registered with runAsChildWhenSet then runs the writer's role instead of any
// test, before the selected test could start.
class SelfChildProgram
{
public:
    // `test` is the full name of the test that starts the children (any one test makes the
    // program set up its environments; the child never gets past that).
    SelfChildProgram(const char* variable, const std::string& value, const std::string& test)
        : program_(std::filesystem::read_symlink("/proc/self/exe").string())
        , filter_("--gtest_filter=" + test)
    {
        const std::string prefix = std::string(variable) + "=";
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!std::string_view(*entry).starts_with(prefix))
                environment_.emplace_back(*entry);
        environment_.push_back(prefix + value);
        for (auto& entry : environment_)
            envp_.push_back(entry.data());
        envp_.push_back(nullptr);
    }

    // The child's process id, or -1 when it could not be forked.
    [[nodiscard]] pid_t start()
    {
        char* argv[] = { program_.data(), filter_.data(), nullptr };
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::execve(argv[0], argv, envp_.data());
            std::_Exit(127);
        }
        return child;
    }

private:
    std::string program_;
    std::string filter_;
    std::vector<std::string> environment_;
    std::vector<char*> envp_;
};

// Waits (at most 60 s) until the child shows `started` — an empty path waits for nothing — so
// the delay counts from its first write however long it took to start on a loaded machine; then
// waits `delayMicroseconds`, kills the child and reaps it. True when the kill ended it (it was
// still writing).
[[nodiscard]] inline bool killChildAfter(pid_t child, const std::filesystem::path& started,
                                         int delayMicroseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started.empty() && !std::filesystem::exists(started) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const timespec pause { delayMicroseconds / 1'000'000, (delayMicroseconds % 1'000'000) * 1000L };
    ::nanosleep(&pause, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status);
}

// A global test environment that runs `role` with the variable's value when the program was
// started as a child (the role never returns).
inline ::testing::Environment* runAsChildWhenSet(const char* variable, void (*role)(const char* value))
{
    class ChildRole final : public ::testing::Environment
    {
    public:
        ChildRole(const char* name, void (*run)(const char*))
            : name_(name)
            , run_(run)
        {
        }
        void SetUp() override
        {
            if (const char* value = std::getenv(name_))
                run_(value);
        }

    private:
        const char* name_;
        void (*run_)(const char*);
    };
    return ::testing::AddGlobalTestEnvironment(new ChildRole(variable, role));
}

} // namespace quillvane::tests
