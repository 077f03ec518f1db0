#pragma once

namespace quillvane::desktop
{

class Workspace;

// The transport's position readout and its caption in the chosen format, with the tempo at the
// playhead and which locate buttons may be used; the tick runs it, and so does a change of the
// format chooser (core/WorkspaceTick.cpp).
void updatePositionDisplay(Workspace& workspace);

} // namespace quillvane::desktop
