#pragma once

#include "shell/DesktopTheme.h"
#include "shell/Palette.h"
#include "shell/ShortcutCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace quillvane
{

// The keyboard shortcut reference: a title, a note, a search field and a scrolled list of every
// shortcut and gesture under its section heading. Typing in the search field filters the list at
// once (section, keys and description are searched together, ignoring case) and scrolls back to
// the top. The list is laid out by hand in fixed rows rather than as a list box so that long
// descriptions wrap inside their row and the headings sit between the rows they name. Message
// thread only.
class ShortcutHelpPanel : public juce::Component
{
public:
    // The scrolled content: one heading label per section shown and a keys and a description
    // label per row, all owned here and recreated on every rebuild.
    class Rows : public juce::Component
    {
    public:
        // Shows the rows of the catalogue whose text contains `search` (all when it is empty) at
        // the given width, and sizes itself to hold them.
        void rebuild(const std::vector<ShortcutRow>& catalogue, const juce::String& search, int width);
        // One plain label (a heading when `heading` is set) at the given place.
        void addTextLabel(const juce::String& text, juce::Rectangle<int> bounds, bool heading);

        [[nodiscard]] const std::vector<std::unique_ptr<juce::Label>>& labels() const noexcept
        {
            return owned;
        }

    private:
        juce::Label& addLabel(const juce::String& text, juce::Rectangle<int> bounds, juce::Font font,
                              PaletteRole role);

        std::vector<std::unique_ptr<juce::Label>> owned;
    };

    ShortcutHelpPanel();
    ~ShortcutHelpPanel() override;
    ShortcutHelpPanel(const ShortcutHelpPanel&) = delete;
    ShortcutHelpPanel& operator=(const ShortcutHelpPanel&) = delete;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Rebuilds the list for the search field's text and the viewport's width.
    void refreshRows();

    [[nodiscard]] juce::TextEditor& searchField() noexcept { return search; }
    [[nodiscard]] juce::Viewport& listViewport() noexcept { return viewport; }
    [[nodiscard]] Rows& rowList() noexcept { return rows; }

private:
    desktop::DesktopTheme theme;
    Rows rows;
    juce::Label title;
    juce::Label note;
    juce::TextEditor search;
    juce::Viewport viewport;
    std::vector<ShortcutRow> catalogue;
};

// Opens a new reference as the content of a resizable dialog window titled "Quillvane keyboard
// shortcuts", centred over `associatedWith` (or the screen), without waiting; the window owns the
// panel and deletes itself when closed. The search field has the keyboard focus.
juce::DialogWindow* showShortcutHelpWindow(juce::Component* associatedWith);

} // namespace quillvane
