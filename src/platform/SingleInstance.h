#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quillvane::platform
{

// One running instance of the program per user. The first instance holds a lock file and listens
// on a Unix socket beside it, in a folder private to the user; a later launch finds the lock
// taken and hands its working folder and command line to the running instance instead of
// starting. The listener accepts a connection only from a process of its own user (the kernel's
// peer credentials), reads one message of at most maxHandOffBytes and acknowledges it.

inline constexpr std::size_t maxHandOffBytes = 64 * 1024;

// "$XDG_RUNTIME_DIR/quillvane" when that names an absolute folder, else "~/.cache/quillvane";
// created with mode 0700 when missing. Throws std::system_error when it cannot be created, or
// when what is there is not a real folder owned by this user and closed to everyone else.
[[nodiscard]] std::filesystem::path singleInstanceFolder();

struct HandOff
{
    std::string workingFolder;
    std::string commandLine;
};

class SingleInstanceListener
{
public:
    ~SingleInstanceListener();
    SingleInstanceListener(const SingleInstanceListener&) = delete;
    SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

    // Becomes the running instance: null when another instance holds the lock. `onHandOff` runs
    // on the listener's own thread for each accepted message, before the sender is answered.
    // Throws std::system_error when the socket cannot be made.
    [[nodiscard]] static std::unique_ptr<SingleInstanceListener>
    tryListen(const std::filesystem::path& folder, std::function<void(HandOff)> onHandOff);

    struct State;

private:
    explicit SingleInstanceListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

// Hands `message` to the running instance in `folder`, trying again while it is still starting;
// true once it acknowledged, false when no acknowledgement came within `bound`. A message over
// maxHandOffBytes is refused (false) without connecting.
[[nodiscard]] bool handOffToRunningInstance(const std::filesystem::path& folder, const HandOff& message,
                                            std::chrono::milliseconds bound);

} // namespace quillvane::platform
