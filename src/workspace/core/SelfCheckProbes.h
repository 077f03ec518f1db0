#pragma once

#include "workspace/core/WaitForWorkspaceJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillvane
{
struct AudioDeviceSettings;
struct Song;
struct Track;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;

// Small probes the built-in self-checks use to look at and drive the Workspace's user
// interface without a person at the keyboard. None of them changes the document.

// Depth-first through the component and then its children in child order: the first component
// the predicate accepts, or null.
[[nodiscard]] juce::Component* findFirstComponent(juce::Component& root,
                                                  const std::function<bool(juce::Component&)>& accepts);

template <typename Type>
[[nodiscard]] Type* findFirstOfType(juce::Component& root)
{
    return dynamic_cast<Type*>(
        findFirstComponent(root, [](juce::Component& c) { return dynamic_cast<Type*>(&c) != nullptr; }));
}

// The first text button whose text is exactly `text`.
[[nodiscard]] juce::TextButton* findTextButton(juce::Component& root, const juce::String& text);
// The first combo box.
[[nodiscard]] inline juce::ComboBox* findComboBox(juce::Component& root)
{
    return findFirstOfType<juce::ComboBox>(root);
}

// The slider's value box: its first child that is a label, or null.
[[nodiscard]] juce::Label* sliderValueLabel(juce::Slider& slider);

// Whether the control tells assistive technology that it can be checked and that its checked
// state is `expected`. A control on screen without an accessibility handler is invisible to
// those users: std::runtime_error "A native panel control has no accessibility handler: " and
// its name.
[[nodiscard]] bool accessibleToggleStateIs(juce::Component& component, bool expected);

// A mouse event for `component` as if the desktop's main mouse had made it at `position` (the
// component's coordinates) with these modifiers: pressure 1, no orientation, rotation or tilt,
// the component as event component and originator, now as event and mouse-down time, one
// click, not dragged. The mouse-down position is `position` and the time now unless given.
[[nodiscard]] juce::MouseEvent
makeSyntheticMouseEvent(juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                        std::optional<juce::Point<float>> mouseDownPosition = {},
                        std::optional<juce::Time> eventTime = {});

// Whether any component is modal now.
[[nodiscard]] bool isModalComponentOpen();
// Ends the modal state of the dialog with `result` when it still exists and is modal.
void closeModalDialog(juce::Component::SafePointer<juce::Component> dialog, int result);

// Dispatches messages in 5 ms slices until no job runs and no side-panel synchronisation is
// pending; std::runtime_error "Workflow UI operation timed out." after 30,000 ms.
void waitForWorkspaceIdle(Workspace& workspace);
void waitForWorkspaceIdle(Workspace& workspace, const MillisecondClock& clock);

// Renders one block of 512 frames of the Workspace's engine into `left` and `right` (each at
// least 512 samples) without a device, the same way each time for the same song.
void renderDeterministicMixBlock(Workspace& workspace, float* left, float* right);

// What a factory sound preview may not do: change the arrangement's device settings or its song
// (std::runtime_error "Factory preview changed the arrangement's input device, channels, output
// configuration or music."), or run with an input of the arrangement's (std::runtime_error
// "Factory preview inherited an arrangement microphone/input configuration.").
void checkFactoryPreviewIsolation(const AudioDeviceSettings& settingsBefore, const Song& songBefore,
                                  const AudioDeviceSettings& settingsAfter, const Song& songAfter,
                                  const AudioDeviceSettings& previewSettings);

// Whether the track's performance (the notes expanded from its clips) holds a note of this
// pitch, and of this length when one is given.
[[nodiscard]] bool performanceHoldsNote(const Track& track, int pitch,
                                        std::optional<std::int64_t> length = {});

} // namespace quillvane::desktop
