#pragma once

#include "shell/Palette.h"

#include <juce_graphics/juce_graphics.h>

namespace quillvane
{

// The palette role as an opaque JUCE colour.
[[nodiscard]] juce::Colour opaquePaletteColour(PaletteRole role);

// The preferred text colour when it reaches a contrast of 4.5 against the background (alpha is
// ignored for the measure and kept in the result); otherwise the better of palette roles 5 and 9
// when that one reaches 4.5; otherwise black or white, whichever contrasts more.
[[nodiscard]] juce::Colour legibleTextColour(juce::Colour preferred, juce::Colour background);

// Colours the timeline, the piano roll and the Workspace background paint with, kept in
// variables so that the paint code does not look them up for every stroke. They start as the
// values below and are rewritten from palette roles 0, 1, 5, 8 and 20 whenever the Workspace
// applies an appearance. Message thread only.
extern juce::Colour paletteBackgroundColour; // FF191919 at start
extern juce::Colour palettePanelColour;      // FF242426
extern juce::Colour paletteTextColour;       // FFE5E3DF
extern juce::Colour paletteAccentColour;     // FFB73B52
extern juce::Colour paletteSubtleLineColour; // FF3D3B3E

namespace desktop
{
// The Workspace's names for the same five variables.
inline juce::Colour& desktopWindowBackground = paletteBackgroundColour;
inline juce::Colour& desktopPanelBackground = palettePanelColour;
inline juce::Colour& desktopTextColour = paletteTextColour;
inline juce::Colour& desktopAccentColour = paletteAccentColour;
inline juce::Colour& desktopSubtleOutline = paletteSubtleLineColour;
} // namespace desktop

} // namespace quillvane
