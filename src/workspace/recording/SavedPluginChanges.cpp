/*
 * Throws std::runtime_error with the plug-in-change text whenever the engine fails to save an open
 * editor's changes.
 */
#include "workspace/recording/SavedPluginChanges.h"

#include "engine/ArrangementEngine.h"
#include "workspace/commands/CommandTexts.h"

#include <stdexcept>

namespace quillvane
{

void requireSavedPluginChanges(ArrangementEngine& engine)
{
    if (!engine.savePluginEditorChanges())
        throw std::runtime_error(desktop::pluginChangeNotSavedText);
}

} // namespace quillvane
