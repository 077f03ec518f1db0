#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The loop range ruler over the timeline; until it arrives no drag is ever in progress.
class Workspace::LoopRuler : public PlaceholderPanel, public juce::SettableTooltipClient
{
public:
    explicit LoopRuler(Workspace&)
        : PlaceholderPanel("Loop ruler")
    {
    }

    void cancelDrag() {}
    void updateTooltip() {}
};

} // namespace quillvane::desktop
