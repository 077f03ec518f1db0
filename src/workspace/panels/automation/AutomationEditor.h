#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The automation lanes of the selected track. Until it arrives no point is selected.
class Workspace::AutomationEditor : public PlaceholderPanel
{
public:
    explicit AutomationEditor(Workspace&)
        : PlaceholderPanel("Automation")
    {
    }

    void refreshLanes() { noteSync(); }
    void resetPointSelection() {}
};

} // namespace quillvane::desktop
