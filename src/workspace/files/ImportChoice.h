#pragma once

#include <juce_core/juce_core.h>

namespace quillvane::desktop
{

// A file chosen in "Import audio or MIDI" goes to the MIDI import when its extension is "mid" or
// "midi" in any letter case, and to the audio import otherwise.
[[nodiscard]] inline bool choosesMidiImport(const juce::File& file)
{
    return file.hasFileExtension("mid;midi");
}

} // namespace quillvane::desktop
