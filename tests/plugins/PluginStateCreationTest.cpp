/*
 * Tests turning catalog entries into slot states: built-in sounds, refusals for the wrong slot,
 * switched-off outside plug-ins, unavailable or unscanned entries and foreign formats, loads of
 * scanned test modules, and what the load observer hears. The fixture installs an observer that
 * appends each reported name under a mutex, and observed() copies the list under the same lock.
 * TearDown clears the observer and switches outside plug-ins back on, because both settings are
 * process-wide and would otherwise carry into later tests.
 */
#include "plugins/PluginStateCreation.h"

#include "PluginTestSupport.h"
#include "ScannedFixture.h"
#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/PluginLoading.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
namespace fs = std::filesystem;

// Records what the load observer is told, and restores the process-wide switch and observer.
class PluginStateCreation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = makePluginHost();
        setPluginLoadObserver(
            [this](const std::string& name)
            {
                const std::lock_guard lock(seenMutex);
                seen.push_back(name);
            });
    }
    void TearDown() override
    {
        setPluginLoadObserver({});
        setOutsidePluginsEnabled(true);
        host.reset();
    }

    // Searches the full built-in list by identifier and throws if it is absent, so a renamed
    // built-in fails the test loudly instead of giving an empty entry.
    PluginCatalogEntry builtin(const std::string& identifier)
    {
        const auto all = listBuiltinPlugins(true);
        const auto found =
            std::find_if(all.begin(), all.end(),
                         [&](const PluginCatalogEntry& entry) { return entry.identifier == identifier; });
        if (found == all.end())
            throw std::runtime_error("no built-in " + identifier);
        return *found;
    }

    std::vector<std::string> observed()
    {
        const std::lock_guard lock(seenMutex);
        return seen;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<PluginHost> host;
    std::mutex seenMutex;
    std::vector<std::string> seen;
};

TEST_F(PluginStateCreation, BuiltinSoundsBecomeSlotStatesWithCapturedSettings)
{
    // true asks for an instrument slot.
    const auto synth = createPluginState(host, builtin("quillvane.instrument.polysynth"), true);
    EXPECT_EQ(synth.format, "Quillvane");
    EXPECT_EQ(synth.identifier, "quillvane.instrument.polysynth");
    EXPECT_TRUE(synth.instrument);
    ASSERT_FALSE(synth.state.empty());
    // The saved state is Base64 text that must decode to non-empty data.
    juce::MemoryOutputStream decoded;
    EXPECT_TRUE(juce::Base64::convertFromBase64(decoded, juce::String(synth.state)));
    EXPECT_GT(decoded.getDataSize(), 0u);

    const auto reverb = createPluginState(host, builtin("quillvane.stock.reverb"), false);
    EXPECT_EQ(reverb.identifier, "quillvane.stock.reverb");
    EXPECT_FALSE(reverb.instrument);
    EXPECT_FALSE(reverb.state.empty());
    EXPECT_TRUE(observed().empty()) << "built-in sounds are not reported as plug-in loads";
}

TEST_F(PluginStateCreation, BuiltinEntriesThatDoNotFitTheSlotAreRefused)
{
    const std::string sampler =
        "Load the native sampler through a Quillvane instrument slot; it stores portable "
        "sample state in the project.";
    const std::string wrongSlot = "The selected Quillvane sound does not support this slot.";
    // The same drum rack entry with kind set to 2 gets the wrong-slot message, whereas the
    // unchanged entry gets the sampler message in either slot.
    auto drumRackAsEffect = builtin("quillvane.sampler.drumrack");
    drumRackAsEffect.kind = 2;
    const struct
    {
        PluginCatalogEntry entry;
        bool instrumentSlot;
        std::string expected;
    } cases[] = {
        { builtin("quillvane.sampler.melodic"), true, sampler },
        { builtin("quillvane.sampler.drumrack"), false, sampler },
        { drumRackAsEffect, true, wrongSlot },
        { builtin("quillvane.stock.delay"), true, wrongSlot },
        { builtin("quillvane.instrument.fmkeys"), false, wrongSlot },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tests::refusal([&] { (void)createPluginState(host, c.entry, c.instrumentSlot); }),
                  c.expected)
            << c.entry.identifier;
}

