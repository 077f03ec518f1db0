// The Workspace's instrument and effect choices, the effect slots' actions and the plug-in editor
// windows, on a headless Workspace (menus are answered by calling what their callbacks call).

#include "workspace/commands/PluginChoosers.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/RoutingNode.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "instruments/BuiltinSoundStates.h"
#include "plugins/PluginLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Collects each slot's name in chain order, so an assertion checks both which effects a channel
// holds and their order.
std::vector<std::string> slotNames(const std::vector<PluginState>& slots)
{
    std::vector<std::string> names;
    for (const auto& slot : slots)
        names.push_back(slot.name);
    return names;
}

class WorkspacePluginChoosersTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // Outside plug-ins are turned off before the song is built and any listing is read.
        // TearDown turns them back on, so the setting does not carry into later tests.
        setOutsidePluginsEnabled(false);
        // The song has three tracks. "drums" has kind 0 and a sampler but no instrument. "keys"
        // has kind 0, a built-in poly synth and three stock effects. "audio" has kind 1. The
        // master channel holds a single limiter.
        Song song;
        song.sections.resize(1);
        song.sections[0].id = "intro";
        song.sections[0].name = "Intro";
        song.tempos = { TempoPoint {} };
        Track drums;
        drums.id = "drums";
        drums.name = "Drums";
        drums.trackKind = 0;
        drums.sampler = SamplerState {};
        song.tracks.push_back(drums);
        Track keys;
        keys.id = "keys";
        keys.name = "Keys";
        keys.trackKind = 0;
        keys.instrument = makeBuiltinInstrumentState("polysynth", "");
        // The order EQ, Delay, Reverb sets the slot indexes the slot-menu test uses: Delay is slot
        // 1.
        keys.effects = { makeStockEffectState("eq"), makeStockEffectState("delay"),
                         makeStockEffectState("reverb") };
        song.tracks.push_back(keys);
        Track audio;
        audio.id = "audio";
        audio.trackKind = 1;
        song.tracks.push_back(audio);
        song.masterEffects = { makeStockEffectState("limiter") };
        workspace.documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
        // The session is opened first and the workspace refreshed after it, so each test starts
        // from a workspace that already shows this song.
        workspace.refresh();
    }
    void TearDown() override { setOutsidePluginsEnabled(true); }

    // The id must be one SetUp created, because the found iterator is dereferenced without
    // comparing it to end.
    const Track& track(const std::string& id) const
    {
        const auto& tracks = workspace.documentSession.song().tracks;
        return *std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    }
    // A menu carries the document identity it was built for. Passing identity() + 1 makes a choice
    // look as if it came from another project's menu.
    std::uint64_t identity() const { return workspace.documentSession.identity(); }
    std::size_t undoSteps() const { return workspace.documentSession.undoStepCount(); }
    std::string status() const { return workspace.statusLine.getText().toStdString(); }

    Workspace workspace { true };
};

TEST_F(WorkspacePluginChoosersTest, AnInstrumentChosenForASamplerTrackReplacesTheSamplerInOneStep)
{
    // With outside plug-ins off the list has four entries. Index 1 is the FM keys instrument.
    const auto listed = workspace.listedInstruments();
    ASSERT_EQ(listed.size(), 4u);
    ASSERT_EQ(listed[1].name, "Quillvane FM Keys");

    // "Open current instrument" finds no instrument to open on the sampler track.
    workspace.chooseInstrument(1, listed, "drums", "", identity());
    EXPECT_EQ(undoSteps(), 0u);

    // Item 3 picks listed[1], so item n picks listed[n - 2] here. With four entries the last valid
    // item is 5, which is why item 6 below is past the list.
    workspace.chooseInstrument(3, listed, "drums", "", identity());
    ASSERT_TRUE(track("drums").instrument.has_value());
    EXPECT_EQ(track("drums").instrument->name, "Quillvane FM Keys");
    EXPECT_TRUE(track("drums").instrument->instrument);
    EXPECT_FALSE(track("drums").sampler.has_value());
    // Setting the instrument and clearing the sampler count as one undo step.
    EXPECT_EQ(undoSteps(), 1u);

    // Items past the list, audio tracks, missing tracks and another project's menu change nothing.
    workspace.chooseInstrument(6, listed, "keys", "", identity());
    workspace.chooseInstrument(2, listed, "audio", "", identity());
    workspace.chooseInstrument(2, listed, "gone", "", identity());
    workspace.chooseInstrument(2, listed, "keys", "", identity() + 1);
    EXPECT_EQ(undoSteps(), 1u);
    // The keys track still holds the poly synth it was built with, so none of the four refused
    // calls reached it.
    EXPECT_EQ(track("keys").instrument->name, "Quillvane Poly Synth");
}

