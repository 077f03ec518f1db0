/*
 * Checks that switching a Workspace to increased contrast takes effect at its next appearance
 * check. The check advances the process-wide appearance generation, records it as applied, and
 * recolours the global window and text colours, a child label tagged with a palette role, and the
 * position label, all from the new palette word. A further check with nothing changed must leave
 * the generation alone. Contrast is switched back off at the end.
 */
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeColours.h"

#include <gtest/gtest.h>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using WorkspaceAppearanceTest = tests::WorkspaceTest;

TEST_F(WorkspaceAppearanceTest, IncreasedContrastRecoloursTheWorkspaceAtTheNextCheck)
{
    Workspace workspace(true);
    workspace.positionLabel.setText("1.1.1", juce::dontSendNotification);
    juce::Label themed;
    // The property key joins the colour prefix with the colour id, and its value is a palette
    // role. This tags the label for recolouring from the palette.
    themed.getProperties().set("quillvane.colour." + juce::String(juce::Label::backgroundColourId),
                               palette::panel);
    workspace.addChildComponent(themed);
    const auto generation = appearanceGeneration();
    // Before any change, the workspace has already applied the current generation.
    ASSERT_EQ(workspace.appliedAppearanceGeneration, generation);

    workspace.increaseContrast = true;
    workspace.checkSystemAppearance();

    // The palette word is read after the check, so expected colours come from the
    // increased-contrast palette.
    const auto word = processAppearance().word();
    EXPECT_EQ(appearanceGeneration(), generation + 1);
    EXPECT_TRUE(isIncreasedContrast());
    EXPECT_EQ(workspace.appliedAppearanceGeneration, generation + 1);
    // Expected colours have alpha forced to 1.0, matching what the workspace applies.
    const auto contrastBackground =
        juce::Colour(paletteColourFor(word, palette::windowBackground)).withAlpha(1.0f);
    EXPECT_EQ(desktopWindowBackground, contrastBackground);
    EXPECT_EQ(desktopTextColour, juce::Colour(paletteColourFor(word, palette::text)).withAlpha(1.0f));
    EXPECT_EQ(themed.findColour(juce::Label::backgroundColourId),
              juce::Colour(paletteColourFor(word, palette::panel)).withAlpha(1.0f));
    EXPECT_EQ(workspace.positionLabel.findColour(juce::Label::textColourId),
              juce::Colour(paletteColourFor(word, palette::displayText)).withAlpha(1.0f));

    // Nothing changed: no new generation, nothing applied again.
    workspace.checkSystemAppearance();
    // A check with no change must not bump the generation again.
    EXPECT_EQ(appearanceGeneration(), generation + 1);

    workspace.increaseContrast = false;
    workspace.checkSystemAppearance();
    EXPECT_FALSE(isIncreasedContrast());
    workspace.removeChildComponent(&themed);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
