// The Mixer panel on a headless Workspace: which strips a rebuild keeps or recreates, the fader
// and pan gestures that preview in the engine and commit once, the send controls' gestures, and
// the strip actions.

#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/mixer/MixerRules.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "instruments/FactorySoundStates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using MixerTest = tests::WorkspaceTest;
using Strip = Workspace::Mixer::Strip;

// Index of a track in the Workspace's starting song. Other tests in this file treat index 6 as the
// audio track, so the song must have at least seven tracks.
constexpr int keysTrack = 2;

struct MixerFixture
{
    MixerFixture()
    {
        // Audio output is created first so that the engine's mix state can be read during
        // gestures.
        workspace.ensureAudioOutput();
        workspace.selectTrack(keysTrack);
        mixer().rebuild();
    }

    Workspace::Mixer& mixer() { return *workspace.mixer; }
    const Song& song() const { return workspace.documentSession.song(); }
    std::string keysId() const { return song().tracks[keysTrack].id; }
    Strip& keys() { return *mixer().stripList()[keysTrack]; }
    // SafePointers to every strip plus the master. A strip that a rebuild deletes reads as null,
    // so comparing two lists tells kept strips from recreated ones.
    std::vector<juce::Component::SafePointer<Strip>> stripPointers()
    {
        std::vector<juce::Component::SafePointer<Strip>> out;
        for (const auto& strip : mixer().stripList())
            out.push_back(strip.get());
        out.push_back(mixer().master());
        return out;
    }
    // Acts out a gesture: drag start, synchronous value changes, then a drag end unless release is
    // false. Passing false leaves the gesture held for the test to act during it.
    void drag(juce::Slider& slider, const std::vector<double>& values, bool release = true)
    {
        slider.onDragStart();
        for (double value : values)
            slider.setValue(value, juce::sendNotificationSync);
        if (release)
            slider.onDragEnd();
    }

    Workspace workspace { true };
};

TEST_F(MixerTest, ARebuildKeepsTheStripsUnlessChannelsOrInsertsChange)
{
    MixerFixture f;
    const std::size_t tracks = f.song().tracks.size();
    ASSERT_EQ(f.mixer().stripList().size(), tracks + f.song().routingNodes.size());
    ASSERT_NE(f.mixer().master(), nullptr);
    // The master sits right after the last track and bus strip, so its position equals the strip
    // count.
    EXPECT_EQ(f.mixer().master()->position(), static_cast<int>(f.mixer().stripList().size()));
    EXPECT_EQ(f.keys().nameLabel.getText(), juce::String(f.song().tracks[keysTrack].name));

    auto before = f.stripPointers();
    f.workspace.edit(
        [](Song& song)
        {
            song.tracks[keysTrack].name = "Renamed keys";
            song.tracks[0].gain = 0.3f;
        });
    f.mixer().rebuild();
    // A rename or a value change updates the existing strips in place. The strips are recreated
    // only when the set of channels or inserts changes.
    EXPECT_EQ(f.stripPointers(), before);
    EXPECT_EQ(f.keys().nameLabel.getText(), "Renamed keys");

    f.workspace.edit([](Song& song) { addRoutingNode(song, 0, "Drums bus"); });
    f.mixer().rebuild();
    ASSERT_EQ(f.mixer().stripList().size(), tracks + f.song().routingNodes.size());
    for (const auto& old : before)
        EXPECT_EQ(old, nullptr) << "an added bus recreates every strip";
    EXPECT_EQ(f.mixer().stripList().back()->kindLabel.getText(), "BUS");
    EXPECT_EQ(f.mixer().stripList().back()->instrumentButton.getButtonText(), "Bus inserts");
    EXPECT_EQ(f.mixer().master()->nameLabel.getText(), "MASTER");

    // One track and no bus: strip 0 and the master at index 1.
    f.workspace.edit(
        [](Song& song)
        {
            // Automation lanes and frozen links are cleared together with the removed tracks and
            // buses.
            song.tracks.resize(1);
            song.routingNodes.clear();
            song.automationLanes.clear();
            song.frozenTracks.clear();
        });
    // The keys track at index 2 is gone, so track 0 is selected before the rebuild.
    f.workspace.selectTrack(0);
    f.mixer().rebuild();
    ASSERT_EQ(f.mixer().stripList().size(), 1u);
    EXPECT_EQ(f.mixer().stripList()[0]->position(), 0);
    EXPECT_EQ(f.mixer().master()->position(), 1);
}