TEST_F(PluginStateCreation, SwitchedOffOutsidePluginsAreRefusedBeforeTheirEntryIsRead)
{
    // The entry is wrong in format, identifier and status, yet the switch-off message comes out,
    // so that check runs before any of them are read.
    setOutsidePluginsEnabled(false);
    PluginCatalogEntry entry;
    entry.name = "Heron";
    entry.format = "NoSuchFormat";
    entry.identifier = "quillvane-bundled:NoSuchFile.vst3";
    entry.status = PluginCatalogStatus::scanFailed;
    EXPECT_EQ(
        tests::runtimeRefusal([&] { (void)createPluginState(host, entry, false); }),
        "Outside plug-ins are turned off for this recovery session. Restart Quillvane normally to use them.");
    // Built-in sounds still load while outside plug-ins are off.
    EXPECT_FALSE(createPluginState(host, builtin("quillvane.stock.eq"), false).state.empty());
}

TEST_F(PluginStateCreation, UnavailableOrUnscannedEntriesAreRefusedWithTheirReason)
{
    const std::string unavailable = "This plug-in is unavailable. Rescan it in Plug-in Manager.";
    const std::string notScanned =
        "This plug-in has not been scanned yet. Open Tools > Scan VST3 plug-ins, then add "
        "it from the scanned list. Scanning runs in the background.";
    // A hand-built entry with a ready status but no scan data gets the not-scanned message too. A
    // non-empty status message replaces the generic unavailable text.
    const struct
    {
        std::int32_t status;
        std::string statusMessage;
        std::string expected;
    } cases[] = {
        { PluginCatalogStatus::scanFailed, "", unavailable },
        { PluginCatalogStatus::wrongArchitecture, "", unavailable },
        { PluginCatalogStatus::missing, "", unavailable },
        { PluginCatalogStatus::scanFailed, "The scanner timed out.", "The scanner timed out." },
        { PluginCatalogStatus::notScanned, "", notScanned },
        { PluginCatalogStatus::ready, "", notScanned },
    };
    for (const auto& c : cases)
    {
        PluginCatalogEntry entry;
        entry.name = "Heron";
        entry.format = "VST3";
        entry.identifier = "/opt/heron/Heron.vst3";
        entry.location = entry.identifier;
        entry.status = c.status;
        entry.statusMessage = c.statusMessage;
        EXPECT_EQ(tests::runtimeRefusal([&] { (void)createPluginState(host, entry, false); }), c.expected)
            << c.status;
    }
    // The text names the refused format and lists the choices; here the refused format is one of
    // those choices.
    PluginCatalogEntry otherFormat;
    otherFormat.format = "AudioUnit";
    otherFormat.identifier = "/opt/heron/Heron.component";
    EXPECT_EQ(tests::runtimeRefusal([&] { (void)createPluginState(host, otherFormat, false); }),
              "Unsupported plug-in format: AudioUnit. Choose VST3 or AudioUnit.");
}

TEST_F(PluginStateCreation, AScannedEffectIsLoadedOnceAndStoredWithItsIdentity)
{
    const auto entry = tests::scanTestModule(QUILLVANE_TEST_EFFECT).front();
    const auto state = createPluginState(host, entry, false);

    // The id is 32 lowercase hex digits, and each call makes a new one, as the second call on the
    // next line shows.
    EXPECT_TRUE(std::regex_match(state.id, std::regex("[0-9a-f]{32}"))) << state.id;
    EXPECT_NE(createPluginState(host, entry, false).id, state.id);
    EXPECT_EQ(state.name, entry.name);
    EXPECT_EQ(state.format, "VST3");
    EXPECT_EQ(state.identifier, QUILLVANE_TEST_EFFECT);
    // The description starts with an XML declaration ended by CRLF, and the first newline anywhere
    // is preceded by a carriage return.
    EXPECT_EQ(state.description.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u)
        << state.description;
    EXPECT_EQ(state.description.find('\n'), state.description.find("\r\n") + 1);
    juce::MemoryOutputStream decoded;
    EXPECT_TRUE(juce::Base64::convertFromBase64(decoded, juce::String(state.state)));
    EXPECT_FALSE(state.instrument);
    EXPECT_FALSE(state.bypassed);
    // Two loads happened, the one at the top and the one made for the id check, and each reported
    // the name and then an empty name.
    EXPECT_EQ(observed(), (std::vector<std::string> { entry.name, "", entry.name, "" }));

    // The slot kind is checked against the entry in both directions, and each refusal names the
    // plug-in.
    EXPECT_EQ(tests::runtimeRefusal([&] { (void)createPluginState(host, entry, true); }),
              entry.name + " is not a MIDI instrument. Use Add effect.");
    const auto instrument = tests::scanTestModule(QUILLVANE_TEST_INSTRUMENT).front();
    EXPECT_EQ(tests::runtimeRefusal([&] { (void)createPluginState(host, instrument, false); }),
              instrument.name + " is an instrument. Use Choose instrument.");
    EXPECT_TRUE(createPluginState(host, instrument, true).instrument);
}

