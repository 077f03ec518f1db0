#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// Buses, returns and sends.
class Workspace::RoutingEditor : public PlaceholderPanel
{
public:
    explicit RoutingEditor(Workspace&)
        : PlaceholderPanel("Routing")
    {
    }

    void sync() { noteSync(); }
};

} // namespace quillvane::desktop
