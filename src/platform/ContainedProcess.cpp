/*
 * Runs one child program per object, in its own process group. Its input is /dev/null, and one
 * pipe carries both of its output streams. A failed exec is reported through a close-on-exec pipe.
 * start must succeed before waitForActivity or poll do anything. poll reaps an ended child only
 * after killing its group. terminate, also run by the destructor, kills and reaps within a
 * deadline, leaving a stuck child to a detached thread. The calls share pid, reaped, code, the
 * output descriptor and an optional pidfd.
 */
#include "platform/ContainedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace quillvane::platform
{
namespace
{

// The pidfd becomes readable when the child ends, which lets poll() wait for exit. -1 tells
// callers to fall back to sleeping.
int openProcessHandle(pid_t pid) noexcept
{
#ifdef SYS_pidfd_open
    const long handle = ::syscall(SYS_pidfd_open, pid, 0);
    if (handle >= 0)
    {
        ::fcntl(static_cast<int>(handle), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(handle);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Marks every descriptor from 3 up close-on-exec, so the program inherits only its three
// standard streams. Runs between fork and exec: system calls only.
void markInheritedDescriptors() noexcept
{
#if defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    // close_range marks every descriptor in one call. The loop below is the fallback.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    rlimit limit {};
    // When the soft limit is unknown, unlimited or at least 1048576, the loop stops at 65536; a
    // limit of 1024 marks 3 to 1023.
    long highest = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 1048576)
        highest = static_cast<long>(limit.rlim_cur);
    for (long descriptor = 3; descriptor < highest; ++descriptor)
        ::fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
}

// _exit skips exit handlers and the flushing of stdio buffers copied from the parent.
[[noreturn]] void failInChild(int report) noexcept
{
    const int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// For example, exit(3) gives 3, death by signal 9 gives 137, and anything else gives 255.
int decodeStatus(int status) noexcept
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 255;
}

} // namespace

ContainedProcess::~ContainedProcess()
{
    terminate();
}

ContainedProcess::StartFailure ContainedProcess::start(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       const std::filesystem::path& workingDirectory)
{
    const auto fail = [this](StartFailure failure, int error)
    {
        lastError = error;
        return failure;
    };
    // pid > 0 means this object already holds a child.
    if (pid > 0 || program.empty() || arguments.empty())
        return fail(StartFailure::launch, EINVAL);

    // Everything the child needs is prepared before fork: afterwards it may only make system
    // calls, since another thread may have held a lock of the allocator at the fork.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string folder = workingDirectory.string();

    int pipeEnds[2] = { -1, -1 };
    // O_CLOEXEC keeps these ends out of programs other threads exec. The child's dup2 copies lose
    // the flag, so its standard streams survive exec.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return fail(StartFailure::outputPipe, errno);
    int reportEnds[2] = { -1, -1 };
    if (::pipe2(reportEnds, O_CLOEXEC) != 0)
    {
        const int error = errno;
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return fail(StartFailure::outputPipe, error);
    }
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0)
    {
        const int error = errno;
        for (int descriptor : { pipeEnds[0], pipeEnds[1], reportEnds[0], reportEnds[1] })
            ::close(descriptor);
        return fail(StartFailure::input, error);
    }

    // The pid is taken before fork so the child can tell whether the parent died before PDEATHSIG
    // was armed: a changed getppid() means it was already reparented.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        // The signal mask and SIGPIPE's disposition carry over through exec, so the program starts
        // with neither blocked nor ignored.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(pipeEnds[1], STDOUT_FILENO) < 0 ||
            ::dup2(pipeEnds[1], STDERR_FILENO) < 0)
            failInChild(reportEnds[1]);
        if (::chdir(folder.c_str()) != 0)
            failInChild(reportEnds[1]);
        // This runs after the dup2 calls, so descriptors 0 to 2 stay open across exec.
        markInheritedDescriptors();
        ::execv(program.c_str(), argv.data());
        failInChild(reportEnds[1]);
    }

    // errno is saved before the closes can overwrite it.
    const int forkError = errno;
    ::close(input);
    ::close(pipeEnds[1]);
    ::close(reportEnds[1]);
    if (child < 0)
    {
        ::close(pipeEnds[0]);
        ::close(reportEnds[0]);
        return fail(StartFailure::launch, forkError);
    }
    // Both sides set the group, so it exists whichever runs first.
    ::setpgid(child, child);
    pid = child;
    output = pipeEnds[0];
    outputOpen = true;
    reaped = false;
    // The child is unreaped, so its pid cannot have been reused when the pidfd opens.
    processHandle = openProcessHandle(child);

    // The report pipe closes at exec; an errno arrives only when the exec failed.
    int childError = 0;
    ssize_t got;
    // The read returns 0 once exec closes the report pipe, or an errno's bytes when setup failed.
    // A child that quits at the parent check writes nothing and later shows exit code 127.
    do
        got = ::read(reportEnds[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    ::close(reportEnds[0]);
    if (got > 0)
    {
        // terminate() kills and reaps the failed child and closes the output pipe.
        terminate();
        return fail(StartFailure::launch, childError != 0 ? childError : EIO);
    }
    ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
    lastError = 0;
    return StartFailure::none;
}

void ContainedProcess::waitForActivity(int milliseconds) noexcept
{
    if (pid <= 0 || reaped)
        return;
    pollfd watched[2] {};
    nfds_t count = 0;
    // The output pipe always takes slot 0 when open, which the hangup check after poll() relies
    // on.
    if (outputOpen)
        watched[count++] = { output, POLLIN, 0 };
    if (processHandle >= 0)
        watched[count++] = { processHandle, POLLIN, 0 };
    // With neither descriptor to watch, the call just sleeps for the interval.
    if (count == 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    // Without a pidfd the child's end is seen at the next poll(), at most one wait later.
    if (::poll(watched, count, milliseconds) > 0 && outputOpen && (watched[0].revents & POLLIN) == 0 &&
        (watched[0].revents & (POLLHUP | POLLERR)) != 0)
        outputOpen = false;
}

ContainedProcess::State ContainedProcess::poll() noexcept
{
    if (pid <= 0)
        return State::unavailable;
    if (reaped)
        return State::exited;
    siginfo_t info {};
    // WNOWAIT leaves the child a zombie, so the group kill below still targets its reserved
    // number. EINTR reports running, and the caller asks again.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == EINTR ? State::running : State::unavailable;
    // With WNOHANG, si_pid stays 0 while the child still runs.
    if (info.si_pid == 0)
        return State::running;
    // The child is a zombie now: its number, and so its group's, stays reserved until it is
    // reaped, so the group kill cannot reach anyone else.
    ::kill(-pid, SIGKILL);
    int status = 0;
    pid_t got;
    do
        got = ::waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != pid)
        return State::unavailable;
    reaped = true;
    code = decodeStatus(status);
    return State::exited;
}

void ContainedProcess::terminate() noexcept
{
    if (pid > 0 && !reaped)
    {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // The wait waits on the pidfd in 5 ms steps, or sleeps 1 ms without one, until the 100 ms
        // deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        for (;;)
        {
            int status = 0;
            const pid_t got = ::waitpid(pid, &status, WNOHANG);
            // ECHILD means there is no child left to reap.
            if (got == pid || (got < 0 && errno == ECHILD))
            {
                reaped = true;
                // A code already set is kept.
                if (got == pid && code < 0)
                    code = decodeStatus(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            if (processHandle >= 0)
            {
                pollfd watched { processHandle, POLLIN, 0 };
                ::poll(&watched, 1, 5);
            }
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!reaped)
        {
            // A child stuck in the kernel dies when it leaves it; reap it then, off this thread.
            try
            {
                // The pid is captured by value because the object may be destroyed before the
                // child ends. A failure to start the thread is swallowed to keep the call
                // noexcept.
                std::thread(
                    [child = pid]
                    {
                        int status = 0;
                        while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
                        {
                        }
                    })
                    .detach();
            }
            catch (...)
            {
            }
            // Marked reaped either way, so later calls and the destructor do not kill or wait
            // again.
            reaped = true;
        }
    }
    closeDescriptors();
}

void ContainedProcess::closeDescriptors() noexcept
{
    if (output >= 0)
        ::close(output);
    if (processHandle >= 0)
        ::close(processHandle);
    // Resetting to -1 makes repeated calls close nothing twice.
    output = -1;
    processHandle = -1;
    outputOpen = false;
}

} // namespace quillvane::platform