TEST_F(MixerTest, AFaderDragIsHeardAtOnceAndLeavesOneUndoStep)
{
    MixerFixture f;
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    const std::string id = f.keysId();
    Strip& strip = f.keys();
    strip.fader.onDragStart();
    for (int i = 1; i <= 50; ++i)
    {
        // The steps run to 50/62.5 = 0.8, the final value checked after release. Each step must
        // reach the engine at once while adding no undo step.
        const double value = i / 62.5;
        strip.fader.setValue(value, juce::sendNotificationSync);
        ASSERT_FLOAT_EQ(f.workspace.engine.trackMixState(id).gain,
                        static_cast<float>(strip.fader.getValue()));
        ASSERT_EQ(f.workspace.documentSession.undoStepCount(), steps);
    }
    EXPECT_TRUE(f.mixer().isInteracting());
    strip.fader.onDragEnd();
    // The release commits the whole drag as a single undo step holding the last value; 0.8 reads
    // as -1.9 dB.
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + 1);
    EXPECT_FLOAT_EQ(f.song().tracks[keysTrack].gain, 0.8f);
    EXPECT_EQ(strip.levelLabel.getText(), "-1.9 dB");
    EXPECT_FLOAT_EQ(f.workspace.engine.trackMixState(id).gain, 0.8f);
    EXPECT_FALSE(f.mixer().isInteracting());

    // A wheel step or a click is a whole gesture of its own: one more step.
    f.drag(strip.fader, { 0.5 });
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + 2);
    EXPECT_FLOAT_EQ(f.song().tracks[keysTrack].gain, 0.5f);

    // An arrow key changes the value without drag callbacks: one ordinary edit per press.
    strip.fader.setValue(0.51, juce::sendNotificationSync);
    strip.fader.setValue(0.52, juce::sendNotificationSync);
    // Two key presses outside any drag are two ordinary edits, so the count moves from steps+2 to
    // steps+4.
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + 4);
    EXPECT_FLOAT_EQ(f.song().tracks[keysTrack].gain, 0.52f);

    // The pan takes the same path and keeps the gain.
    f.drag(strip.pan, { 0.2, -0.4 });
    EXPECT_FLOAT_EQ(f.song().tracks[keysTrack].pan, -0.4f);
    EXPECT_FLOAT_EQ(f.song().tracks[keysTrack].gain, 0.52f);
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + 5);
}

TEST_F(MixerTest, AnEditDuringTheDragMakesTheReleaseCommitNothing)
{
    MixerFixture f;
    const std::string id = f.keysId();
    // This edit is made before the count is read, so the undo below takes the count one below it.
    f.workspace.changeMix(id, MixParameter::gain, 0.4);
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    Strip& strip = f.keys();
    f.drag(strip.fader, { 0.9 }, false);
    EXPECT_FLOAT_EQ(f.workspace.engine.trackMixState(id).gain, 0.9f);
    // The undo changes the document during the held drag, which makes the gesture stale.
    f.workspace.applyHistory(false); // undo the 0.4
    const float documentGain = f.song().tracks[keysTrack].gain;
    strip.fader.setValue(0.95, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(f.workspace.engine.trackMixState(id).gain, documentGain)
        << "the stale drag previews nothing";
    strip.fader.onDragEnd();
    // The release adds no step: the count is one lower only because of the undo. Both the document
    // and the engine keep the document's gain.
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps - 1);
    EXPECT_FLOAT_EQ(f.song().tracks[keysTrack].gain, documentGain);
    EXPECT_FLOAT_EQ(f.workspace.engine.trackMixState(id).gain, documentGain);
}

TEST_F(MixerTest, AReadVolumeLaneRefusesTheDragWithoutATrace)
{
    MixerFixture f;
    const std::string id = f.keysId();
    f.workspace.edit(
        [&](Song& song)
        {
            // A volume lane on the keys track, with a point, is enough for the tests to expect the
            // fader to be disabled.
            AutomationLane lane;
            lane.id = "lane-volume";
            lane.targetId = id;
            lane.target = AutomationTarget::volume;
            AutomationPoint point;
            point.value = 0.25;
            lane.points = { point };
            song.automationLanes.push_back(lane);
        });
    f.mixer().rebuild();
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    const float engineGain = f.workspace.engine.trackMixState(id).gain;
    Strip& strip = f.keys();
    EXPECT_FALSE(strip.fader.isEnabled());
    EXPECT_EQ(strip.fader.getTooltip(),
              "Read automation controls volume. Edit the lane or turn its Read mode off.");
    f.drag(strip.fader, { 0.1, 0.2 });
    // The drag callbacks are still run, but no gesture is held, nothing is committed and the
    // engine's gain stays where it was.
    EXPECT_FALSE(strip.holdsGesture());
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps);
    EXPECT_FLOAT_EQ(f.workspace.engine.trackMixState(id).gain, engineGain);
}

