#pragma once

#include "workspace/core/WaitForWorkspaceJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillvane
{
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

// A mouse event for `component` as if the desktop's main mouse had made it at `position` (the
// component's coordinates) with these modifiers: pressure 1, no orientation, rotation or tilt,
// the component as event component and originator, now as event and mouse-down time, one
// click, not dragged. The mouse-down position is `position` unless given.
[[nodiscard]] juce::MouseEvent
makeSyntheticMouseEvent(juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                        std::optional<juce::Point<float>> mouseDownPosition = {});

// Whether any component is modal now.
[[nodiscard]] bool isModalComponentOpen();
// Ends the modal state of the dialog with `result` when it still exists and is modal.
void closeModalDialog(juce::Component::SafePointer<juce::Component> dialog, int result);

// Dispatches messages in 5 ms slices until no job runs and no side-panel synchronisation is
// pending; std::runtime_error "Workflow UI operation timed out." after 30,000 ms.
void waitForWorkspaceIdle(Workspace& workspace);
void waitForWorkspaceIdle(Workspace& workspace, const MillisecondClock& clock);

// Whether the track's performance (the notes expanded from its clips) holds a note of this
// pitch, and of this length when one is given.
[[nodiscard]] bool performanceHoldsNote(const Track& track, int pitch,
                                        std::optional<std::int64_t> length = {});

} // namespace quillvane::desktop
