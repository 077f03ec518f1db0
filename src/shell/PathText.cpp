#include "shell/PathText.h"

#include <string>

namespace quillvane
{

std::filesystem::path toFilesystemPath(const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

juce::String pathToJuceString(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return juce::String::fromUTF8(reinterpret_cast<const char*>(utf8.data()), static_cast<int>(utf8.size()));
}

} // namespace quillvane
