// What the instrument and effect choosers offer, their menus and the effect slots' menu, where a
// slot lives in a song, and how a plug-in window's state is written back into the document.

#include "workspace/commands/PluginChoosers.h"

#include "workspace/support/MenuEntries.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/RoutingNode.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/DocumentSession.h"
#include "document/session/StaleEdit.h"
#include "document/support/DocumentSessionServicesDouble.h"
#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/PluginLoading.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// The tests check which plug-ins the instrument and effect choosers offer, how their menus and the
// effect-slot menu are built, where a slot is found in a song, and when an editor's state is
// committed. OutsidePlugins flips the process-wide outside-plug-in switch for one scope and puts
// back the previous value when it is destroyed, so each choice list is computed under a known
// setting. The catalog and the slot song are built by small helpers. Commits are checked in a
// DocumentSession built over a services double: the undo count and StaleEdit messages show whether
// each write was taken or refused.
class OutsidePlugins
{
public:
    explicit OutsidePlugins(bool enabled)
        : previous(outsidePluginsEnabled())
    {
        setOutsidePluginsEnabled(enabled);
    }
    ~OutsidePlugins() { setOutsidePluginsEnabled(previous); }
    // Copying is deleted so that only one guard can restore the saved setting.
    OutsidePlugins(const OutsidePlugins&) = delete;
    OutsidePlugins& operator=(const OutsidePlugins&) = delete;

private:
    bool previous;
};

// The identifier is built from the name. In the tests below only status 1 entries are offered,
// kind 1 ones as instruments and kind 2 ones as effects.
PluginCatalogEntry entry(const std::string& name, const std::string& format, int kind, int status)
{
    PluginCatalogEntry made;
    made.name = name;
    made.format = format;
    made.identifier = "/plugins/" + name + ".vst3";
    made.kind = kind;
    made.status = status;
    return made;
}

std::vector<std::string> namesOf(const std::vector<PluginCatalogEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& each : entries)
        names.push_back(each.name);
    return names;
}

// A scanned catalog as the scan leaves it: ready and failed VST3 modules of both kinds, and an
// unscanned one.
std::vector<PluginCatalogEntry> scannedCatalog()
{
    return { entry("Zeta Synth", "VST3", 1, 1),   entry("Broken Synth", "VST3", 1, 2),
             entry("Alpha Delay", "VST3", 2, 1),  entry("Unscanned", "VST3", 0, 0),
             entry("Missing Verb", "VST3", 2, 4), entry("Aardvark Synth", "VST3", 1, 1) };
}

// Builds an effect slot with a fixed description; the identifier is empty unless one is given.
PluginState slot(const std::string& id, const std::string& name, const std::string& identifier = {})
{
    PluginState state;
    state.id = id;
    state.name = name;
    state.format = "Quillvane";
    state.identifier = identifier;
    state.description = "<QUILLVANE effect=\"eq\"/>";
    return state;
}

class PluginChoosersTest : public tests::WorkspaceTest
{
};

TEST_F(PluginChoosersTest, InstrumentsAreTheBuiltInOnesWithoutSamplersThenReadyModulesWhileAllowed)
{
    const std::vector<std::string> builtIns { "Quillvane Drum Synth", "Quillvane FM Keys",
                                              "Quillvane Poly Synth", "Quillvane Vuzuz Odi" };
    {
        const OutsidePlugins off(false);
        const auto listed = instrumentChoices(listBuiltinPlugins(true), scannedCatalog());
        EXPECT_EQ(namesOf(listed), builtIns);
        // The menu is an "Open current instrument" item and a separator, then each choice in list
        // order with ids starting at 2.
        const auto entries = tests::menuEntries(instrumentMenu(listed, false));
        ASSERT_EQ(entries.size(), 6u);
        EXPECT_EQ(entries[0].text, "Open current instrument");
        EXPECT_FALSE(entries[0].enabled);
        EXPECT_EQ(entries[1].text, "-");
        for (std::size_t i = 0; i < builtIns.size(); ++i)
        {
            EXPECT_EQ(entries[i + 2].id, static_cast<int>(i) + 2);
            EXPECT_EQ(entries[i + 2].text, builtIns[i]);
            EXPECT_TRUE(entries[i + 2].enabled);
        }
        // Passing true enables the "Open current instrument" item.
        EXPECT_TRUE(tests::menuItem(tests::menuEntries(instrumentMenu(listed, true)), 1)->enabled);
    }
    {
        const OutsidePlugins on(true);
        // Ready modules follow the built-ins in catalog order, unsorted; failed ones and effects
        // never appear.
        std::vector<std::string> expected = builtIns;
        expected.insert(expected.end(), { "Zeta Synth", "Aardvark Synth" });
        EXPECT_EQ(namesOf(instrumentChoices(listBuiltinPlugins(true), scannedCatalog())), expected);
    }
}

