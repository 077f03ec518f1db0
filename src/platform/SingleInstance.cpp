/*
 * Keeps one running instance per user. tryListen takes the lock file, binds instance.socket in the
 * same folder, and starts a thread whose loop polls that socket and a wake pipe, serving accepted
 * peers one at a time. A later launch calls handOffToRunningInstance, which connects, sends the
 * working folder, a NUL and the command line, shuts its write side and waits for one
 * acknowledgement byte. The destructor wakes and joins the thread, then removes the socket file
 * before releasing the lock.
 */
#include "platform/SingleInstance.h"

#include "platform/ExclusiveLockFile.h"
#include "platform/UniqueFileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace quillvane::platform
{
namespace
{

// The listener sends this byte only after onHandOff has returned. The sender treats any other
// byte, or none, as failure.
constexpr char acknowledgement = 'A';
// How long the listener waits for a connected peer's message before dropping it, so one stuck
// sender cannot keep later launches from being heard.
constexpr int peerReadMilliseconds = 2'000;

// Reads errno at the moment of the call, so each caller sets errno or calls this right after the
// failing system call.
std::system_error errorOf(const char* what)
{
    return std::system_error(errno, std::generic_category(), what);
}

std::filesystem::path homeFolder()
{
    // HOME is used only when it is absolute; otherwise the password database entry for the real
    // user is used. When neither is available, it throws with ENOENT.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    errno = ENOENT;
    throw errorOf("No home folder for the single-instance channel");
}

bool socketAddress(const std::filesystem::path& folder, sockaddr_un& address)
{
    // The path must fit sun_path together with its NUL. With Linux's 108-byte sun_path, at most
    // 107 bytes fit, and anything longer returns false.
    const std::string path = (folder / "instance.socket").string();
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerIsThisUser(int descriptor)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    // True only when the kernel's peer credentials name this process's effective user. Any
    // getsockopt failure counts as a different user.
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           length == sizeof(credentials) && credentials.uid == ::geteuid();
}

// Waits for `events` on the descriptor for at most `milliseconds`; true when they came.
bool waitFor(int descriptor, short events, int milliseconds)
{
    pollfd entry { descriptor, events, 0 };
    int result = 0;
    do
        result = ::poll(&entry, 1, milliseconds);
    while (result < 0 && errno == EINTR);
    // POLLHUP and POLLERR count as ready, so the caller's recv reports the end or the error
    // instead of the wait timing out.
    return result > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}

bool sendAll(int descriptor, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a SIGPIPE. A zero
        // count also ends the loop, so it cannot spin.
        const ssize_t count = ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

// The listener's thread reaches this through a raw pointer. The destructor joins that thread
// before the unique_ptr frees the State.
struct SingleInstanceListener::State
{
    ExclusiveLockFile lock;
    UniqueFileDescriptor listening;
    UniqueFileDescriptor wakeRead;
    UniqueFileDescriptor wakeWrite;
    std::filesystem::path socketPath;
    std::function<void(HandOff)> onHandOff;
    std::thread thread;

    void serve(int descriptor) const
    {
        // A peer of another user is closed without being read or answered.
        if (!peerIsThisUser(descriptor))
            return;
        std::string message;
        char buffer[4096];
        for (;;)
        {
            // The 2-second limit applies to each wait. The message is complete only when the peer
            // shuts its write side and recv returns 0.
            if (!waitFor(descriptor, POLLIN, peerReadMilliseconds))
                return;
            const ssize_t count = ::recv(descriptor, buffer, sizeof(buffer), 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return;
            if (count == 0)
                break;
            message.append(buffer, static_cast<std::size_t>(count));
            // An oversized message is dropped unanswered, so the sender's wait runs out and it
            // returns false.
            if (message.size() > maxHandOffBytes)
                return;
        }
        // Splits at the first NUL: the working folder comes before it, and the command line after
        // it may itself hold NULs. A message without a NUL gets no answer.
        const std::size_t separator = message.find('\0');
        if (separator == std::string::npos)
            return;
        onHandOff(HandOff { message.substr(0, separator), message.substr(separator + 1) });
        (void)sendAll(descriptor, std::string(1, acknowledgement));
    }

    void run() const
    {
        for (;;)
        {
            pollfd entries[2] = { { listening.get(), POLLIN, 0 }, { wakeRead.get(), POLLIN, 0 } };
            if (::poll(entries, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Any event on the wake pipe, data or hangup, ends the loop. It is checked before the
            // socket, so a pending connection is not served once shutdown has started.
            if (entries[1].revents != 0)
                return;
            if ((entries[0].revents & POLLIN) == 0)
                continue;
            // The peer is closed when this scope ends, after serve, and only then is the next
            // connection accepted.
            const UniqueFileDescriptor peer(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.isOpen())
                serve(peer.get());
        }
    }
};

std::filesystem::path singleInstanceFolder()
{
    std::filesystem::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        base = runtime;
    else
    {
        base = homeFolder() / ".cache";
        // Only ".cache" and "quillvane" are created here; a missing home folder is not created,
        // and mkdir then fails with ENOENT.
        if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
            throw errorOf("Create the cache folder");
    }
    const std::filesystem::path folder = base / "quillvane";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw errorOf("Create the single-instance folder");

    struct stat status
    {
    };
    // lstat does not follow a symbolic link, so a link put in place of the folder fails the
    // S_ISDIR test. A folder with mode 0755 fails too, because 0755 & 0077 = 0055.
    if (::lstat(folder.c_str(), &status) != 0)
        throw errorOf("Inspect the single-instance folder");
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 0077) != 0)
    {
        errno = EPERM;
        throw errorOf("The single-instance folder is not private to this user");
    }
    return folder;
}

SingleInstanceListener::SingleInstanceListener(std::unique_ptr<State> stateToUse)
    : state(std::move(stateToUse))
{
}

SingleInstanceListener::~SingleInstanceListener()
{
    const char wake = 1;
    (void)!::write(state->wakeWrite.get(), &wake, 1);
    if (state->thread.joinable())
        state->thread.join();
    ::unlink(state->socketPath.c_str());
    state->lock.release();
}

std::unique_ptr<SingleInstanceListener>
SingleInstanceListener::tryListen(const std::filesystem::path& folder, std::function<void(HandOff)> onHandOff)
{
    auto state = std::make_unique<State>();
    state->lock = openExclusiveLockFile(folder / "instance.lock");
    if (!state->lock.isHeld())
    {
        // EACCES from the lock is read as another instance holding it. Any other errno throws.
        if (errno == EACCES)
            return nullptr;
        throw errorOf("Lock the single-instance channel");
    }

    sockaddr_un address {};
    if (!socketAddress(folder, address))
    {
        errno = ENAMETOOLONG;
        throw errorOf("Name the single-instance socket");
    }
    // Kept so the destructor can unlink the same path.
    state->socketPath = address.sun_path;
    // Holding the lock means any socket file left here belongs to an instance that is gone.
    ::unlink(address.sun_path);
    state->listening.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!state->listening.isOpen() ||
        ::bind(state->listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(state->listening.get(), 8) != 0)
        throw errorOf("Open the single-instance socket");

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw errorOf("Open the single-instance wake pipe");
    state->wakeRead.reset(pipeEnds[0]);
    state->wakeWrite.reset(pipeEnds[1]);
    state->onHandOff = std::move(onHandOff);

    // The pointer stays valid after the State moves into the listener, because only the unique_ptr
    // moves, not the heap object.
    const State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<SingleInstanceListener>(new SingleInstanceListener(std::move(state)));
}

bool handOffToRunningInstance(const std::filesystem::path& folder, const HandOff& message,
                              std::chrono::milliseconds bound)
{
    std::string bytes = message.workingFolder;
    bytes += '\0';
    bytes += message.commandLine;
    sockaddr_un address {};
    // A NUL inside the working folder would move the listener's split point, so such a message is
    // refused. The command line may contain NULs.
    if (bytes.size() > maxHandOffBytes || message.workingFolder.find('\0') != std::string::npos ||
        !socketAddress(folder, address))
        return false;

    // One deadline covers both the connect retries and the wait for the acknowledgement.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const auto remaining = [deadline]
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A passed deadline gives 0, never a negative poll timeout.
        return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    };
    while (remaining() > 0)
    {
        UniqueFileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.isOpen())
            return false;
        // Every connect error is retried after 50 ms until the deadline, not only a missing
        // socket.
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        {
            // The running instance may still be opening its socket.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // The listener's user is checked too, so the message never goes to a socket bound by
        // another user. SHUT_WR makes the listener's recv return 0, which ends its read loop.
        if (!peerIsThisUser(connection.get()) || !sendAll(connection.get(), bytes) ||
            ::shutdown(connection.get(), SHUT_WR) != 0)
            return false;
        char answer = 0;
        // Only the time left is waited. For example, with a 1000 ms bound and 300 ms spent
        // connecting, the acknowledgement has 700 ms.
        return waitFor(connection.get(), POLLIN, remaining()) &&
               ::recv(connection.get(), &answer, 1, 0) == 1 && answer == acknowledgement;
    }
    return false;
}

} // namespace quillvane::platform
