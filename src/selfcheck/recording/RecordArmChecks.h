#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace quillvane::desktop
{

class Workspace;

// The first juce::Button named `name` in a depth-first search of `root` and its children in child
// order; a component of that name that is not a button does not stop the search below it.
[[nodiscard]] juce::Button* findButtonByName(juce::Component* root, const juce::String& name);

// Both Record arm controls of a track (its track header row and its mixer strip) against the
// expected state, in the dark and then the light appearance: toggle and enabled state,
// accessibility state, toggle action and value text, a disabled control refusing its actions,
// and the armed or disarmed fill. Hides the start page and docks the Mixer. Collects every
// failure, one line each ("Timeline Dark: ..."), and throws them together; changes neither the
// song nor its history. Restores the appearance mode only when it passes.
void checkRecordArmControls(Workspace& workspace, const std::string& trackId, bool expectedArmed,
                            bool expectedAvailable);

} // namespace quillvane::desktop
