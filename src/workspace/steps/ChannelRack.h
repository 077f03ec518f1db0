#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The "Steps" sequencer. Until it arrives it keeps no draft and shows no playing step.
class Workspace::ChannelRack : public PlaceholderPanel
{
public:
    explicit ChannelRack(Workspace&)
        : PlaceholderPanel("Steps")
    {
    }

    void cancelDraft() {}
    void followPlayhead() {}
    void rebuild() { noteSync(); }
};

} // namespace quillvane::desktop
