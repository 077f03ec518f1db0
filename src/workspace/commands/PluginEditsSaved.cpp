/*
 * Gives the commands requirePluginEditsSaved by forwarding the engine to
 * requireSavedPluginChanges.
 */
#include "workspace/commands/PluginEditsSaved.h"

#include "workspace/recording/SavedPluginChanges.h"

namespace quillvane::desktop
{

void requirePluginEditsSaved(ArrangementEngine& engine)
{
    requireSavedPluginChanges(engine);
}

} // namespace quillvane::desktop
