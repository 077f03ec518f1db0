#pragma once

#include <memory>
#include <string>

namespace quillvane
{

// Plays a song on an audio device of its own and serves as the block render core of offline
// renders. Its control operations run on the message thread; the state it shares with its audio
// thread lives in ArrangementEngine::Impl, allocated once when the engine is built.
class ArrangementEngine
{
public:
    struct PreparedSchedule;
    struct Impl;

    // Throws std::logic_error "Arrangement controls must run on the main thread." when called
    // off the message thread.
    ArrangementEngine();
    ~ArrangementEngine();
    ArrangementEngine(const ArrangementEngine&) = delete;
    ArrangementEngine& operator=(const ArrangementEngine&) = delete;

    // The text of the engine's failure, "<track>: " first when it names a node; empty when none.
    [[nodiscard]] std::string failureMessage() const;

private:
    friend struct ArrangementEngineTestAccess;

    std::unique_ptr<Impl> impl;
};

} // namespace quillvane
