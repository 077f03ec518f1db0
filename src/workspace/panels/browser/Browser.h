#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// Sounds, presets, patterns and files to add. Until it arrives nothing is ever previewed.
class Workspace::Browser : public PlaceholderPanel
{
public:
    explicit Browser(Workspace&)
        : PlaceholderPanel("Browser")
    {
    }

    [[nodiscard]] bool isPreviewing() const noexcept { return false; }
    void stopPreview(bool, bool) {}
    void sync() { noteSync(); }
};

} // namespace quillvane::desktop
