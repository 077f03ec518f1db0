#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane
{

// The number typed into `editor` for the field called `name` (as the messages say it, for
// example "tempo"), checked against [minimum, maximum]. Surrounding white space is ignored; the
// rest must be one whole number in the C library's grammar (a point for decimals, whatever the
// user's locale, so a project typed on one machine reads the same on another). Throws
// std::invalid_argument:
// - "Enter a valid number for <name>." when nothing can be read or it is beyond a double's range;
// - "Enter <name> between <minimum> and <maximum>." (both with six decimals, for example
//   4.000000) when text is left over, the value is not finite or it lies outside the range.
// Never returns an unchecked value. Message thread (it reads a component).
[[nodiscard]] double readNumberField(const juce::TextEditor& editor, const juce::String& name, double minimum,
                                     double maximum);

// The same rules for text already taken from a field.
[[nodiscard]] double readNumberText(const juce::String& text, const juce::String& name, double minimum,
                                    double maximum);

} // namespace quillvane
