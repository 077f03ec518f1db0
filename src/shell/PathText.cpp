#include "shell/PathText.h"

#include "platform/Utf8.h"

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
    // A message must always be able to say where something is, so a name that is not UTF-8
    // shows its stray bytes as U+FFFD instead of failing.
    const std::string& bytes = path.native();
    std::string utf8;
    utf8.reserve(bytes.size());
    for (std::size_t position = 0; position < bytes.size();)
    {
        const std::size_t length = platform::utf8SequenceLength(bytes, position);
        if (length == 0)
        {
            utf8 += "\xEF\xBF\xBD";
            ++position;
            continue;
        }
        utf8.append(bytes, position, length);
        position += length;
    }
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

} // namespace quillvane
