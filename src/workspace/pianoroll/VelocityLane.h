#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The velocity caps under the piano roll.
class Workspace::VelocityLane : public PlaceholderPanel
{
public:
    explicit VelocityLane(Workspace&)
        : PlaceholderPanel("Velocity")
    {
        setName("Note velocities. Select a cap, then drag to change the selected velocities.");
        setWantsKeyboardFocus(true);
    }
};

} // namespace quillvane::desktop
