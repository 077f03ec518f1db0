#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quillvane::desktop
{

class Workspace;

// Mouse events the checks build themselves and hand straight to a control's mouse handlers, so
// what a press, drag or release does never depends on window focus, screen position or timing.
// The event comes from the desktop's main mouse source, at `position` in the target's own
// coordinates, with `modifiers` as given (a press carries the left button, 16), pressure 1, one
// click, the current time for the event and its mouse-down, and counts as dragged exactly when
// `position` differs from `mouseDownPosition` (a coordinate that is not a number differs).
[[nodiscard]] juce::MouseEvent makeSyntheticMouseEvent(juce::Component& target, juce::Point<float> position,
                                                       juce::Point<float> mouseDownPosition,
                                                       juce::ModifierKeys modifiers);

// The left mouse button alone, as a press or drag carries it.
extern const juce::ModifierKeys leftButton;

// A press held on one control: the events of the drag that began at `pressPoint`.
struct SyntheticPress
{
    juce::Component& target;
    juce::Point<float> pressPoint;

    [[nodiscard]] juce::MouseEvent at(juce::Point<float> position, juce::ModifierKeys modifiers) const
    {
        return makeSyntheticMouseEvent(target, position, pressPoint, modifiers);
    }
};

// A drag: mouse-down at `from`, mouse-drag at `to` (both with `buttons`), mouse-up at `to`
// without buttons, all to `target`. `beforeRelease` (when set) runs between the drag and the
// release, for a key such as Escape pressed while the button is held.
void dragComponent(juce::Component& target, juce::Point<float> from, juce::Point<float> to,
                   juce::ModifierKeys buttons = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                   const std::function<void()>& beforeRelease = {});

// A left click at the centre of the component's local bounds (its origin when it has no size):
// mouse-down with the left button, mouse-up without buttons at the same point. With
// `dispatchAfter` the message loop then runs once for 3 ms, so what the click posted runs.
void clickComponentCentre(juce::Component& component, bool dispatchAfter);

// Waits on the message thread for the Workspace's background job to end: returns at once when no
// job runs; otherwise dispatches messages in 3 ms slices and throws std::runtime_error with
// `failureText` once more than 19,999 ms have passed and the job still runs. The clock is
// juce::Time::getMillisecondCounter unless one is given.
void waitForIdleWorker(Workspace& workspace, const std::string& failureText);
void waitForIdleWorker(Workspace& workspace, const std::string& failureText,
                       const std::function<std::uint32_t()>& clock);

} // namespace quillvane::desktop
