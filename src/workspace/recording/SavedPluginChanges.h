#pragma once

namespace quillvane
{

class ArrangementEngine;

// Refuses an edit while an open plug-in window holds a change that could not be saved:
// std::runtime_error telling the user how to keep their work. Run on the message thread.
void requireSavedPluginChanges(ArrangementEngine& engine);

} // namespace quillvane
