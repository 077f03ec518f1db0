/*
 * Round-trips text through UTF-8 so the platform layer can compose it into Unicode form C.
 */
#include "shell/TextNormalization.h"

#include "platform/UnicodeNormalization.h"

namespace quillvane
{

juce::String normalizeNfc(const juce::String& text)
{
    const std::string composed = platform::normalizeNfc(text.toStdString());
    return juce::String::fromUTF8(composed.data(), static_cast<int>(composed.size()));
}

} // namespace quillvane
