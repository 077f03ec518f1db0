#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace juce
{
class Component;
} // namespace juce

namespace quillvane
{

// What a help display shows about the control under the mouse. The built-in editors fill the
// title (for a parameter control, the parameter's name), the explanation and the value as the
// control shows it; `detail` and the two numbers are there for a display that wants to tell
// records apart (which control, which revision of its value) and stay empty and 0 in both of
// the built-in editors.
struct HoverHelpText
{
    juce::String title;
    juce::String description;
    juce::String detail;
    juce::String valueText;
    std::int64_t identity = 0;
    std::int64_t revision = 0;
};

// Implemented by the editors of the built-in instruments and effects: given the component under
// the mouse, the help of the first of the editor's own widgets that is that component or
// contains it (isHoveredWithin). Message thread.
class StudioHoverHelpProvider
{
public:
    virtual ~StudioHoverHelpProvider() = default;
    [[nodiscard]] virtual HoverHelpText hoverHelpFor(const juce::Component& hovered) = 0;
};

// True when `hovered` is `widget` or one of its descendants.
[[nodiscard]] bool isHoveredWithin(const juce::Component& hovered, const juce::Component& widget);

} // namespace quillvane
