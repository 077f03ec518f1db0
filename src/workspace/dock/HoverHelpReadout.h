#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// The strip at the foot of the Workspace that explains the control under the pointer, shown
// while hover help is on. Until the toolbar's help texts exist it shows its card with a
// general line.
class HoverHelpReadout : public juce::Component
{
public:
    HoverHelpReadout();
    void paint(juce::Graphics& g) override;
};

} // namespace quillvane::desktop
