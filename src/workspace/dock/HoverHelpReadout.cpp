/*
 * Builds the hover help strip: themed title and text labels, plus a User guide button that
 * forwards to onUserGuide. setHelp swaps in a new explanation, and resized chooses between a
 * one-row layout for strips under 60 px and a two-part layout with the text below the title row.
 * The strip paints as a workspace card with no highlight.
 */
#include "workspace/dock/HoverHelpReadout.h"

#include "workspace/dock/WorkspaceCard.h"

#include "shell/Palette.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>

namespace quillvane::desktop
{

HoverHelpReadout::HoverHelpReadout()
{
    setName("Hover Help");

    titleLabel.setFont(juce::Font(12.0f, juce::Font::bold));
    setThemedColour(titleLabel, juce::Label::textColourId, palette::displayText);
    titleLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    titleLabel.setText("Hover Help", juce::dontSendNotification);

    // The first text is also set as the tooltip, as setHelp does for every later text.
    const juce::String firstText = "Point to a control or focus it with Tab for help.";
    textLabel.setFont(juce::Font(11.0f));
    textLabel.setJustificationType(juce::Justification::topLeft);
    setThemedColour(textLabel, juce::Label::textColourId, palette::displayCaption);
    textLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    textLabel.setText(firstText, juce::dontSendNotification);
    textLabel.setTooltip(firstText);

    // With onUserGuide unset, the button does nothing.
    userGuideButton.onClick = [this]
    {
        if (onUserGuide)
            onUserGuide();
    };

    addAndMakeVisible(titleLabel);
    addAndMakeVisible(textLabel);
    addAndMakeVisible(userGuideButton);
}

void HoverHelpReadout::setHelp(const juce::String& title, const juce::String& text)
{
    // Only a label whose text differs gets new text.
    if (titleLabel.getText() != title)
        titleLabel.setText(title, juce::dontSendNotification);
    if (textLabel.getText() != text)
        textLabel.setText(text, juce::dontSendNotification);
    textLabel.setTooltip(text);
}

void HoverHelpReadout::resized()
{
    // Example: a 40 px strip takes the one-row path with 3 px margins, leaving 34 px of which the
    // row takes 23.
    const bool oneRow = getHeight() < 60;
    const int margin = oneRow ? 3 : 8;
    auto inner = getLocalBounds().reduced(10, 0);
    inner = inner.withTrimmedTop(std::min(margin, inner.getHeight()));
    inner = inner.withTrimmedBottom(std::min(margin, inner.getHeight()));
    auto row = inner.withHeight(std::min(23, inner.getHeight()));
    // The button is at most 84 px wide and at most 23 px high, at the right of the first row in
    // both layouts.
    userGuideButton.setBounds(row.removeFromRight(std::min(84, row.getWidth())));

    if (oneRow)
    {
        // Example: a 500 px row with 84 px taken by the button leaves 416, so the title gets
        // min(104, 130) = 104 px.
        const int titleWidth = std::min(row.getWidth() / 4, 130);
        titleLabel.setBounds(row.removeFromLeft(titleWidth));
        // The justification is set on every layout because the strip can change height and switch
        // between the two modes.
        textLabel.setJustificationType(juce::Justification::centredLeft);
        textLabel.setBounds(row.reduced(6, 0));
        return;
    }
    titleLabel.setBounds(row.getX(), row.getY() + 2, row.getWidth(), std::max(0, row.getHeight() - 4));
    auto below = inner.withTrimmedTop(row.getHeight());
    // The text takes all of the space below the title row, after a gap of up to 4 px.
    below = below.withTrimmedTop(std::min(4, below.getHeight()));
    textLabel.setJustificationType(juce::Justification::topLeft);
    textLabel.setBounds(below);
}

void HoverHelpReadout::paint(juce::Graphics& g)
{
    juce::Rectangle<int> noHighlight;
    // The empty rectangle asks paintWorkspaceCard for no highlighted area.
    paintWorkspaceCard(g, getLocalBounds(), noHighlight);
}

} // namespace quillvane::desktop
