#pragma once

namespace juce
{
class Component;
class String;
} // namespace juce

namespace quillvane::desktop
{

// The component itself when its component name equals `name`, else the first match among its
// children in child order, depth first; null when nothing matches. The recording checks find
// every control this way, by the accessible name the panel gives it, so a renamed control fails
// the check instead of being silently skipped.
[[nodiscard]] juce::Component* findNamedComponent(juce::Component& component, const juce::String& name);

} // namespace quillvane::desktop
