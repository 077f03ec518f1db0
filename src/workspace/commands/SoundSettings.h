#pragma once

namespace quillvane::desktop
{

class Workspace;

// Opens what plays `pitch` on the selected track: the instrument's editor, the Sound panel of
// its sampler, or the instrument chooser (see soundSettingsFor).
void showSoundSettings(Workspace& workspace, int pitch);

} // namespace quillvane::desktop
