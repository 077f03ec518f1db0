/*
 * Builds mouse events by hand and calls a component's mouse handlers directly, and waits for the
 * Workspace's background job by pumping the message loop. SyntheticPress keeps the press point, so
 * every event of one drag shares the same mouse-down position. waitForIdleWorker can take a clock
 * of its own, so its timeout can be driven without real waiting.
 */
#include "selfcheck/harness/SyntheticPointer.h"

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include <stdexcept>

namespace quillvane::desktop
{

const juce::ModifierKeys leftButton(juce::ModifierKeys::leftButtonModifier);

juce::MouseEvent makeSyntheticMouseEvent(juce::Component& target, juce::Point<float> position,
                                         juce::Point<float> mouseDownPosition, juce::ModifierKeys modifiers)
{
    const juce::Time now = juce::Time::getCurrentTime();
    // Written as inequalities so that a coordinate that is not a number counts as moved.
    const bool dragged = position.x != mouseDownPosition.x || position.y != mouseDownPosition.y;
    // The arguments after the modifiers are pressure 1, then orientation, rotation and both tilts
    // at 0. The target is both the event component and the originator, the same time serves as
    // event time and mouse-down time, and the click count is 1.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 1.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, mouseDownPosition, now, 1,
                            dragged);
}

void dragComponent(juce::Component& target, juce::Point<float> from, juce::Point<float> to,
                   juce::ModifierKeys buttons, const std::function<void()>& beforeRelease)
{
    const SyntheticPress press { target, from };
    // The press and the drag carry the buttons, and the release carries none, as a real release
    // reports.
    target.mouseDown(press.at(from, buttons));
    target.mouseDrag(press.at(to, buttons));
    // The callback runs while the press is still held, between the drag and the release.
    if (beforeRelease)
        beforeRelease();
    target.mouseUp(press.at(to, juce::ModifierKeys()));
}

void clickComponentCentre(juce::Component& component, bool dispatchAfter)
{
    const auto bounds = component.getLocalBounds();
    // The centre is computed in float, so a 5 by 3 component at the origin is clicked at (2.5,
    // 1.5).
    const juce::Point<float> centre(
        static_cast<float>(bounds.getX()) + static_cast<float>(bounds.getWidth()) / 2.0f,
        static_cast<float>(bounds.getY()) + static_cast<float>(bounds.getHeight()) / 2.0f);
    component.mouseDown(makeSyntheticMouseEvent(component, centre, centre,
                                                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    component.mouseUp(makeSyntheticMouseEvent(component, centre, centre, juce::ModifierKeys()));
    if (dispatchAfter)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(3);
}

void waitForIdleWorker(Workspace& workspace, const std::string& failureText)
{
    waitForIdleWorker(workspace, failureText, [] { return juce::Time::getMillisecondCounter(); });
}

void waitForIdleWorker(Workspace& workspace, const std::string& failureText,
                       const std::function<std::uint32_t()>& clock)
{
    // Returning early avoids pumping messages when no job runs.
    if (!workspace.jobRunning.load())
        return;
    // jobRunning is checked between 3 ms slices. On timeout the last callback throws, and the
    // exception leaves through dispatchMessagesUntil to the caller.
    dispatchMessagesUntil([&workspace] { return !workspace.jobRunning.load(); }, 3, 19'999, clock,
                          [&failureText] { throw std::runtime_error(failureText); });
}

} // namespace quillvane::desktop
