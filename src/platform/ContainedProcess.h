#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillvane::platform
{

// A child program kept in a process group of its own, so that it and everything it starts can
// be ended at once. The child gets /dev/null as input, one pipe for both its output and error
// streams, the given working folder, and no other descriptor of this process; it is killed if
// the thread that started it dies first. The object ends the group and reaps the child when
// it is destroyed, so no run leaves a process behind. A descendant that leaves the group on
// purpose (setsid) escapes the group kill.
//
// One thread uses an object at a time.
class ContainedProcess
{
public:
    ContainedProcess() = default;
    ContainedProcess(const ContainedProcess&) = delete;
    ContainedProcess& operator=(const ContainedProcess&) = delete;
    ~ContainedProcess();

    enum class StartFailure
    {
        none,
        outputPipe, // the output pipe could not be made
        input,      // /dev/null could not be opened
        launch      // fork, the working folder or exec failed (a missing program among them)
    };

    // Starts `program` (a path; no search of PATH) with `arguments` as argv (argv[0] included),
    // unquoted, and the caller's environment. On failure no child is left and error() holds
    // the errno of the step that failed.
    [[nodiscard]] StartFailure start(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::filesystem::path& workingDirectory);

    [[nodiscard]] int error() const noexcept { return lastError; }

    [[nodiscard]] bool started() const noexcept { return pid > 0; }

    // The read end of the output pipe: close-on-exec and non-blocking; -1 before start.
    [[nodiscard]] int outputDescriptor() const noexcept { return output; }

    // Waits at most `milliseconds` for output or for the child's end, whichever comes first.
    // Once every writer of the pipe is gone only the child's end is waited for.
    void waitForActivity(int milliseconds) noexcept;

    enum class State
    {
        running,
        exited,
        unavailable
    };

    // Checks without waiting. When the child has ended, the rest of its group is killed before
    // the child is reaped (so the group's number cannot have been reused) and the exit code is
    // kept: the program's code, or 128 + the signal that killed it.
    [[nodiscard]] State poll() noexcept;

    [[nodiscard]] int exitCode() const noexcept { return code; }

    // Kills the whole group and reaps the child, waiting at most 100 ms; a child that takes
    // longer is reaped by a thread of its own. Harmless when nothing runs.
    void terminate() noexcept;

private:
    void closeDescriptors() noexcept;

    pid_t pid = -1;
    int processHandle = -1; // pidfd, or -1 where the kernel has none
    int output = -1;
    bool outputOpen = false;
    bool reaped = false;
    int code = -1;
    int lastError = 0;
};

} // namespace quillvane::platform
