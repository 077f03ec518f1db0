/*
 * Tests that a plugin's line writes and reads back every field, and how the reader limits the
 * Base64 state and the description. Quotes and backslashes in fields are escaped while line breaks
 * and UTF-8 stay raw. The state must be canonical padded Base64 decoding to at most 16 MiB, and
 * the description is UTF-8 text of at most 1 MiB. pluginLine varies only the state so each refusal
 * comes from that field.
 */
#include "project/text/ProjectTextPlugins.h"

#include "project/support/ProjectTextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;
using test::projectTextInput;
using test::writtenBy;

PluginState samplePlugin()
{
    PluginState plugin;
    plugin.id = "fx-1";
    plugin.name = "Delay \"Tape\"";
    plugin.format = "VST3";
    plugin.identifier = "C:\\Plug-ins\\Delay.vst3";
    // The description holds quotes, a backslash, raw line breaks and a two-byte UTF-8 letter.
    plugin.description = "<PLUGIN name=\"Delay\" path=\"C:\\x\">\n  \xC3\xA9\n</PLUGIN>";
    plugin.state = "QUJDRA==";
    plugin.bypassed = true;
    plugin.instrument = false;
    return plugin;
}

std::string pluginLine(const std::string& state)
{
    return "plugin \"id\" \"name\" \"VST3\" \"x\" 0 0 \"\" \"" + state + "\"";
}

TEST(ProjectTextPlugins, ALineRoundTripsEveryField)
{
    const auto plugin = samplePlugin();
    const auto text = writtenBy([&](std::ostream& out) { writePluginLine(out, plugin); });
    // Quotes and backslashes gain a backslash; the line breaks inside the description are written
    // as they are.
    EXPECT_EQ(text,
              "\nplugin \"fx-1\" \"Delay \\\"Tape\\\"\" \"VST3\" \"C:\\\\Plug-ins\\\\Delay.vst3\" 1 0 "
              "\"<PLUGIN name=\\\"Delay\\\" path=\\\"C:\\\\x\\\">\n  \xC3\xA9\n</PLUGIN>\" \"QUJDRA==\"");
    auto in = projectTextInput(text);
    EXPECT_EQ(readPluginLine(in), plugin);
}

TEST(ProjectTextPlugins, AnEmptySlotReadsAsWritten)
{
    const PluginState empty;
    auto in = projectTextInput(writtenBy([&](std::ostream& out) { writePluginLine(out, empty); }));
    EXPECT_EQ(readPluginLine(in), empty); // presence is judged by the song validation, not here
}

TEST(ProjectTextPlugins, TheStateMustBeCanonicalBase64OfAtMostSixteenMebibytes)
{
    // 22,369,622 letters plus "==" make 22,369,624 characters, which decode to 5,592,406 × 3 − 2 =
    // 16,777,216 bytes, exactly 16 MiB.
    const std::string largest = std::string(22'369'622, 'A') + "==";
    {
        auto in = projectTextInput(pluginLine(largest));
        EXPECT_EQ(readPluginLine(in).state.size(), 22'369'624u);
    }
    const struct
    {
        std::string state;
        const char* error;
    } refusals[] = {
        { largest + "A", "Damaged project: quoted field exceeds its 22369624 byte limit." },
        { std::string(22'369'624, 'A'), "Decoded binary data exceeds its size limit." },
        { "QUJ", "Binary state must be canonical padded Base64." },
        { "QR==", "Binary data has noncanonical Base64 padding." },
        { "QU=D", "Binary data contains invalid Base64." },
    };
    for (const auto& refusal : refusals)
    {
        auto in = projectTextInput(pluginLine(refusal.state));
        EXPECT_EQ(failureOf([&] { static_cast<void>(readPluginLine(in)); }), refusal.error);
    }
}

TEST(ProjectTextPlugins, DescriptionsAreTextsOfAtMostOneMebibyte)
{
    // Exactly 1,048,576 bytes, the largest description accepted.
    const std::string largest(1'048'576, 'd');
    auto fits = projectTextInput("plugin \"\" \"\" \"\" \"\" 0 1 \"" + largest + "\" \"\"");
    EXPECT_EQ(readPluginLine(fits).description, largest);
    auto tooLong = projectTextInput("plugin \"\" \"\" \"\" \"\" 0 1 \"" + largest + "d\" \"\"");
    EXPECT_EQ(failureOf([&] { static_cast<void>(readPluginLine(tooLong)); }),
              "Damaged project: quoted field exceeds its 1048576 byte limit.");
    // A lone 0xFF byte is not valid UTF-8, so the description is refused.
    auto notUtf8 = projectTextInput("plugin \"\" \"\" \"\" \"\" 0 1 \"\xFF\" \"\"");
    EXPECT_EQ(failureOf([&] { static_cast<void>(readPluginLine(notUtf8)); }),
              "Project text must contain valid UTF-8.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
