/*
 * Tests the catalog of built-in plug-ins and of collection bundles found in a plugins folder. With
 * its flag false, listBuiltinPlugins gives nothing; with it true, it gives sixteen built-ins in
 * case-insensitive name order plus an unscanned VST3 entry for each bundle folder present.
 * findCollectionPlugin maps bundle identities and bundle paths to rows of collectionPlugins, and
 * checkCollectionDescription demands an exact match to a row. The host factory, the listing and
 * requireMainThread refuse to run off the JUCE message thread.
 */
#include "plugins/BuiltinPluginRegistry.h"

#include "document/model/PluginState.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginTestSupport.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The exact text of the std::logic_error thrown by calls made off the message thread.
const char* const mainThreadOnly = "Plug-in controls must run on the application main thread.";

// The test's thread becomes JUCE's message thread for the test's lifetime.
class BuiltinPluginRegistry : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    tests::TemporaryDirectory folder;

    // A plugins folder inside the temporary directory; it exists only once a test creates it.
    [[nodiscard]] juce::File collectionFolder() const { return juce::File((folder / "plugins").string()); }
};

TEST_F(BuiltinPluginRegistry, WithoutCollectionTheSixteenBuiltinsComeInNameOrder)
{
    // With the flag false the list is empty, whether or not a collection folder is given.
    EXPECT_TRUE(listBuiltinPlugins(false).empty());
    EXPECT_TRUE(listBuiltinPlugins(false, collectionFolder()).empty());

    const auto entries = listBuiltinPlugins(true, collectionFolder());
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entries.front().name, "Quillvane Bitcrusher");
    EXPECT_EQ(entries.back().name, "Quillvane Vuzuz Odi");
    // Each name compares strictly below the next, ignoring case, so the order holds and no two
    // names are equal.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(juce::String(entries[i - 1].name).compareIgnoreCase(juce::String(entries[i].name)), 0);
    for (const auto& entry : entries)
    {
        EXPECT_TRUE(entry.bundled);
        EXPECT_EQ(entry.format, "Quillvane");
        EXPECT_EQ(entry.status, PluginCatalogStatus::ready);
        EXPECT_EQ(entry.manufacturer, "Quillvane");
        EXPECT_EQ(entry.version, "1");
        EXPECT_EQ(entry.architecture, "Built-in");
        // For a built-in, the location repeats the identifier.
        EXPECT_EQ(entry.location, entry.identifier);
        // Identifiers starting with quillvane.stock. have kind 2; all others have kind 1.
        EXPECT_EQ(entry.kind, entry.identifier.rfind("quillvane.stock.", 0) == 0 ? 2 : 1) << entry.identifier;
    }
    const auto gate = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.identifier == "quillvane.stock.gate"; });
    ASSERT_NE(gate, entries.end());
    EXPECT_EQ(gate->name, "Quillvane Rhythmic Gate");

    // The running program has no collection beside it either.
    EXPECT_EQ(listBuiltinPlugins(true).size(), 16u);
}

TEST_F(BuiltinPluginRegistry, PresentCollectionBundlesJoinTheList)
{
    std::filesystem::create_directories(folder / "plugins" / "Quillvane Heron Verb.vst3");
    // Only folders count as bundles, so the plain file with a matching name is skipped, giving 16
    // + 1 = 17 entries.
    tests::writeTestFile(folder / "plugins" / "Quillvane HeronCrimson EQ.vst3", "a file, not a bundle");
    const auto entries = listBuiltinPlugins(true, collectionFolder());
    ASSERT_EQ(entries.size(), 17u);
    const auto verb = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return e.name == "Quillvane Heron Verb"; });
    ASSERT_NE(verb, entries.end());
    EXPECT_EQ(verb->format, "VST3");
    // The identity is the quillvane-bundled: prefix followed by the bundle's folder name. The
    // entry stays unscanned, with no version, maker or architecture.
    EXPECT_EQ(verb->identifier, "quillvane-bundled:Quillvane Heron Verb.vst3");
    EXPECT_EQ(verb->kind, 2);
    EXPECT_EQ(verb->status, PluginCatalogStatus::notScanned);
    EXPECT_EQ(verb->location, (folder / "plugins" / "Quillvane Heron Verb.vst3").string());
    EXPECT_TRUE(verb->bundled);
    EXPECT_TRUE(verb->version.empty() && verb->manufacturer.empty() && verb->architecture.empty());
}

