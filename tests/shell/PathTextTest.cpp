/*
 * Checks that paths convert between juce::String and std::filesystem::path as UTF-8 both ways. A
 * name whose bytes are not valid UTF-8 is shown with U+FFFD in place of each bad byte.
 */
#include "shell/PathText.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(PathText, NamesInAnyScriptCrossBothWaysThroughUtf8)
{
    for (const char* utf8 :
         { "/music/Save As caf\xc3\xa9.plvp", "/music/\xe6\x9b\xb2/Song.plv", "/plain/Song.plv" })
    {
        const juce::String text = juce::String::fromUTF8(utf8);
        const std::filesystem::path path = toFilesystemPath(text);
        EXPECT_EQ(path.string(), std::string(utf8));
        EXPECT_EQ(pathToJuceString(path), text);
    }
}

TEST(PathText, ANameThatIsNotUtf8IsShownWithReplacementCharacters)
{
    // The pair 0xC3 0xA9 is a complete UTF-8 character and stays. The lone 0xFF cannot start one,
    // so only that byte is replaced.
    const std::filesystem::path path(std::string("/takes/R\xc3\xa9\xff.wav"));
    EXPECT_EQ(pathToJuceString(path), juce::String::fromUTF8("/takes/R\xc3\xa9\xef\xbf\xbd.wav"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
