/*
 * Tests the StartPage of a headless Workspace. It checks one card per project template except the
 * blank first one, the command number each button carries in its properties, the fonts and colour
 * roles of card labels, the width at which the cards stack into one column, and tempo formatting.
 * commandOf reads the number stored under StartPage::commandProperty, so buttons are checked
 * without being clicked.
 */
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/dock/StartPage.h"

#include "document/generators/ProjectTemplates.h"

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using StartPageTest = tests::WorkspaceTest;

// Used only on buttons expected to carry the property; the continue button's absence of one is
// checked directly.
int commandOf(const juce::Button& button)
{
    return static_cast<int>(button.getProperties()[StartPage::commandProperty]);
}

TEST_F(StartPageTest, EveryTemplateButTheBlankOneGetsACardThatSendsItsTablePosition)
{
    Workspace workspace(true);
    StartPage& page = *workspace.startPage;
    const auto templates = projectTemplates();
    // These asserts fix the table the loop relies on: seven templates with the blank one first, so
    // card j shows template j + 1.
    ASSERT_EQ(templates.size(), 7u);
    ASSERT_EQ(templates[0].id, "blank");
    ASSERT_EQ(page.content.cards.size(), 6u);

    for (std::size_t j = 0; j < page.content.cards.size(); ++j)
    {
        auto& card = *page.content.cards[j];
        const auto& source = templates[j + 1];
        const int index = static_cast<int>(j + 1);
        EXPECT_EQ(card.getName(), juce::String(source.name) + " template");
        // Create commands are 10000 plus the template's table position and demo commands 11000
        // plus it; the third card shows template 3, giving 10003 and 11003.
        EXPECT_EQ(commandOf(card.createButton), 10000 + index);
        EXPECT_EQ(commandOf(card.demoButton), 11000 + index);
        EXPECT_EQ(card.createButton.getTitle(), "Create " + juce::String(source.name) + " project");
        EXPECT_EQ(card.demoButton.getTooltip(),
                  "Open the editable " + juce::String(source.name) + " factory demo with notes");
        // The expected text comes from the same static StartPage::tempoText the card is checked
        // against.
        EXPECT_EQ(card.tempoLabel.getText(), StartPage::tempoText(source.tempo));
    }
    EXPECT_EQ(commandOf(page.content.cards[2]->createButton), 10003);
    EXPECT_EQ(commandOf(page.content.cards[2]->demoButton), 11003);

    const auto& content = page.content;
    for (const auto& [button, command] :
         { std::pair { &content.blankStudioButton, 1001 }, std::pair { &content.openButton, 1002 },
           std::pair { &content.settingsButton, 6001 }, std::pair { &content.scanButton, 6002 },
           std::pair { &content.guideButton, 7001 } })
        EXPECT_EQ(commandOf(*button), command) << button->getButtonText();
    // The continue button has no command number stored in its properties.
    EXPECT_FALSE(content.continueButton.getProperties().contains(StartPage::commandProperty));
}

// Card titles are 18 px bold in the text role, the tempo and description lines regular in
// secondary text; each role is recorded, so the card follows appearance changes.
TEST_F(StartPageTest, CardLabelsTakeTheirSizesAndThemedRoles)
{
    Workspace workspace(true);
    const StartPage::TemplateCard& card = *workspace.startPage->content.cards.front();
    struct Case
    {
        const juce::Label* label;
        float height;
        bool bold;
        int role;
    };
    // A label records its colour role under this prefix followed by the numeric juce Label text
    // colour id.
    const juce::String textColour = "quillvane.colour." + juce::String(juce::Label::textColourId);
    for (const Case& c :
         { Case { &card.nameLabel, 18.0f, true, 5 }, Case { &card.tempoLabel, 12.0f, false, 6 },
           Case { &card.descriptionLabel, 13.0f, false, 6 } })
    {
        SCOPED_TRACE(c.label->getText().toStdString());
        EXPECT_FLOAT_EQ(c.label->getFont().getHeight(), c.height);
        EXPECT_EQ(c.label->getFont().isBold(), c.bold);
        EXPECT_EQ(c.label->getProperties()[juce::Identifier(textColour)], juce::var(c.role));
        EXPECT_EQ(c.label->getBorderSize(), juce::BorderSize<int>());
    }
}

TEST_F(StartPageTest, TheContentStacksInOneColumnBelow700Pixels)
{
    Workspace workspace(true);
    StartPage& page = *workspace.startPage;
    // heightFor(width, card count): at 699 wide six cards take six rows, and at 700 they take
    // three rows of two. Rows step by 170 pixels (a 158 card plus 12), so the heights differ by
    // three rows: 1403 - 893 = 510 = 3 × 170.
    EXPECT_EQ(StartPage::Content::heightFor(699, 6), 1403);
    EXPECT_EQ(StartPage::Content::heightFor(700, 6), 893);

    // The page at a size whose content is exactly 699 and then 700 wide.
    page.setSize(699 + 48 + 12, 900);
    EXPECT_EQ(page.content.getWidth(), 699);
    EXPECT_EQ(page.content.getHeight(), 1403);
    // Stacked, the second card is in row two: y is 331 + 170, and it spans the full 699.
    EXPECT_EQ(page.content.cards[1]->getBounds(), juce::Rectangle<int>(0, 331 + 170, 699, 158));
    page.setSize(700 + 48 + 12, 900);
    EXPECT_EQ(page.content.getHeight(), 893);
    // Two 344-pixel columns with a 12-pixel gap fill 700, so the second card sits at x 356 in the
    // first row.
    EXPECT_EQ(page.content.cards[1]->getBounds(), juce::Rectangle<int>(356, 331, 344, 158));
    // The hint starts 4 pixels below the three card rows.
    EXPECT_EQ(page.content.hint.getBounds(), juce::Rectangle<int>(0, 331 + 3 * 170 + 4, 700, 42));
    EXPECT_EQ(page.content.blankStudioButton.getBounds(), juce::Rectangle<int>(0, 78, 225, 38));
    EXPECT_EQ(page.content.continueButton.getBounds(), juce::Rectangle<int>(474, 78, 226, 38));
    EXPECT_EQ(page.content.cards[0]->descriptionLabel.getHeight(), 59);
}

TEST_F(StartPageTest, TempoLabelsShowNoTrailingZeros)
{
    Workspace workspace(true);
    // Tempos are rounded to four decimals and lose trailing zeros: 120.0 shows 120, and 87.654321
    // shows 87.6543.
    for (const auto& [tempo, text] : { std::pair { 92.5, "92.5 BPM" }, std::pair { 120.0, "120 BPM" },
                                       std::pair { 87.654321, "87.6543 BPM" } })
    {
        ProjectTemplate source;
        source.id = "test";
        source.name = "Test";
        source.tempo = tempo;
        const StartPage::TemplateCard card(workspace, source, 4);
        EXPECT_EQ(card.tempoLabel.getText(), text);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