TEST_F(PluginChoosersTest, EffectsAreTheTenStockOnesThenUsableCatalogEffects)
{
    const std::vector<std::string> ordered {
        "Quillvane Bitcrusher", "Quillvane Chorus", "Quillvane Compressor",
        "Quillvane Delay",      "Quillvane EQ",     "Quillvane Filter",
        "Quillvane Limiter",    "Quillvane Reverb", "Quillvane Rhythmic Gate",
        "Quillvane Saturation"
    };
    {
        const OutsidePlugins off(false);
        const auto listed = effectChoices(listBuiltinPlugins(true), scannedCatalog());
        EXPECT_EQ(namesOf(listed), ordered);
        // Effect ids start at 1 with no header items, so the id is the list position plus one.
        const auto entries = tests::menuEntries(effectMenu(listed));
        ASSERT_EQ(entries.size(), ordered.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(entries[i].id, static_cast<int>(i) + 1);
            EXPECT_EQ(entries[i].text, ordered[i]);
            EXPECT_TRUE(entries[i].enabled);
        }
    }
    {
        const OutsidePlugins on(true);
        std::vector<std::string> expected = ordered;
        // Only "Alpha Delay" is added: "Missing Verb" has status 4 and the instruments are
        // filtered out.
        expected.push_back("Alpha Delay");
        EXPECT_EQ(namesOf(effectChoices(listBuiltinPlugins(true), scannedCatalog())), expected);
    }
    // An empty list still gives a menu, holding one disabled hint with id -1.
    const auto empty = tests::menuEntries(effectMenu({}));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].id, -1);
    EXPECT_EQ(empty[0].text, "No compatible effects. Use Tools > Scan VST3 plug-ins.");
    EXPECT_FALSE(empty[0].enabled);
}

TEST_F(PluginChoosersTest, TheSlotMenuNumbersItsItemsAcrossTheSlots)
{
    std::vector<PluginState> effects(3);
    effects[0] = slot("s1", "EQ");
    effects[1] = slot("s2", "Delay");
    effects[1].bypassed = true;
    effects[2] = slot("s3", "Reverb");
    const PluginSlotMenu slots = pluginSlotMenu(effects);
    const auto entries = tests::menuEntries(slots.menu);
    struct Row
    {
        int id;
        std::string path, text;
    };
    // Each slot gets three items in a submenu named after it, and ids run on across slots (slot k,
    // counted from 0, gets 3k+1 to 3k+3). A bypassed slot offers "Enable" instead of "Bypass".
    const std::vector<Row> expected { { 1, "EQ", "Open editor" },     { 2, "EQ", "Bypass" },
                                      { 3, "EQ", "Remove" },          { 4, "Delay", "Open editor" },
                                      { 5, "Delay", "Enable" },       { 6, "Delay", "Remove" },
                                      { 7, "Reverb", "Open editor" }, { 8, "Reverb", "Bypass" },
                                      { 9, "Reverb", "Remove" } };
    std::vector<Row> rows;
    for (const auto& each : entries)
        if (!each.submenu)
        {
            EXPECT_TRUE(each.enabled);
            rows.push_back({ each.id, each.path, each.text });
        }
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].path, expected[i].path);
        EXPECT_EQ(rows[i].text, expected[i].text);
    }
    // actions is indexed by id minus one: index 4 is id 5, Delay's "Enable", and index 8 is id 9,
    // Reverb's "Remove".
    EXPECT_EQ(slots.actions[4], (PluginSlotAction { "s2", PluginSlotAction::switchBypass }));
    EXPECT_EQ(slots.actions[8], (PluginSlotAction { "s3", PluginSlotAction::remove }));
    EXPECT_EQ(tests::menuEntries(pluginSlotMenu({}).menu).size(), 0u);
}

