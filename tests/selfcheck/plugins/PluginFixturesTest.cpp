// The plug-in fixtures of "--plugin-integration-test": how a command-line token becomes a
// description, and how the two test plug-ins resolve through the real scanner into states that
// keep the command-line path, or are refused for the wrong kind.

#include "selfcheck/plugins/PluginFixtures.h"

#include "plugins/PluginHost.h"

#include "support/TemporaryDirectory.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using PluginFixturesTest = tests::WorkspaceTest;

TEST_F(PluginFixturesTest, ATokenBecomesADescriptionOfItsModule)
{
    const juce::String cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    struct Case
    {
        juce::String token;
        std::string name;
        juce::String path;
    };
    for (const Case& c :
         { Case { "\"/tmp/with blank/Some Synth.vst3\"", "Some Synth", "/tmp/with blank/Some Synth.vst3" },
           Case { "'/tmp/Verb.vst3'", "Verb", "/tmp/Verb.vst3" },
           Case { "/tmp/Plain.vst3", "Plain", "/tmp/Plain.vst3" },
           Case { "rel/Local.vst3", "Local", cwd + "/rel/Local.vst3" } })
    {
        const PluginCatalogEntry description = describePluginFixture(c.token);
        EXPECT_EQ(description.name, c.name) << c.token;
        EXPECT_EQ(description.format, "VST3");
        EXPECT_EQ(description.identifier, c.path.toStdString()) << c.token;
        EXPECT_EQ(description.kind, 0);
        EXPECT_TRUE(description.location.empty() && description.descriptionXml.empty() &&
                    !description.bundled);
    }
}

// The modules are copied under a folder name with a blank, so the states must keep that path
// (not the one the scanner reports) as their identifier.
TEST_F(PluginFixturesTest, TheTestPluginsResolveAsSynthAndEffectOnly)
{
    tests::TemporaryDirectory scratch;
    const auto folder = scratch.path() / "with blank";
    std::filesystem::create_directory(folder);
    const auto synthPath = folder / "QuillvaneTestInstrument.vst3";
    const auto effectPath = folder / "QuillvaneTestEffect.vst3";
    std::filesystem::copy(QUILLVANE_TEST_INSTRUMENT, synthPath, std::filesystem::copy_options::recursive);
    std::filesystem::copy(QUILLVANE_TEST_EFFECT, effectPath, std::filesystem::copy_options::recursive);

    PluginFixtureLoader loader({ "--plugin-integration-test", "\"" + juce::String(synthPath.string()) + "\"",
                                 juce::String(effectPath.string()) });
    const PluginState synth = loader.load(1, true);
    EXPECT_TRUE(synth.instrument);
    EXPECT_EQ(synth.identifier, synthPath.string());
    const PluginState effect = loader.load(2, false);
    EXPECT_FALSE(effect.instrument);
    EXPECT_EQ(effect.identifier, effectPath.string());

    const auto host = makePluginHost();
    const auto refusal = [&host](const std::filesystem::path& path, bool instrument)
    {
        try
        {
            (void)resolvePluginFixture(host, describePluginFixture(juce::String(path.string())), instrument);
        }
        catch (const std::runtime_error& error)
        {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(refusal(effectPath, true), "QuillvaneTestEffect is not a MIDI instrument.");
    EXPECT_EQ(refusal(synthPath, false), "QuillvaneTestInstrument is an instrument.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
