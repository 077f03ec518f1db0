#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace quillvane::tests
{

// One line of a popup menu as a user reads it: separators as "-", submenus by their name (with
// their items after them), each with the names of the submenus it lies in.
struct MenuEntry
{
    int id = 0;
    std::string text;
    std::string shortcut;
    bool enabled = false;
    bool ticked = false;
    bool submenu = false;
    std::string path; // "Export/Quick MP3 (320 kbps)" for an item inside that submenu
};

inline void appendMenuEntries(const juce::PopupMenu& menu, const std::string& path,
                              std::vector<MenuEntry>& out)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            out.push_back({ 0, "-", "", false, false, false, path });
            continue;
        }
        out.push_back({ item.itemID, item.text.toStdString(), item.shortcutKeyDescription.toStdString(),
                        item.isEnabled, item.isTicked, item.subMenu != nullptr, path });
        if (item.subMenu != nullptr)
            appendMenuEntries(*item.subMenu,
                              path.empty() ? item.text.toStdString() : path + "/" + item.text.toStdString(),
                              out);
    }
}

[[nodiscard]] inline std::vector<MenuEntry> menuEntries(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    appendMenuEntries(menu, {}, out);
    return out;
}

// The first item with the id, or null.
[[nodiscard]] inline const MenuEntry* menuItem(const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& entry : entries)
        if (entry.id == id && !entry.submenu)
            return &entry;
    return nullptr;
}

// The submenu of that name, or null.
[[nodiscard]] inline const MenuEntry* submenuNamed(const std::vector<MenuEntry>& entries,
                                                   const std::string& name)
{
    for (const auto& entry : entries)
        if (entry.submenu && entry.text == name)
            return &entry;
    return nullptr;
}

// Runs the action the item with this id carries, as choosing it in the shown menu does (submenus
// searched too); false when no such item has an action.
inline bool runMenuItemAction(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != id || item.isSeparator || item.subMenu != nullptr)
            continue;
        if (item.action == nullptr)
            return false;
        item.action();
        return true;
    }
    return false;
}

} // namespace quillvane::tests
