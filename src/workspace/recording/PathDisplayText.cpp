/*
 * Turns a path into message text by delegating to pathToJuceString.
 */
#include "workspace/recording/PathDisplayText.h"

#include "shell/PathText.h"

namespace quillvane::desktop
{

juce::String pathDisplayText(const std::filesystem::path& path)
{
    return pathToJuceString(path);
}

} // namespace quillvane::desktop
