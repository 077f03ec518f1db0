#pragma once

#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// A miniature of the whole arrangement: one coloured row per track with a bar per clip. A click
// moves the playhead to that place and scrolls the timeline so that it sits in the middle.
// Message thread only.
class Workspace::ArrangementOverview : public juce::Component
{
public:
    explicit ArrangementOverview(Workspace& owner);

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    Workspace& workspace;
};

} // namespace quillvane::desktop