TEST(CollectionPlugins, IdentitiesResolveToTheirRow)
{
    // The collection has three rows: index 1 is the Heron Verb bundle and index 2 the HeronCrimson
    // EQ bundle.
    const auto& rows = collectionPlugins();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(findCollectionPlugin("quillvane-bundled:Quillvane Heron Verb.vst3"), &rows[1]);
    // Paths ending in a plugins folder and a known bundle name resolve to that row, as shown for
    // two different install locations. The same name in the system VST3 folder does not.
    EXPECT_EQ(
        findCollectionPlugin("/Applications/Q.app/Contents/Resources/plugins/Quillvane Heron Verb.vst3"),
        &rows[1]);
    EXPECT_EQ(findCollectionPlugin("/opt/quillvane/assets/plugins/Quillvane HeronCrimson EQ.vst3"), &rows[2]);
    EXPECT_EQ(findCollectionPlugin("/opt/quillvane/assets/plugins/Nope.vst3"), nullptr);
    EXPECT_EQ(findCollectionPlugin(R"(C:\Program Files\Common Files\VST3\Quillvane Heron Verb.vst3)"),
              nullptr);
    // Identities outside the collection scheme give nullptr. An unknown name under the
    // quillvane-bundled: prefix throws, and names are matched with case.
    EXPECT_EQ(findCollectionPlugin("quillvane.sampler.drumrack"), nullptr);
    for (const char* unknown :
         { "quillvane-bundled:Nope.vst3", "quillvane-bundled:quillvane heron verb.vst3" })
        EXPECT_EQ(tests::runtimeRefusal([&] { (void)findCollectionPlugin(unknown); }),
                  "Unknown Quillvane collection plug-in identity.")
            << unknown;
}

TEST(CollectionPlugins, DescriptionMustBeExactlyTheRowsPlugin)
{
    const CollectionPlugin& row = collectionPlugins()[1];
    juce::PluginDescription good;
    good.pluginFormatName = "VST3";
    good.name = row.name;
    good.manufacturerName = "Quillvane";
    good.version = row.version;
    good.uniqueId = row.uniqueId;
    EXPECT_NO_THROW(checkCollectionDescription(row, good));

    // Copies the matching description, applies one edit and returns the refusal text.
    const auto changed = [&](auto edit)
    {
        juce::PluginDescription description = good;
        edit(description);
        return tests::runtimeRefusal([&] { checkCollectionDescription(row, description); });
    };
    const std::string mismatch =
        "The saved Quillvane collection preset does not match its bundled instrument/effect class.";
    EXPECT_EQ(changed([](auto& d) { d.version = "2.0.1"; }), mismatch);
    // Fields must match exactly: a trailing space or a change of letter case is enough for a
    // refusal.
    EXPECT_EQ(changed([](auto& d) { d.version = "2.0.0 "; }), mismatch);
    EXPECT_EQ(changed([](auto& d) { d.manufacturerName = "quillvane"; }), mismatch);
    EXPECT_EQ(changed([](auto& d) { d.name = "Quillvane Heron Motion Synth"; }), mismatch);
    EXPECT_EQ(changed([](auto& d) { d.pluginFormatName = "AudioUnit"; }), mismatch);
    EXPECT_EQ(changed([](auto& d) { d.uniqueId += 1; }), mismatch);
}

TEST_F(BuiltinPluginRegistry, HostIsMadeOnlyOnTheMessageThread)
{
    auto host = makePluginHost();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->formats().getNumFormats(), 1);
    EXPECT_EQ(host->formats().getFormat(0)->getName(), "VST3");

    // Runs call on a new thread and waits for it, returning the logic_error text or "accepted".
    // The capture by reference is used only before get returns.
    const auto onWorker = [](auto call)
    {
        return std::async(std::launch::async,
                          [&]
                          {
                              try
                              {
                                  call();
                              }
                              catch (const std::logic_error& error)
                              {
                                  return std::string(error.what());
                              }
                              return std::string("accepted");
                          })
            .get();
    };
    EXPECT_EQ(onWorker([] { (void)makePluginHost(); }), mainThreadOnly);
    EXPECT_EQ(onWorker([] { (void)listBuiltinPlugins(true); }), mainThreadOnly);
    EXPECT_EQ(onWorker([] { requireMainThread(); }), mainThreadOnly);
    // On the test's own thread, which is the message thread, the check passes.
    EXPECT_NO_THROW(requireMainThread());
    // The refused host left JUCE's run-time as it was: the message thread still works here.
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
}

TEST_F(BuiltinPluginRegistry, NativeSamplersAreCatalogedButAreNotCollectionPlugins)
{
    PluginState drumRack;
    drumRack.format = "Quillvane";
    drumRack.identifier = "quillvane.sampler.drumrack";
    const auto entries = listBuiltinPlugins(true, collectionFolder());
    const auto listed = std::find_if(entries.begin(), entries.end(),
                                     [&](const auto& e) { return e.identifier == drumRack.identifier; });
    ASSERT_NE(listed, entries.end());
    EXPECT_EQ(listed->name, "Quillvane Drum Rack");
    EXPECT_EQ(listed->format, drumRack.format);
    // The drum rack is listed with the built-ins but is not a collection row, so lookup gives
    // nullptr instead of throwing.
    EXPECT_EQ(findCollectionPlugin(drumRack.identifier), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
