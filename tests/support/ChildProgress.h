#pragma once

#include "support/Eventually.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane::tests
{

// Kill tests stop a child at points chosen from what the child reports, never after a delay
// counted from its start: a loaded machine may take any time to start a child or to let it
// work, and a delay would then land before any work. Before each step of its work the child
// reports the step's name and the time on its own monotonic clock, as one line through a pipe
// (a write shorter than PIPE_BUF arrives whole, so a kill never leaves half a line). The parent
// learns from these how long each step takes and kills a chosen fraction of the way into one.

namespace detail
{
inline int progressDescriptor = -1; // the child's writing end; -1 where nobody listens
} // namespace detail

// The environment variable through which a child started by exec learns its writing end.
inline constexpr const char* childProgressVariable = "QUILLVANE_CHILD_PROGRESS";

// Child side: reports that `step` begins now. Does nothing where no parent listens.
inline void reportProgress(std::string_view step) noexcept
{
    if (detail::progressDescriptor < 0)
        return;
    // Event-based: the child's clock only tells the parent how long steps take, so that it can
    // place its kills inside them; no test asserts anything about it.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%.*s %lld\n", static_cast<int>(step.size()),
                                     step.data(), static_cast<long long>(now));
    if (length > 0 && length < static_cast<int>(sizeof line))
        (void)::write(detail::progressDescriptor, line, static_cast<std::size_t>(length));
}

// Child side, in a child started by exec: takes the writing end its environment names.
inline void takeProgressFromEnvironment() noexcept
{
    if (const char* value = std::getenv(childProgressVariable))
    {
        detail::progressDescriptor = std::atoi(value);
        // What the child starts in turn must not hold the pipe open after the child's death.
        ::fcntl(detail::progressDescriptor, F_SETFD, FD_CLOEXEC);
    }
}

struct ProgressReport
{
    std::string step;
    std::int64_t microseconds = 0; // the child's monotonic clock
};

// How long each step took the last time a child went through it whole, by the child's clock.
// Kept across children, so that a child can be killed inside its first round.
using StepDurations = std::map<std::string, std::int64_t, std::less<>>;

// Where to kill: `fraction` (0 to 1) of the way into `step`, measured by how long that step
// took last time, the `round`-th time (from 1) the child reports it. While the step's length is
// still unknown the child is killed right after that step instead (its length is known from
// then on).
struct KillPoint
{
    std::string step;
    double fraction = 0.0;
    int round = 1;
};

struct KilledChild
{
    bool killed = false; // it died of the kill (not on its own, and not stuck)
    std::string step;    // the last step it reported: where the kill landed
    std::string problem; // why it did not die of the kill
};

// One child's pipe. Made before the fork; then the child calls becomeChild() (a forked child)
// or gets writingEnd() through exec, and the parent calls becomeParent().
class ChildProgress
{
public:
    ChildProgress()
    {
        if (::pipe2(ends, O_CLOEXEC) != 0)
            ends[0] = ends[1] = -1;
    }
    ChildProgress(const ChildProgress&) = delete;
    ChildProgress& operator=(const ChildProgress&) = delete;
    ~ChildProgress()
    {
        for (const int end : ends)
            if (end >= 0)
                ::close(end);
    }

    [[nodiscard]] bool valid() const noexcept { return ends[0] >= 0 && ends[1] >= 0; }
    [[nodiscard]] int writingEnd() const noexcept { return ends[1]; }

    // In a forked child, before its work: its reports go through this pipe.
    void becomeChild() noexcept
    {
        ::close(ends[0]);
        ends[0] = -1;
        detail::progressDescriptor = ends[1];
    }

    // In the parent once the child has its end: the child's death then ends the reports.
    void becomeParent() noexcept
    {
        if (ends[1] >= 0)
            ::close(ends[1]);
        ends[1] = -1;
    }

