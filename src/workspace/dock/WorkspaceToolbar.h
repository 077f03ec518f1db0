#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

class Workspace;

// Gives the Workspace's own controls (the top bar, the transport and tempo controls, the
// playback-mode and pattern buttons, the timeline's editing row and the view and panel switches)
// their items, texts, tooltips, theme properties, initial states and actions. Called once by the
// constructor, before the dock panels are made.
void initialiseToolbar(Workspace& workspace);

// The "+ New project" menu: "Blank studio" (1), a "Templates" submenu (100 + the template's
// position in the template table) and a "Factory demos" submenu (200 + the position, every
// template but the blank one).
[[nodiscard]] juce::PopupMenu newProjectMenu();

// Item `id` of that menu chosen (0: dismissed): a new starter project or a template song, each
// after the replace confirmation, through the same commands as the File menu's.
void newProjectChosen(Workspace& workspace, int id);

} // namespace quillvane::desktop
