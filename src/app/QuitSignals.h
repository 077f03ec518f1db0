#pragma once

#include <functional>
#include <memory>

namespace quillvane::desktop
{

// SIGTERM and SIGINT as the window's close button: each one asks `onQuitRequest` on the message
// thread, which lets the Workspace ask about unsaved work first. One at a time per process; the
// previous handlers come back when it is destroyed.
class QuitSignals
{
public:
    explicit QuitSignals(std::function<void()> onQuitRequest);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace quillvane::desktop
