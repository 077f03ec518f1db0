/*
 * Builds graphs from songs whose slots cannot all play and checks what the engine does with each.
 * A missing module, a built-in that is not made, or a recovery session with outside plug-ins off
 * leaves the slot out with a notice, while a slot of the wrong kind fails the whole load. The
 * processors that remain are prepared, measured, named to the load observer and released with the
 * graph. The PluginSlots fixture writes a module file, lists it with the hosting double as
 * installed, and publishes a ready catalog record with its fingerprint, so outside slots pointed
 * at it pass the checks up to creation. Tests call buildGraph directly where notices matter, and
 * loadSong where refusals or preparation do.
 */
#include "EngineGraphFixture.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginLoading.h"
#include "plugins/ReadyPluginRecords.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeTrack;
using tests::TestProcessor;
using tests::TestProcessorSettings;

// One bar with a track named Piano, for loads through the engine.
Song playableSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.arrangementBars = 1;
    song.tracks.push_back(makeTrack("piano", "Piano"));
    return song;
}

// A fixture with one outside module that the catalog scanned and found ready.
class PluginSlots : public tests::EngineGraph
{
protected:
    void SetUp() override
    {
        EngineGraph::SetUp();
        // A real file in the temporary folder, so moduleFingerprint has content to read for the
        // catalog record below.
        module = folder.path() / "Keys.vst3";
        tests::writeTestFile(module, "module");
        // The hosting double reports a module present only when its path is in this set and the
        // slot is neither bypassed nor a Quillvane one.
        tests::installedModules().insert(module.string());
        PluginCatalogEntry record;
        record.location = module.string();
        record.fingerprint = moduleFingerprint(module, nullptr);
        record.status = PluginCatalogStatus::ready;
        // Publishes the module as found ready, as a catalog scan would.
        publishReadyPluginRecords({ record });
    }

    PluginState outside(const std::string& id, bool instrument, bool installed = true)
    {
        PluginState state = plugin(id, {}, instrument);
        state.name = "Keys";
        // Gone.vst3 is never written or listed as installed, so installed=false stands for a
        // deleted module.
        tests::makeOutside(state, installed ? module.string() : (folder.path() / "Gone.vst3").string());
        return state;
    }

    const tests::TemporaryDirectory folder;
    std::filesystem::path module;
};

TEST_F(PluginSlots, ASlotThatCannotPlayIsLeftOutWithANotice)
{
    struct Case
    {
        const char* name;
        bool builtin;
        bool installed;
        bool instrument;
        bool outsideOn;
        const char* notice;
    };
    // Every case leaves the slot out of the chain; the notice tells a missing instrument, which
    // falls back to the factory instrument, from a missing insert, which is skipped, while a
    // recovery session gives one notice for both kinds.
    const Case cases[] = {
        { "built-in instrument not made", true, true, true, true,
          "Piano: Keys is missing; using the factory instrument." },
        { "module deleted, instrument", false, false, true, true,
          "Piano: Keys is missing; using the factory instrument." },
        { "module deleted, insert", false, false, false, true,
          "Piano: Keys is missing; skipping this insert." },
        { "safe start, instrument", false, true, true, false,
          "Piano: Keys is turned off for this recovery session; its saved settings are kept." },
        { "safe start, insert", false, true, false, false,
          "Piano: Keys is turned off for this recovery session; its saved settings are kept." },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set on every pass, so a safe-start case does not leak into the next one.
        setOutsidePluginsEnabled(c.outsideOn);
        Song song;
        song.tracks.push_back(makeTrack("piano", "Piano"));
        PluginState slot =
            c.builtin ? plugin("keys", {}, c.instrument) : outside("keys", c.instrument, c.installed);
        slot.name = "Keys";
        // Listed as unavailable only in the built-in case, and cleared at the end of the pass.
        if (c.builtin)
            unavailable.insert("keys");
        if (c.instrument)
            song.tracks[0].instrument = slot;
        else
            song.tracks[0].effects.push_back(slot);
        // Cleared so the check after the build sees only this pass's requests: the built-in is
        // requested and not made, while a deleted module, or any module in a safe start, is never
        // requested.
        created.clear();
        // buildGraph rather than loadSong, so the notices can be read from impl after the build.
        impl->buildGraph(song);

        EXPECT_EQ(impl->streamingNotices, std::vector<std::string> { c.notice });
        EXPECT_TRUE(impl->nodes[0]->chain.empty());
        EXPECT_FALSE(impl->nodes[0]->instrumentLoaded); // its notes play on the factory sound
        // Switched off, an installed module is not even asked for.
        EXPECT_EQ(created.empty(), !c.builtin && (!c.outsideOn || !c.installed));
        unavailable.clear();
    }
}

