// Where the Sound panel's children sit: one scrolling column whose knob and time-field grids
// take fewer columns as the panel narrows.

#include "workspace/panels/sound/SoundEditor.h"

#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>

namespace quillvane::desktop
{

void Workspace::SoundEditor::resized()
{
    viewport.setBounds(getLocalBounds());
    // The scrollbar's width is taken off, and the column never goes below 280 px, so a very narrow
    // panel is laid out at 280 and scrolls; inner keeps a 12 px margin on each side.
    const int contentWidth = std::max(getWidth() - viewport.getScrollBarThickness(), 280);
    const int inner = contentWidth - 24;
    constexpr int left = 12;

    status.setBounds(left, 8, inner, 25);
    // The button row starts at 40, below the 25 px status line at 8, and the next block starts 8
    // px under the returned value.
    int y = layoutWrappedRow({ { &openInstrumentButton, 185 },
                               { &loadButton, 195 },
                               { &auditionButton, 135 },
                               { &padChooser, 215 },
                               { &keepRootToggle, 255 } },
                             left, 40, inner, 28) +
            8;
    if (sourceNameField.isVisible())
    {
        sourceNameField.setBounds(left, y, inner, 28);
        y += 38;
    }

    if (knobs[0].isVisible())
    {
        // For example inner 500 gives 4 columns of 125 px; each 98 px knob is centred at x + 13
        // under its 20 px caption, and rows repeat every 124 px.
        const int columns = inner >= 800 ? 8 : (inner >= 400 ? 4 : 2);
        const int width = inner / columns;
        for (int i = 0; i < knobCount; ++i)
        {
            const int x = width * (i % columns) + left;
            const int top = y + (i / columns) * 124;
            knobCaptions[static_cast<std::size_t>(i)].setBounds(x, top, width - 4, 20);
            knobs[static_cast<std::size_t>(i)].setBounds(x + (width - 98) / 2, top + 22, 98, 98);
        }
        // Rows are rounded up: 10 knobs in 4 columns take 3 rows, 372 px, then an 8 px gap.
        y += (knobCount + columns - 1) / columns * 124 + 8;
    }

    if (timeFields[0].isVisible())
    {
        const int columns = inner >= 800 ? 4 : (inner >= 380 ? 2 : 1);
        const int width = inner / columns;
        for (int j = 0; j < timeFieldCount; ++j)
        {
            const int x = (j % columns) * width + left;
            const int top = y + (j / columns) * 60;
            timeCaptions[static_cast<std::size_t>(j)].setBounds(x, top, width - 6, 22);
            timeFields[static_cast<std::size_t>(j)].setBounds(x, top + 25, width - 12, 28);
        }
        y += (timeFieldCount + columns - 1) / columns * 60 + 8;
    }

    // Each flow row returns its bottom; the next block starts from the top of its last row.
    const int togglesBottom = layoutWrappedRow({ { &monoToggle, 85 },
                                                 { &legatoToggle, 85 },
                                                 { &reverseToggle, 85 },
                                                 { &loopToggle, 75 },
                                                 { &oneShotToggle, 95 } },
                                               left, y, inner, 28);
    // Actions start 42 px below the top of the last 28 px toggle row, a 14 px gap; y then ends 14
    // px below the last 30 px action row.
    const int actionsBottom = layoutWrappedRow({ { &applyButton, 190 }, { &revertButton, 155 } }, left,
                                               togglesBottom - 28 + 42, inner, 30);
    y = actionsBottom - 30 + 44;

    // The content is never shorter than the panel itself.
    content.setSize(contentWidth, std::max(y, getHeight()));
}

} // namespace quillvane::desktop