TEST_F(MixerTest, ARebuildWhileAFaderIsHeldWaitsForTheRelease)
{
    MixerFixture f;
    const auto before = f.stripPointers();
    f.drag(f.keys().fader, { 0.3 }, false);
    f.workspace.edit([](Song& song) { addRoutingNode(song, 1, "Verb"); });
    f.mixer().rebuild();
    // A rebuild asked for while a fader is held is deferred and marked pending, so the strip under
    // the drag is not deleted.
    EXPECT_TRUE(f.mixer().isRefreshPending());
    EXPECT_EQ(f.stripPointers(), before) << "nothing is replaced under the hand";
    f.keys().fader.onDragEnd();
    // The release asks for one refresh; the Workspace's side-panel sync then rebuilds.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    f.mixer().rebuild();
    EXPECT_FALSE(f.mixer().isRefreshPending());
    EXPECT_EQ(f.mixer().stripList().size(), f.song().tracks.size() + f.song().routingNodes.size());
}

TEST_F(MixerTest, ACancelledRefreshRequestNeverReachesTheWorkspace)
{
    MixerFixture f;
    for (const bool cancel : { false, true })
    {
        // The loop runs once without and once with a cancel. A rebuild happens only if the request
        // was not cancelled, and nothing stays pending either way.
        const int rebuildsBefore = f.mixer().rebuildCount();
        f.mixer().requestRefresh();
        EXPECT_TRUE(f.mixer().isRefreshPending());
        if (cancel)
            f.mixer().cancelPendingRefresh();
        EXPECT_EQ(f.mixer().isRefreshPending(), !cancel);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_EQ(f.mixer().rebuildCount() > rebuildsBefore, !cancel) << "cancelled: " << cancel;
        EXPECT_FALSE(f.mixer().isRefreshPending());
    }

    // A gesture held across the cancel still asks again when the hand lets go.
    f.drag(f.keys().fader, { 0.3 }, false);
    // A rebuild during a held drag is deferred again. Cancelling it does not stop the release from
    // asking for the refresh once more.
    f.mixer().rebuild();
    EXPECT_TRUE(f.mixer().isRefreshPending());
    f.mixer().cancelPendingRefresh();
    f.keys().fader.onDragEnd();
    EXPECT_TRUE(f.mixer().isRefreshPending());
    const int rebuildsBefore = f.mixer().rebuildCount();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_GT(f.mixer().rebuildCount(), rebuildsBefore);
}

TEST_F(MixerTest, SendLevelsPreviewAndCommitOnlyForTheSelectedTrack)
{
    MixerFixture f;
    const std::string keys = f.keysId();
    const std::string other = f.song().tracks[0].id;
    std::string busId;
    f.workspace.edit(
        [&](Song& song)
        {
            busId = addRoutingNode(song, 1, "Verb");
            // Both tracks send to the new bus, but the mixer lists only the sends of the selected
            // keys track, hence a single control.
            addSend(song, keys, busId, 1.0f, false, false);
            addSend(song, other, busId, 1.0f, false, false);
        });
    f.mixer().rebuild();
    ASSERT_EQ(f.mixer().sendList().size(), 1u);
    auto& control = *f.mixer().sendList()[0];
    const std::string sendId = control.sendId;
    EXPECT_EQ(control.label.getText(), "Verb \xc2\xb7 Post");
    EXPECT_EQ(f.mixer().sendsToggle().getButtonText(), "Sends (1)");

    // Typed texts arrive as a whole gesture each.
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    struct Case
    {
        const char* text;
        float level;
    };
    int n = 0;
    // The values match the send-level text rules: -6 dB ≈ 0.501187, -120 dB silence and 12 dB the
    // 2.0 cap. Each start/set/end bracket adds exactly one undo step.
    for (const Case& c : { Case { "-6", 0.501187f }, Case { "-120", 0.0f }, Case { "12", 2.0f } })
    {
        control.slider.onDragStart();
        control.slider.setValue(control.slider.getValueFromText(c.text), juce::sendNotificationSync);
        control.slider.onDragEnd();
        ++n;
        EXPECT_NEAR(findTrackSend(f.song(), keys, sendId)->level, c.level, 1e-3) << c.text;
        EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + static_cast<std::size_t>(n));
    }

    // Another track selected mid-drag: the engine returns to the document, nothing is committed.
    f.mixer().rebuild();
    auto& again = *f.mixer().sendList()[0];
    again.slider.onDragStart();
    again.slider.setValue(0.3, juce::sendNotificationSync);
    EXPECT_TRUE(f.workspace.engine.sendState(keys, sendId).preview);
    // The selection is changed directly, without selectTrack, which leaves the same control under
    // the drag. Its next value change ends the engine preview, and the release keeps the last
    // committed 2.0 with no new step.
    f.workspace.selectedTrackIndex = 0;
    again.slider.setValue(0.4, juce::sendNotificationSync);
    EXPECT_FALSE(f.workspace.engine.sendState(keys, sendId).preview);
    again.slider.onDragEnd();
    EXPECT_FLOAT_EQ(findTrackSend(f.song(), keys, sendId)->level, 2.0f);
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps + 3);

    // A send of a track that is not selected cannot begin.
    f.workspace.selectTrack(keysTrack);
    EXPECT_TRUE(again.canEdit());
    f.workspace.selectedTrackIndex = 0;
    EXPECT_FALSE(again.canEdit());
    // With another track selected, canEdit is false and beginGesture refuses to start.
    EXPECT_FALSE(again.beginGesture());
    f.workspace.selectTrack(keysTrack);

    // Destroying the mixer mid-drag ends the engine's preview.
    again.slider.onDragStart();
    again.slider.setValue(0.7, juce::sendNotificationSync);
    EXPECT_TRUE(f.workspace.engine.sendState(keys, sendId).preview);
    // Destroying the mixer while a send preview is live must end that preview in the engine. A new
    // Mixer is created afterwards so that the Workspace again owns one.
    f.workspace.mixer.reset();
    EXPECT_FALSE(f.workspace.engine.sendState(keys, sendId).preview);
    f.workspace.mixer = std::make_unique<Workspace::Mixer>(f.workspace);
}