TEST_F(PluginSlots, AMissingInsertKeepsItsNeighboursInOrderAndABypassedOneSaysNothing)
{
    Song song;
    song.tracks.push_back(makeTrack("piano", "Piano"));
    // The bypassed slot reports 700 samples of latency and a 3-second tail.
    PluginState off = plugin("off", { 700, 3.0 });
    off.bypassed = true;
    // Two built-ins, a deleted module, a bypassed built-in and the installed module, in that
    // order.
    song.tracks[0].effects = { plugin("first"), outside("gone", false, false), off, plugin("last"),
                               outside("keys", false) };
    setOutsidePluginsEnabled(true);
    impl->buildGraph(song);

    const auto& chain = impl->nodes[0]->chain;
    // The deleted and the bypassed slots are dropped, and the rest keep their song order.
    ASSERT_EQ(chain.size(), 3U);
    EXPECT_EQ(chain[0].slotId, "first");
    EXPECT_EQ(chain[1].slotId, "last");
    EXPECT_EQ(chain[2].slotId, "keys");
    // Only the deleted module gives a notice; the bypassed slot is dropped silently.
    EXPECT_EQ(impl->streamingNotices,
              std::vector<std::string> { "Piano: Keys is missing; skipping this insert." });
    // Neither total includes the bypassed slot's 700 samples or its 3-second tail.
    EXPECT_EQ(impl->nodes[0]->chainLatency, 0);
    EXPECT_DOUBLE_EQ(impl->nodes[0]->tailSeconds, 1.5);
    // One live instance for each slot left in the chain.
    EXPECT_EQ(impl->pluginInstanceCount.load(), 3U);
}

TEST_F(PluginSlots, ASlotWhoseKindDoesNotMatchWhereItSitsFailsTheLoad)
{
    // Each pass puts an effect where the instrument goes, or an instrument among the inserts.
    for (const bool instrumentSlot : { true, false })
    {
        SCOPED_TRACE(instrumentSlot);
        Song song = playableSong();
        PluginState slot = plugin("keys", {}, !instrumentSlot);
        slot.name = "Keys";
        if (instrumentSlot)
            song.tracks[0].instrument = slot;
        else
            song.tracks[0].effects.push_back(slot);
        try
        {
            engine->loadSong(song, false, 48000.0);
            FAIL() << "loaded";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Invalid arrangement plug-in slot: Keys");
        }
        // The refusal comes before any processor is made and leaves nothing loaded.
        EXPECT_FALSE(engine->isLoaded());
        EXPECT_TRUE(created.empty());
    }
}

TEST_F(PluginSlots, ProcessorsArePreparedForTheEngineRateAndReleasedWithTheGraph)
{
    int releases = 0;
    TestProcessorSettings settled;
    settled.latencyWhenPrepared = 128; // known only once prepared
    settled.releases = &releases;
    // The live path and the export path must prepare the same way; only the non-realtime flag
    // follows exportRender.
    for (const bool exportRender : { false, true })
    {
        SCOPED_TRACE(exportRender);
        impl->exportRender = exportRender;
        Song song = playableSong();
        song.tracks[0].effects.push_back(plugin("fx", settled));
        engine->loadSong(song, false, 44100.0);

        const auto& slot = impl->nodes[0]->chain.front();
        const auto& processor = dynamic_cast<const TestProcessor&>(*slot.processor);
        EXPECT_EQ(processor.preparedRate, 44100.0);
        EXPECT_EQ(processor.preparedBlock, 512);
        EXPECT_EQ(processor.isNonRealtime(), exportRender);
        // The 128 samples are read from the slot after preparation, and with one latent plug-in
        // the routing latency equals them.
        EXPECT_EQ(slot.latency, 128);
        EXPECT_EQ(impl->routingLatency, 128);
        // Reset just before unload, so the count is the unload's release alone and each pass
        // starts from zero.
        releases = 0;
        engine->unload();
        EXPECT_EQ(releases, 1);
    }
}

TEST_F(PluginSlots, AnOutsidePlugInIsNamedToTheLoadObserverWhileItLoads)
{
    std::vector<std::string> seen;
    // The instrument is reported before the insert, as the order of the two entries below shows.
    setPluginLoadObserver([&seen](const std::string& name) { seen.push_back(name); });
    Song song;
    song.tracks.push_back(makeTrack("piano", "Piano"));
    song.tracks[0].instrument = outside("keys", true);
    song.tracks[0].effects.push_back(plugin("builtin"));
    impl->buildGraph(song);
    // Cleared before seen goes out of scope, since the observer holds a reference to it.
    setPluginLoadObserver({});

    EXPECT_EQ(impl->nodes[0]->chain.size(), 2U);
    // A built-in still reaches the observer, with an empty name.
    EXPECT_EQ(seen, (std::vector<std::string> { "Keys", "" })); // built-ins are not named
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
