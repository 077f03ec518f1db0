#pragma once

#include "workspace/core/PlaceholderPanel.h"
#include "workspace/core/Workspace.h"

namespace quillvane::desktop
{

// The selected track's instrument or sampler sound.
class Workspace::SoundEditor : public PlaceholderPanel
{
public:
    explicit SoundEditor(Workspace&)
        : PlaceholderPanel("Sound")
    {
    }

    void sync() { noteSync(); }
    // Opens the chooser of a sample for the selected drum pad (true) or sampler; nothing yet.
    void chooseSample(bool) {}
};

} // namespace quillvane::desktop
