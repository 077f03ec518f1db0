#pragma once

namespace quillvane::theme
{

// Component properties (juce::var in Component::getProperties()) through which a component asks
// the look-and-feel for a style. StudioLookAndFeel reads only `selected`; DesktopTheme reads all.
inline constexpr const char* selected = "quillvane.selected"; // bool: drawn as if toggled on
inline constexpr const char* primary = "quillvane.primary";   // bool: filled with the accent
inline constexpr const char* flat = "quillvane.flat";         // bool: no resting background
inline constexpr const char* onRole = "quillvane.onRole";     // int 0-25: fill instead of the accent
inline constexpr const char* icon = "quillvane.icon";         // "play", "pause", "record", "undo", "redo"
inline constexpr const char* leftAligned = "quillvane.left";  // bool: text left-aligned
inline constexpr const char* recordArmIndicator = "quillvane.recordArmIndicator"; // bool

// Palette colours a component asks for, re-applied by applyThemeProperties (shell/ThemeColours.h):
// the prefix followed by a JUCE colour id in decimal, with a palette role 0-25 as the value; and
// the text a juce::TextEditor shows while empty, drawn in secondary text.
inline constexpr const char* colourPrefix = "quillvane.colour.";
inline constexpr const char* placeholder = "quillvane.placeholder";

// The appearance generation a view last coloured itself for (64-bit integer).
inline constexpr const char* appearanceRevision = "quillvane.appearanceRevision";

// Names and texts that get drawings of their own.
inline constexpr const char* scissorsButtonName = "timeline.scissors";
inline constexpr const char* tempoSliderName = "tempo";

} // namespace quillvane::theme
