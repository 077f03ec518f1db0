// Where the Browser's controls sit: one scrolling column of fixed rows above the list, the list
// taking what is left, and the destination, preview level and import button at the foot.

#include "workspace/panels/browser/Browser.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>

namespace quillvane::desktop
{

// Fills the panel and draws a one-pixel line at its right edge, using the stronger outline colour
// in increased contrast mode.
void Workspace::Browser::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::panel));
    g.setColour(opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.drawVerticalLine(getWidth() - 1, 0.0f, static_cast<float>(getHeight()));
}

// Sizes a content component that may be taller than the panel, so the scroller can scroll it. It
// is at least 580 px tall in Files, which has two extra timing rows, and at least 502 px
// otherwise.
void Workspace::Browser::resized()
{
    scroller.setBounds(getLocalBounds());
    const bool files = collection == filesCollection;
    // Example: width 300 with an 8 px scroll bar gives W 292, E 272 inside 10 px margins, F 133
    // for half-width pairs with a 6 px gap, T 90 for the tabs and L 86 for the three file buttons.
    const int W = std::max(180, getWidth() - scroller.getScrollBarThickness());
    const int D = std::max(getHeight(), files ? 580 : 502);
    content.setSize(W, D);
    const int E = W - 20;
    const int F = (E - 6) / 2;
    const int T = E / 3;
    const int L = (E - 12) / 3;

    browseButton.setBounds(10, 8, F, 25);
    soundButton.setBounds(F + 16, 8, F, 25);
    soundsTab.setBounds(10, 40, T, 25);
    patternsTab.setBounds(T + 10, 40, T, 25);
    // The files tab is E - 2T wide so the division's remainder lands here: 272 - 180 = 92.
    filesTab.setBounds((2 * E) / 3 + 10, 40, E - 2 * T, 25);
    searchBox.setBounds(10, 72, E, 27);
    buildHeading.setBounds(10, 105, E, 20);
    addSampleKitButton.setBounds(10, 129, E, 26);
    addDrumsButton.setBounds(10, 161, F, 26);
    addBassButton.setBounds(F + 16, 161, F, 26);
    addKeysButton.setBounds(10, 193, F, 26);
    addSynthButton.setBounds(F + 16, 193, F, 26);
    loadVst3Button.setBounds(10, 225, E - 86, 26);
    scanButton.setBounds(W - 90, 225, 80, 26);
    header.setBounds(10, 257, E, 20);
    // The chooser and the parent-folder button share these bounds, as favoritesOnly and the three
    // file buttons share the next row; rebuildList makes only one of each pair visible.
    categoryChooser.setBounds(10, 282, E - 61, 26);
    parentFolderButton.setBounds(10, 282, E - 61, 26);
    stopButton.setBounds(W - 65, 282, 55, 26);
    favoritesOnly.setBounds(10, 313, E, 23);
    originalButton.setBounds(10, 313, L, 25);
    syncButton.setBounds(L + 16, 313, L, 25);
    timingButton.setBounds(2 * L + 22, 313, E - 2 * L - 12, 25);
    timingUnitChooser.setBounds(10, 342, E - 78, 25);
    timingValueBox.setBounds(W - 82, 342, 72, 25);
    timingAssessment.setBounds(10, 372, E, 36);

    const int M = files ? 412 : 342;
    // The list ends 88 px above the content's foot, 6 px above the destination label, and is never
    // less than 40 px tall.
    list.setBounds(10, M, E, std::max(40, D - M - 88));
    const juce::Rectangle<int> listArea = list.getBounds();
    clearSearchButton.setBounds(listArea.getX() + 4, listArea.getBottom() - 32,
                                std::min(listArea.getWidth() - 8, 130), 28);
    // The empty message gives up 34 px at the bottom when the clear-search button sits there.
    const int messageHeight = listArea.getHeight() - 8 - (clearSearchButton.isVisible() ? 34 : 0);
    emptyMessage.setBounds(listArea.getX() + 4, listArea.getY() + 4, listArea.getWidth() - 8,
                           std::max(0, messageHeight));
    destination.setBounds(10, D - 82, E, 20);
    previewLevelCaption.setBounds(10, D - 59, 91, 23);
    previewLevel.setBounds(104, D - 59, E - 94, 23);
    importButton.setBounds(10, D - 30, E, 26);
}

} // namespace quillvane::desktop
