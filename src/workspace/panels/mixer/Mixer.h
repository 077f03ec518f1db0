#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The mixer strips and sends. Until it arrives no gesture is ever held.
class Workspace::Mixer : public PlaceholderPanel
{
public:
    explicit Mixer(Workspace&)
        : PlaceholderPanel("Mixer")
    {
    }

    void rebuild() { noteSync(); }
    [[nodiscard]] bool isInteracting() const noexcept { return false; }
    void syncVisibleStrips() {}
};

} // namespace quillvane::desktop
