#pragma once

namespace juce
{
class Component;
} // namespace juce

namespace quillvane
{

// Windows and panels built before the appearance changed keep the colours they were given: these
// walks give a whole component tree the current palette again. Callers run them when the
// appearance generation moves (not on every timer tick): each visits and repaints every
// component of the tree. Message thread; they never fail.

// Turns the palette requests in component properties (shell/ThemeProperties.h) into colours, for
// the root and every descendant: "quillvane.colour.<colour id>" with a role 0-25 sets that colour
// id to the role's opaque colour (other roles, and names without a decimal id, are skipped), and
// a juce::TextEditor's "quillvane.placeholder" becomes its empty-text hint in secondary text.
void applyThemeProperties(juce::Component& root);

// Gives every editable text of the tree the palette's field colours: the value box of each slider
// (text, field background and outline) and the text of each combo box (text on a transparent
// background), with the colours their in-place text editors take; and every juce::TextEditor,
// whose existing text is re-coloured too.
void applyThemeColours(juce::Component& root);

} // namespace quillvane
