#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// The rounded display card behind the tempo controls and the hover help: a display background
// with a faint top glow (not under increased contrast) and, when `highlight` overlaps the card's
// inner area, an inner field with a thin separator on each side. `highlight` receives the part
// of it that was drawn.
void paintWorkspaceCard(juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int>& highlight);

} // namespace quillvane::desktop
