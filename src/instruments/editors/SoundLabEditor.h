#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string_view>

namespace juce
{
class AudioProcessorEditor;
} // namespace juce

namespace quillvane
{

class AISynthProcessor;

// The Vuzuz Odi's own editor: the mode (Drums, 808, Bass, Synth), the eight factory sounds,
// sixteen drum pads and a held audition button to listen, every parameter on seven pages of a
// scrolling grid, preset files and the pitch readout. The editor type itself stays private to
// its file; the processor's createEditor is the one way to make it. Message thread only.
[[nodiscard]] juce::AudioProcessorEditor* createSoundLabEditor(AISynthProcessor& processor);

// The editor's size as a pure function of the primary display's user area (none: no display).
struct SoundLabEditorSize
{
    int width = 0;
    int height = 0;
    int minimumWidth = 0;
    int minimumHeight = 0;
    int maximumWidth = 0;
    int maximumHeight = 0;
};
[[nodiscard]] SoundLabEditorSize soundLabEditorSize(std::optional<juce::Rectangle<int>> userArea);

// The seven pages of the parameter grid, by group id 1-7 ("Quick controls" ... "All
// parameters"): whether parameter `id` shows on page `group` in Drums mode with pad `pad`
// selected, or in a melodic mode. The mode itself never shows: the mode box sets it.
[[nodiscard]] bool soundLabShowsParameter(std::string_view id, bool drums, int pad, int group);

} // namespace quillvane
