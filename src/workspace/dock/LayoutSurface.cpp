/*
 * Forwards paint, resize and key presses to the owner's callbacks; unset callbacks draw nothing
 * and leave keys unhandled.
 */
#include "workspace/dock/LayoutSurface.h"

namespace quillvane::desktop
{

void LayoutSurface::paint(juce::Graphics& g)
{
    if (onPaint)
        onPaint(g);
}

void LayoutSurface::resized()
{
    if (onResized)
        onResized();
}

bool LayoutSurface::keyPressed(const juce::KeyPress& key)
{
    return onKey ? onKey(key) : false;
}

} // namespace quillvane::desktop
