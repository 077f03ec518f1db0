/*
 * Builds the shortcut reference panel and the dialog that shows it. The constructor copies the
 * catalogue once, hands the Rows component to the viewport and wires the search field to
 * refreshRows. resized lays out fixed bands and calls refreshRows, which works out the list width
 * from the viewport and has Rows discard and recreate every label. Nothing is laid out until the
 * first resize, which the constructor's closing setSize triggers.
 */
#include "shell/ShortcutHelpPanel.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>

namespace quillvane
{
namespace
{
constexpr int margin = 18;
// The rows are never laid out narrower than this, even in a narrower viewport, and no horizontal
// scroll bar is shown for the excess.
constexpr int minimumListWidth = 240;
} // namespace

juce::Label& ShortcutHelpPanel::Rows::addLabel(const juce::String& text, juce::Rectangle<int> bounds,
                                               juce::Font font, PaletteRole role)
{
    auto label = std::make_unique<juce::Label>();
    label->setText(text, juce::dontSendNotification);
    label->setJustificationType(juce::Justification::centredLeft);
    // A scale of 1 forbids squeezing glyphs, so text too long for its row is fitted onto more
    // lines instead.
    label->setMinimumHorizontalScale(1.0f);
    label->setFont(font);
    label->setColour(juce::Label::textColourId, opaquePaletteColour(role));
    label->setBounds(bounds);
    addAndMakeVisible(*label);
    // The vector owns the label, so the returned reference stays valid until the next rebuild
    // clears it.
    owned.push_back(std::move(label));
    return *owned.back();
}

void ShortcutHelpPanel::Rows::addTextLabel(const juce::String& text, juce::Rectangle<int> bounds,
                                           bool heading)
{
    if (heading)
        addLabel(text, bounds, juce::Font(13.0f, juce::Font::bold), palette::text);
    else
        addLabel(text, bounds, juce::Font(12.0f, juce::Font::plain), palette::secondaryText);
}

void ShortcutHelpPanel::Rows::rebuild(const std::vector<ShortcutRow>& catalogue, const juce::String& search,
                                      int width)
{
    // Children are detached before the labels they point to are destroyed.
    removeAllChildren();
    owned.clear();

    // Below 620 pixels the description column is narrow, so rows get 56 pixels instead of 48 to
    // give wrapped descriptions more height.
    const int rowHeight = width < 620 ? 56 : 48;
    // The keys column takes a third of the width, at most 185: a width of 240 gives 80, and 740
    // gives 185.
    const int keysWidth = std::min(width / 3, 185);
    juce::String section;
    int y = 0;
    for (const auto& row : catalogue)
    {
        if (search.isNotEmpty() &&
            !(row.section + " " + row.keys + " " + row.description).containsIgnoreCase(search))
            continue;
        // A heading is added whenever a shown row's section differs from the last shown one, so
        // the catalogue's order decides the grouping.
        if (row.section != section)
        {
            section = row.section;
            addTextLabel(section, { 0, y, width, 28 }, true);
            y += 32;
        }
        addLabel(row.keys, { 4, y, keysWidth - 8, rowHeight }, juce::Font(13.0f, juce::Font::bold),
                 palette::text);
        addLabel(row.description, { keysWidth, y, width - keysWidth - 8, rowHeight },
                 juce::Font(12.0f, juce::Font::plain), palette::secondaryText);
        y += rowHeight;
    }
    // Every shown row advances y, so y is still 0 only when the search matched nothing.
    if (y == 0)
    {
        addTextLabel("No shortcuts match this search.", { 0, 0, width, 40 }, false);
        y = 40;
    }
    setSize(width, y + 8);
}

ShortcutHelpPanel::ShortcutHelpPanel()
{
    desktop::DesktopTheme::applyPanelPalette(theme);
    setLookAndFeel(&theme);

    title.setText("Keyboard shortcuts", juce::dontSendNotification);
    title.setFont(juce::Font(22.0f, juce::Font::bold));
    note.setText("Timeline keys need timeline or track-header focus. Typing fields, live keys and plug-ins "
                 "retain their input.",
                 juce::dontSendNotification);
    note.setFont(juce::Font(12.0f, juce::Font::plain));
    note.setMinimumHorizontalScale(1.0f);

    search.setName("Search keyboard shortcuts");
    search.setTextToShowWhenEmpty("Search commands or keys", opaquePaletteColour(palette::secondaryText));
    search.onTextChange = [this]
    {
        refreshRows();
        viewport.setViewPosition(0, 0);
    };

    catalogue = shortcutCatalogue();

    // False leaves ownership with the panel, because rows is a member.
    viewport.setViewedComponent(&rows, false);
    viewport.setScrollBarsShown(true, false);

    addAndMakeVisible(title);
    addAndMakeVisible(note);
    addAndMakeVisible(search);
    addAndMakeVisible(viewport);
    // The children joined after the theme was installed; they take its metrics (the scroll bar's
    // width among them) only when told.
    sendLookAndFeelChange();
    setSize(740, 480);
}

ShortcutHelpPanel::~ShortcutHelpPanel()
{
    setLookAndFeel(nullptr);
}

void ShortcutHelpPanel::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
}

void ShortcutHelpPanel::resized()
{
    auto area = getLocalBounds().reduced(margin);
    area.setSize(std::max(0, area.getWidth()), std::max(0, area.getHeight()));
    title.setBounds(area.removeFromTop(34));
    note.setBounds(area.removeFromTop(40));
    area.removeFromTop(4);
    search.setBounds(area.removeFromTop(30));
    area.removeFromTop(12);
    viewport.setBounds(area);
    refreshRows();
}

void ShortcutHelpPanel::refreshRows()
{
    // The scroll bar's thickness is taken off so the bar does not cover the list. A 740-wide panel
    // has a 704-wide viewport once both margins are removed.
    const int width = std::max(minimumListWidth, viewport.getWidth() - viewport.getScrollBarThickness());
    rows.rebuild(catalogue, search.getText().trim(), width);
}

juce::DialogWindow* showShortcutHelpWindow(juce::Component* associatedWith)
{
    auto panel = std::make_unique<ShortcutHelpPanel>();
    // The reference is taken before ownership passes to the dialog. The window keeps the panel,
    // and with it the field, alive.
    auto& search = panel->searchField();
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Quillvane keyboard shortcuts";
    options.dialogBackgroundColour = opaquePaletteColour(palette::windowBackground);
    options.content.setOwned(panel.release());
    options.componentToCentreAround = associatedWith;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    auto* window = options.launchAsync();
    if (window != nullptr)
    {
        window->setResizeLimits(320, 240, 4096, 4096);
        // Focus is requested only once the window exists.
        search.grabKeyboardFocus();
    }
    return window;
}

} // namespace quillvane
