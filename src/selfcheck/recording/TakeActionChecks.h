#pragma once

#include <functional>
#include <memory>
#include <string>

namespace juce
{
class Button;
} // namespace juce

namespace quillvane
{
struct RecordingSessionState;
struct Song;
struct Track;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;

// The moments of the take action checks after which the check reads what a take action left:
// a started audition's playhead, and the selection a published whole take moved to.
enum class TakeActionCheckPoint
{
    auditionStarted,
    wholeTakeUsed,
};

// A test's way to break what the take action checks guard next, at one of the points above.
// Empty (the default, and always in the self-check mode) does nothing. Message thread only.
using TakeActionCheckHook = std::function<void(Workspace&, TakeActionCheckPoint)>;
void setTakeActionCheckHook(TakeActionCheckHook hook);

// What the take action checks and the legacy take editor check share.

// The track with that id; std::runtime_error "A take action lost an original track." otherwise.
[[nodiscard]] const Track& findTrackById(const Song& song, const std::string& id);
// Whether both tracks have the same instrument, sampler state, effects, sends and output route.
[[nodiscard]] bool keepsSoundAndRoute(const Track& a, const Track& b);
// Whether both companions retain the same audio and MIDI originals: the same identities, each
// with the very same source object, and the same counts.
[[nodiscard]] bool sameRetainedSources(const std::shared_ptr<const RecordingSessionState>& a,
                                       const std::shared_ptr<const RecordingSessionState>& b);
// A real press and release at the button's centre; std::runtime_error "The actual take action
// button is disabled." when it is disabled.
void clickTakeActionButton(juce::Button& button);
// Runs the message loop in 2 ms slices while the Workspace's job runs, for at most 25 seconds;
// then std::runtime_error with `text`, " Status: " and the status line if it still runs.
void waitForJobIdle(Workspace& workspace, const std::string& text);

} // namespace quillvane::desktop
