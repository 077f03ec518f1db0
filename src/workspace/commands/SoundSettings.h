#pragma once

namespace juce
{
class Component;
} // namespace juce

namespace quillvane::desktop
{

class Workspace;

// Opens what plays `pitch` on the selected track: the instrument's editor, the Sound panel of
// its sampler, or the instrument chooser (see soundSettingsFor), which opens at `opener` as
// Workspace::showInstruments places it. The opener may go while the track is selected (a
// selection rebuilds some panels); the chooser then opens at the mouse.
void showSoundSettings(Workspace& workspace, int pitch, juce::Component* opener);

} // namespace quillvane::desktop