    // Parent side: the next report; nullopt once the child is gone, or when none came within
    // the generous timeout (a stuck child; then `stuck` is set).
    std::optional<ProgressReport> next()
    {
        for (;;)
        {
            if (const auto end = buffered.find('\n'); end != std::string::npos)
            {
                std::istringstream line(buffered.substr(0, end));
                buffered.erase(0, end + 1);
                ProgressReport report;
                long long microseconds = 0;
                line >> report.step >> microseconds;
                report.microseconds = microseconds;
                return report;
            }
            pollfd readable { ends[0], POLLIN, 0 };
            // Generous timeout: a child that reports nothing for this long is stuck.
            const int timeout = static_cast<int>(std::chrono::milliseconds(generousTimeout).count());
            const int ready = ::poll(&readable, 1, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                stuck = true;
            if (ready <= 0)
                return std::nullopt;
            char chunk[512];
            const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::nullopt;
            buffered.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Reads the child's reports up to `point`, kills the child there with SIGKILL, reaps it and
    // reads what it reported before it died. `durations` learns every step the child finished.
    KilledChild killAt(pid_t child, const KillPoint& point, StepDurations& durations)
    {
        std::optional<ProgressReport> last;
        const auto take = [&](ProgressReport report)
        {
            if (last)
                durations[last->step] = report.microseconds - last->microseconds;
            last = std::move(report);
        };
        bool waitingForItsEnd = false;
        int seen = 0;
        for (;;)
        {
            auto report = next();
            if (!report)
                break;
            const bool ended = waitingForItsEnd;
            const bool begins = report->step == point.step && ++seen >= point.round;
            take(std::move(*report));
            if (ended)
                break;
            if (!begins)
                continue;
            const auto known = durations.find(point.step);
            if (known == durations.end())
            {
                waitingForItsEnd = true;
                continue;
            }
            const auto delay = static_cast<long>(point.fraction * static_cast<double>(known->second));
            const timespec pause { delay / 1'000'000, (delay % 1'000'000) * 1000L };
            ::nanosleep(&pause, nullptr);
            break;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        const bool reaped = ::waitpid(child, &status, 0) == child;
        if (!stuck)
            while (auto report = next())
                take(std::move(*report));

        KilledChild outcome;
        outcome.step = last ? last->step : std::string();
        outcome.killed = reaped && !stuck && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (stuck)
            outcome.problem = "the child reported nothing within the generous timeout";
        else if (!reaped)
            outcome.problem = "the child could not be reaped";
        else if (WIFEXITED(status))
            outcome.problem = "the child stopped on its own with code " + std::to_string(WEXITSTATUS(status));
        else if (!outcome.killed)
            outcome.problem = "the child died of signal " + std::to_string(WTERMSIG(status));
        return outcome;
    }

private:
    int ends[2] {};
    std::string buffered;
    bool stuck = false;
};

// Counts where kills landed, so that a kill loop can run until it has hit every step of the
// work often enough.
class KillTally
{
public:
    explicit KillTally(std::vector<std::string> steps)
        : steps_(std::move(steps))
    {
    }

    void add(const std::string& step) { ++counts_[step]; }

    // Whether every step of the work was interrupted at least `times` times.
    [[nodiscard]] bool everyStepAtLeast(int times) const
    {
        for (const auto& step : steps_)
            if (count(step) < times)
                return false;
        return true;
    }

    [[nodiscard]] int count(const std::string& step) const
    {
        const auto found = counts_.find(step);
        return found == counts_.end() ? 0 : found->second;
    }

    // A step of the work, how far into it and in which of the child's first `rounds` rounds, at
    // random. Kills in later rounds let the child finish whole rounds first (and the lengths of
    // its steps be measured again).
    template <typename Random>
    [[nodiscard]] KillPoint choose(Random& random, int rounds = 2) const
    {
        std::uniform_int_distribution<std::size_t> step(0, steps_.size() - 1);
        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        std::uniform_int_distribution<int> round(1, rounds);
        const std::size_t chosen = step(random);
        const double into = fraction(random);
        return { steps_[chosen], into, round(random) };
    }

    // "load 12, save 30" for a failure message.
    [[nodiscard]] std::string summary() const
    {
        std::string text;
        for (const auto& [step, count] : counts_)
            text += (text.empty() ? "" : ", ") + step + " " + std::to_string(count);
        return text;
    }

private:
    std::vector<std::string> steps_;
    std::map<std::string, int> counts_;
};

} // namespace quillvane::tests
