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

    // Whether any preview (file, loop or factory sound) is requested, preparing or playing.
    [[nodiscard]] bool isPreviewing() const noexcept { return false; }
    // Whether a tempo-synced loop is requested, under review, preparing or playing: such a
    // preview keeps playing when the transport starts, every other one stops first.
    [[nodiscard]] bool isSyncPreviewActive() const noexcept { return false; }
    // Ends every Browser preview; `announce` says "Sound preview stopped." when the status line
    // still shows what the preview put there.
    void stopPreview(bool announce) { (void)announce; }
    // The older form with a second flag that no caller needs; it forwards.
    void stopPreview(bool announce, bool) { stopPreview(announce); }
    void sync() { noteSync(); }
};

} // namespace quillvane::desktop
