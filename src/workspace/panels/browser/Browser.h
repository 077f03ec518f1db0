#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/BrowserPreviews.h"

namespace quillvane::desktop
{

// Sounds, presets, patterns and files to add. Until its lists and controls arrive it shows its
// title only, but it already keeps the previews (BrowserPreviews.h) and polls them from its
// 10 Hz timer, so the Workspace's sound-starting commands, renders and auditions can stop them.
class Workspace::Browser : public PlaceholderPanel, private juce::Timer
{
public:
    using PendingPreview = desktop::PendingPreview;
    using PreviewWork = desktop::PreviewWork;

    explicit Browser(Workspace& owner)
        : PlaceholderPanel("Browser")
        , workspace(owner)
        , previews(owner)
    {
        startTimerHz(10);
    }
    ~Browser() override { stopTimer(); }

    // Whether any preview (file, loop or factory sound) is requested, preparing or playing.
    [[nodiscard]] bool isPreviewing() const noexcept { return previews.isPreviewing(); }
    // Whether a tempo-synced loop is requested, under review, preparing or playing: such a
    // preview keeps playing when the transport starts, every other one stops first.
    [[nodiscard]] bool isSyncPreviewActive() const noexcept { return previews.isSyncPreviewActive(); }
    // Ends every Browser preview; `announce` says "Sound preview stopped." when the status line
    // still shows what the preview put there.
    void stopPreview(bool announce) { previews.stop(announce); }
    // The older form with a second flag that no caller needs; it forwards.
    void stopPreview(bool announce, bool) { stopPreview(announce); }
    void sync() { noteSync(); }

    Workspace& workspace;
    BrowserPreviews previews;

private:
    void timerCallback() override
    {
        workspace.attempt([this] { previews.poll(); });
    }
};

} // namespace quillvane::desktop
