#pragma once

namespace quillvane
{
class ArrangementEngine;
} // namespace quillvane

namespace quillvane::desktop
{

// Asks the engine to keep what open plug-in windows changed before a command edits the notes;
// throws std::runtime_error telling the user how to keep their work when it could not.
void requirePluginEditsSaved(ArrangementEngine& engine);

} // namespace quillvane::desktop
