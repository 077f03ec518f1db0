#pragma once

#include "support/ChildProgress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quillvane::tests
{

// Crash tests kill a writer at chosen points. The writer is this test program started afresh
// (so it inherits no threads, locks or reapers) with `variable` set in its environment: a global
// test environment registered with runAsChildWhenSet then runs the writer's role instead of any
// test, before the selected test could start. The writer reports its steps through a
// ChildProgress (support/ChildProgress.h), from which the parent picks where to kill it.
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
        const std::string progressPrefix = std::string(childProgressVariable) + "=";
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!std::string_view(*entry).starts_with(prefix) &&
                !std::string_view(*entry).starts_with(progressPrefix))
                environment_.emplace_back(*entry);
        environment_.push_back(prefix + value);
        environment_.emplace_back(); // the progress entry, set by each start
    }

    // Starts a child that reports through `progress` (the parent's end stays); its process id,
    // or -1 when it could not be forked.
    [[nodiscard]] pid_t start(ChildProgress& progress)
    {
        environment_.back() =
            std::string(childProgressVariable) + "=" + std::to_string(progress.writingEnd());
        std::vector<char*> envp;
        for (auto& entry : environment_)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = { program_.data(), filter_.data(), nullptr };
        const int reports = progress.writingEnd();
        const pid_t child = ::fork();
        if (child == 0)
        {
            // Only system calls between fork and exec: the writing end outlives the exec.
            ::fcntl(reports, F_SETFD, 0);
            ::execve(argv[0], argv, envp.data());
            std::_Exit(127);
        }
        progress.becomeParent();
        return child;
    }

private:
    std::string program_;
    std::string filter_;
    std::vector<std::string> environment_;
};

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
            {
                takeProgressFromEnvironment();
                run_(value);
            }
        }

    private:
        const char* name_;
        void (*run_)(const char*);
    };
    return ::testing::AddGlobalTestEnvironment(new ChildRole(variable, role));
}

} // namespace quillvane::tests
