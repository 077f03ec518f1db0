#pragma once

#include "workspace/workflow/FadeEdits.h"

#include <functional>
#include <memory>

namespace juce
{
class Component;
} // namespace juce

namespace quillvane::desktop
{

// The content of the modal "Fades" dialog (680 x 474): per side a millisecond field, a curve,
// duration presets, Remove and a 5 ms declick; an envelope preview of the first clip; Apply and
// Cancel. Fields left alone stay empty in the FadeEdits handed to `apply`, so each clip keeps its
// own value. Typing is checked at once: a refusal shows in the status line and disables Apply.
// Apply calls `apply` and closes the enclosing dialog; when `apply` throws, its text shows and the
// dialog stays open with the entries. The panel re-colours itself when the appearance changes.
// Message thread only.
[[nodiscard]] std::unique_ptr<juce::Component>
createFadeEditorPanel(FadeDraft draft, std::function<void(const FadeEdits&)> apply);

} // namespace quillvane::desktop
