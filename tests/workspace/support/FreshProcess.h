#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quillvane::tests
{

// Some checks need a process of their own: the process-wide appearance word before anything
// set it up, or a message loop that was told to quit. A test that calls this first runs once
// more in a fresh copy of the test program (selected by name, marked in its environment) and
// returns true when it was the parent, having expected the copy to pass; the copy gets false
// and runs the checks.
[[nodiscard]] inline bool ranInFreshProcess()
{
    constexpr const char* marker = "QUILLVANE_FRESH_PROCESS_TEST";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    if (const char* current = std::getenv(marker); current != nullptr && name == current)
        return false;

    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + name;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with(std::string(marker) + "="))
            environment.emplace_back(*entry);
    environment.push_back(std::string(marker) + "=" + name);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = { program.data(), filter.data(), nullptr };

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::execve(argv[0], argv, envp.data());
        std::_Exit(127);
    }
    int status = 0;
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in its own process";
    return true;
}

} // namespace quillvane::tests
