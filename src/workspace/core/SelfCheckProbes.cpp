/*
 * Probes for the self-checks: tree searches that find controls by predicate, type or button text,
 * synthetic mouse events to drive them, accessibility and modal-state queries, a fixed-size engine
 * render, and a wait that pumps the message loop. Only the render and the wait touch Workspace
 * members, through its engine, jobRunning and panelSyncPending.
 */
#include "workspace/core/SelfCheckProbes.h"

#include "workspace/core/Workspace.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "engine/device/AudioDeviceSettings.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane::desktop
{

juce::Component* findFirstComponent(juce::Component& root,
                                    const std::function<bool(juce::Component&)>& accepts)
{
    // Pre-order: the root is tested before its children, so a matching parent hides any matching
    // descendant.
    if (accepts(root))
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findFirstComponent(*child, accepts))
            return found;
    return nullptr;
}

juce::TextButton* findTextButton(juce::Component& root, const juce::String& text)
{
    // The predicate already checked the type, so this cast only turns the found Component back
    // into a button; it is null when nothing matched.
    return dynamic_cast<juce::TextButton*>(
        findFirstComponent(root,
                           [&](juce::Component& c)
                           {
                               const auto* button = dynamic_cast<juce::TextButton*>(&c);
                               return button != nullptr && button->getButtonText() == text;
                           }));
}

juce::MouseEvent makeSyntheticMouseEvent(juce::Component& component, juce::Point<float> position,
                                         juce::ModifierKeys modifiers,
                                         std::optional<juce::Point<float>> mouseDownPosition,
                                         std::optional<juce::Time> eventTime)
{
    // One time value serves as both the event time and the mouse-down time, so the event reads as
    // a press with no time elapsed.
    const auto now = eventTime.value_or(juce::Time::getCurrentTime());
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 1.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                            mouseDownPosition.value_or(position), now, 1, false);
}

juce::Label* sliderValueLabel(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

bool accessibleToggleStateIs(juce::Component& component, bool expected)
{
    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr)
        throw std::runtime_error("A native panel control has no accessibility handler: " +
                                 component.getName().toStdString());
    const juce::AccessibleState state = handler->getCurrentState();
    // A control that is not checkable gives false whichever state is expected, so a plain button
    // cannot pass as a toggle.
    return state.isCheckable() && state.isChecked() == expected;
}

void renderDeterministicMixBlock(Workspace& workspace, float* left, float* right)
{
    // 512 is the block length that both buffers must hold.
    workspace.engine.processDeterministic(left, right, 512);
}

void checkFactoryPreviewIsolation(const AudioDeviceSettings& settingsBefore, const Song& songBefore,
                                  const AudioDeviceSettings& settingsAfter, const Song& songAfter,
                                  const AudioDeviceSettings& previewSettings)
{
    // The comparison of song and settings runs first, so a preview that both changed the
    // arrangement and inherited its input reports the change.
    if (settingsAfter != settingsBefore || songAfter != songBefore)
        throw std::runtime_error("Factory preview changed the arrangement's input device, channels, output "
                                 "configuration or music.");
    if (!previewSettings.inputDeviceName.empty() || !previewSettings.inputEndpointId.empty() ||
        !previewSettings.inputChannels.empty())
        throw std::runtime_error("Factory preview inherited an arrangement microphone/input configuration.");
}

bool isModalComponentOpen()
{
    return juce::Component::getCurrentlyModalComponent(0) != nullptr;
}

void closeModalDialog(juce::Component::SafePointer<juce::Component> dialog, int result)
{
    // The SafePointer reads as null once the dialog is deleted, so a dialog that has already been
    // destroyed is left alone.
    if (dialog != nullptr && dialog->isCurrentlyModal())
        dialog->exitModalState(result);
}

void waitForWorkspaceIdle(Workspace& workspace)
{
    // The default clock is JUCE's millisecond counter; the other overload measures the 30,000 ms
    // limit on whatever clock the caller passes.
    waitForWorkspaceIdle(workspace, [] { return juce::Time::getMillisecondCounter(); });
}

void waitForWorkspaceIdle(Workspace& workspace, const MillisecondClock& clock)
{
    dispatchMessagesUntil([&] { return !workspace.jobRunning.load() && !workspace.panelSyncPending; }, 5,
                          30'000, clock,
                          [] { throw std::runtime_error("Workflow UI operation timed out."); });
}

bool performanceHoldsNote(const Track& track, int pitch, std::optional<std::int64_t> length)
{
    // An empty length accepts any length; for example, pitch 60 with length 480 matches only notes
    // that have both.
    return std::any_of(track.notes.begin(), track.notes.end(),
                       [&](const Note& note)
                       { return note.pitch == pitch && (!length.has_value() || note.length == *length); });
}

} // namespace quillvane::desktop