// The track and the bus both use the slot id "fx1"; the lookup test relies on this to show that
// the owner id picks the channel.
Song slotSong()
{
    Song song;
    song.sections.resize(1);
    song.sections[0].id = "intro";
    song.sections[0].name = "Intro";
    song.tempos = { TempoPoint {} };
    Track keys;
    keys.id = "keys";
    keys.trackKind = 0;
    keys.instrument = slot("inst", "Poly Synth", "quillvane.poly");
    keys.instrument->instrument = true;
    keys.effects = { slot("fx1", "EQ", "quillvane.stock.eq") };
    song.tracks.push_back(keys);
    RoutingNode bus;
    bus.id = "bus";
    bus.effects = { slot("fx1", "Bus EQ", "quillvane.stock.eq") };
    song.routingNodes.push_back(bus);
    song.masterEffects = { slot("m1", "Limiter", "quillvane.stock.limiter") };
    return song;
}

TEST_F(PluginChoosersTest, ASlotIsFoundInItsOwnChannelAndTheLastMatchWins)
{
    Song song = slotSong();
    EXPECT_EQ(findPluginSlot(song, "keys", "inst")->name, "Poly Synth");
    EXPECT_EQ(findPluginSlot(song, "keys", "fx1")->name, "EQ");
    // An empty owner id means the master effects; the bus's "fx1" is not found through it.
    EXPECT_EQ(findPluginSlot(song, "", "m1")->name, "Limiter");
    EXPECT_EQ(findPluginSlot(song, "", "fx1"), nullptr);
    EXPECT_EQ(findPluginSlot(song, "keys", "m1"), nullptr);
    // A bus that shares the track's id comes later in the search, so its slot wins.
    song.routingNodes[0].id = "keys";
    // The track is searched before the routing nodes, so the bus's slot overwrites the earlier
    // match.
    EXPECT_EQ(findPluginSlot(song, "keys", "fx1")->name, "Bus EQ");
    EXPECT_EQ(ownerEffects(song, "keys"), &song.routingNodes[0].effects);
    EXPECT_EQ(ownerEffects(song, ""), &song.masterEffects);
    EXPECT_EQ(ownerEffects(song, "nobody"), nullptr);
}

TEST_F(PluginChoosersTest, AWindowsStateIsWrittenOnceIntoTheSlotItWasOpenedFor)
{
    Song song = slotSong();
    song.routingNodes.clear(); // slot ids are unique within a project
    DocumentSession session { std::make_shared<test::DocumentSessionServicesDouble>(), song, std::nullopt,
                              false };
    // Captured before any commit; every write passes it to show which project the editor was
    // opened for.
    const std::uint64_t identity = session.identity();
    PluginState state = *findPluginSlot(session.song(), "keys", "fx1");

    // Unchanged: nothing committed, no undo step.
    EXPECT_FALSE(commitPluginEditorState(session, identity, "keys", "fx1", state));
    EXPECT_EQ(session.undoStepCount(), 0u);

    // Changed: one undo step holding the new state.
    state.state = "c3RhdGU=";
    EXPECT_TRUE(commitPluginEditorState(session, identity, "keys", "fx1", state));
    EXPECT_EQ(findPluginSlot(session.song(), "keys", "fx1")->state, "c3RhdGU=");
    EXPECT_EQ(session.undoStepCount(), 1u);
    ASSERT_TRUE(session.undo());
    EXPECT_TRUE(findPluginSlot(session.song(), "keys", "fx1")->state.empty());

    // Refusals: a replaced or removed slot, and another project.
    const std::string slotChanged = "The plug-in slot changed. Its pending settings could not be saved.";
    // Returns the StaleEdit message, or "accepted" if the commit did not throw.
    const auto refusal = [&](std::uint64_t id, const std::string& slotId, const PluginState& written)
    {
        try
        {
            (void)commitPluginEditorState(session, id, "keys", slotId, written);
        }
        catch (const StaleEdit& error)
        {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    PluginState otherPlugin = state;
    // A different identifier, a slot that became an instrument, or a missing slot id all count as
    // the slot having changed.
    otherPlugin.identifier = "quillvane.stock.delay";
    EXPECT_EQ(refusal(identity, "fx1", otherPlugin), slotChanged);
    PluginState nowInstrument = state;
    nowInstrument.instrument = true;
    EXPECT_EQ(refusal(identity, "fx1", nowInstrument), slotChanged);
    EXPECT_EQ(refusal(identity, "gone", state), slotChanged);
    // Reopening gives the session a new identity, so the identity captured earlier now names a
    // different project.
    session.open(song, std::nullopt, false, nullptr, nullptr);
    EXPECT_EQ(refusal(identity, "fx1", state), "The plug-in editor belongs to a different project.");
    // None of the refusals added a step.
    EXPECT_EQ(session.undoStepCount(), 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
