#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The tempo lane under the timeline.
class Workspace::TempoGraph : public PlaceholderPanel
{
public:
    explicit TempoGraph(Workspace&)
        : PlaceholderPanel("Tempo map")
    {
        setName("Tempo map. Double-click to add a point, drag to edit, right-click to remove.");
    }
};

} // namespace quillvane::desktop
