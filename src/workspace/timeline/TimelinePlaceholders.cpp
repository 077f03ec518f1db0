// The piano roll's note inspector and the track header's focus test, in a build without the
// editors that need them: each has nothing to do. Each leaves this file when the editors build it.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>

namespace quillvane::desktop
{

bool focusInTrackHeader(const Workspace&)
{
    return false;
}

} // namespace quillvane::desktop
