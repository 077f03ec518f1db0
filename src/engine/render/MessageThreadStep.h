#pragma once

#include <functional>

namespace quillvane
{

// Runs `step` on the message thread and waits for it: inline when the caller is the message
// thread, otherwise posted as a message. While the step is still queued, `cancel` is polled at
// least every 10 ms; a cancel withdraws it (it will then do nothing) and throws
// std::runtime_error "Audio render cancelled." (a throwing query counts as a cancel, and its
// exception is the one rethrown). A step already running is awaited. The step's own exception
// is rethrown here; a message dropped unrun ends the wait with std::future_error
// (broken_promise); a queue that takes no message throws std::runtime_error "The application
// event loop is unavailable for arrangement preparation.".
void runOnMessageThread(std::function<void()> step, const std::function<bool()>& cancel);

// Posts `step` to the message thread without waiting (inline on the message thread). When no
// message can be posted the step runs here.
void postToMessageThread(std::function<void()> step);

} // namespace quillvane
