/*
 * Recolours component trees in two separate recursive passes, each going parent first and
 * repainting every component it visits. applyThemeProperties turns properties named with the
 * colour prefix and a decimal colour id, holding an integer palette role, into colours on that
 * component, and gives editors their placeholder. applyThemeColours gives slider and combo-box
 * value labels and every text editor fixed palette roles. Both read the palette at call time, so
 * they must run again after the appearance changes.
 */
#include "shell/ThemeColours.h"

#include "shell/PaletteColours.h"
#include "shell/ThemeProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <limits>

namespace quillvane
{
namespace
{

// Resolves a palette role to its opaque colour.
juce::Colour role(PaletteRole paletteRole)
{
    return opaquePaletteColour(paletteRole);
}

// The text-editor colours an editable text uses, set on the editor itself or on the label that
// hands them to its in-place editor.
void setFieldColours(juce::Component& component)
{
    component.setColour(juce::TextEditor::textColourId, role(palette::text));
    component.setColour(juce::TextEditor::backgroundColourId, role(palette::controlSurface));
    component.setColour(juce::TextEditor::outlineColourId, role(palette::outline));
    component.setColour(juce::TextEditor::highlightColourId, role(palette::selection));
}

// Inside a slider the label is filled and outlined as a field. Inside a combo box it stays
// transparent and shows text only.
void colourValueLabel(juce::Label& label, bool inSlider)
{
    const juce::Colour none = juce::Colours::transparentBlack;
    label.setColour(juce::Label::textColourId, role(palette::text));
    label.setColour(juce::Label::backgroundColourId, inSlider ? role(palette::controlSurface) : none);
    label.setColour(juce::Label::outlineColourId, inSlider ? role(palette::outline) : none);
    // A label passes these to the text editor it opens for typing.
    label.setColour(juce::Label::textWhenEditingColourId, role(palette::text));
    label.setColour(juce::Label::backgroundWhenEditingColourId, role(palette::controlSurface));
    label.setColour(juce::Label::outlineWhenEditingColourId, role(palette::outline));
    setFieldColours(label);
}

// The colour id after the prefix, when the rest of the name is a decimal number.
bool colourIdOf(const juce::String& name, int& colourId)
{
    // The caller has already checked the prefix, so everything after it should be the digits.
    const juce::String digits = name.substring(static_cast<int>(std::strlen(theme::colourPrefix)));
    // Ten digits or fewer always fit in an int64, so the conversion cannot overflow; the range
    // check then rejects anything above the int maximum.
    if (digits.isEmpty() || !digits.containsOnly("0123456789") || digits.length() > 10)
        return false;
    const juce::int64 value = digits.getLargeIntValue();
    if (value > std::numeric_limits<int>::max())
        return false;
    colourId = static_cast<int>(value);
    return true;
}

} // namespace

void applyThemeProperties(juce::Component& root)
{
    const juce::NamedValueSet& properties = root.getProperties();
    for (const juce::NamedValueSet::NamedValue& property : properties)
    {
        const juce::String name = property.name.toString();
        if (!name.startsWith(theme::colourPrefix))
            continue;
        // Roles are stored as integers; any other value asks for nothing.
        if (!property.value.isInt() && !property.value.isInt64())
            continue;
        // The value is read as 64 bits so both integer kinds go through the same range check.
        const juce::int64 paletteRole = static_cast<juce::int64>(property.value);
        int colourId = 0;
        // Negative roles, roles past the palette's end and names with a malformed id are skipped
        // quietly.
        if (paletteRole < 0 || paletteRole >= paletteRoleCount || !colourIdOf(name, colourId))
            continue;
        root.setColour(colourId, role(static_cast<PaletteRole>(paletteRole)));
    }

    // A placeholder property is honoured only on text editors, and it always uses the secondary
    // text colour.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(&root))
        if (const juce::var* text = properties.getVarPointer(theme::placeholder))
            editor->setTextToShowWhenEmpty(text->toString(), role(palette::secondaryText));

    for (juce::Component* child : root.getChildren())
        applyThemeProperties(*child);
    root.repaint();
}

void applyThemeColours(juce::Component& root)
{
    if (auto* label = dynamic_cast<juce::Label*>(&root))
    {
        juce::Component* parent = label->getParentComponent();
        if (dynamic_cast<juce::Slider*>(parent) != nullptr)
            colourValueLabel(*label, true);
        else if (dynamic_cast<juce::ComboBox*>(parent) != nullptr)
            colourValueLabel(*label, false);
    }
    else if (auto* editor = dynamic_cast<juce::TextEditor*>(&root))
    {
        setFieldColours(*editor);
        editor->setColour(juce::TextEditor::highlightedTextColourId, role(palette::text));
        // True also sets the current colour, so text typed later gets the palette text colour as
        // well.
        editor->applyColourToAllText(role(palette::text), true);
    }

    for (juce::Component* child : root.getChildren())
        applyThemeColours(*child);
    root.repaint();
}

} // namespace quillvane
