#pragma once

namespace quillvane::desktop
{

// What the commands say when an open plug-in window holds a change the engine could not capture.
inline constexpr const char* pluginChangeNotSavedText =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with "
    "the "
    "plug-in's last saved settings, or reconnect audio and try again.";

} // namespace quillvane::desktop
