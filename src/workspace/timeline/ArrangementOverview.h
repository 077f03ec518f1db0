#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The overview strip of the whole arrangement.
class Workspace::ArrangementOverview : public PlaceholderPanel
{
public:
    explicit ArrangementOverview(Workspace&)
        : PlaceholderPanel("Overview")
    {
    }
};

} // namespace quillvane::desktop