TEST_F(WorkspacePluginChoosersTest, AChosenEffectBecomesTheLastSlotOfItsChannel)
{
    const auto listed = workspace.listedEffects();
    ASSERT_EQ(listed.size(), 10u);
    // Item n picks listed[n - 1]: with ten entries, items 1 to 10 are valid, and 0 and 11 fall
    // outside.
    workspace.chooseEffect(9, listed, "keys", identity()); // Rhythmic Gate
    EXPECT_EQ(slotNames(track("keys").effects),
              (std::vector<std::string> { "Quillvane EQ", "Quillvane Delay", "Quillvane Reverb",
                                          "Quillvane Rhythmic Gate" }));
    // An empty owner id targets the master channel. The new effect follows the existing limiter.
    workspace.chooseEffect(2, listed, "", identity());
    EXPECT_EQ(slotNames(workspace.documentSession.song().masterEffects),
              (std::vector<std::string> { "Quillvane Limiter", "Quillvane Chorus" }));
    EXPECT_EQ(undoSteps(), 2u);

    // Out of range, or after another project was opened: nothing.
    workspace.chooseEffect(0, listed, "keys", identity());
    workspace.chooseEffect(11, listed, "keys", identity());
    workspace.chooseEffect(1, listed, "keys", identity() + 1);
    EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(WorkspacePluginChoosersTest, AFullChannelIsRefusedWhenTheChooserOpensAndWhenTheChoiceArrives)
{
    const std::string full =
        "This channel already has eight effects. Remove an insert before adding another.";
    const auto listed = workspace.listedEffects();
    // Three existing slots plus five added ones make eight, the limit named in the refusal text.
    for (int i = 0; i < 5; ++i)
        workspace.chooseEffect(1, listed, "keys", identity());
    ASSERT_EQ(track("keys").effects.size(), 8u);

    // The status line is cleared before each step, so each expectation sees only the text the call
    // just before it wrote.
    workspace.statusLine.setText({}, juce::dontSendNotification);
    workspace.chooseOwnerEffect("keys", nullptr);
    EXPECT_EQ(status(), full);
    workspace.statusLine.setText({}, juce::dontSendNotification);
    // Track index 1 is "keys". Opening the effect chooser for the selected track is refused the
    // same way as opening it by owner id.
    workspace.selectTrack(1);
    workspace.showEffects(true, nullptr);
    EXPECT_EQ(status(), full);

    workspace.statusLine.setText({}, juce::dontSendNotification);
    workspace.chooseEffect(1, listed, "keys", identity());
    EXPECT_EQ(status(), full);
    EXPECT_EQ(track("keys").effects.size(), 8u);
    // The five earlier adds are the only undo steps: the refused choice records none.
    EXPECT_EQ(undoSteps(), 5u);
}

TEST_F(WorkspacePluginChoosersTest, SlotActionsSwitchBypassOrRemoveTheirOwnSlotOnly)
{
    const auto effects = track("keys").effects;
    // The actions are built once from the three-slot chain and reused after Delay is removed. This
    // is how the later calls act as a stale menu.
    const auto actions = pluginSlotMenu(effects).actions;
    workspace.actOnEffectSlot(5, actions, "keys", identity()); // Delay: Bypass
    EXPECT_TRUE(track("keys").effects[1].bypassed);
    // The same item toggles: a second call clears the bypass the first call set.
    workspace.actOnEffectSlot(5, actions, "keys", identity()); // and back
    EXPECT_FALSE(track("keys").effects[1].bypassed);
    workspace.actOnEffectSlot(6, actions, "keys", identity()); // Delay: Remove
    EXPECT_EQ(slotNames(track("keys").effects),
              (std::vector<std::string> { "Quillvane EQ", "Quillvane Reverb" }));
    // Bypass on, bypass off and the removal make one step each.
    EXPECT_EQ(undoSteps(), 3u);

    // The removed slot's items, items past the list and a stale menu do nothing.
    workspace.actOnEffectSlot(5, actions, "keys", identity());
    workspace.actOnEffectSlot(10, actions, "keys", identity());
    workspace.actOnEffectSlot(3, actions, "keys", identity() + 1);
    EXPECT_EQ(undoSteps(), 3u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
