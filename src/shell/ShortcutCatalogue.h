#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quillvane
{

// One entry of the keyboard shortcut reference: the section it is listed under, the key or
// gesture as the user reads it, and what it does.
struct ShortcutRow
{
    juce::String section;
    juce::String keys;
    juce::String description;
};

// Every shortcut and mouse gesture of the application in reference order: the fixed rows, then
// one row per timeline tool, three more timeline rows and one row per piano-roll tool. The tool
// rows come from the tool tables, so the reference and the menus cannot disagree about a key.
[[nodiscard]] std::vector<ShortcutRow> shortcutCatalogue();

} // namespace quillvane