TEST_F(PluginStateCreation, AnObserverThatThrowsDoesNotStopTheLoad)
{
    const auto entry = tests::scanTestModule(QUILLVANE_TEST_EFFECT).front();
    // The observer throws on every report, yet the load completes.
    setPluginLoadObserver([](const std::string&) { throw std::runtime_error("marker file is read-only"); });
    EXPECT_EQ(createPluginState(host, entry, false).identifier, QUILLVANE_TEST_EFFECT);
}

TEST_F(PluginStateCreation, TheObserverHearsTheEndOfAFailedLoadToo)
{
    // A bundle with the scanned class's description but no binary: the identity checks pass and
    // the load itself fails.
    const tests::TemporaryDirectory scratch;
    // The bundle has only a Contents folder and no binary.
    const fs::path hollow = scratch / "Hollow.vst3";
    fs::create_directories(hollow / "Contents");
    auto entry = tests::scanTestModule(QUILLVANE_TEST_EFFECT).front();
    juce::PluginDescription description;
    description.loadFromXml(*juce::parseXML(juce::String(entry.descriptionXml)));
    description.fileOrIdentifier = hollow.string();
    entry.name = "Hollow";
    entry.identifier = hollow.string();
    entry.location = entry.identifier;
    // The class identifier is recomputed from the edited description so the identity check passes
    // and the load itself is what fails.
    entry.classIdentifier = description.createIdentifierString().toStdString();
    entry.descriptionXml = description.createXml()->toString().toStdString();

    EXPECT_EQ(tests::runtimeRefusal([&] { (void)createPluginState(host, entry, false); })
                  .rfind("Could not load Hollow: ", 0),
              0u);
    // The failed load is still bracketed by the name and the closing empty report.
    EXPECT_EQ(observed(), (std::vector<std::string> { "Hollow", "" }));

    // A class identifier that does not match the description is refused with the identity message.
    entry.classIdentifier = "VST3-Other-00000000-00000000";
    EXPECT_EQ(tests::runtimeRefusal([&] { (void)createPluginState(host, entry, false); }),
              "Cached plug-in identity is invalid. Rescan this plug-in in Plug-in Manager.");
}

TEST(PluginLoadScope, TellsTheNameAndThenNothingEvenWhenAnExceptionPasses)
{
    std::vector<std::string> seen;
    setPluginLoadObserver([&](const std::string& name) { seen.push_back(name); });
    try
    {
        // The name is reported on construction and an empty name on destruction, which happens
        // here during stack unwinding.
        const PluginLoadScope scope("Heron");
        throw std::runtime_error("load failed");
    }
    catch (const std::runtime_error&)
    {
    }
    {
        // A scope with an empty name reports nothing at all, so the list ends with only the two
        // entries.
        const PluginLoadScope unnamed("");
    }
    setPluginLoadObserver({});
    EXPECT_EQ(seen, (std::vector<std::string> { "Heron", "" }));
}

TEST(NormalizeVST3Description, RefusesRelativeModulePathsAndLeavesOtherFormatsAlone)
{
    juce::PluginDescription description;
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/opt/vst3//Heron.vst3/";
    // The doubled slash and the trailing slash are both removed from a VST3 path.
    EXPECT_EQ(normalizeVST3Description(description).fileOrIdentifier, "/opt/vst3/Heron.vst3");
    description.fileOrIdentifier = "Synth.vst3";
    // A relative VST3 module path must be refused.
    EXPECT_NE(tests::refusal([&] { (void)normalizeVST3Description(description); }), "accepted");
    description.pluginFormatName = "AudioUnit";
    // With another format name the same relative path passes through unchanged.
    EXPECT_EQ(normalizeVST3Description(description).fileOrIdentifier, "Synth.vst3");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
