/*
 * Turns SIGTERM and SIGINT into quit requests on the JUCE message thread through a pipe. The
 * signal handler writes one byte to the nonblocking pipe, and a watcher thread waits on the read
 * end and posts onQuitRequest through MessageManager::callAsync for each byte it reads. The
 * constructor creates the pipe, publishes its write end in signalPipe, installs the handler and
 * then starts the watcher. The destructor restores the previous handlers, unpublishes the pipe,
 * writes an 's' byte that ends the watcher, joins it and only then closes both ends.
 */
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

namespace quillvane::desktop
{
namespace
{

// The write end of the pipe the handler wakes the watcher through; a handler may only write.
std::atomic<int> signalPipe { -1 };

void onSignal(int)
{
    // errno is restored on the way out, so the write inside the handler cannot change the errno
    // seen by the code the signal interrupted.
    const int saved = errno;
    const char byte = 'q';
    // Once the destructor has stored -1, a late signal writes nothing; the write result is
    // ignored.
    if (const int descriptor = signalPipe.load(); descriptor >= 0)
        (void)!::write(descriptor, &byte, 1);
    errno = saved;
}

} // namespace

struct QuitSignals::State
{
    int readEnd = -1;
    int writeEnd = -1;
    struct sigaction previousTerm
    {
    };
    struct sigaction previousInt
    {
    };
    std::function<void()> onQuitRequest;
    std::thread watcher;
};

QuitSignals::QuitSignals(std::function<void()> onQuitRequest)
    : state(std::make_unique<State>())
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "Open the quit-signal pipe");
    state->readEnd = ends[0];
    state->writeEnd = ends[1];
    state->onQuitRequest = std::move(onQuitRequest);
    signalPipe.store(state->writeEnd);

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &state->previousTerm);
    ::sigaction(SIGINT, &action, &state->previousInt);

    State* watched = state.get();
    state->watcher = std::thread(
        [watched]
        {
            for (;;)
            {
                pollfd entry { watched->readEnd, POLLIN, 0 };
                // A timeout of -1 waits without limit; an interrupted poll is retried, and any
                // other error ends the watcher.
                if (::poll(&entry, 1, -1) < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                char bytes[16];
                const ssize_t count = ::read(watched->readEnd, bytes, sizeof(bytes));
                for (ssize_t i = 0; i < count; ++i)
                {
                    // Only the destructor writes 's'; it ends the thread, and any bytes after it
                    // in the same read are not delivered.
                    if (bytes[i] == 's')
                        return;
                    // One request is posted per byte, so two signals read together post two
                    // requests.
                    juce::MessageManager::callAsync(watched->onQuitRequest);
                }
            }
        });
}

QuitSignals::~QuitSignals()
{
    ::sigaction(SIGTERM, &state->previousTerm, nullptr);
    ::sigaction(SIGINT, &state->previousInt, nullptr);
    signalPipe.store(-1);
    const char stop = 's';
    (void)!::write(state->writeEnd, &stop, 1);
    state->watcher.join();
    ::close(state->readEnd);
    ::close(state->writeEnd);
}

} // namespace quillvane::desktop
