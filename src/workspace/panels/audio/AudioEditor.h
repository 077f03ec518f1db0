#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The selected audio clip's fields. Until it arrives nothing is ever pending.
class Workspace::AudioEditor : public PlaceholderPanel
{
public:
    explicit AudioEditor(Workspace&)
        : PlaceholderPanel("Audio")
    {
    }

    void sync() { noteSync(); }
    [[nodiscard]] bool hasPendingChanges() const noexcept { return false; }
};

} // namespace quillvane::desktop