TEST_F(MixerTest, InsertMenuChoicesActOnTheEffectTheyNamed)
{
    MixerFixture f;
    const std::string id = f.keysId();
    f.workspace.edit(
        [&](Song& song)
        {
            for (const char* slot : { "s1", "s2", "s3" })
            {
                PluginState effect = stockEffectPluginState("eq", {});
                effect.id = slot;
                effect.name = std::string("Effect ") + slot;
                song.tracks[keysTrack].effects.push_back(effect);
            }
        });
    f.mixer().rebuild();
    ASSERT_EQ(f.keys().insertButtons.size(), 3u);
    EXPECT_EQ(f.keys().insertButtons[1]->getButtonText(), "Effect s2");
    juce::Component::SafePointer<Workspace> owner(&f.workspace);
    const std::uint64_t identity = f.workspace.documentSession.identity();
    const auto slots = [&]
    {
        std::string out;
        for (const PluginState& effect : f.song().tracks[keysTrack].effects)
            out += effect.id + (effect.bypassed ? "(off) " : " ");
        return out;
    };

    // Choice 2 toggles bypass on the named insert and choice 3 removes it. Inserts are found by
    // id, not by button position.
    Strip::applyInsertChoice(owner, id, "s2", identity, 2);
    EXPECT_EQ(slots(), "s1 s2(off) s3 ");
    Strip::applyInsertChoice(owner, id, "s2", identity, 3);
    EXPECT_EQ(slots(), "s1 s3 ") << "Remove keeps the others' order";
    const std::size_t steps = f.workspace.documentSession.undoStepCount();
    for (int result : { 0, 2, 3 })
        Strip::applyInsertChoice(owner, id, "s2", identity, result); // gone: nothing
    Strip::applyInsertChoice(owner, id, "s1", identity + 1, 3);      // another project: nothing
    EXPECT_EQ(slots(), "s1 s3 ");
    EXPECT_EQ(f.workspace.documentSession.undoStepCount(), steps);

    // "Instrument" on an audio track shows the Audio panel; a bus has none.
    f.mixer().rebuild();
    const int audioTrack = 6;
    // Track 6 of the starting song is assumed to have trackKind 1. The test then expects its
    // instrument button to select it and switch the editor mode to 4.
    ASSERT_EQ(f.song().tracks[audioTrack].trackKind, 1);
    f.mixer().stripList()[audioTrack]->instrumentButton.onClick();
    EXPECT_EQ(f.workspace.selectedTrackIndex, audioTrack);
    EXPECT_EQ(f.workspace.editorMode, 4);
    f.workspace.edit([](Song& song) { addRoutingNode(song, 0, "Bus"); });
    f.mixer().rebuild();
    // Panel 1 is set first so the check can show that a bus's button leaves both the editor mode
    // and the selection unchanged.
    f.workspace.setEditorPanel(1);
    f.mixer().stripList().back()->instrumentButton.onClick();
    EXPECT_EQ(f.workspace.editorMode, 1) << "a bus has no instrument";
    EXPECT_EQ(f.workspace.selectedTrackIndex, audioTrack);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
