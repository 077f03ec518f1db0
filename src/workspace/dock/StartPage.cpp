/*
 * Builds the home screen as a scrolling column. StartPage wraps Content in a viewport and, on each
 * resize, gives it the viewport's width less the scroll bar and the height heightFor works out for
 * that width. That runs Content::resized, which places the fixed bands, the template cards in one
 * or two columns and the hint. Each command button stores its command id and sends it to the
 * Workspace through a pointer that goes null once the Workspace is deleted.
 */
#include "workspace/dock/StartPage.h"

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/core/Workspace.h"

#include "document/generators/ProjectTemplates.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeProperties.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <sstream>

namespace quillvane::desktop
{
namespace
{

// Sets every label on the page the same way: text set without notifying listeners, no border so
// the text starts right at the layout's bounds, and the colour taken from the palette role.
void setUpLabel(juce::Label& label, const juce::String& text, juce::Font font, PaletteRole colour,
                juce::Justification justification = juce::Justification::topLeft)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(font);
    label.setJustificationType(justification);
    label.setBorderSize({});
    setThemedColour(label, juce::Label::textColourId, colour);
}

juce::Font bold(float height)
{
    return juce::Font(height, juce::Font::bold);
}

// Three buttons side by side in a band: the first two (width - 24) / 3 wide with 12-pixel gaps,
// the third takes the rest.
void placeThree(juce::Rectangle<int> band, juce::Component& first, juce::Component& second,
                juce::Component& third)
{
    // Example: a 300-pixel band gives columns of 92, so the buttons span 0-92, 104-196 and
    // 208-300; at 301 the third gets 93. Below 24 pixels the columns clamp to zero width.
    const int column = std::max(0, (band.getWidth() - 24) / 3);
    first.setBounds(band.removeFromLeft(column));
    band.removeFromLeft(12);
    second.setBounds(band.removeFromLeft(column));
    band.removeFromLeft(12);
    third.setBounds(band);
}

// Rounds up for non-negative values and a positive divisor: 5 cards in 2 columns give (5 + 1) / 2
// = 3 rows, and 0 cards give 0 rows.
int ceilDiv(int value, int divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

// The click captures a SafePointer, which becomes null once the Workspace is deleted; otherwise it
// sends the same id that is stored on the button as commandProperty.
void StartPage::connectCommand(juce::TextButton& button, Workspace& workspace, int commandId)
{
    button.getProperties().set(commandProperty, commandId);
    button.onClick = [target = juce::Component::SafePointer<Workspace>(&workspace), commandId]
    {
        if (target != nullptr)
            target->performMainMenuCommand(commandId);
    };
}

juce::String StartPage::tempoText(double bpm)
{
    // With 120.0 this gives "120 BPM", with 92.5 "92.5 BPM" and with 123.4567 "123.457 BPM".
    std::ostringstream text;
    text << bpm; // the default formatting: six significant digits, no trailing zeros
    return juce::String(text.str()) + " BPM";
}

// index is the template's position in the full projectTemplates() list, so the buttons send
// command::firstTemplate + index and command::firstDemo + index; a template at position 2 sends
// firstTemplate + 2 even when an earlier template has no card.
StartPage::TemplateCard::TemplateCard(Workspace& workspace, const ProjectTemplate& projectTemplate, int index)
{
    const juce::String name(projectTemplate.name);
    setName(name + " template");
    setUpLabel(nameLabel, name, bold(18.0f), palette::text);
    setUpLabel(tempoLabel, tempoText(projectTemplate.tempo), juce::Font(12.0f), palette::secondaryText,
               juce::Justification::topRight);
    setUpLabel(descriptionLabel, juce::String(projectTemplate.description), juce::Font(13.0f),
               palette::secondaryText);
    createButton.setTooltip("Create a " + name + " project with instruments and empty patterns");
    createButton.setTitle("Create " + name + " project");
    connectCommand(createButton, workspace, command::firstTemplate + index);
    demoButton.setTooltip("Open the editable " + name + " factory demo with notes");
    demoButton.setTitle("Open " + name + " demo");
    connectCommand(demoButton, workspace, command::firstDemo + index);
    for (juce::Component* child :
         { static_cast<juce::Component*>(&nameLabel), static_cast<juce::Component*>(&tempoLabel),
           static_cast<juce::Component*>(&descriptionLabel), static_cast<juce::Component*>(&createButton),
           static_cast<juce::Component*>(&demoButton) })
        addAndMakeVisible(child);
}

void StartPage::TemplateCard::paint(juce::Graphics& g)
{
    // Insetting by half a pixel keeps the one-pixel outline inside the bounds; the size is clamped
    // at zero for components under a pixel across.
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> card(bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                      std::max(0.0f, bounds.getWidth() - 1.0f),
                                      std::max(0.0f, bounds.getHeight() - 1.0f));
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRoundedRectangle(card, 7.0f);
    g.setColour(opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.drawRoundedRectangle(card, 7.0f, 1.0f);
}

void StartPage::TemplateCard::resized()
{
    // Worked example for a 400 by 158 card: the inner area is 372 by 130; the top 25 rows hold the
    // name and a 78-pixel tempo column at the right, 6 rows of gap follow, the bottom 32 rows hold
    // two 182-pixel buttons 8 apart, 8 more rows of gap sit above them, and the description gets
    // the remaining 59.
    auto inner = getLocalBounds().reduced(14);
    auto top = inner.removeFromTop(25);
    tempoLabel.setBounds(top.removeFromRight(78));
    nameLabel.setBounds(top);
    inner.removeFromTop(6);
    auto buttons = inner.removeFromBottom(32);
    createButton.setBounds(buttons.removeFromLeft(std::max(0, (buttons.getWidth() - 8) / 2)));
    buttons.removeFromLeft(8);
    demoButton.setBounds(buttons);
    inner.removeFromBottom(8);
    descriptionLabel.setBounds(inner);
}

StartPage::Content::Content(Workspace& workspace)
{
    setUpLabel(title, "Start a session", bold(30.0f), palette::text);
    setUpLabel(subtitle, "Create a project, open a song, or configure your studio.", juce::Font(15.0f),
               palette::secondaryText);
    setUpLabel(setupHeading, "Set up your studio", bold(19.0f), palette::text);
    setUpLabel(
        setupText,
        "Choose your playback device and MIDI input before you start. Built-in sounds are ready to use.",
        juce::Font(13.0f), palette::secondaryText);
    setUpLabel(templatesHeading, "Project templates", bold(19.0f), palette::text);
    setUpLabel(templatesText,
               "Create a project with empty patterns, or open a factory demo with editable notes.",
               juce::Font(13.0f), palette::secondaryText);
    setUpLabel(
        hint,
        "One screen: F6 focuses the timeline. F7 shows the editor; F8 shows the browser. View restores "
        "hidden panels.",
        juce::Font(13.0f), palette::secondaryText);

    setThemedColour(blankStudioButton, juce::TextButton::buttonColourId, palette::accent);
    setThemedColour(blankStudioButton, juce::TextButton::textColourOffId, palette::textOnAccent);
    blankStudioButton.getProperties().set(theme::primary, true);
    blankStudioButton.setTooltip("Create a new studio project");
    openButton.setTooltip("Open a saved Quillvane project or project package");
    continueButton.setTooltip("Return to the current project without replacing it");
    scanButton.setTooltip("Scan configured VST3 folders. Add other folders from Tools in the menu bar.");
    connectCommand(blankStudioButton, workspace, command::newProject);
    connectCommand(openButton, workspace, command::openProject);
    connectCommand(settingsButton, workspace, command::audioSettings);
    connectCommand(scanButton, workspace, command::scanPlugins);
    connectCommand(guideButton, workspace, command::userGuide);
    // Continue is not a menu command, so it stores no commandProperty; it only hides the page and
    // keeps the current project.
    continueButton.onClick = [target = juce::Component::SafePointer<Workspace>(&workspace)]
    {
        if (target != nullptr)
            target->showStartPage(false);
    };

    for (juce::Component* child :
         { static_cast<juce::Component*>(&title), static_cast<juce::Component*>(&subtitle),
           static_cast<juce::Component*>(&blankStudioButton), static_cast<juce::Component*>(&openButton),
           static_cast<juce::Component*>(&continueButton), static_cast<juce::Component*>(&setupHeading),
           static_cast<juce::Component*>(&setupText), static_cast<juce::Component*>(&settingsButton),
           static_cast<juce::Component*>(&scanButton), static_cast<juce::Component*>(&guideButton),
           static_cast<juce::Component*>(&templatesHeading), static_cast<juce::Component*>(&templatesText),
           static_cast<juce::Component*>(&hint) })
        addAndMakeVisible(child);

    // The template with id "blank" gets no card; the others keep their position i in the full list
    // as their index, so command ids follow the list rather than the order of the cards.
    const auto templates = projectTemplates();
    for (std::size_t i = 0; i < templates.size(); ++i)
    {
        if (templates[i].id == "blank")
            continue;
        cards.push_back(std::make_unique<TemplateCard>(workspace, templates[i], static_cast<int>(i)));
        addAndMakeVisible(*cards.back());
    }
}

// 383 is the 331 pixels of bands placed above the cards, plus the hint's 4-pixel gap and 42-pixel
// height, plus 6 spare. Example: 800 wide with 5 cards gives 2 columns, 3 rows and 3 × 170 + 383 =
// 893.
int StartPage::Content::heightFor(int width, int cards) noexcept
{
    // The bands above the cards, the hint below them and a small margin.
    return ceilDiv(cards, columnsFor(width)) * cardPitch + 383;
}

void StartPage::Content::resized()
{
    auto area = getLocalBounds();
    const int width = area.getWidth();
    title.setBounds(area.removeFromTop(40));
    subtitle.setBounds(area.removeFromTop(30));
    area.removeFromTop(8);
    placeThree(area.removeFromTop(38), blankStudioButton, openButton, continueButton);
    area.removeFromTop(26);
    setupHeading.setBounds(area.removeFromTop(28));
    setupText.setBounds(area.removeFromTop(36));
    placeThree(area.removeFromTop(34), settingsButton, scanButton, guideButton);
    area.removeFromTop(28);
    templatesHeading.setBounds(area.removeFromTop(28));
    templatesText.setBounds(area.removeFromTop(35));

    const int y = area.getY();
    const int columns = columnsFor(width);
    // Two columns split the width less one 12-pixel gap: at 800 each card is 394 wide and the
    // second column starts at x = 406.
    const int cardWidth = columns == 1 ? width : std::max(0, (width - 12) / 2);
    const auto bounds = getLocalBounds();
    for (std::size_t j = 0; j < cards.size(); ++j)
    {
        const int index = static_cast<int>(j);
        // Cards fill row by row: index 3 in two columns lands in column 1, row 1, at x = 406, y =
        // 331 + 170 when 800 wide; the 170 pitch against the 158 height leaves 12 pixels between
        // rows.
        const juce::Rectangle<int> card((cardWidth + 12) * (index % columns),
                                        y + cardPitch * (index / columns), cardWidth, cardHeight);
        cards[j]->setBounds(card.getIntersection(bounds));
    }
    const int rows = ceilDiv(static_cast<int>(cards.size()), columns);
    hint.setBounds(juce::Rectangle<int>(0, y + cardPitch * rows + 4, width, 42).getIntersection(bounds));
}

StartPage::StartPage(Workspace& workspace)
    : content(workspace)
{
    setName("Home");
    setOpaque(true);
    // false keeps the viewport from deleting content, which is a member of this page and is
    // destroyed with it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(scrollBarThickness);
    addAndMakeVisible(viewport);
}

void StartPage::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
}

void StartPage::resized()
{
    viewport.setBounds(getLocalBounds().reduced(24, 20));
    // The vertical bar is always shown, so its 12 pixels come off the content's width, which also
    // picks the columns: a 760-pixel viewport leaves 748 and two columns, a 710-pixel one leaves
    // 698 and one column.
    const int width = std::max(1, viewport.getWidth() - scrollBarThickness);
    content.setSize(width, Content::heightFor(width, static_cast<int>(content.cards.size())));
}

} // namespace quillvane::desktop
