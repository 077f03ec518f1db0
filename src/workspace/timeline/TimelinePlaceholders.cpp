// The clip commands of the timeline and the piano roll's note inspector, in a build without the
// arrangement editors: with no clip ever selected through them, each has nothing to do. Each
// leaves this file when the editors build it.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/Timeline.h"

#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>

namespace quillvane::desktop
{

void Workspace::copySelectedClips(bool) {}

void Workspace::deleteSelectedClips() {}

void Workspace::duplicateSelectedClips() {}

void Workspace::joinSelectedClips() {}

void Workspace::pasteClipsAtPlayhead() {}

void Workspace::updateNoteInspector() {}

bool Workspace::hasClipboardClips() const
{
    return false;
}

// The automation overlay over the selected track's row, until the automation editor draws its
// lane there: the panel surface and the heading.
void Workspace::Timeline::paintAutomationOverlay(juce::Graphics& g, juce::Rectangle<int>)
{
    const auto overlay = automationOverlayBounds().toFloat();
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRect(overlay);
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.setColour(opaquePaletteColour(palette::text));
    g.drawText("Automation",
               juce::Rectangle<float>(overlay.getX() + 5.0f, overlay.getY(),
                                      std::max(overlay.getWidth() - 10.0f, 0.0f), 20.0f),
               juce::Justification::centredLeft, true);
}

bool focusInTrackHeader(const Workspace&)
{
    return false;
}

} // namespace quillvane::desktop
