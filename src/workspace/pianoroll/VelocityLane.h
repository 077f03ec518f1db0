#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The velocity caps under the piano roll.
class Workspace::VelocityLane : public PlaceholderPanel
{
public:
    explicit VelocityLane(Workspace& owner)
        : PlaceholderPanel("Velocity")
        , workspace(owner)
    {
        setName("Note velocities. Select a cap, then drag to change the selected velocities.");
        setWantsKeyboardFocus(true);
    }

    // A stem per note of the focused pattern, its cap as high as the note is loud, under the
    // note in the roll above.
    void paint(juce::Graphics& g) override;

private:
    Workspace& workspace;
};

} // namespace quillvane::desktop
