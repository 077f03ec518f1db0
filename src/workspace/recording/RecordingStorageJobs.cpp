/*
 * Holds the job-thread start of an audio capture and the handler that opens a recovery save's
 * folder. prepareRecordingStorage starts the capture and turns any std::exception into
 * `errorText`. The handler from showRecoveryFolderCallback copies the current launcher under
 * launcherMutex and calls it after the lock is released. exchangeRecoveryFolderLauncher swaps that
 * launcher under the same mutex. The default launcher spawns the program with this process's
 * environment.
 */
#include "workspace/recording/RecordingStorageJobs.h"

#include <spawn.h>
#include <sys/wait.h>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace quillvane
{
namespace
{

// Failures are silent: an empty vector, a failed spawn or a waiter thread that cannot start all
// just return, so a launch never throws.
void spawnWithoutShell(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return;
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH for the first argument; any nonzero result leaves no child, so
    // there is nothing to reap.
    if (::posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0)
        return;
    // The opener may outlive the dialog; a detached waiter reaps it so no zombie is left.
    try
    {
        std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    }
    catch (const std::exception&)
    {
    }
}

std::mutex launcherMutex;

ProgramLauncher& currentLauncher()
{
    // A function-local static, built on first use; every access goes through launcherMutex.
    static ProgramLauncher launcher = spawnWithoutShell;
    return launcher;
}

} // namespace

RecordingStoragePreparation prepareRecordingStorage(const std::atomic<bool>& cancelRequested,
                                                    const std::optional<PreparedAudioRecording>& recording)
{
    RecordingStoragePreparation result;
    // A missing recording or a cancel seen before the start leaves both fields empty.
    if (!recording || cancelRequested.load())
        return result;
    try
    {
        result.capture = std::make_shared<PreparedAudioCapture>(PreparedAudioCapture::start(*recording));
    }
    catch (const std::exception& error)
    {
        result.errorText = error.what();
    }
    return result;
}

std::function<void(int)> showRecoveryFolderCallback(std::filesystem::path recoveryProject)
{
    return [project = std::move(recoveryProject)](int button)
    {
        if (button != 1)
            return;
        // Copying under the lock and calling after it is released lets a launcher call
        // exchangeRecoveryFolderLauncher itself without deadlocking on the non-recursive mutex.
        ProgramLauncher launcher;
        {
            const std::lock_guard lock(launcherMutex);
            launcher = currentLauncher();
        }
        if (launcher)
            launcher({ "xdg-open", project.parent_path().string() });
    };
}

ProgramLauncher exchangeRecoveryFolderLauncher(ProgramLauncher launcher)
{
    const std::lock_guard lock(launcherMutex);
    return std::exchange(currentLauncher(), std::move(launcher));
}

} // namespace quillvane
